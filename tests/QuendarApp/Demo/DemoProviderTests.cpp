/*
 * Checks the provider that serves the app's screens from a universe generated in memory. Queries
 * are answered from that universe, edits to prices, budgets and folders live in the provider
 * object, and a scan only plays through timed steps and reports fixed figures. Finished scans and
 * edits to prices, budgets or the plan signal the change stream, which holds at most one pending
 * signal. Several tests share one provider to save time, so changes made to it must be undone.
 */
#include "Demo/DemoProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Demo/DemoPricing.h"
#include "Foundation/Cancellation.h"
#include "support/DemoFixture.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// A wall clock that moves one second per reading.
DemoProvider::WallClock steppingClock() {
    // The count sits behind a shared_ptr so that copies of the closure advance one clock. The step
    // is added before the value is returned, so the first reading is 16:00:01.
    auto ticks = std::make_shared<int64_t>(utcMillis(2026, 11, 18, 16));
    return [ticks] { return *ticks += 1000; };
}

// Shared so that the universe is generated once, but not const: a test that edits this provider
// must put back what it changed.
DemoProvider& referenceProvider() {
    static DemoProvider provider(kDemoNow, true, steppingClock(), std::chrono::milliseconds(1));
    return provider;
}

UsageFilter standardUtc() {
    UsageFilter filter = UsageFilter::standard();
    // Fixes the zone, so that day boundaries and the counts that hang on them don't depend on the
    // machine running the tests.
    filter.timeZone = TimeZoneChoice::utc;
    return filter;
}

}  // namespace

TEST(DemoProvider, GeneratesTheSameUniverseEachTime) {
    DemoProvider& provider = referenceProvider();
    const DemoUniverse& universe = *provider.universe();
    EXPECT_EQ(universe.sessions.size(), 444u);
    EXPECT_EQ(universe.turns.size(), 25630u);
    // This provider uses the default clock and pause, and must still produce the same data, which
    // depends on the moment passed in.
    const DemoProvider second(kDemoNow, true);
    EXPECT_EQ(*second.universe(), universe);
    EXPECT_EQ(provider.sessionDetail(universe.sessions[0].id, {}).session.id, "57f92c93-7a4e-ebb3-3dad-54afd73b2ef5");
}

TEST(DemoProvider, DescribesItsCatalogAndPlaces) {
    DemoProvider& provider = referenceProvider();
    const Catalog catalog = provider.catalog({});
    ASSERT_EQ(catalog.models.size(), 6u);
    EXPECT_EQ(catalog.models.front().id, "claude-fable-5");
    EXPECT_FALSE(catalog.models.back().isCosted);
    EXPECT_TRUE(std::is_sorted(catalog.projects.begin(), catalog.projects.end()));
    EXPECT_EQ(catalog.projects.size(), 8u);
    EXPECT_EQ(catalog.branches.at("oss/quartz-cli"), (std::vector<std::string>{"feature/plugins", "main"}));
    EXPECT_EQ(catalog.earliestDay, (CalendarDay{2026, 7, 22}));
    EXPECT_EQ(catalog.latestDay, std::nullopt);
    EXPECT_EQ(catalog.now, kDemoNow);

    const DataLocations places = provider.dataLocations({});
    // The size is worked out from the turn count at 220 bytes a turn, 5638600 here, and not
    // measured on a file.
    EXPECT_EQ(places.databaseBytes, 220 * 25630);
    EXPECT_EQ(places.databaseURL.filename(), "usage.sqlite");
    EXPECT_EQ(places.databaseURL.parent_path().filename(), "QuendarMeter");
    // The paths are only for display: reporting them must not create the folder.
    EXPECT_FALSE(std::filesystem::exists(places.databaseURL.parent_path()));
    ASSERT_EQ(places.logFolders.size(), 1u);
    EXPECT_EQ(places.logFolders[0].filename(), "projects");
    EXPECT_TRUE(provider.watchedFolders({}).empty());
}

