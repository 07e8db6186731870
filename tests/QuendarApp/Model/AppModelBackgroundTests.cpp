/*
 * Drives AppModel's background work: activation, reference refreshes, scans, the safety cycle,
 * budget alerts, provider switches and teardown. A HandProvider holds calls until a test answers
 * them and counts them, while a manual clock moves the timers, so a test can stop a chain at a
 * chosen step and look at the model there. A refresh asks for the catalog first, then the menu
 * bar's figures, and then has alerts delivered. Change signals raise the data version, which in
 * turn reloads the shown screen. The last tests check trace output in a child process and destroy
 * the model while a call is still held.
 */
#include "Model/AppModel.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <atomic>
#include <mutex>

#include "Loading/ScreenStore.h"
#include "support/ModelTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;
using namespace std::chrono_literals;

namespace {

// A provider that answers everything the background work asks at once.
std::shared_ptr<HandProvider> answeringProvider(double todayCost = 1.5) {
    // Overview and alert calls get no answer here. A test that shows the overview has to answer it
    // itself, or the screen's load stays waiting.
    auto provider = std::make_shared<HandProvider>();
    provider->catalogCalls.answerAlways(catalogAt(kTestNow));
    provider->menuBarCalls.answerAlways(figuresAt(kTestNow, todayCost));
    provider->dataLocationCalls.answerAlways(DataLocations{});
    provider->scanCalls.answerAlways(ScanSummary{});
    return provider;
}

// A one-day period with 8.4 spent of a limit of 10, which is 84 percent, stands for an alert that
// is due.
BudgetAlertNotice dailyWarning() {
    BudgetAlertNotice notice;
    notice.period = ResolvedRange{{2026, 3, 10}, {2026, 3, 10}};
    notice.spent = 8.4;
    notice.limit = 10;
    return notice;
}

}  // namespace

TEST(AppModelBackground, ActivationRefreshesListensWatchesAndScans) {
    ModelHarness h({.showWelcome = false});
    h.answerReferenceData(catalogAt(kTestNow), figuresAt(kTestNow));
    QFuture<void> activated = h.model->activateProvider();

    // The scan is left unanswered on purpose. By the time it waits, the catalog and figures have
    // already been assigned, so the checks below see the model in the middle of its activation.
    ASSERT_TRUE(waitUntil([&] { return h.provider->scanCalls.waiting() == 1; }));
    EXPECT_EQ(h.model->catalog(), catalogAt(kTestNow));
    EXPECT_EQ(h.model->menuBar(), figuresAt(kTestNow));
    EXPECT_FALSE(std::get<0>(h.provider->scanCalls.arguments(0)));  // incremental
    EXPECT_FALSE(activated.isFinished());                             // it waits for its scan
    h.provider->scanCalls.answer(ScanSummary{.newFiles = 2});
    ASSERT_TRUE(ended(activated));
    EXPECT_EQ(h.model->scan(), ScanState::finished(ScanSummary{.newFiles = 2}));
    EXPECT_EQ(count(h.trace, "provider active: live"), 1);

    // A change signal: a new version, its trace line and one reference refresh.
    const int catalogsBefore = h.provider->catalogCalls.calls();
    // Activation alone leaves the version at 0, so this first signal must bring it to exactly 1.
    // The catalog count is compared with a baseline because activation has already fetched one.
    h.provider->changes()->signal();
    ASSERT_TRUE(waitUntil([&] { return h.model->dataVersion() == 1; }));
    EXPECT_EQ(count(h.trace, "data changed: version=1"), 1);
    EXPECT_TRUE(waitUntil([&] { return h.provider->catalogCalls.calls() == catalogsBefore + 1; }));
}

TEST(AppModelBackground, AfterAChangeTheReferenceRefreshWaitsForTheShownScreensReload) {
    auto provider = answeringProvider();
    ModelHarness h({.provider = provider, .showWelcome = false});
    ASSERT_TRUE(ended(h.model->activateProvider()));
    h.model->setIsWindowShowingScreens(true);
    h.model->show(Screen::overview);
    // The first load has to be finished before the change arrives, otherwise the signal would meet
    // a load in progress instead of causing a reload.
    ASSERT_TRUE(waitUntil([&] { return provider->overviewCalls.waiting() == 1; }));
    provider->overviewCalls.answer(OverviewData{});
    ASSERT_TRUE(waitUntil([&] { return h.model->screens().overview().hasValue(); }));
    // The store's loaders have a minimum refresh interval of 1500 ms, so two seconds are enough to
    // get past it.
    h.clock.advance(2s);  // past the loader's pacing: the change reloads at once

    // Both would ask for views of the same new data: the menu bar's go second.
    const int catalogs = provider->catalogCalls.calls();
    const int figures = provider->menuBarCalls.calls();
    provider->changes()->signal();
    ASSERT_TRUE(waitUntil([&] { return provider->overviewCalls.waiting() == 1; }));
    // A call that must not happen cannot be waited for. The pause gives a reference refresh that
    // failed to wait for the screen time to show up in the count.
    settleFor(100);
    EXPECT_EQ(provider->catalogCalls.calls(), catalogs);
    provider->overviewCalls.answer(OverviewData{});
    // The figures are asked for after the catalog, so once this count has risen the catalog's
    // count can be checked without another wait.
    EXPECT_TRUE(waitUntil([&] { return provider->menuBarCalls.calls() == figures + 1; }));
    EXPECT_EQ(provider->catalogCalls.calls(), catalogs + 1);

    // Without a shown screen there is nothing to wait for.
    h.model->setIsWindowShowingScreens(false);
    h.clock.advance(2s);  // past the refresh's throttle
    provider->changes()->signal();
    EXPECT_TRUE(waitUntil([&] { return provider->menuBarCalls.calls() == figures + 2; }));
    // The two calls are the first load and the reload after the first change. The second change
    // came with the window hidden and must not add a third.
    EXPECT_EQ(provider->overviewCalls.calls(), 2);
}

