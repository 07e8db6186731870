/*
 * Checks how the calculator sets API cost against a subscription price. Daily rows are grouped by
 * calendar month, each month is charged the part of the monthly price that its covered days make
 * up, and the report's totals, multiple and net value are derived from those months. The builders
 * above the tests supply rows that carry only a date and a cost.
 */
#include "Analyses/PlanValue.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;
using json::Json;

namespace {

DailyUsage planRow(LocalDate date, double cost) {
    DailyUsage r;
    r.date = date;
    r.usage.cost = cost;
    return r;
}

// Both ends are included, so 2026-03-20 to 2026-04-10 gives 12 + 10 = 22 rows.
std::vector<DailyUsage> everyDay(const char* start, const char* end, double cost) {
    std::vector<DailyUsage> rows;
    for (const LocalDate& d : DateRange(day(start), day(end)).days()) rows.push_back(planRow(d, cost));
    return rows;
}

}  // namespace

TEST(PlanValue, WorkedExampleSplitsByCalendarMonth) {
    // March is charged 20 * 12 / 31 = 7.7419 and April 20 * 10 / 30 = 6.6667, together 14.4086.
    // Against a value of 22 that is a multiple of 22 / 14.4086 = 1.5269 and a net of 7.5914.
    const PlanValueReport r = PlanValueCalculator::report(SubscriptionPlan("Pro", 20), everyDay("2026-03-20", "2026-04-10", 1));
    ASSERT_EQ(r.months.size(), 2u);
    EXPECT_EQ(r.months[0].period, DateRange(day("2026-03-20"), day("2026-03-31")));
    EXPECT_EQ(r.months[0].apiValue, 12);
    EXPECT_NEAR(r.months[0].planCost, 7.7419, 5e-5);
    EXPECT_EQ(r.months[1].period, DateRange(day("2026-04-01"), day("2026-04-10")));
    EXPECT_EQ(r.months[1].apiValue, 10);
    EXPECT_NEAR(r.months[1].planCost, 6.6667, 5e-5);
    EXPECT_EQ(r.totalValue(), 22);
    EXPECT_NEAR(r.totalPaid(), 14.4086, 5e-5);
    EXPECT_NEAR(r.multiple(), 1.5269, 5e-5);
    EXPECT_NEAR(r.netValue(), 7.5914, 5e-5);
}

TEST(PlanValue, CoveredDaysAndOrdering) {
    // Newest first, a repeated date, a month of zero cost, a leap February.
    std::vector<DailyUsage> rows = {planRow(day("2024-03-05"), 0), planRow(day("2024-02-10"), 2), planRow(day("2024-02-03"), 1),
                                    planRow(day("2024-02-10"), 4)};
    // A price of 29 in a February of 29 days makes one covered day cost exactly 1. The 10th occurs
    // twice: its costs are added, 1 + 2 + 4 = 7, but the day is charged once. The period runs from
    // the first to the last row, although the days between are not charged. March is charged for
    // its one day even though that day cost nothing.
    const PlanValueReport r = PlanValueCalculator::report(SubscriptionPlan("Max", 29), rows);
    ASSERT_EQ(r.months.size(), 2u);
    EXPECT_EQ(r.months[0].period, DateRange(day("2024-02-03"), day("2024-02-10")));
    EXPECT_EQ(r.months[0].apiValue, 7);
    EXPECT_EQ(r.months[0].planCost, 2);  // two distinct days of 29
    EXPECT_EQ(r.months[1].apiValue, 0);
    EXPECT_EQ(r.months[1].planCost, 29.0 / 31);

    // With 31 of 31 days covered the charge is the full price, exactly.
    const PlanValueReport whole = PlanValueCalculator::report(SubscriptionPlan("Pro", 20), everyDay("2026-01-01", "2026-01-31", 0.5));
    EXPECT_EQ(whole.months.at(0).planCost, 20);
}

TEST(PlanValue, NothingPaidGivesZeroMultiples) {
    const PlanValueReport empty = PlanValueCalculator::report(SubscriptionPlan("Pro", 20), {});
    EXPECT_TRUE(empty.months.empty());
    EXPECT_EQ(empty.totalValue(), 0);
    EXPECT_EQ(empty.totalPaid(), 0);
    EXPECT_EQ(empty.multiple(), 0);
    EXPECT_EQ(empty.netValue(), 0);

    // A negative price is charged as 0. The multiple is then 0 instead of a division by zero, and
    // the net value is the whole 3 * 2 = 6.
    const PlanValueReport free = PlanValueCalculator::report(SubscriptionPlan("Odd", -5), everyDay("2026-01-01", "2026-01-03", 2));
    EXPECT_EQ(free.months.at(0).planCost, 0);
    EXPECT_EQ(free.months.at(0).multiple(), 0);
    EXPECT_EQ(free.multiple(), 0);
    EXPECT_EQ(free.netValue(), 6);
}

TEST(PlanValue, JsonWritesStoredFieldsOnly) {
    // Two of April's 30 days cost 20 * 2 / 30 = 1.3333. The totals are absent from the JSON
    // because they follow from the months.
    const PlanValueReport r = PlanValueCalculator::report(SubscriptionPlan("Pro", 20), everyDay("2026-04-01", "2026-04-02", 1));
    const Json encoded = r;
    EXPECT_EQ(encoded, Json::parse(R"({"plan":{"name":"Pro","monthlyPrice":20},
        "months":[{"period":{"start":"2026-04-01","end":"2026-04-02"},"apiValue":2,"planCost":1.3333333333333333}]})"));
    EXPECT_EQ(encoded.get<PlanValueReport>(), r);
    EXPECT_THROW(Json::parse(R"({"plan":{"name":"Pro","monthlyPrice":20}})").get<PlanValueReport>(), json::DecodeError);
}