TEST(DemoProvider, ScansWithoutReadingAnythingAndReportsFixedFigures) {
    DemoProvider provider(kDemoNow, true, steppingClock(), std::chrono::milliseconds(1));
    std::vector<ScanProgress> reports;
    const ScanSummary full = provider.scanNow(true, [&](const ScanProgress& p) { reports.push_back(p); }, {});
    ASSERT_EQ(reports.size(), 24u);
    // The scan reports 24 equal steps. 1284 / 24 is 53.5, cut to 53 in the first report, while the
    // bytes divide evenly into 128400000. The last report reaches both totals exactly.
    EXPECT_EQ(reports.front(), (ScanProgress{53, 1284, 128400000, 3081600000}));
    EXPECT_EQ(reports.back(), (ScanProgress{1284, 1284, 3081600000, 3081600000}));
    // Turns and sessions are the universe's own counts. The end time is the third reading of the
    // stepping clock and the duration is one step, so an extra reading on the way would change
    // these figures.
    EXPECT_EQ(full, (ScanSummary{1284, 0, 0, 25630, 0, 444, 1.0, utcMillis(2026, 11, 18, 16, 0, 3)}));
    EXPECT_TRUE(provider.changes()->tryNext());

    // An empty progress callback is accepted. The file counts still add up to the same total: 3 +
    // 7 + 1274 = 1284.
    const ScanSummary incremental = provider.scanNow(false, {}, {});
    EXPECT_EQ(incremental.newFiles, 3);
    EXPECT_EQ(incremental.updatedFiles, 7);
    EXPECT_EQ(incremental.unchangedFiles, 1274);
    EXPECT_EQ(incremental.turnsAdded, 412);
    EXPECT_EQ(incremental.turnsUpdated, 18);
    EXPECT_EQ(incremental.sessionsTouched, 4);
    // The later scan takes the place of the first as lastScan.
    EXPECT_EQ(provider.dataLocations({}).lastScan, incremental);

    DemoProvider empty(kDemoNow, false, steppingClock(), std::chrono::milliseconds(1));
    const ScanSummary emptyScan = empty.scanNow(true, {}, {});
    EXPECT_EQ(emptyScan.turnsAdded, 0);
    EXPECT_EQ(emptyScan.sessionsTouched, 0);
    // The file count is fixed and stays at 1284 without data, whereas turns and sessions follow
    // the empty universe.
    EXPECT_EQ(emptyScan.newFiles, 1284);
}

TEST(DemoProvider, ACancelledScanStoresNothingAndSignalsNothing) {
    // With 24 steps, a pause of 20 ms stretches a full scan to about half a second, which leaves
    // time to stop it on the way.
    DemoProvider provider(kDemoNow, false, steppingClock(), std::chrono::milliseconds(20));
    std::stop_source stop;
    std::atomic<int> reports = 0;
    std::thread scan([&] {
        EXPECT_THROW(provider.scanNow(true, [&](const ScanProgress&) { ++reports; }, stop.get_token()),
                     quendar::core::OperationCancelled);
    });
    while (reports < 2) std::this_thread::yield();
    // Requests are answered while the scan sleeps between its steps.
    EXPECT_EQ(provider.budgetSettings({}).first.dailyBudget, 40);
    stop.request_stop();
    // The join must come before the checks, so that they see what the scan left behind and not a
    // state from before it ended.
    scan.join();
    EXPECT_LT(reports, 24);
    EXPECT_EQ(provider.dataLocations({}).lastScan, std::nullopt);
    EXPECT_FALSE(provider.changes()->tryNext());
}

TEST(DemoProvider, KeepsEditsInMemoryAndSignalsThem) {
    DemoProvider provider(kDemoNow, false);
    const std::shared_ptr<ChangeStream> changes = provider.changes();
    EXPECT_EQ(provider.budgetSettings({}),
              (std::pair{BudgetSettings{40, 600, true, true}, PlanSettings{SubscriptionPlan::max20, 200, ""}}));

    const PriceBook start = provider.priceBook({});
    EXPECT_EQ(start.entries, DemoPricing::defaults());
    EXPECT_FALSE(start.defaultsDate.empty());

    // Rows are taken exactly as given, with no check.
    const std::vector<PriceEntry> odd = {price(""), price("opus", -1), price("OPUS")};
    // An empty name, a negative price and two names that differ only in case all go in, and the
    // same list must come back.
    provider.updatePriceBook(odd, {});
    EXPECT_TRUE(changes->tryNext());
    EXPECT_EQ(provider.priceBook({}).entries, odd);
    // A reset returns the complete starting book, including its date, and signals a change just as
    // an edit does.
    EXPECT_EQ(provider.resetPriceBook({}), start);
    EXPECT_TRUE(changes->tryNext());

    provider.updateBudgetSettings(BudgetSettings{std::nullopt, 5, false, false}, {});
    provider.updatePlanSettings(PlanSettings{SubscriptionPlan::pro, 20, ""}, {});
    EXPECT_TRUE(changes->tryNext());
    EXPECT_FALSE(changes->tryNext());  // two edits with nobody reading leave one signal
    EXPECT_EQ(provider.budgetSettings({}).first.monthlyBudget, 5);

    // The stream was drained just above, so a signal here could only come from this call. Log
    // folders are stored and reported back without one, unlike prices and budgets.
    provider.updateLogFolders({"/tmp/logs"}, {});
    EXPECT_FALSE(changes->tryNext());
    EXPECT_EQ(provider.dataLocations({}).logFolders, (std::vector<std::filesystem::path>{"/tmp/logs"}));
}

