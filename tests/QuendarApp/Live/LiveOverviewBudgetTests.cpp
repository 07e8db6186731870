// The overview, the month context, the budget and plan settings, the budget screen with its
// alerts, and the menu bar, over a small database.

#include <gtest/gtest.h>

#include "LiveTestSupport.h"

namespace quendar::app {
namespace {

using test::customDays;
using test::filterOf;
using test::LiveProviderTest;
using test::Turn;
using test::utcMillis;

// Unless a test moves now, the clock stands at noon UTC on 18 March 2026, and the dates below are
// chosen around it. With the default model each output token costs 1, so the output given to a
// turn is also its cost.
class LiveOverviewTest : public LiveProviderTest {};

TEST_F(LiveOverviewTest, OverviewOfARangeWithAnEarlierPeriod) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 2, 11, 9), .output = 0});  // the data starts with the previous period
    // The range has 18 days, so the previous period is the 18 days before it, 11 to 28 February.
    // This turn is that period's whole cost, the 4.0 in the first headline.
    add({.ts = utcMillis(2026, 2, 20, 9), .output = 4});
    // Seven projects costing 1 to 7 add up to 28, the cost of the range and of the month. Only the
    // five dearest are listed, starting with "p7".
    for (int project = 1; project <= 7; ++project)
        add({.ts = utcMillis(2026, 3, project, 9), .session = "s" + std::to_string(project),
             .project = "p" + std::to_string(project), .output = project});
    // An unpriced model adds nothing to the 28, but its 3 + 2 + 5 = 10 tokens are reported as
    // uncosted, cache reads included.
    add({.ts = utcMillis(2026, 3, 17, 9), .model = "mystery-1", .input = 3, .output = 2, .cacheRead = 5});

    const OverviewData data = live.overview(customDays({2026, 3, 1}, {2026, 3, 18}), {});
    EXPECT_EQ(data.range, (ResolvedRange{{2026, 3, 1}, {2026, 3, 18}}));
    ASSERT_TRUE(data.comparison);
    ASSERT_EQ(data.headlines.size(), 8u);
    EXPECT_EQ(data.headlines[0], (HeadlineMetric{HeadlineKind::cost, {28, 4.0}}));
    EXPECT_EQ(data.days.size(), 18u);
    ASSERT_EQ(data.topProjects.size(), 5u);
    EXPECT_EQ(data.topProjects[0], (ProjectSummary{"p7", 1, 7, 7}));
    EXPECT_EQ(data.uncostedTokens, 10);
    ASSERT_EQ(data.modelShare.size(), 2u);
    EXPECT_EQ(data.modelShare[1].cost, std::nullopt);
    EXPECT_EQ(data.budget.monthSpend, 28);
    EXPECT_EQ(data.budget.todaySpend, 0);
    EXPECT_EQ(data.forecast.daysElapsed, 18);
    EXPECT_EQ(data.forecast.daysInMonth, 31);

    const std::vector<Insight> insights = live.insights(customDays({2026, 3, 1}, {2026, 3, 18}), {});
    // The overview shows the first three of the insights that the separate call returns, in the
    // same order. The minimum keeps the range valid when there are fewer.
    EXPECT_EQ(data.topInsights, std::vector<Insight>(insights.begin(), insights.begin() + std::min<size_t>(3, insights.size())));

    // The month's figures ignore the screen's filter; all time has nothing to compare with.
    UsageFilter onlyMystery = filterOf(DateRangeSelection::preset(RangePreset::allTime));
    onlyMystery.models = NameSet{"mystery-1"};
    const OverviewData narrowed = live.overview(onlyMystery, {});
    EXPECT_EQ(narrowed.budget, data.budget);
    EXPECT_EQ(narrowed.forecast, data.forecast);
    EXPECT_FALSE(narrowed.comparison);
    for (const HeadlineMetric& metric : narrowed.headlines) EXPECT_FALSE(metric.value.previous.has_value());
}

TEST_F(LiveOverviewTest, BudgetSettingsReadBackAsSaved) {
    LiveProvider& live = start();
    const auto [none, noPlan] = live.budgetSettings({});
    EXPECT_EQ(none, (BudgetSettings{std::nullopt, std::nullopt, false, false}));
    EXPECT_EQ(noPlan, (PlanSettings{SubscriptionPlan::none, 0, ""}));

    live.updateBudgetSettings(BudgetSettings{12.5, 300.0, true, false}, {});
    EXPECT_EQ(live.budgetSettings({}).first, (BudgetSettings{12.5, 300.0, true, false}));
    // The 80 % switch ends up in two places: in the local settings and, as the level 0.8, in the
    // saved budgets.
    EXPECT_EQ(settings().boolean(LiveSettingsStore::alertAt80Key), true);
    EXPECT_NE(storedSetting("budgets").find("0.8"), std::string::npos);

    // An unusable limit is taken as no limit and raises no error. The monthly budget saved in the
    // same call must come through unharmed.
    for (double unusable : {0.0, -5.0, std::numeric_limits<double>::infinity()}) {
        live.updateBudgetSettings(BudgetSettings{unusable, 300.0, false, true}, {});
        EXPECT_EQ(live.budgetSettings({}).first, (BudgetSettings{std::nullopt, 300.0, false, true}));
    }

    live.updatePlanSettings(PlanSettings{SubscriptionPlan::custom, 42, " Studio "}, {});
    EXPECT_EQ(live.budgetSettings({}).second, (PlanSettings{SubscriptionPlan::custom, 42, "Studio"}));
    // Choosing no plan clears the stored value, so its price of 42 is gone and not kept for later.
    live.updatePlanSettings(PlanSettings{SubscriptionPlan::none, 42, ""}, {});
    EXPECT_EQ(storedSetting("plan"), "<null>");
    // A price that is not a number is stored as 0, not refused.
    live.updatePlanSettings(PlanSettings{SubscriptionPlan::pro, std::numeric_limits<double>::infinity(), ""}, {});
    EXPECT_EQ(live.budgetSettings({}).second, (PlanSettings{SubscriptionPlan::pro, 0, ""}));
}

