/*
 * Tests a provider that makes screen requests wait until their stop token is triggered, while
 * reference data is still answered from the demo provider beneath it. Requests that may wait run
 * on threads of their own through a small helper, which checks that they are still pending, stops
 * them and expects the cancellation error. A flag lets the first overview and the first sessions
 * request through, and copies of a provider share the record of what has been answered. The last
 * test puts two app models on a tiny thread pool to show that cancelled loads give their threads
 * back.
 */
#include "Diagnostics/StalledProvider.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <chrono>
#include <future>

#include "Demo/DemoProvider.h"
#include "Foundation/Cancellation.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "support/AppTestSupport.h"
#include "support/DemoFixture.h"
#include "support/ModelTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;
using namespace std::chrono_literals;

namespace {

// Built once and shared by the tests here, which also use it as the expected answer. A test must
// therefore not change its data.
std::shared_ptr<DemoProvider> demoBase() {
    static const auto base = std::make_shared<DemoProvider>(kDemoNow, true);
    return base;
}

UsageFilter lastSevenDays() {
    UsageFilter filter = UsageFilter::standard();
    filter.range = DateRangeSelection::preset(RangePreset::last7);
    return filter;
}

// A call made on a thread of its own, with its own stop source.
template <typename T>
struct Call {
    std::stop_source stop;
    // A future from std::async blocks in its destructor until the call returns. A stalled call
    // therefore has to be stopped before its Call goes out of scope, or the test hangs there.
    std::future<T> result;

    // Whether it is still waiting a moment later.
    bool stalls() { return result.wait_for(50ms) == std::future_status::timeout; }
    // Stopping ends it promptly with the cancellation error.
    void expectCancelledOnStop() {
        stop.request_stop();
        // Fatal so that get() below is not reached while the call is still running, where it would
        // block without a limit.
        ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
        // get() rethrows what the call threw on its own thread. It also uses up the future, so
        // this can be done once per call.
        EXPECT_THROW(result.get(), quendar::core::OperationCancelled);
    }
};

template <typename Work>
auto callAsync(Work work) {
    using T = std::invoke_result_t<Work&, std::stop_token>;
    Call<T> call;
    // The async policy is needed: a deferred call would not start, and wait_for would report
    // neither ready nor timeout. The token shares its state with the stop source, so it stays
    // connected when the Call is returned to the test.
    call.result = std::async(std::launch::async, [work, token = call.stop.get_token()]() mutable { return work(token); });
    return call;
}

// The lambda owns its copies of the provider and filter, so the call does not depend on the
// caller's objects. The copied provider still counts towards the same answered names.
auto overviewOf(StalledProvider provider, UsageFilter filter = UsageFilter::standard()) {
    return callAsync([provider, filter](std::stop_token stop) mutable { return provider.overview(filter, stop); });
}

auto sessionsOf(StalledProvider provider, std::string search = "") {
    return callAsync([provider, search](std::stop_token stop) mutable {
        return provider.sessions(UsageFilter::standard(), search, stop);
    });
}

}  // namespace

TEST(StalledProvider, WithoutAnswersOnceEveryScreenWaitsUntilStopped) {
    StalledProvider provider(demoBase(), false);
    auto overview = overviewOf(provider);
    auto sessions = sessionsOf(provider);
    auto tools = callAsync([provider](std::stop_token stop) mutable { return provider.tools(UsageFilter::standard(), stop); });
    auto exported = callAsync([provider](std::stop_token stop) mutable {
        return provider.exportTable(ExportKind::daily, UsageFilter::standard(), "", ExportFileFormat::csv, std::nullopt, stop);
    });
    // The four calls are already under way together, so one waiting request does not keep another
    // from starting. The list waits up to 50 ms for each in turn.
    for (bool stalls : {overview.stalls(), sessions.stalls(), tools.stalls(), exported.stalls()}) EXPECT_TRUE(stalls);
    overview.expectCancelledOnStop();
    sessions.expectCancelledOnStop();
    tools.expectCancelledOnStop();
    exported.expectCancelledOnStop();
}