TEST(AppModelBackground, SafetyRefreshScansOnlyWhileTheRangeHoldsTodayAndRefreshesEveryCycle) {
    struct Case {
        const char* name;
        bool demo;
        RangePreset range;
        int scans;
    };
    // The test's today is March 10, 2026. The last 30 days include it, so a scan can change what
    // is shown, while last month ended with February. Demo data is not scanned even though its
    // range holds today.
    const Case cases[] = {
        {"live, last 30 days", false, RangePreset::last30, 1},
        {"demo data", true, RangePreset::last30, 0},
        {"a range that ended before today", false, RangePreset::lastMonth, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h({.provider = answeringProvider(), .isDemo = c.demo, .showWelcome = false});
        UsageFilter filter;
        filter.range = DateRangeSelection::preset(c.range);
        h.model->setFilter(filter);
        ASSERT_TRUE(ended(h.model->activateProvider()));
        // Activation may have scanned already, so the cycle's own scans are counted as the
        // difference from this point.
        const int scans = h.provider->scanCalls.calls();
        const int catalogs = h.provider->catalogCalls.calls();

        // Thirty seconds bring on one safety cycle. Its reference refresh is expected in all three
        // cases, which makes the catalog call a usable sign that the cycle ran even where no scan
        // is due.
        h.clock.advance(30s);
        ASSERT_TRUE(waitUntil([&] { return h.provider->catalogCalls.calls() == catalogs + 1; }));
        EXPECT_EQ(h.provider->scanCalls.calls() - scans, c.scans);
        EXPECT_EQ(count(h.trace, "safety refresh: scanning"), c.scans);
        // The loop goes back to sleep on the manual clock after its work. Zero sleeps would mean
        // that it had ended, and two that a second loop was running.
        EXPECT_TRUE(waitUntil([&] { return h.clock.pendingSleeps() == 1; }));  // the next cycle waits
    }
}

TEST(AppModelBackground, SnapshotActivationNeitherScansNorDeliversAlertsNorWatches) {
    std::atomic<int> deliveries = 0;
    auto provider = answeringProvider();
    // A folder is offered so that the missing trace line at the end means something. Without one
    // there would be nothing to watch in any mode.
    provider->watchedFolderCalls.answerAlways(std::vector<std::filesystem::path>{"/tmp"});
    DataLocations locations;
    locations.logFolders = {"/logs"};
    // This answer replaces the empty one from answeringProvider. The folders must still reach the
    // model, because a snapshot skips the watching but not the loading of locations.
    provider->dataLocationCalls.answerAlways(locations);
    ModelHarness h({.provider = provider,
                    .isSnapshot = true,
                    .showWelcome = false,
                    .deliverBudgetAlerts = [&](DashboardProviding&, TimeZoneChoice, std::stop_token) {
                        ++deliveries;
                        return std::vector<std::string>{};
                    }});
    ASSERT_TRUE(ended(h.model->activateProvider()));
    EXPECT_EQ(provider->scanCalls.calls(), 0);
    EXPECT_EQ(deliveries, 0);
    EXPECT_EQ(h.model->logFolders(), std::vector<std::filesystem::path>{"/logs"});
    EXPECT_EQ(count(h.trace, "watching 1 folder(s)"), 0);
}

TEST(AppModelBackground, WhileTheFirstRunSheetIsUpOnlyScansAskedForByHandRun) {
    // The harness presents the first-run sheet unless showWelcome is false, which is why the tests
    // that expect scans at activation turn it off.
    ModelHarness h({.provider = answeringProvider()});
    ASSERT_TRUE(h.model->isFirstRunPresented());
    ASSERT_TRUE(ended(h.model->activateProvider()));
    const int catalogs = h.provider->catalogCalls.calls();
    h.clock.advance(30s);  // a safety cycle with today in range
    // The catalog call shows that the safety cycle did run, so the scan count of zero is not
    // merely a check made too early.
    ASSERT_TRUE(waitUntil([&] { return h.provider->catalogCalls.calls() == catalogs + 1; }));
    EXPECT_EQ(h.provider->scanCalls.calls(), 0) << "no scan starts on its own";

    // The menu, a shortcut, the tray or the settings: the user asked, so the scan runs.
    ASSERT_TRUE(ended(h.model->requestScan(false)));
    ASSERT_TRUE(ended(h.model->requestScan(true)));
    // Each request is awaited before the next, so the incremental and the full scan count
    // separately. Running them must not dismiss the sheet.
    EXPECT_EQ(h.provider->scanCalls.calls(), 2);
    EXPECT_TRUE(h.model->isFirstRunPresented());

    h.model->completeFirstRun();
    EXPECT_FALSE(h.model->isFirstRunPresented());
    EXPECT_TRUE(*h.defaults.boolean(QStringLiteral("quendarmeter.firstRunCompleted")));
    // Completing the first run starts a scan by itself: the third call, after the two made by
    // hand.
    EXPECT_TRUE(waitUntil([&] { return h.provider->scanCalls.calls() == 3; }));
}

TEST(AppModelBackground, ReferenceDataThatIsStillFreshIsNotAssignedAgain) {
    ModelHarness h;
    int64_t madeAt = kTestNow;
    // The answers read madeAt when they are called, so changing the variable between refreshes
    // changes the age of the next catalog and figures.
    h.provider->catalogCalls.answerAlways([&madeAt] { return catalogAt(madeAt); });
    h.provider->menuBarCalls.answerAlways([&madeAt] { return figuresAt(madeAt); });
    QSignalSpy catalogs(h.model.get(), &AppModel::catalogChanged);
    QSignalSpy figures(h.model.get(), &AppModel::menuBarChanged);

    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    // A catalog 30 seconds newer than the one held is fetched but not assigned, so the signals
    // stay at 1. At 60 seconds newer it is assigned and they rise to 2. The comparison uses the
    // data's own time; the manual clock is not moved here.
    madeAt = kTestNow + 30'000;
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(catalogs.count(), 1);
    EXPECT_EQ(figures.count(), 1);
    madeAt = kTestNow + 60'000;
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(catalogs.count(), 2);
    EXPECT_EQ(figures.count(), 2);
}

TEST(AppModelBackground, ACatalogOfTheNextDayReloadsTheShownScreenThoughNoLogChanged) {
    // 23:58:30 on March 10, days counted in UTC.
    std::atomic<int64_t> madeAt = kTestNow + (11 * 60 + 58) * 60'000LL + 30'000;
    ModelHarness h({.provider = answeringProvider()});
    h.provider->catalogCalls.answerAlways([&madeAt] { return catalogAt(madeAt); });
    h.provider->overviewCalls.answerAlways(OverviewData{});
    UsageFilter filter = UsageFilter::standard();
    // The zone is fixed to UTC because the turn of the day is judged in the filter's zone. With
    // the machine's local zone, midnight could fall elsewhere and the test would depend on where
    // it runs.
    filter.timeZone = TimeZoneChoice::utc;
    h.model->setFilter(filter);
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    h.model->setIsWindowShowingScreens(true);
    h.model->show(Screen::overview);
    ASSERT_TRUE(waitUntil([&] { return h.model->screens().status(Screen::overview).hasValue(); }));
    const int64_t version = h.model->dataVersion();

    // A minute on, the same day: the figures still hold.
    madeAt += 60'000;
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    // This catalog is made at 23:59:30 and is 60 seconds newer, so it is old enough to be
    // assigned. A newly assigned catalog of the same day must not raise the version by itself.
    EXPECT_EQ(h.model->dataVersion(), version);

    // Half a minute on, midnight: a catalog young enough to be skipped, were it not of another day.
    madeAt += 30'000;
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(h.model->today(), (CalendarDay{2026, 3, 11}));
    // The standard range covers 30 days and moves with today: 19 days from February 10 to 28, plus
    // 11 in March.
    EXPECT_EQ(h.model->resolvedRange(), (ResolvedRange{{2026, 2, 10}, {2026, 3, 11}}));
    EXPECT_EQ(h.model->dataVersion(), version + 1);
    EXPECT_EQ(count(h.trace, "day turned: 2026-03-11"), 1);
    h.clock.advance(15s);  // past any deferral of the reload
    // The first call came from showing the screen and the second from the raised version. No
    // change signal was sent in this test.
    EXPECT_TRUE(waitUntil([&] { return h.provider->overviewCalls.calls() == 2; }));
}

TEST(AppModelBackground, ACatalogThatNamesAModelOtherwiseReloadsTheShownScreen) {
    const auto model = [](const char* id, const char* name) {
        return ModelInfo{id, name, ModelProvider::anthropic, true};
    };
    std::vector<ModelInfo> models = {model("claude-opus-4-8", "Opus 4.8")};
    std::atomic<int64_t> madeAt = kTestNow;
    std::mutex lock;
    ModelHarness h({.provider = answeringProvider()});
    // The answer copies the list during the provider call while the test body edits it between
    // refreshes, so both sides take the lock. madeAt is atomic and needs none.
    h.provider->catalogCalls.answerAlways([&] {
        Catalog catalog = catalogAt(madeAt);
        const std::lock_guard<std::mutex> hold(lock);
        catalog.models = models;
        return catalog;
    });
    h.provider->overviewCalls.answerAlways(OverviewData{});
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    h.model->setIsWindowShowingScreens(true);
    h.model->show(Screen::overview);
    ASSERT_TRUE(waitUntil([&] { return h.model->screens().status(Screen::overview).hasValue(); }));
    const int64_t version = h.model->dataVersion();

    // A model of a name of its own: what was fetched names every model as before.
    madeAt += 60'000;
    {
        const std::lock_guard<std::mutex> hold(lock);
        models.push_back(model("claude-sonnet-5", "Sonnet 5"));
    }
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(h.model->catalog().models.size(), 2u);
    EXPECT_EQ(h.model->dataVersion(), version);

    // One whose short name another had: both go by their ids now.
    madeAt += 60'000;
    {
        const std::lock_guard<std::mutex> hold(lock);
        // The entry for claude-opus-4-8 changes its name from Opus 4.8 to its id. Screens fetched
        // earlier still carry the old name, so the version has to rise and the overview has to be
        // asked for again.
        models = {model("claude-opus-4-8", "claude-opus-4-8"), model("claude-opus-4.8", "claude-opus-4.8"),
                  model("claude-sonnet-5", "Sonnet 5")};
    }
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(h.model->dataVersion(), version + 1);
    h.clock.advance(15s);  // past any deferral of the reload
    EXPECT_TRUE(waitUntil([&] { return h.provider->overviewCalls.calls() == 2; }));
}

TEST(AppModelBackground, AnotherZoneAsksForTheMenuBarsFiguresInItAtOnce) {
    ModelHarness h({.provider = answeringProvider()});
    ASSERT_TRUE(ended(h.model->activateProvider()));
    const int figures = h.provider->menuBarCalls.calls();

    UsageFilter filter = h.model->filter();
    filter.range = DateRangeSelection::preset(RangePreset::last7);
    h.model->setFilter(filter);  // the same zone: the figures stand
    // The zone is flipped relative to the current one, so the change is real whichever zone the
    // harness starts with.
    filter.timeZone = filter.timeZone == TimeZoneChoice::utc ? TimeZoneChoice::local : TimeZoneChoice::utc;
    h.model->setFilter(filter);
    ASSERT_TRUE(waitUntil([&] { return h.provider->menuBarCalls.calls() == figures + 1; }));
    // Arguments are indexed from zero, so the earlier count is the index of the next call. With
    // one call made before, index 1 is the second.
    EXPECT_EQ(std::get<0>(h.provider->menuBarCalls.arguments(figures)), filter.timeZone);
    settleFor(50);
    // Exactly one more call after both filter changes shows that the new range asked for nothing
    // and that the new zone asked only once.
    EXPECT_EQ(h.provider->menuBarCalls.calls(), figures + 1);
}

TEST(AppModelBackground, RefreshFailuresGoToTheNoticeAndBeforeAnyFiguresToTheMenuBar) {
    ModelHarness h;
    auto& calls = *h.provider;
    calls.catalogCalls.answerAlways(catalogAt(kTestNow));
    // A lambda that only throws would be deduced to return void, so the return type has to be
    // written out for it to serve as an answer.
    calls.menuBarCalls.answerAlways([]() -> MenuBarData { throw ProviderError::storage("locked"); });
    const std::string message = "The usage database could not be read. locked";

    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    // With no figures to show, the menu bar carries the error itself, and the notice has the same
    // text. The message is a fixed sentence for storage errors followed by the provider's detail.
    EXPECT_EQ(h.model->menuBarError(), message);
    EXPECT_EQ(h.model->notice(), message);

    calls.menuBarCalls.answerAlways(figuresAt(kTestNow));
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(h.model->menuBarError(), std::nullopt);
    EXPECT_EQ(h.model->menuBar(), figuresAt(kTestNow));

    // The notice is cleared first so that the next check sees one set by the new failure rather
    // than the one left from before.
    h.model->setNotice(std::nullopt);
    calls.menuBarCalls.answerAlways([]() -> MenuBarData { throw ProviderError::storage("locked"); });
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(h.model->notice(), message);
    EXPECT_EQ(h.model->menuBarError(), std::nullopt);  // the figures on display stay
    EXPECT_EQ(h.model->menuBar(), figuresAt(kTestNow));

    // A failed catalog ends the refresh before the figures are asked for.
    calls.catalogCalls.answerAlways([]() -> Catalog { throw ProviderError::storage("gone"); });
    const int menuBarCalls = calls.menuBarCalls.calls();
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(calls.menuBarCalls.calls(), menuBarCalls);
    // The different detail, gone instead of locked, tells this notice apart from the earlier one,
    // so it must come from the catalog's failure.
    EXPECT_EQ(h.model->notice(), "The usage database could not be read. gone");

    // A cancelled refresh changes nothing.
    ModelHarness idle;
    std::stop_source caller;
    QFuture<void> cancelled = idle.model->refreshReferenceData(caller.get_token());
    ASSERT_TRUE(waitUntil([&] { return idle.provider->catalogCalls.waiting() == 1; }));
    caller.request_stop();
    ASSERT_TRUE(ended(cancelled));
    EXPECT_EQ(idle.model->notice(), std::nullopt);
    EXPECT_EQ(idle.model->menuBarError(), std::nullopt);
}

TEST(AppModelBackground, OfTheAlertTextsThatWereNotPostedTheNoticeShowsTheFirst) {
    std::vector<std::string> texts = {"Daily budget 80% used. Today's estimated spend is $8.40 of $10.00.",
                                      "Monthly budget 100% used. This month's estimated spend is $210.00 of $200.00."};
    // The delivery returns the texts it could not post. The list is captured by reference, so
    // clearing it later makes the next delivery one with nothing left over.
    ModelHarness h({.deliverBudgetAlerts = [&texts](DashboardProviding&, TimeZoneChoice, std::stop_token) {
        return texts;
    }});
    h.answerReferenceData(catalogAt(kTestNow), figuresAt(kTestNow));
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(h.model->notice(), texts[0]);

    // An empty result must leave the notice alone. A notice from another source would otherwise
    // vanish at the next refresh.
    h.model->setNotice("earlier");
    texts.clear();
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_EQ(h.model->notice(), "earlier");
}

TEST(AppModelBackground, ADueAlertMetByTwoOverlappingRefreshesIsPostedOnce) {
    // The delivery asks the provider what is due, posts it, then records it as delivered; the
    // gate holds the first delivery between asking and recording.
    HandAnswered<int> gate;
    std::atomic<int> posted = 0;
    auto deliver = [&](DashboardProviding& provider, TimeZoneChoice zone, std::stop_token stop) {
        // What is due is read before the gate and recorded after it. If a second delivery ran in
        // between, it would get the same alert and posted would end at 2.
        std::vector<BudgetAlertNotice> due = provider.budgetAlertsToDeliver(zone, stop);
        gate.call(stop);
        posted += int(due.size());
        provider.markBudgetAlertsDelivered(due, stop);
        return std::vector<std::string>{};
    };
    ModelHarness h({.deliverBudgetAlerts = deliver});
    h.answerReferenceData(catalogAt(kTestNow), figuresAt(kTestNow));
    std::atomic<bool> recorded = false;
    h.provider->alertCalls.answerAlways([&recorded] {
        return recorded ? std::vector<BudgetAlertNotice>{} : std::vector<BudgetAlertNotice>{dailyWarning()};
    });
    h.provider->markDeliveredCalls.answerAlways([&recorded] {
        recorded = true;
        return 0;
    });

    QFuture<void> first = h.model->refreshReferenceData();
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    QFuture<void> second = h.model->refreshReferenceData();
    // The second refresh has its figures now and its next step is the delivery. The pause gives it
    // the chance to ask for alerts too early.
    ASSERT_TRUE(waitUntil([&] { return h.provider->menuBarCalls.calls() == 2; }));
    settleFor(100);
    EXPECT_EQ(h.provider->alertCalls.calls(), 1);  // the second waits for the first
    // Opens the gate for the delivery that is waiting and for later ones, so the second does not
    // stop there.
    gate.answerAlways(0);
    ASSERT_TRUE(ended(first) && ended(second));
    EXPECT_EQ(posted, 1);
    // The second delivery does ask, but after the first has recorded the alert, so it gets an
    // empty list and adds nothing to posted.
    EXPECT_EQ(h.provider->alertCalls.calls(), 2);
}

TEST(AppModelBackground, OverlappingActivationsLeaveOneBackgroundTask) {
    ModelHarness h({.provider = answeringProvider(), .showWelcome = false});
    QFuture<void> first = h.model->activateProvider();
    QFuture<void> second = h.model->activateProvider();
    ASSERT_TRUE(ended(first) && ended(second));
    settleFor(50);
    // Both activations run to their end and trace their line, yet they share one scan and leave
    // one sleeping loop. A second loop would double the safety refreshes from then on.
    EXPECT_EQ(h.clock.pendingSleeps(), 1);  // one safety refresh
    EXPECT_EQ(h.provider->scanCalls.calls(), 1);
    EXPECT_EQ(count(h.trace, "provider active: live"), 2);
}

TEST(AppModelBackground, ADemoSwitchReplacesTheProviderAndRaisesTheVersionOnce) {
    std::vector<std::shared_ptr<HandProvider>> made;
    // The costs of 1, 99 and 2 mark the first, demo and live providers, so the figures show which
    // provider they came from.
    ModelHarness h({.provider = answeringProvider(1),
                    .showWelcome = false,
                    .makeProvider = [&made](bool demo) {
                        made.push_back(answeringProvider(demo ? 99 : 2));
                        return std::shared_ptr<DashboardProviding>(made.back());
                    }});
    ASSERT_TRUE(ended(h.model->activateProvider()));
    h.model->setScreen(Screen::models);
    h.model->setSearch("abc");
    // Asking for the mode already in use must not build a provider or write the setting, so the
    // key stays absent.
    ASSERT_TRUE(ended(h.model->setDemoMode(false)));  // already live: nothing at all
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(h.defaults.contains(QStringLiteral("quendarmeter.demoMode")));

    QFuture<void> switched = h.model->setDemoMode(true);
    // These checks come before the future is awaited: the provider, version, cleared figures, idle
    // scan and saved setting are all in place when setDemoMode returns. Nothing of the old
    // provider's data can then be shown beside the new mode.
    EXPECT_TRUE(h.model->isDemo());
    EXPECT_EQ(h.model->provider(), made.at(0));
    EXPECT_EQ(h.model->dataVersion(), 1);
    EXPECT_EQ(h.model->menuBar(), std::nullopt);
    EXPECT_TRUE(h.model->scan().isIdle());
    EXPECT_TRUE(*h.defaults.boolean(QStringLiteral("quendarmeter.demoMode")));
    ASSERT_TRUE(ended(switched));
    EXPECT_EQ(h.model->menuBar(), figuresAt(kTestNow, 99));
    EXPECT_EQ(h.model->screen(), Screen::models);
    EXPECT_EQ(h.model->search(), "abc");
    // The version was raised by the switch itself. The activation that follows must not raise it
    // again, or the screens would reload twice.
    EXPECT_EQ(h.model->dataVersion(), 1);
    EXPECT_EQ(count(h.trace, "provider active: demo"), 1);
}

TEST(AppModelBackground, ADatabaseReplacedUnderTheModelIsOpenedAgainAndRescanned) {
    // The live provider refuses its catalog and scans once its file is gone; the factory opens
    // the path again. Found by the refresh, or by a scan; never in demo mode.
    for (const bool foundByScan : {false, true}) {
        SCOPED_TRACE(foundByScan ? "scan" : "refresh");
        std::vector<std::shared_ptr<HandProvider>> made;
        auto first = answeringProvider();
        ModelHarness h({.provider = first, .showWelcome = false, .makeProvider = [&made](bool demo) {
                            EXPECT_FALSE(demo);
                            made.push_back(answeringProvider());
                            return std::shared_ptr<DashboardProviding>(made.back());
                        }});
        // Activation runs with working answers first, and the refusal is set afterwards. The error
        // thus meets a provider in use, found by whichever path the case selects.
        ASSERT_TRUE(ended(h.model->activateProvider()));
        ASSERT_EQ(first->scanCalls.calls(), 1);
        const auto refused = [] { return std::make_exception_ptr(ProviderError::databaseReplaced()); };
        if (foundByScan) {
            first->scanCalls.answerAlways([refused]() -> ScanSummary { std::rethrow_exception(refused()); });
            ASSERT_TRUE(ended(h.model->requestScan(false)));
        } else {
            first->catalogCalls.answerAlways([refused]() -> Catalog { std::rethrow_exception(refused()); });
            ASSERT_TRUE(ended(h.model->refreshReferenceData()));
        }
        // A single new provider must be built in either case. It takes the old one's place, and
        // its first scan fills the reopened database.
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(h.model->provider(), made[0]);
        EXPECT_EQ(h.model->notice(), "The usage database was removed or replaced while QuendarMeter was open. It was "
                                     "opened again, and your logs are being read into it.");
        ASSERT_TRUE(waitUntil([&] { return made[0]->scanCalls.calls() == 1; })) << "the logs are read again";
        EXPECT_FALSE(h.model->isDemo());
    }

    // Any other failure stays a failure.
    std::vector<std::shared_ptr<HandProvider>> made;
    ModelHarness h({.provider = answeringProvider(), .showWelcome = false, .makeProvider = [&made](bool) {
                        made.push_back(answeringProvider());
                        return std::shared_ptr<DashboardProviding>(made.back());
                    }});
    // A storage error also comes from the catalog call, but it must lead neither to a new provider
    // nor to the text about a replaced database.
    h.provider->catalogCalls.answerAlways([]() -> Catalog { throw ProviderError::storage("disk I/O error"); });
    ASSERT_TRUE(ended(h.model->refreshReferenceData()));
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(h.model->notice(), "The usage database could not be read. disk I/O error");
}

TEST(AppModelBackground, AnActivationSaysWhenTheBuiltInPricesStandInForADamagedList) {
    // The price book is overridden directly rather than answered by hand. The problem has to be
    // set before activation, which reads the book and turns the problem into a notice.
    class Priced final : public HandProvider {
    public:
        std::optional<PriceBookProblem> problem;
        PriceBook priceBook(std::stop_token) override { return PriceBook{{}, "January 2026", problem}; }
    };
    for (const bool damaged : {false, true}) {
        auto provider = std::make_shared<Priced>();
        if (damaged) provider->problem = PriceBookProblem{"Built-in prices are in use.", "Could not read prices from /p.", "/p"};
        provider->catalogCalls.answerAlways(catalogAt(kTestNow));
        provider->menuBarCalls.answerAlways(figuresAt(kTestNow));
        provider->dataLocationCalls.answerAlways(DataLocations{});
        provider->scanCalls.answerAlways(ScanSummary{});
        ModelHarness h({.provider = provider, .showWelcome = false});
        ASSERT_TRUE(ended(h.model->activateProvider()));
        settleFor(50);
        // The notice joins the problem's first two texts with a space. With an intact price list
        // there must be no notice at all.
        EXPECT_EQ(h.model->notice(), damaged ? std::optional<std::string>("Built-in prices are in use. Could not read "
                                                                          "prices from /p.")
                                             : std::nullopt);
    }
}

TEST(AppModelBackground, TenQuickSwitchesLeaveOneListenerAndOneSafetyLoopOnTheLastProvider) {
    std::vector<std::shared_ptr<HandProvider>> made;
    auto first = answeringProvider();
    ModelHarness h({.provider = first, .showWelcome = false, .makeProvider = [&made](bool) {
                        made.push_back(answeringProvider());
                        return std::shared_ptr<DashboardProviding>(made.back());
                    }});
    ASSERT_TRUE(ended(h.model->activateProvider()));
    std::vector<QFuture<void>> switches;
    // Even indexes ask for demo and odd ones for live. Starting from live, each of the ten calls
    // is a real change, so ten providers are built and the version reaches 10. Starting with false
    // would make the first call a no-op.
    for (int index = 0; index < 10; ++index) switches.push_back(h.model->setDemoMode(index % 2 == 0));
    for (const QFuture<void>& done : switches) ASSERT_TRUE(ended(done));
    settleFor(50);

    ASSERT_EQ(made.size(), 10u);
    EXPECT_EQ(h.model->provider(), made.back());
    EXPECT_EQ(h.model->dataVersion(), 10);
    EXPECT_EQ(h.clock.pendingSleeps(), 1);
    // The last switch, index 9, goes to live, so its provider is the one that gets scanned.
    EXPECT_EQ(made.back()->scanCalls.calls(), 1);

    // Only the last provider's changes reach the model.
    first->changes()->signal();
    // The condition index + 1 < size stops before the last provider and covers the nine replaced
    // ones. A listener left on any of them would push the version past 10.
    for (size_t index = 0; index + 1 < made.size(); ++index) made[index]->changes()->signal();
    settleFor(100);
    EXPECT_EQ(h.model->dataVersion(), 10);
    made.back()->changes()->signal();
    EXPECT_TRUE(waitUntil([&] { return h.model->dataVersion() == 11; }));
}

TEST(AppModelBackground, AChangeReloadsTheShownScreenOnlyWhileTheWindowShowsScreens) {
    ModelHarness h({.provider = answeringProvider()});
    h.provider->overviewCalls.answerAlways(OverviewData{});
    ASSERT_TRUE(ended(h.model->activateProvider()));
    ScreenLoaderBase& overview = h.model->screens().status(Screen::overview);

    h.provider->changes()->signal();  // nothing shown yet
    ASSERT_TRUE(waitUntil([&] { return h.model->dataVersion() == 1; }));
    // The signal raised the version, but with no window showing screens the loader has not fetched
    // even once.
    EXPECT_EQ(overview.fetchCount(), 0);

    h.model->setIsWindowShowingScreens(true);
    h.model->show(Screen::overview);
    ASSERT_TRUE(waitUntil([&] { return overview.hasValue(); }));
    h.provider->changes()->signal();
    ASSERT_TRUE(waitUntil([&] { return h.model->dataVersion() == 2; }));
    h.clock.advance(15s);  // past any deferral of the refresh
    EXPECT_TRUE(waitUntil([&] { return h.provider->overviewCalls.calls() == 2; }));

    h.model->setIsWindowShowingScreens(false);
    h.provider->changes()->signal();
    // The version still rises while the window is hidden. Waiting for it shows that the signal was
    // handled, so the unchanged overview count below is not just an early look.
    ASSERT_TRUE(waitUntil([&] { return h.model->dataVersion() == 3; }));
    h.clock.advance(15s);
    settleFor(50);
    EXPECT_EQ(h.provider->overviewCalls.calls(), 2);
}

TEST(AppModelBackground, AfterADemoSwitchTheShownScreenAsksTheNewProviderAtOnce) {
    std::shared_ptr<HandProvider> demo = answeringProvider(99);
    OverviewData demoOverview;
    // The value 7 marks the demo provider's overview, while the live provider answers with a
    // default one.
    demoOverview.uncostedTokens = 7;
    demo->overviewCalls.answerAlways(demoOverview);
    ModelHarness h({.provider = answeringProvider(), .makeProvider = [demo](bool) { return demo; }});
    h.provider->overviewCalls.answerAlways(OverviewData{});
    ASSERT_TRUE(ended(h.model->activateProvider()));
    h.model->setIsWindowShowingScreens(true);
    h.model->show(Screen::overview);
    ScreenLoader<OverviewData>& overview = h.model->screens().overview();
    ASSERT_TRUE(waitUntil([&] { return overview.hasValue(); }));

    ASSERT_TRUE(ended(h.model->setDemoMode(true)));
    // The clock is not advanced after the switch. A reload held back by the loader's pacing would
    // therefore never arrive, and the wait would fail.
    EXPECT_TRUE(waitUntil([&] { return overview.value() && overview.value()->uncostedTokens == 7; }));
    EXPECT_EQ(demo->overviewCalls.calls(), 1);
}

// Runs as the child of the next test, tracing (or not) through the process's own switch.
TEST(AppModelTraceChild, ActivatesOnce) {
    // The test is skipped unless the parent sets the variable, so an ordinary run of the whole
    // suite does not activate a model here.
    if (qEnvironmentVariableIsEmpty("QM_MODEL_TRACE_CHILD")) GTEST_SKIP() << "runs only as the child of the next test";
    ManualScheduler clock;
    // The clock is declared before the model and so is destroyed after it. The model holds a
    // pointer to it and needs it until it has gone.
    AppModel model({.provider = answeringProvider(), .defaults = &freshDefaults(), .scheduler = &clock});
    ASSERT_TRUE(ended(model.activateProvider()));
}

TEST(AppModelTrace, TheSwitchDecidesAndTheFirstLineStartsAtZero) {
    struct Case {
        QStringList arguments;
        const char* variable;
        bool traced;
    };
    // The argument turns tracing on wherever it stands and even against a variable of 0. The
    // variable values true and 01 do not turn it on.
    const Case cases[] = {
        {{"--trace"}, nullptr, true},
        {{}, "true", false},
        {{}, "01", false},
        {{"--x", "--trace"}, "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " / " + (c.variable ? c.variable : "unset"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QM_MODEL_TRACE_CHILD", "1");
        // German number formatting writes a decimal comma. The first line must still read +0.000s,
        // so the trace may not follow the locale.
        environment.insert("LC_ALL", "de_DE.UTF-8");
        // A value inherited from the shell that runs the tests would otherwise decide the cases in
        // which the variable is meant to be unset.
        environment.remove("QUENDARMETER_TRACE");
        if (c.variable) environment.insert("QUENDARMETER_TRACE", c.variable);
        QProcess child;
        child.setProcessEnvironment(environment);
        // The child is this same test program, narrowed by the filter to one test. The case's own
        // arguments follow the filter and reach the process's trace switch.
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{"--gtest_filter=AppModelTraceChild.ActivatesOnce"} + c.arguments);
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        QStringList traceLines;
        for (const QString& line : QString::fromUtf8(child.readAllStandardError()).split('\n'))
            if (line.startsWith("[quendarmeter +")) traceLines.append(line);
        if (!c.traced) {
            EXPECT_TRUE(traceLines.isEmpty()) << traceLines.join('\n').toStdString();
            continue;
        }
        ASSERT_FALSE(traceLines.isEmpty());
        EXPECT_TRUE(traceLines.first().startsWith("[quendarmeter +0.000s] ")) << traceLines.first().toStdString();
        // The pattern is anchored at the end of the line, and exactly one match is required
        // because the child activates its model once.
        EXPECT_EQ(traceLines.filter(QRegularExpression("s\\] provider active: live$")).size(), 1);
    }
}

