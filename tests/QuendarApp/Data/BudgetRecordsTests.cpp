/*
 * Checks how budget limits, plan choices and budget alerts are stored and worded. Settings go to
 * JSON and back, where a budget may be absent but flags and plan fields may not; plans and alerts
 * then turn into the text a user reads. Amounts of money are formatted by the current locale, so
 * the test that reads them runs in a fixture that fixes it.
 */
#include "Data/BudgetRecords.h"
#include "Foundation/JsonSupport.h"
#include "Support/Fmt.h"

#include <gtest/gtest.h>

using namespace quendar::app;
using Json = quendar::core::json::Json;
using quendar::core::json::DecodeError;

namespace {

// The locale is shared by the whole process, so it is saved and put back; otherwise tests running
// later would inherit en_US. TearDown runs even when an assertion has ended the test early.
class BudgetTexts : public ::testing::Test {
protected:
    void SetUp() override {
        savedLocale_ = Fmt::locale();
        Fmt::setLocale("en_US");
    }
    void TearDown() override { Fmt::setLocale(savedLocale_); }

private:
    std::string savedLocale_;
};

// The period is a single day even for a monthly budget; the wording tests below get "Today" or
// "This month" from the budget kind.
BudgetAlertNotice notice(BudgetAlertNotice::Budget budget, bool exceeded, double spent, double limit) {
    BudgetAlertNotice result;
    result.budget = budget;
    result.isExceeded = exceeded;
    result.period = {{2026, 11, 18}, {2026, 11, 18}};
    result.spent = spent;
    result.limit = limit;
    return result;
}

}  // namespace

TEST(BudgetSettings, CodesAbsentBudgetsByLeavingThemOut) {
    const BudgetSettings none{std::nullopt, std::nullopt, false, false};
    const Json encoded = none;
    EXPECT_EQ(encoded, Json::parse(R"({"alertAt80":false,"alertAt100":false})"));
    EXPECT_EQ(encoded.get<BudgetSettings>(), none);

    const BudgetSettings both{12.5, 300.0, true, false};
    EXPECT_EQ(Json(both),
              Json::parse(R"({"dailyBudget":12.5,"monthlyBudget":300.0,"alertAt80":true,"alertAt100":false})"));
    EXPECT_EQ(Json(both).get<BudgetSettings>(), both);

    // A null budget reads as absent, and a whole number is accepted as an amount.
    const auto nullDaily = Json::parse(R"({"dailyBudget":null,"monthlyBudget":40,"alertAt80":true,"alertAt100":true})");
    EXPECT_EQ(nullDaily.get<BudgetSettings>(), (BudgetSettings{std::nullopt, 40.0, true, true}));
}

TEST(BudgetSettings, RejectsMissingFlagsAndWrongTypes) {
    // In order: a flag left out, an amount given as text, a number in place of a flag, and a null
    // flag. Unlike a budget, a flag has no absent state.
    for (const char* text : {
             R"({"dailyBudget":5,"monthlyBudget":50,"alertAt80":true})",
             R"({"dailyBudget":"5","alertAt80":true,"alertAt100":true})",
             R"({"alertAt80":1,"alertAt100":true})",
             R"({"alertAt80":true,"alertAt100":null})",
         })
        EXPECT_THROW(Json::parse(text).get<BudgetSettings>(), DecodeError) << text;
}