TEST(StalledProvider, AnswersTheFirstOverviewAndTheFirstSessionsOnceEach) {
    StalledProvider provider(demoBase(), true);
    auto first = overviewOf(provider);
    // Five seconds is a limit for slow machines, not an expected duration. The check is fatal
    // because get() on a request that stalls would not return.
    ASSERT_EQ(first.result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(first.result.get(), demoBase()->overview(UsageFilter::standard(), {}));

    // Whatever the filter or search text, the second request of a name waits.
    auto second = overviewOf(provider, lastSevenDays());
    // Sessions are counted apart from overviews: this first request is answered although an
    // overview is already waiting. The search text reaches the demo provider, as the comparison
    // below shows.
    auto sessions = sessionsOf(provider, "quartz");
    ASSERT_EQ(sessions.result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sessions.result.get(), demoBase()->sessions(UsageFilter::standard(), "quartz", {}));
    auto moreSessions = sessionsOf(provider);
    EXPECT_TRUE(second.stalls());
    EXPECT_TRUE(moreSessions.stalls());
    second.expectCancelledOnStop();
    moreSessions.expectCancelledOnStop();
}

TEST(StalledProvider, CopiesShareTheAnsweredNamesAndSeparateProvidersDoNot) {
    StalledProvider provider(demoBase(), true);
    // Copied before anything has been answered, so the stall below shows that the record itself is
    // shared and not merely its contents at the time of copying.
    const StalledProvider copy = provider;
    StalledProvider separate(demoBase(), true);
    // Called on the test's own thread with an empty token, which can never be stopped. This works
    // because the first overview is answered.
    EXPECT_NO_THROW(provider.overview(UsageFilter::standard(), {}));
    auto fromCopy = overviewOf(copy);
    EXPECT_TRUE(fromCopy.stalls());
    fromCopy.expectCancelledOnStop();
    EXPECT_NO_THROW(separate.overview(UsageFilter::standard(), {}));
}

TEST(StalledProvider, ReferenceDataAnswersAndEditsChangeNothing) {
    StalledProvider provider(demoBase(), false);
    // The second round shows that reference data has no limit of one answer, and the flag given
    // above is false, so it does not depend on that either.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(provider.catalog({}), demoBase()->catalog({}));
        EXPECT_EQ(provider.menuBar(TimeZoneChoice::utc, {}), demoBase()->menuBar(TimeZoneChoice::utc, {}));
    }
    const PriceBook before = demoBase()->priceBook({});
    // An empty price book is handed in. The reset must still return the demo book, and the demo
    // provider's own book must be unchanged.
    provider.updatePriceBook({}, {});
    EXPECT_EQ(provider.resetPriceBook({}), before);
    EXPECT_EQ(demoBase()->priceBook({}), before);

    const auto target = std::filesystem::temp_directory_path() / "qm-stalled-backup.sqlite";
    // The backup reports success without creating a file. The check after it relies on no file of
    // this name being in the temporary directory beforehand.
    EXPECT_NO_THROW(provider.backupDatabase(target, {}));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(provider.cleanUpMissingFiles({}), 0);
    EXPECT_TRUE(provider.watchedFolders({}).empty());
    EXPECT_TRUE(provider.budgetAlertsToDeliver(TimeZoneChoice::local, {}).empty());
    EXPECT_EQ(provider.changes(), demoBase()->changes());
}

// Stalled loads fill a small pool; once their model's loaders are reset and the model dropped,
// the next model's overview loads and settles on the same pool.
TEST(StalledProvider, ResetLoadersFreeTheirThreadsForTheNextModel) {
    // Two threads for five stalled screens: two loads occupy the pool and the rest have to queue.
    // The limit applies to the global pool of the whole process.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    const auto model = [](bool answersOnce) {
        AppModel::Setup setup;
        setup.provider = std::make_shared<StalledProvider>(demoBase(), answersOnce);
        setup.isDemo = true;
        setup.isSnapshot = true;
        setup.defaults = &freshDefaults();
        setup.showWelcome = false;
        return std::make_unique<AppModel>(std::move(setup));
    };

    auto stalled = model(false);
    for (Screen screen : {Screen::overview, Screen::activity, Screen::sessions, Screen::agents, Screen::budget})
        stalled->show(screen);
    // Waiting until both threads are busy makes sure that the reset below has running loads to
    // cancel, not just queued ones.
    EXPECT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 2; }));
    // The loads are cancelled while the model still exists. If they kept their threads, the next
    // model's overview would not get one and the wait below would run out.
    stalled->screens().resetAll();
    stalled.reset();

    auto answering = model(true);
    answering->show(Screen::overview);
    const QFuture<void> settled = answering->screens().status(Screen::overview).settle();
    EXPECT_TRUE(waitUntil([&settled] { return settled.isFinished(); }, 10000));
    // Settling alone could also mean that the load failed. This asks whether the overview holds
    // data for the key the model wants now.
    EXPECT_TRUE(answering->screens().overview().shows(answering->loadKey(Screen::overview)));
    answering->screens().resetAll();
}