// The model goes while one kind of work waits on the provider: it goes at once, the waiting call
// sees the stop, and nothing is asked of the provider after it. The members that such a chain's
// next step reads go one by one, so a step run while they go reads freed memory (the sanitizer
// build aborts then).
TEST(AppModelBackground, GoingWhileAnyKindOfWorkWaitsEndsEveryChainFirst) {
    struct Stage {
        const char* name;
        // Sets the provider up and starts the work; returns once the held call waits.
        std::function<void(ModelHarness&)> start;
        // Counts the waiting calls of the stage's kind. It must be 1 before the model goes and 0
        // afterwards.
        std::function<int(HandProvider&)> held;
    };
    // Answers everything an activation asks for, so that it can finish and the stage can hold a
    // later call instead. Overview calls stay unanswered for the stage to control.
    const auto activateAnswering = [](ModelHarness& h) {
        h.provider->scanCalls.answerAlways(ScanSummary{});
        h.provider->alertCalls.answerAlways(std::vector<BudgetAlertNotice>{});
        h.answerReferenceData(catalogAt(kTestNow), figuresAt(kTestNow));
        ASSERT_TRUE(ended(h.model->activateProvider()));
    };
    const std::vector<Stage> stages = {
        {"a screen's reload, with the reference refresh that waits for it",
         [&](ModelHarness& h) {
             activateAnswering(h);
             h.model->setIsWindowShowingScreens(true);
             h.model->show(Screen::overview);
             ASSERT_TRUE(waitUntil([&] { return h.provider->overviewCalls.waiting() == 1; }));
             h.provider->overviewCalls.answer(OverviewData{});
             ASSERT_TRUE(waitUntil([&] { return h.model->screens().overview().hasValue(); }));
             // Moves past the loader's minimum interval, so the change below leads to a reload at
             // once and that reload becomes the held call.
             h.clock.advance(2s);
             h.provider->changes()->signal();
             ASSERT_TRUE(waitUntil([&] { return h.provider->overviewCalls.waiting() == 1; }));
             h.clock.advance(2s);  // the reference refresh's throttle lets it run: it waits on the screen
             settleFor(50);
         },
         [](HandProvider& p) { return p.overviewCalls.waiting(); }},
        {"the catalog",
         [](ModelHarness& h) {
             // The returned future is dropped, which neither cancels the work nor waits for it.
             // With no answers set, activation stops at the catalog.
             h.model->activateProvider();
             ASSERT_TRUE(waitUntil([&] { return h.provider->catalogCalls.waiting() == 1; }));
         },
         [](HandProvider& p) { return p.catalogCalls.waiting(); }},
        {"the menu bar's figures",
         [](ModelHarness& h) {
             // Answering the catalog alone moves the refresh on by one step and holds it at the
             // figures.
             h.provider->catalogCalls.answerAlways(catalogAt(kTestNow));
             h.model->refreshReferenceData();
             ASSERT_TRUE(waitUntil([&] { return h.provider->menuBarCalls.waiting() == 1; }));
         },
         [](HandProvider& p) { return p.menuBarCalls.waiting(); }},
        {"a budget alert delivery",
         [](ModelHarness& h) {
             // Catalog and figures are answered but the alerts are not, so the refresh stops
             // inside the delivery function passed to the harness below.
             h.answerReferenceData(catalogAt(kTestNow), figuresAt(kTestNow));
             h.model->refreshReferenceData();
             ASSERT_TRUE(waitUntil([&] { return h.provider->alertCalls.waiting() == 1; }));
         },
         [](HandProvider& p) { return p.alertCalls.waiting(); }},
        {"a scan, with a follow-up marked",
         [](ModelHarness& h) {
             h.provider->alertCalls.answerAlways(std::vector<BudgetAlertNotice>{});
             h.answerReferenceData(catalogAt(kTestNow), figuresAt(kTestNow));
             h.model->activateProvider();
             ASSERT_TRUE(waitUntil([&] { return h.provider->scanCalls.waiting() == 1; }));
             // The running scan holds this request back, so just one scan call waits. The
             // follow-up it leaves must not start once the first scan is stopped.
             h.model->requestScan(true);
         },
         [](HandProvider& p) { return p.scanCalls.waiting(); }},
        {"the log folders to watch",
         [](ModelHarness& h) {
             h.model->startWatching();
             ASSERT_TRUE(waitUntil([&] { return h.provider->dataLocationCalls.waiting() == 1; }));
         },
         [](HandProvider& p) { return p.dataLocationCalls.waiting(); }},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        // The delivery has to ask the provider for alerts, otherwise the stage that waits on the
        // alert calls would never reach its held call.
        auto delivery = [](DashboardProviding& provider, TimeZoneChoice zone, std::stop_token stop) {
            provider.budgetAlertsToDeliver(zone, stop);
            return std::vector<std::string>{};
        };
        ModelHarness h({.showWelcome = false, .deliverBudgetAlerts = delivery});
        stage.start(h);
        // A failed ASSERT inside a start function returns from that function only. Without this
        // check the test would go on to destroy a model that never reached its stage.
        if (testing::Test::HasFatalFailure()) return;
        // Keeps a hold on the provider, whose counters are read after the model is gone.
        std::shared_ptr<HandProvider> provider = h.provider;
        ASSERT_EQ(stage.held(*provider), 1);
        const auto calls = [&provider] {
            return provider->catalogCalls.calls() + provider->menuBarCalls.calls() + provider->scanCalls.calls() +
                   provider->overviewCalls.calls() + provider->alertCalls.calls() +
                   provider->dataLocationCalls.calls() + provider->watchedFolderCalls.calls();
        };
        const int before = calls();

        const auto started = std::chrono::steady_clock::now();
        h.model.reset();
        // The held call is never answered, so a destructor that waited for an answer would run
        // past this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        // The count can fall to zero only because the stop ends the held call, since no stage
        // answers it.
        EXPECT_TRUE(waitUntil([&] { return stage.held(*provider) == 0; }));
        settleFor(100);
        // The sum covers the kinds of calls these chains can go on to make. After the pause any
        // increase would mean that a next step ran although its model had gone.
        EXPECT_EQ(calls(), before);
    }
}