TEST(PlanSettings, CodesAndReadsOnlyKnownPlans) {
    // The custom name is stored although this plan does not display it.
    const PlanSettings max{SubscriptionPlan::max20, 200, "kept"};
    EXPECT_EQ(Json(max), Json::parse(R"({"plan":"max20","monthlyPrice":200,"customName":"kept"})"));
    EXPECT_EQ(Json(max).get<PlanSettings>(), max);
    // Catches a listed plan whose code cannot be read back.
    for (SubscriptionPlan plan : kAllSubscriptionPlans) EXPECT_EQ(Json(plan).get<SubscriptionPlan>(), plan);

    EXPECT_THROW(Json("Pro").get<SubscriptionPlan>(), DecodeError);
    EXPECT_THROW(Json("enterprise").get<SubscriptionPlan>(), DecodeError);
    // The custom name is required even for a built-in plan, where an empty string stands for none.
    for (const char* text : {
             R"({"plan":"pro","monthlyPrice":20})",
             R"({"plan":"Pro","monthlyPrice":20,"customName":""})",
             R"({"plan":"pro","monthlyPrice":"20","customName":""})",
         })
        EXPECT_THROW(Json::parse(text).get<PlanSettings>(), DecodeError) << text;
}

TEST(PlanSettings, DisplayName) {
    // A custom name counts only for the custom plan, so "Mine" is ignored for Pro. Just the empty
    // string falls back to "Custom"; two spaces are shown as they are, without trimming.
    const struct {
        PlanSettings plan;
        std::string expected;
    } cases[] = {
        {{SubscriptionPlan::none, 0, ""}, "No plan chosen"},
        {{SubscriptionPlan::pro, 20, "Mine"}, "Pro"},
        {{SubscriptionPlan::max5, 100, ""}, "Max 5\u00D7"},
        {{SubscriptionPlan::max20, 200, ""}, "Max 20\u00D7"},
        {{SubscriptionPlan::team, 30, ""}, "Team"},
        {{SubscriptionPlan::custom, 10, ""}, "Custom"},
        {{SubscriptionPlan::custom, 10, "  "}, "  "},
        {{SubscriptionPlan::custom, 10, "Acme seat"}, "Acme seat"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.plan.displayName(), c.expected) << toString(c.plan.plan);
    // Both display as "Pro", yet the hidden name still makes them different settings.
    EXPECT_NE((PlanSettings{SubscriptionPlan::pro, 20, "a"}), (PlanSettings{SubscriptionPlan::pro, 20, "b"}));
    EXPECT_EQ(subscriptionPlanPricesNote(),
              "Built-in plan prices are assumptions set in November 2026 and may not be current. "
              "Enter what you actually pay.");
}

TEST_F(BudgetTexts, NoticeNamesTheThresholdAndTheSpend) {
    const BudgetAlertNotice daily = notice(BudgetAlertNotice::Budget::daily, false, 8.4, 10);
    // The title names the threshold crossed, not the share spent: 8.40 of 10 is 84% but reads 80%,
    // and 1,234.50 of 1,000 below reads 100%.
    EXPECT_EQ(daily.title(), "Daily budget 80% used");
    EXPECT_EQ(daily.body(), "Today's estimated spend is $8.40 of $10.00.");

    const BudgetAlertNotice monthly = notice(BudgetAlertNotice::Budget::monthly, true, 1234.5, 1000);
    EXPECT_EQ(monthly.title(), "Monthly budget 100% used");
    EXPECT_EQ(monthly.body(), "This month's estimated spend is $1,234.50 of $1,000.00.");
}

TEST(BudgetAlertNotice, EveryFieldMakesADifferentAlert) {
    const BudgetAlertNotice base = notice(BudgetAlertNotice::Budget::daily, true, 12, 10);
    BudgetAlertNotice otherDay = base;
    // Same budget and amounts on another day: the period alone makes it a separate alert.
    otherDay.period = {{2026, 11, 19}, {2026, 11, 19}};
    BudgetAlertNotice warning = base;
    warning.isExceeded = false;
    EXPECT_NE(otherDay, base);
    EXPECT_NE(warning, base);
    // The exceeded flag must enter the hash as well as the comparison.
    EXPECT_NE(std::hash<BudgetAlertNotice>{}(warning), std::hash<BudgetAlertNotice>{}(base));
    EXPECT_EQ(parseNoticeBudget("monthly"), BudgetAlertNotice::Budget::monthly);
    EXPECT_EQ(parseNoticeBudget("Daily"), std::nullopt);
}