TEST(DemoProvider, RefusesBackupsAndNeverRaisesAlerts) {
    DemoProvider& provider = referenceProvider();
    // A file already at the destination shows whether the refusal leaves it untouched. The inner
    // block closes the stream, so the text is written out before the backup is tried.
    const std::filesystem::path destination = std::filesystem::temp_directory_path() / "qm-demo-backup-test";
    { std::ofstream(destination) << "kept"; }
    try {
        provider.backupDatabase(destination, {});
        FAIL() << "a backup in demo mode succeeded";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Kind::storage);
        EXPECT_EQ(error.message(),
                  "The usage database could not be read. Demo mode has no database to back up; turn demo mode off "
                  "first.");
    }
    std::string kept;
    std::ifstream(destination) >> kept;
    EXPECT_EQ(kept, "kept");
    std::filesystem::remove(destination);

    // Even with limits of one cent, the provider must hand back no alerts.
    provider.updateBudgetSettings(BudgetSettings{0.01, 0.01, true, true}, {});
    EXPECT_TRUE(provider.budgetAlertsToDeliver(TimeZoneChoice::utc, {}).empty());
    EXPECT_EQ(provider.cleanUpMissingFiles({}), 0);
    // Puts the starting budget back, because the provider is shared and the next test expects a
    // daily budget of 40.
    provider.updateBudgetSettings(BudgetSettings{40, 600, true, true}, {});
}

TEST(DemoProvider, AnswersEveryScreenOfTheGeneratedUniverse) {
    DemoProvider& provider = referenceProvider();
    const UsageFilter filter = standardUtc();
    const OverviewData overview = provider.overview(filter, {});
    EXPECT_EQ(overview.days.size(), 30u);
    EXPECT_LE(overview.topInsights.size(), 3u);
    EXPECT_EQ(overview.topProjects.size(), 5u);
    EXPECT_GT(overview.headlines[0].value.current, 0);
    EXPECT_TRUE(overview.headlines[0].value.previous);

    const BudgetData budget = provider.budget(filter, {});
    // The month is covered up to today, 18 November, hence 18 days. The five plan months run from
    // July, where the data starts, to November.
    EXPECT_EQ(budget.monthDays.size(), 18u);
    // The snapshot and the forecast may add up the same spending in a different order, so the
    // comparison allows for rounding.
    EXPECT_NEAR(budget.snapshot.monthSpend, budget.forecast.monthToDate, 1e-9);
    EXPECT_EQ(budget.planMonths.size(), 5u);
    EXPECT_EQ(budget.settings.dailyBudget, 40);
    // Today's spend appears in the overview, the budget and, below, the menu bar, and the three
    // must agree.
    EXPECT_DOUBLE_EQ(overview.budget.todaySpend, budget.snapshot.todaySpend);

    const MenuBarData menu = provider.menuBar(TimeZoneChoice::utc, {});
    EXPECT_EQ(menu.lastFourteenDays.size(), 14u);
    EXPECT_DOUBLE_EQ(menu.todayCost, budget.snapshot.todaySpend);

    EXPECT_EQ(provider.activity(filter, {}).hourly.size(), 24u);
    EXPECT_FALSE(provider.models(filter, {}).rows.empty());
    EXPECT_FALSE(provider.projects(filter, {}).branches.empty());
    EXPECT_FALSE(provider.sessions(filter, "", {}).empty());
    EXPECT_FALSE(provider.agents(filter, {}).runs.empty());
    EXPECT_FALSE(provider.tools(filter, {}).tools.empty());
    EXPECT_GT(provider.cache(filter, {}).hitRate.current, 0);
    const ToolUsersData users = provider.toolUsers(ToolRef{ToolKind::builtIn, "Read", std::nullopt}, filter, {});
    // The session list is capped at ten, while the project list covers all eight projects of the
    // catalog.
    EXPECT_LE(users.sessions.size(), 10u);
    EXPECT_EQ(users.projects.size(), 8u);
    const FilterFacets facets = provider.filterFacets(filter, {});
    EXPECT_EQ(facets.models.size(), 6u);

    std::stop_source stopped;
    stopped.request_stop();
    // A token that is already stopped makes the query throw instead of returning an answer.
    EXPECT_THROW(provider.overview(filter, stopped.get_token()), quendar::core::OperationCancelled);
    EXPECT_THROW(provider.sessionDetail("nobody", {}), ProviderError);
}

TEST(DemoProvider, AnEmptyProviderShowsEmptyScreens) {
    DemoProvider provider(kDemoNow, false);
    const Catalog catalog = provider.catalog({});
    EXPECT_TRUE(catalog.models.empty());
    EXPECT_TRUE(catalog.projects.empty());
    EXPECT_EQ(catalog.earliestDay, std::nullopt);
    EXPECT_EQ(provider.dataLocations({}).databaseBytes, 0);
    const UsageFilter filter = standardUtc();
    EXPECT_TRUE(provider.insights(filter, {}).empty());
    EXPECT_TRUE(provider.sessions(filter, "", {}).empty());
    // The day list follows the filter's range and not the turns, so it keeps its 30 entries
    // without data.
    EXPECT_EQ(provider.overview(filter, {}).days.size(), 30u);
    EXPECT_EQ(provider.menuBar(TimeZoneChoice::utc, {}).window, std::nullopt);
}
