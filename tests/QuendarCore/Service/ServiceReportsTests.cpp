/*
 * Checks the usage service's reports against sums worked out by hand. The fixture tests insert
 * turns through the fixture's own writer connection and then query the service, which reads the
 * same database file. GoogleTest builds a new fixture for each test, so rows never leak between
 * tests, but within a test the order of inserts and queries matters. Each query gets its "now" as
 * an argument, and a time zone where days matter, so results don't depend on the machine's clock.
 * The last test needs no database and calls the report builder directly.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/CSVWriter.h"
#include "Foundation/JsonSupport.h"
#include "QuendarCore/Service/ServiceQueryTestSupport.h"
#include "Service/ServiceReports.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

using testing::date;
using testing::days;
using testing::march;
using testing::ServiceQueryTest;
using testing::TestTurn;
using testing::utcMillis;
using testing::zone;

const TimeZone utcZone = TimeZone::utc();

// Returns a set so a test can ask whether a project made the list without depending on its rank.
std::set<std::string> namesOf(const std::vector<ProjectUsage>& projects) {
    std::set<std::string> names;
    for (const auto& project : projects) names.insert(project.project);
    return names;
}

// ---- Comparison and overview ----

TEST_F(ServiceQueryTest, ComparisonClipsToTodayAndPicksThePreviousPeriod) {
    // Two rules meet here. A calendar month still running is compared with the same days of the
    // month before, cut at that month's end: March 1 to 30 pairs with February 1 to 28. Other
    // ranges move back by their own full length: March 5 to 11 is seven days, so March 5 to 8
    // pairs with February 26 to March 1. A month that has reached its last day follows the second
    // rule: 31 days back from March 1 is January 29.
    const struct {
        DateRange range;
        LocalDate today;
        DateRange compared;
        DateRange previous;
    } cases[] = {
        {march().range, date(2026, 3, 10), days(date(2026, 3, 1), date(2026, 3, 10)),
         days(date(2026, 2, 1), date(2026, 2, 10))},
        {march().range, date(2026, 3, 30), days(date(2026, 3, 1), date(2026, 3, 30)),
         days(date(2026, 2, 1), date(2026, 2, 28))},
        {march().range, date(2026, 3, 31), march().range, days(date(2026, 1, 29), date(2026, 2, 28))},
        {days(date(2026, 3, 5), date(2026, 3, 11)), date(2026, 3, 8), days(date(2026, 3, 5), date(2026, 3, 8)),
         days(date(2026, 2, 26), date(2026, 3, 1))},
        {days(date(2026, 1, 10), date(2026, 1, 16)), date(2026, 3, 8), days(date(2026, 1, 10), date(2026, 1, 16)),
         days(date(2026, 1, 3), date(2026, 1, 9))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.description() + " on " + c.today.description());
        // Noon keeps the instant well inside the day. The product alone is midnight UTC, which
        // matches the zone passed below.
        const int64_t now = c.today.daysSinceEpoch() * ZoneClock::millisPerDay + 12 * ZoneClock::millisPerHour;
        const PeriodComparison comparison = service->comparison(UsageFilter(c.range), now, utcZone);
        // The requested range must come back unclipped; the cut at today shows in comparedRange
        // alone.
        EXPECT_EQ(comparison.range, c.range);
        EXPECT_EQ(comparison.comparedRange, c.compared);
        EXPECT_EQ(comparison.previousRange, c.previous);
    }
}

// The amounts all differ, so a wrong total tells which turn slipped in: 11 for the current period
// would mean March 20 was counted, 10 for the previous one that February 20 was.
TEST_F(ServiceQueryTest, ComparisonTotalsCoverTheirOwnRangesAndKeepTheFilterSets) {
    add({.ts = utcMillis(2026, 3, 5, 9), .output = 1});
    add({.ts = utcMillis(2026, 3, 20, 9), .output = 10});  // after today
    add({.ts = utcMillis(2026, 2, 5, 9), .output = 3});
    add({.ts = utcMillis(2026, 2, 20, 9), .output = 7});  // after the previous period
    add({.ts = utcMillis(2026, 3, 5, 9), .model = "opus-other", .output = 100});

    UsageFilter filter = march();
    // Names match whole, not by prefix. If "opus-other" passed the filter, the current cost would
    // be 101, since such a model is charged like "opus".
    filter.models = NameSet{"opus"};
    const PeriodComparison comparison = service->comparison(filter, utcMillis(2026, 3, 10, 12), utcZone);
    EXPECT_DOUBLE_EQ(comparison.current.usage.cost, 1);
    EXPECT_DOUBLE_EQ(comparison.previous.usage.cost, 3);
}

TEST_F(ServiceQueryTest, OverviewCutsBothTopListsFromTheFullProjectList) {
    const int64_t t = utcMillis(2026, 3, 5, 9);
    // Ten dear projects with few tokens, two cheap ones with many input tokens.
    for (int i = 0; i < 10; ++i) add({.ts = t, .project = std::string("dear") + std::to_string(i), .output = 100 + i});
    add({.ts = t, .project = "wordy-a", .input = 10000, .output = 1});
    add({.ts = t, .project = "wordy-b", .input = 20000, .output = 1});
    // Only after today: counts in the daily rows, not in the rates.
    add({.ts = utcMillis(2026, 3, 20, 9), .project = "dear0", .cacheRead = 1000000});

    const UsageOverview overview = service->overview(march(), utcMillis(2026, 3, 10, 12), utcZone);
    // Twelve projects have usage before today, so each list has to drop two. The asserts also
    // guard the indexing below.
    ASSERT_EQ(overview.topProjects.size(), 10u);
    ASSERT_EQ(overview.topProjectsByTokens.size(), 10u);
    // The ten dear projects cost 100 to 109 dollars and the wordy ones 1 each, so cost order
    // leaves both wordy projects out. They still have to lead the token list with 20001 and 10001
    // tokens, which fails if that list is merely a re-sorted copy of the top ten by cost.
    EXPECT_EQ(namesOf(overview.topProjects).count("wordy-a"), 0u);
    EXPECT_EQ(overview.topProjects.front().project, "dear9");
    EXPECT_EQ(overview.topProjectsByTokens[0].project, "wordy-b");
    EXPECT_EQ(overview.topProjectsByTokens[1].project, "wordy-a");
    // One row per day of March, including days without turns and days after today.
    EXPECT_EQ(overview.daily.size(), 31u);
    // Index 0 is March 1, so index 19 is March 20.
    EXPECT_EQ(overview.daily[19].usage.tokens.cacheRead, 1000000);
    // The rate stops at March 10. With the million cache reads of March 20 it would be far above
    // zero.
    EXPECT_EQ(overview.cacheHitRate, 0.0);
    EXPECT_EQ(overview.models.size(), 1u);
    EXPECT_EQ(overview.comparison.comparedRange, days(date(2026, 3, 1), date(2026, 3, 10)));

    // Ten or fewer projects: both lists hold them all, each in its own order.
    UsageFilter few = march();
    // "dear1" has 101 dollars and 101 tokens, "wordy-a" 1 dollar and 10001 tokens, so the two
    // orders are opposite.
    few.projects = NameSet{"dear1", "wordy-a"};
    const UsageOverview small = service->overview(few, utcMillis(2026, 3, 10, 12), utcZone);
    ASSERT_EQ(small.topProjects.size(), 2u);
    EXPECT_EQ(small.topProjects[0].project, "dear1");
    EXPECT_EQ(small.topProjectsByTokens[0].project, "wordy-a");
}

TEST_F(ServiceQueryTest, OverviewWithoutTurnsHasZeroRatesAndRoundTripsThroughJson) {
    const UsageOverview empty = service->overview(march(), utcMillis(2026, 3, 10, 12), utcZone);
    // Without tokens both rates would be zero divided by zero. They must be a plain 0, as NaN
    // would fail these comparisons.
    EXPECT_EQ(empty.cacheHitRate, 0.0);
    EXPECT_EQ(empty.subagentTokenShare, 0.0);
    EXPECT_TRUE(empty.topProjects.empty());

    add({.ts = utcMillis(2026, 3, 2, 9), .input = 10, .output = 2, .cacheRead = 30});
    add({.ts = utcMillis(2026, 3, 2, 9), .output = 8, .subagent = true, .agentId = "a"});
    const UsageOverview overview = service->overview(march(), utcMillis(2026, 3, 10, 12), utcZone);
    // Cache reads over all input: 30 / (10 + 30). Output tokens don't count here, but they do in
    // the next share, whose total is 10 + 2 + 30 + 8 = 50.
    EXPECT_DOUBLE_EQ(overview.cacheHitRate, 0.75);
    EXPECT_DOUBLE_EQ(overview.subagentTokenShare, 8.0 / 50.0);

    const json::Json written = overview;
    EXPECT_EQ(written.get<UsageOverview>(), overview);
    // Equal values must hash alike, so the copy read back from JSON has to match in hash as well
    // as by ==.
    EXPECT_EQ(std::hash<UsageOverview>{}(written.get<UsageOverview>()), std::hash<UsageOverview>{}(overview));
    json::Json missing = written;
    // A missing key is an error on reading and doesn't quietly become a zero share.
    missing.erase("subagentTokenShare");
    EXPECT_THROW(missing.get<UsageOverview>(), std::exception);
}

// ---- Exports ----

TEST_F(ServiceQueryTest, CsvExportIsTheTableAndJsonShapesFollowTheReport) {
    const int64_t now = utcMillis(2026, 3, 10, 12);
    // The empty pass has to come first: both passes share one database, and the rows added in the
    // second stay for the project check after the loop.
    for (bool withData : {false, true}) {
        if (withData) {
            // add() returns the new row id, which addTool() needs to tie the tool call to its
            // turn.
            addTool(add({.ts = utcMillis(2026, 3, 2, 9), .session = "s", .input = 1000, .output = 3, .subagent = true,
                         .agentId = "a"}),
                    "Bash");
            add({.ts = utcMillis(2026, 3, 3, 9), .session = "t", .project = "other", .output = 5});
        }
        for (ExportReport report : kAllExportReports) {
            SCOPED_TRACE(std::string(toString(report)) + (withData ? " with data" : " empty"));
            EXPECT_EQ(service->exportReport(report, march(), ExportFormat::csv, utcZone, now),
                      CSVWriter::write(service->table(report, march(), utcZone, now)));
            const json::Json parsed =
                json::Json::parse(service->exportReport(report, march(), ExportFormat::json, utcZone, now));
            const bool isObject = report == ExportReport::hourly || report == ExportReport::tools;
            EXPECT_EQ(parsed.is_object(), isObject);
            EXPECT_EQ(parsed.is_array(), !isObject);
            // The daily report is exempt, since days without turns can have rows too, as the
            // overview's 31 daily rows show.
            if (!withData && !isObject && report != ExportReport::daily) {
                EXPECT_TRUE(parsed.empty());
            }
        }
    }
    // Projects export in cost order, never in token order.
    const json::Json projects =
        json::Json::parse(service->exportReport(ExportReport::projects, march(), ExportFormat::json, utcZone, now));
    // "other" costs 5 dollars with 5 tokens, "app" 3 dollars with 1003 tokens, so token order
    // would put "app" first.
    EXPECT_EQ(projects[0]["project"], "other");
}

TEST_F(ServiceQueryTest, ExportsWriteTimesInTheRequestedZoneAndAverageUpToTheGivenToday) {
    // 23:30 UTC on March 2 is 08:30 on March 3 in Tokyo, so the zone changes the date and not just
    // the hour.
    add({.ts = utcMillis(2026, 3, 2, 23, 30), .session = "late", .output = 1});
    const auto firstActivity = [&](const TimeZone& zone) {
        const std::string text =
            service->exportReport(ExportReport::sessions, march(), ExportFormat::json, zone, utcMillis(2026, 3, 10));
        return json::Json::parse(text)[0]["firstActivity"].get<std::string>();
    };
    EXPECT_NE(firstActivity(utcZone), firstActivity(zone("Asia/Tokyo")));
    EXPECT_NE(firstActivity(zone("Asia/Tokyo")).find("2026-03-03"), std::string::npos);

    const auto dayCount = [&](int64_t now) {
        const std::string text = service->exportReport(ExportReport::hourly, march(), ExportFormat::json, utcZone, now);
        return json::Json::parse(text)["dayCount"].get<int64_t>();
    };
    // Today counts as a whole day from its first millisecond: the 10th gives 10 until midnight,
    // then the 11th gives 11. Once today lies past the range, the count stays at March's 31 days.
    EXPECT_EQ(dayCount(utcMillis(2026, 3, 10, 12)), 10);
    EXPECT_EQ(dayCount(utcMillis(2026, 3, 11) - 1), 10);
    EXPECT_EQ(dayCount(utcMillis(2026, 3, 11)), 11);
    EXPECT_EQ(dayCount(utcMillis(2026, 4, 1)), 31);
}

// ---- Forecast and budgets ----

TEST_F(ServiceQueryTest, ForecastCountsThePartOfTodayByItsTrueLength) {
    const TimeZone newYork = zone("America/New_York");
    // Local noon on the day clocks jump from 02:00 to 03:00: 11 of 23 hours gone.
    const MonthForecast springDay = service->forecast(std::nullopt, utcMillis(2026, 3, 8, 16), newYork);
    EXPECT_DOUBLE_EQ(springDay.elapsedDays, 7 + 11.0 / 23.0);
    EXPECT_EQ(springDay.month, march().range);

    // At local midnight the forecaster's floor of one hour applies; a millisecond before the next
    // midnight counts nearly the whole day.
    EXPECT_DOUBLE_EQ(service->forecast(std::nullopt, utcMillis(2026, 3, 10), utcZone).elapsedDays, 9 + 1.0 / 24.0);
    // One millisecond is about 1.2e-8 of a day, well within the tolerance.
    EXPECT_NEAR(service->forecast(std::nullopt, utcMillis(2026, 3, 11) - 1, utcZone).elapsedDays, 10, 1e-6);
}

TEST_F(ServiceQueryTest, ForecastMeasuresThisMonthWithOnlyTheFilterSets) {
    add({.ts = utcMillis(2026, 2, 27, 9), .project = "a", .output = 50});  // last month
    add({.ts = utcMillis(2026, 3, 1, 9), .project = "a", .output = 2});
    add({.ts = utcMillis(2026, 3, 3, 9), .project = "a", .output = 3});
    add({.ts = utcMillis(2026, 3, 3, 9), .project = "b", .output = 4});
    // The January range must have no effect: the forecast takes its month from "now" and keeps
    // just the project set. Project "a" then has 2 + 3 = 5 in March, and all projects together
    // have 9.
    UsageFilter filter(days(date(2026, 1, 1), date(2026, 1, 31)));
    filter.projects = NameSet{"a"};
    const int64_t now = utcMillis(2026, 3, 3, 12);
    EXPECT_DOUBLE_EQ(service->forecast(filter, now, utcZone).spentSoFar, 5);
    EXPECT_DOUBLE_EQ(service->forecast(std::nullopt, now, utcZone).spentSoFar, 9);
    // On the 1st only that day is measured.
    EXPECT_DOUBLE_EQ(service->forecast(std::nullopt, utcMillis(2026, 3, 1, 12), utcZone).spentSoFar, 2);
}

TEST_F(ServiceQueryTest, BudgetStatusCountsAllUsage) {
    const int64_t now = utcMillis(2026, 3, 3, 12);
    // Without limits there is nothing to report, so neither the daily nor the monthly part is
    // filled.
    EXPECT_EQ(service->budgetStatus(BudgetSettings(), now, utcZone), BudgetStatus{});

    add({.ts = utcMillis(2026, 3, 1, 9), .project = "a", .output = 1});
    add({.ts = utcMillis(2026, 3, 2, 9), .project = "a", .output = 1});
    // Today's two turns differ in model, project and branch, and both count: 3 + 4 = 7 for the
    // day, plus 1 + 1 from the earlier days for the month's 9.
    add({.ts = utcMillis(2026, 3, 3, 9), .model = "opus-x", .project = "a", .output = 3});
    add({.ts = utcMillis(2026, 3, 3, 10), .project = "b", .branch = "dev", .output = 4});
    const BudgetStatus status = service->budgetStatus(BudgetSettings(10, 100, 0.8), now, utcZone);
    ASSERT_TRUE(status.daily && status.monthly);
    EXPECT_DOUBLE_EQ(status.daily->spent, 7);
    EXPECT_EQ(status.daily->period, DateRange(date(2026, 3, 3)));
    EXPECT_DOUBLE_EQ(status.monthly->spent, 9);
    EXPECT_EQ(status.monthly->projected, std::nullopt);  // two completed days only
    EXPECT_EQ(status.monthly->period, march().range);
}

TEST_F(ServiceQueryTest, DueAlertsFollowTheLevelsAndTheDeliveredRecords) {
    const int64_t now = utcMillis(2026, 3, 3, 12);
    // No budget is stored yet, so nothing can be due. Unlike budgetStatus(), this call takes no
    // limits and reads them from the stored settings.
    EXPECT_TRUE(service->budgetAlertsToDeliver(now, utcZone).empty());

    storeSetting("budgets", R"({"dailyLimit":10,"warningFraction":0.8})");
    // The warning starts at 0.8 of 10, which is 8 dollars; 9 lies between that and the limit.
    add({.ts = utcMillis(2026, 3, 3, 9), .output = 9});
    const DateRange today(date(2026, 3, 3));
    const auto warning = service->budgetAlertsToDeliver(now, utcZone);
    EXPECT_EQ(warning, (std::vector<BudgetAlertRecord>{{BudgetKind::daily, today, BudgetLevel::warning}}));
    EXPECT_EQ(service->budgetAlertsToDeliver(now, utcZone), warning);  // reading delivers nothing

    service->markBudgetAlertsDelivered(warning);
    EXPECT_TRUE(service->budgetAlertsToDeliver(now, utcZone).empty());
    // This brings the day to exactly 10, and reaching the limit already counts as exceeded. The
    // delivered warning doesn't hold back the higher level.
    add({.ts = utcMillis(2026, 3, 3, 10), .output = 1});
    const auto exceeded = service->budgetAlertsToDeliver(now, utcZone);
    EXPECT_EQ(exceeded, (std::vector<BudgetAlertRecord>{{BudgetKind::daily, today, BudgetLevel::exceeded}}));
    service->markBudgetAlertsDelivered(exceeded);

    // Delivery is remembered per period, so a new day can warn again although March 3 has had both
    // alerts.
    add({.ts = utcMillis(2026, 3, 4, 9), .output = 9});
    EXPECT_EQ(service->budgetAlertsToDeliver(now + ZoneClock::millisPerDay, utcZone),
              (std::vector<BudgetAlertRecord>{{BudgetKind::daily, DateRange(date(2026, 3, 4)), BudgetLevel::warning}}));

    storeSetting("budgets", R"({"dailyLimit":"ten"})");
    // A try block instead of EXPECT_THROW, because the message is checked too: it must name the
    // setting that can't be read.
    try {
        service->budgetAlertsToDeliver(now, utcZone);
        ADD_FAILURE() << "an unreadable budget was accepted";
    } catch (const StoreError& error) {
        EXPECT_NE(error.message().find("budgets"), std::string::npos);
    }
}

// ---- Insights, what-if, plan value and burn rate ----

TEST_F(ServiceQueryTest, InsightsPickTheFirstOfEquallyDearSessions) {
    EXPECT_NO_THROW(service->insights(march(), utcMillis(2026, 3, 10, 12), utcZone));

    add({.ts = utcMillis(2026, 3, 2, 9), .session = "older", .output = 5});
    add({.ts = utcMillis(2026, 3, 4, 9), .session = "newer", .output = 5});
    const auto insights = service->insights(march(), utcMillis(2026, 3, 10, 12), utcZone);
    const auto expensive = std::find_if(insights.begin(), insights.end(),
                                        [](const Insight& i) { return i.kind == InsightKind::expensiveSession; });
    // Stops the test before the end iterator could be dereferenced below.
    ASSERT_NE(expensive, insights.end());
    EXPECT_EQ(expensive->sessionId, "newer");  // first in session order: latest activity first
    // February has no turns, so a change measured against it would have a zero base; no metric may
    // become NaN.
    for (const Insight& insight : insights) EXPECT_FALSE(std::isnan(insight.metric));
}

TEST_F(ServiceQueryTest, WhatIfAndPlanValueUseTheFilteredUsage) {
    add({.ts = utcMillis(2026, 3, 2, 9), .project = "a", .output = 3});
    add({.ts = utcMillis(2026, 3, 2, 9), .project = "b", .output = 4});

    UsageFilter nothing = march();
    // An empty set matches no model, while a filter without a set lets all of them through. The
    // cost is therefore 0 and not 7.
    nothing.models = NameSet{};
    const WhatIfResult none = service->whatIf(WhatIfScenario{"opus", "mystery", 0.5}, nothing, utcZone);
    EXPECT_EQ(none.actualCost, 0.0);

    UsageFilter onlyA = march();
    onlyA.projects = NameSet{"a"};
    const PlanValueReport report = service->planValue(SubscriptionPlan("Pro", 20), onlyA, utcZone);
    EXPECT_DOUBLE_EQ(report.totalValue(), 3);
}

TEST_F(ServiceQueryTest, BurnRateSeesTurnsUpToNowAcrossAllUsage) {
    const int64_t now = utcMillis(2026, 3, 2, 12, 30);
    EXPECT_EQ(service->burnRate(now), std::nullopt);

    add({.ts = utcMillis(2026, 3, 2, 10), .project = "x", .output = 2});
    // A turn stamped exactly "now" belongs to the window, which opens at 10:00 with the earlier
    // turn. Both projects count, as burnRate() takes no filter.
    add({.ts = now, .project = "y", .output = 3});
    const auto window = service->burnRate(now);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->start, utcMillis(2026, 3, 2, 10));
    EXPECT_EQ(window->usage.turns, 2);
    EXPECT_DOUBLE_EQ(window->usage.cost, 5);
}

// The models' shares divide by a sum of money, which does not depend on the order the groups
// come in (the order their names were first read).
TEST(ServiceReportsModels, SharesOfCostDoNotDependOnTheOrderOfTheGroups) {
    std::vector<NamedUsage> groups;
    // These costs show the rounding problem: in doubles (0.1 + 0.2) + 0.3 gives
    // 0.6000000000000001, while (0.3 + 0.2) + 0.1 gives 0.6. A plain running sum would thus give
    // shares that depend on group order.
    for (const auto& [name, cost] : {std::pair{"a-model", 0.1}, {"b-model", 0.2}, {"c-model", 0.3}}) {
        UsageMeasure usage;
        usage.turns = 1;
        usage.cost = cost;
        groups.push_back({name, usage});
    }
    std::vector<NamedUsage> reversed(groups.rbegin(), groups.rend());
    const std::unordered_map<std::string, int64_t> noSessions;
    const std::vector<ModelUsage> forward = ServiceReports::models(groups, PriceBook::defaults(), noSessions);
    const std::vector<ModelUsage> backward = ServiceReports::models(reversed, PriceBook::defaults(), noSessions);
    ASSERT_EQ(forward.size(), 3u);
    for (size_t i = 0; i < forward.size(); ++i) {
        EXPECT_EQ(forward[i].model, backward[i].model);
        // EXPECT_DOUBLE_EQ would accept a difference of a few units in the last place, which is
        // just the error this test looks for.
        EXPECT_EQ(forward[i].costShare, backward[i].costShare) << forward[i].model;  // bit for bit
    }
}

}  // namespace
}  // namespace quendar::core