TEST_F(LiveOverviewTest, AnUnwritableSwitchIsASettingsError) {
    // A folder where the suite's file belongs makes every write fail.
    std::filesystem::create_directories(UserDefaults::folder() / "live-provider-unwritable.json");
    UserDefaults& unwritable = *UserDefaults::suite(QStringLiteral("live-provider-unwritable"));
    // This replaces the fixture's provider, so only the switches go to the unwritable file; the
    // budgets still have somewhere to go.
    provider = std::make_unique<LiveProvider>(LiveSettingsStore(unwritable), options());

    try {
        provider->updateBudgetSettings(BudgetSettings{5.0, std::nullopt, true, true}, {});
        ADD_FAILURE() << "saved";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Kind::settings);
        // Only the opening words are fixed; the text that follows them is left open and printed if
        // the check fails.
        EXPECT_TRUE(error.message().starts_with("The setting couldn't be saved. ")) << error.message();
    }
    EXPECT_EQ(provider->budgetSettings({}).first.dailyBudget, 5.0);  // the budgets themselves were saved
    // The budgets are saved before the switch fails, so a change must be announced although the
    // call threw. Otherwise open screens would go on showing the old budgets.
    EXPECT_TRUE(provider->changes()->tryNext());
}

TEST_F(LiveOverviewTest, BudgetScreenComparesThePlanMonthByMonth) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 1, 15, 9), .output = 10});
    add({.ts = utcMillis(2026, 2, 3, 9), .output = 20});
    add({.ts = utcMillis(2026, 3, 18, 9), .output = 3});
    // A price of 31 makes a day of January cost exactly 1, so the 17 days covered and their part
    // of the price are both 17.
    live.updatePlanSettings(PlanSettings{SubscriptionPlan::pro, 31, ""}, {});
    live.updateBudgetSettings(BudgetSettings{5.0, 100.0, true, true}, {});

    const BudgetData data = live.budget(UsageFilter::standard(), {});
    EXPECT_EQ(data.settings, (BudgetSettings{5.0, 100.0, true, true}));
    EXPECT_EQ(data.plan.plan, SubscriptionPlan::pro);
    EXPECT_EQ(data.snapshot, (BudgetSnapshot{3, 5.0, 3, 100.0}));
    EXPECT_EQ(data.monthDays.size(), 18u);
    ASSERT_EQ(data.planMonths.size(), 3u);
    EXPECT_EQ(data.planMonths[0], (PlanMonth{{2026, 1, 1}, 10, 17, true}));  // 15 to 31 January
    EXPECT_EQ(data.planMonths[1].monthStart, (CalendarDay{2026, 2, 1}));
    // The data begins in January, so February counts in full even though its first turn is on the
    // 3rd. March is partial because it has only run up to today.
    EXPECT_FALSE(data.planMonths[1].isPartial);
    EXPECT_EQ(data.planMonths[1].apiValue, 20);
    EXPECT_TRUE(data.planMonths[2].isPartial);
}

TEST_F(LiveOverviewTest, DueAlertsAreOfferedUntilMarkedDelivered) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 18, 9), .output = 12});
    EXPECT_TRUE(live.budgetAlertsToDeliver(TimeZoneChoice::utc, {}).empty());  // no budgets
    // Spending of 12 is over the daily 10 but far below the monthly 100, so one notice is due. It
    // is the exceeded one alone, without a separate warning for passing 80 % on the way.
    live.updateBudgetSettings(BudgetSettings{10.0, 100.0, false, false}, {});

    const std::vector<BudgetAlertNotice> due = live.budgetAlertsToDeliver(TimeZoneChoice::utc, {});
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].budget, BudgetAlertNotice::Budget::daily);
    EXPECT_TRUE(due[0].isExceeded);
    EXPECT_EQ(due[0].period, (ResolvedRange{{2026, 3, 18}, {2026, 3, 18}}));
    EXPECT_EQ(due[0].spent, 12);
    EXPECT_EQ(due[0].limit, 10);

    // Asking for the notices doesn't use them up. Only this call does, so a caller should make it
    // after showing them, or they are offered again.
    live.markBudgetAlertsDelivered(due, {});
    EXPECT_TRUE(live.budgetAlertsToDeliver(TimeZoneChoice::utc, {}).empty());

    // The next day's 80 % alert, then its 100 % one.
    now = utcMillis(2026, 3, 19, 12);
    // Spending of 9 out of 10 lies between the two levels, so this is a warning. The day before
    // was marked as exceeded, but marks belong to a period and don't silence the new day.
    add({.ts = utcMillis(2026, 3, 19, 9), .output = 9});
    const std::vector<BudgetAlertNotice> warning = live.budgetAlertsToDeliver(TimeZoneChoice::utc, {});
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_FALSE(warning[0].isExceeded);
    live.markBudgetAlertsDelivered(warning, {});
    // The day now stands at 11 of 10. Marking the warning covers that level alone, so the exceeded
    // notice for the same day is still due.
    add({.ts = utcMillis(2026, 3, 19, 10), .output = 2});
    const std::vector<BudgetAlertNotice> exceeded = live.budgetAlertsToDeliver(TimeZoneChoice::utc, {});
    ASSERT_EQ(exceeded.size(), 1u);
    EXPECT_TRUE(exceeded[0].isExceeded);
}

TEST_F(LiveOverviewTest, MarkingABackwardPeriodStoresItInOrder) {
    LiveProvider& live = start();
    BudgetAlertNotice notice;
    notice.budget = BudgetAlertNotice::Budget::monthly;
    // The start lies after the end. The stored period must have the earlier day first, and as the
    // notice isn't flagged as exceeded its level is saved as a warning.
    notice.period = ResolvedRange{{2026, 3, 31}, {2026, 3, 1}};
    live.markBudgetAlertsDelivered({notice}, {});
    const std::string stored = storedSetting("budgetAlerts");
    EXPECT_NE(stored.find(R"("start":"2026-03-01")"), std::string::npos) << stored;
    EXPECT_NE(stored.find(R"("level":"warning")"), std::string::npos) << stored;
}

// ---- Menu bar ----

TEST_F(LiveOverviewTest, MenuBarTypicalDayIsTheMedianOfTheFourteenDaysBefore) {
    LiveProvider& live = start();
    // The fourteen days before today are 4 to 17 March: seven cost 1 to 7 and seven nothing. Idle
    // days count, so the middle two values are 0 and 1 and the median is 0.5.
    for (int cost = 1; cost <= 7; ++cost) add({.ts = utcMillis(2026, 3, 3 + cost, 9), .output = cost});  // 4 to 10 March
    add({.ts = utcMillis(2026, 3, 18, 8), .output = 50});  // today never counts toward the typical day

    const MenuBarData data = live.menuBar(TimeZoneChoice::utc, {});
    EXPECT_EQ(data.now, now);
    EXPECT_EQ(data.typicalDayCost, 0.5);
    EXPECT_EQ(data.todayCost, 50);
    EXPECT_EQ(data.todayTurns, 1);
    ASSERT_EQ(data.lastFourteenDays.size(), 14u);
    // This list includes today and so starts on the 5th, a day later than the days behind the
    // typical cost.
    EXPECT_EQ(data.lastFourteenDays.front().day, (CalendarDay{2026, 3, 5}));
    EXPECT_EQ(data.lastFourteenDays.back().day, (CalendarDay{2026, 3, 18}));
    EXPECT_GT(data.typicalByNow, 0);
    EXPECT_LE(data.typicalByNow, data.typicalDayCost);
    ASSERT_TRUE(data.window);  // a turn four hours ago
    EXPECT_EQ(data.window->cost, 50);
    EXPECT_EQ(data.budget.todaySpend, 50);

    // Another active day leaves six zeros and the costs 1 to 8. The middle two are now 1 and 2,
    // hence 1.5.
    add({.ts = utcMillis(2026, 3, 11, 9), .output = 8});
    EXPECT_EQ(live.menuBar(TimeZoneChoice::utc, {}).typicalDayCost, 1.5);

    // At midnight none of the day has passed, so nothing is expected yet, whatever a typical day
    // costs.
    now = utcMillis(2026, 3, 18, 0, 0);
    EXPECT_EQ(live.menuBar(TimeZoneChoice::utc, {}).typicalByNow, 0);
}

TEST_F(LiveOverviewTest, MenuBarOfAnEmptyDatabase) {
    LiveProvider& live = start();
    // The local zone can be used here because, without any turns, the figures are the same
    // wherever the test runs.
    const MenuBarData data = live.menuBar(TimeZoneChoice::local, {});
    EXPECT_EQ(data.todayCost, 0);
    EXPECT_EQ(data.typicalDayCost, 0);
    EXPECT_EQ(data.typicalByNow, 0);
    // Without turns there is no window at all, not one with a cost of 0, while the list of days
    // still has its fourteen entries, filled with zeros.
    EXPECT_FALSE(data.window);
    ASSERT_EQ(data.lastFourteenDays.size(), 14u);
    for (const DailyUsage& day : data.lastFourteenDays) EXPECT_EQ(day.turns, 0);
}

}  // namespace
}  // namespace quendar::app
