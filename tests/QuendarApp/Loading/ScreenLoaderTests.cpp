/*
 * Drives a screen loader through fetching, superseding, caching, deferring and failing, and checks
 * its state and its trace lines. A typical test asks for a key at a version, waits with arrived()
 * until the fetch runs on the pool, moves the manual clock, answers the fetch and waits with
 * landed() before it reads the result. The order matters: time that passes before the fetch has
 * begun is no part of its query time, and state read before landing is still the old one. Fetches
 * run on the process-wide thread pool, so the fixture drains it between tests. The drawing test at
 * the end uses the real clock and a real widget instead.
 */
#include "Loading/ScreenLoader.h"

#include "Data/ProviderError.h"
#include "support/AppTestSupport.h"
#include "support/HandFetches.h"
#include "support/ManualScheduler.h"
#include "support/TraceCapture.h"

#include <QSignalSpy>
#include <QWidget>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using quendar::app::LoadDisplayKind;
using quendar::app::LoadKey;
using quendar::app::LoadTrigger;
using quendar::app::ProviderError;
using quendar::app::Scheduler;
using quendar::app::ScreenLoaderBase;
using quendar::app::test::HandFetches;
using quendar::app::test::ManualScheduler;
using quendar::app::test::TraceCapture;
using quendar::app::test::waitUntil;

using Loader = quendar::app::ScreenLoader<std::string>;
using Lines = std::vector<std::string>;

namespace {

// Key 0 is the standard filter; others differ by a branch; `projects` adds chosen projects.
LoadKey keyOf(int number, int projects = 0) {
    // keyOf(1, 3), for example, has the branch "branch-1" and the projects "project-0" to
    // "project-2". Equal arguments give equal keys, which lets a test ask for the same key again
    // without storing it.
    LoadKey key;
    if (number > 0) key.filter.branches = {"branch-" + std::to_string(number)};
    for (int index = 0; index < projects; ++index) key.filter.projects.insert("project-" + std::to_string(index));
    return key;
}

// Stands for a view that takes `takes` to draw each new value: like a widget's repaint, its work
// is posted at low priority when the value changes.
class SlowView final : public QObject {
public:
    // The connection belongs to the loader given here. A test that calls makeLoader() has to do so
    // before it creates its view, or the view goes on listening to a loader that is gone.
    SlowView(Loader& loader, ManualScheduler& clock) : clock_(clock) {
        connect(&loader, &ScreenLoaderBase::valueChanged, this,
                [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority); });
    }
    Scheduler::Duration takes {0};

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        // Drawing costs time on the manual clock only, so a test can state the measured drawing
        // time exactly and does not slow down.
        clock_.jump(takes);
        return true;
    }

private:
    ManualScheduler& clock_;
};

// Owns the clock, the trace, the hand-answered fetches and the loader under test, and offers the
// steps the tests are built from. The destructor's order counts: the loader goes first, which
// stops its running fetch, then the hand fetches, and only then does the wait for the pool begin,
// since that wait blocks until no job is left. Without it a leftover job would run on into the
// next test, because the pool is shared by the whole process.
class ScreenLoaderTest : public ::testing::Test {
protected:
    ScreenLoaderTest() { loader->setTraceSink(&trace.sink()); }
    ~ScreenLoaderTest() override {
        loader.reset();
        fetches.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // The trace sink is set on the loader object, so a replacement needs it again. Fetch, finish
    // and generation counts start over with the new loader too.
    void makeLoader(const std::string& name, int cacheLimit) {
        loader = std::make_unique<Loader>(name, 1500ms, cacheLimit, clock);
        loader->setTraceSink(&trace.sink());
    }
    // Asks with a fetch that waits for the test.
    void ask(const LoadKey& key, int64_t version, LoadTrigger trigger, bool ignoresStop = false) {
        // Hand fetches are numbered from 0 in the order they reach the pool, apart from the
        // loader's generations. After two askAnswered() calls the first ask() is generation 3 but
        // still call 0 for succeed(), fail() and wasStopped().
        loader->request(key, version, trigger, fetches->fetch(ignoresStop));
    }
    // Asks with a fetch that answers at once.
    void askAnswered(const LoadKey& key, int64_t version, LoadTrigger trigger, std::string value) {
        // The value is copied into the fetch, which runs later on a pool thread, when the caller's
        // argument is gone.
        loader->request(key, version, trigger, [value](std::stop_token) { return value; });
    }
    // Counts hand fetches that have begun, so answers given by askAnswered() are not among them.
    // Wait here before moving the clock when the query time matters.
    void arrived(int calls) { ASSERT_TRUE(fetches->waitForCalls(calls)); }
    // Waits until the loader has taken `count` fetch outcomes in all.
    void landed(int64_t count) {
        // The count runs over the loader's whole life and includes stopped, failed and late
        // outcomes, also across reset(). A superseded fetch therefore needs its own place in the
        // number a test passes.
        ASSERT_TRUE(waitUntil([&] { return loader->finishCount() >= count; }));
        // Lets events posted by the result run as well, so that a SlowView has drawn and
        // drawingTime() is up to date when the test goes on.
        ManualScheduler::settle();
    }
    std::string shown() const {
        const auto value = loader->value();
        return value ? *value : "<none>";
    }
    std::string failure() const { return loader->failure() ? loader->failure()->toStdString() : "<none>"; }
    LoadDisplayKind displayKind(const LoadKey& key) const { return loader->display(key).kind; }

    // The clock and the trace stand before the loader because it refers to both: members are
    // destroyed in reverse order, so they outlive it.
    ManualScheduler clock;
    TraceCapture trace;
    std::unique_ptr<HandFetches<std::string>> fetches = std::make_unique<HandFetches<std::string>>();
    // 1500 ms is the least time between the start of one fetch and a refresh of the value on
    // screen; 6 is the cache limit that the eviction test with seven keys counts on.
    std::unique_ptr<Loader> loader = std::make_unique<Loader>("overview", 1500ms, 6, clock);
};

}  // namespace

TEST_F(ScreenLoaderTest, StartsEmptyAndKeepsACacheLimitOfAtLeastOne) {
    EXPECT_EQ(displayKind(keyOf(0)), LoadDisplayKind::placeholder);
    EXPECT_FALSE(loader->shows(keyOf(0)));
    EXPECT_FALSE(loader->isLoading());
    EXPECT_FALSE(loader->hasValue());
    // Version 0 is a real version in these tests, so -1 stands for having no value.
    EXPECT_EQ(loader->valueVersion(), -1);
    // Limits below one are raised to one: 0 and -4 both become 1, while 1 and 6 stay as given.
    for (auto [given, kept] : {std::pair {0, 1}, {-4, 1}, {1, 1}, {6, 6}})
        EXPECT_EQ(Loader("x", 1500ms, given, clock).cacheLimit(), kept) << given;
}

TEST_F(ScreenLoaderTest, FirstLoadFetchesOffTheGuiThreadPublishesAndTraces) {
    ask(keyOf(0), 0, LoadTrigger::navigation);
    EXPECT_TRUE(loader->isLoading());
    EXPECT_EQ(loader->generation(), 1);
    arrived(1);
    // The clock moves after the fetch has begun, so the 12.7 ms count as query time. The trace
    // cuts them to 12 ms rather than rounding to 13.
    clock.advance(12700us);
    fetches->succeed(0, "A");
    landed(1);

    EXPECT_FALSE(loader->isLoading());
    EXPECT_EQ(shown(), "A");
    EXPECT_TRUE(loader->shows(keyOf(0)));
    EXPECT_EQ(loader->valueVersion(), 0);
    EXPECT_EQ(displayKind(keyOf(0)), LoadDisplayKind::loaded);
    // newLines() hands back what was written since its last call, which is why the next check sees
    // the start of generation 2 alone.
    EXPECT_EQ(trace.newLines(), (Lines {"load overview start gen=1 trigger=navigation version=0 projects=0",
                                        "load overview query gen=1 12ms", "load overview finish gen=1 12ms"}));

    // Three projects are reported, while the branch that makes this another key leaves no mark in
    // the line.
    ask(keyOf(1, 3), 0, LoadTrigger::filter);
    EXPECT_EQ(trace.newLines(), (Lines {"load overview start gen=2 trigger=filter version=0 projects=3"}));
}

// A cached value can serve in two ways. At the version asked for, it is the answer and no fetch
// starts; at an older version, it fills the screen while a fetch brings the newer one. Key 1 goes
// the second way from version 1 to 2, then both keys go the first way, so the count stays at three
// fetches.
TEST_F(ScreenLoaderTest, ACachedValueShowsAtOnceAndTheCacheAnswersItsOwnVersion) {
    askAnswered(keyOf(1), 1, LoadTrigger::navigation, "one");
    landed(1);
    askAnswered(keyOf(2), 1, LoadTrigger::navigation, "two");
    landed(2);

    // An older entry is on screen before the refetch for the newer version starts.
    ask(keyOf(1), 2, LoadTrigger::navigation);
    EXPECT_EQ(shown(), "one");
    EXPECT_EQ(loader->valueVersion(), 1);
    EXPECT_TRUE(loader->isLoading());
    arrived(1);
    fetches->succeed(0, "one, newer");
    landed(3);
    EXPECT_EQ(shown(), "one, newer");
    EXPECT_EQ(loader->valueVersion(), 2);

    // Throws away the lines of the loads so far, so that the last check sees the cache hits alone.
    trace.newLines();
    askAnswered(keyOf(2), 1, LoadTrigger::navigation, "never fetched");
    EXPECT_EQ(shown(), "two");
    EXPECT_FALSE(loader->isLoading());
    askAnswered(keyOf(1), 2, LoadTrigger::dataChange, "never fetched");
    EXPECT_EQ(shown(), "one, newer");
    EXPECT_EQ(loader->fetchCount(), 3);
    // Two requests were answered from the cache, but there is one line: the hit by the data change
    // is not traced.
    EXPECT_EQ(trace.newLines(), (Lines {"load overview cache hit (navigation)"}));
}

TEST_F(ScreenLoaderTest, ARequestForAnotherKeyCancelsTheFlightAndStartsAtOnce) {
    makeLoader("sessions", 6);
    ask(keyOf(1), 0, LoadTrigger::navigation);
    arrived(1);
    // Watching begins after the first start, so a switch from one flight to the next that let
    // isLoading drop for a moment would be counted.
    QSignalSpy loadingChanges(loader.get(), &ScreenLoaderBase::isLoadingChanged);

    ask(keyOf(2), 0, LoadTrigger::filter);
    arrived(2);
    EXPECT_TRUE(fetches->wasStopped(0));
    // The stopped fetch counts as an outcome, yet it neither ends the loading state, which now
    // belongs to generation 2, nor leaves a failure behind.
    landed(1);
    EXPECT_TRUE(loader->isLoading());
    EXPECT_EQ(loadingChanges.count(), 0);
    EXPECT_EQ(failure(), "<none>");

    fetches->succeed(1, "B");
    landed(2);
    EXPECT_EQ(shown(), "B");
    EXPECT_EQ(loadingChanges.count(), 1);
    // Cancelling leaves two lines: "cancel" when the new request supersedes the flight, and
    // "cancelled" when the stopped fetch has really ended. The second therefore comes after the
    // start of generation 2.
    EXPECT_EQ(trace.lines(), (Lines {"load sessions start gen=1 trigger=navigation version=0 projects=0",
                                     "load sessions cancel gen=1 (superseded by filter)",
                                     "load sessions start gen=2 trigger=filter version=0 projects=0",
                                     "load sessions cancelled gen=1 after 0ms", "load sessions query gen=2 0ms",
                                     "load sessions finish gen=2 0ms"}));
}

// A fetch that goes on after its cancellation still yields a usable value. It is cached under its
// own key and version, and reaches the screen only if that key is the wanted one when it lands.
TEST_F(ScreenLoaderTest, LateResultsAreCachedAndShownOnlyWhenTheirKeyIsWantedAgain) {
    askAnswered(keyOf(0), 0, LoadTrigger::navigation, "zero");
    landed(1);
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "one");
    landed(2);

    // Generation 3 ignores its cancellation and answers 40 ms after it started.
    ask(keyOf(2), 0, LoadTrigger::navigation, true);
    arrived(1);
    ask(keyOf(3), 0, LoadTrigger::navigation);
    arrived(2);
    clock.advance(40ms);
    trace.newLines();
    // Call 0 is generation 3, since the first two generations were answered without the hand
    // fetches. Key 3 is wanted by now and has no value yet, so "one" stays on screen.
    fetches->succeed(0, "two, late");
    landed(3);
    EXPECT_EQ(trace.newLines(), (Lines {"load overview query gen=3 40ms", "load overview finish gen=3 40ms (late; cached only)"}));
    EXPECT_EQ(shown(), "one");
    EXPECT_EQ(loader->cachedVersion(keyOf(2)), 0);
    EXPECT_TRUE(loader->isLoading());

    // Back to key 4 while its newer generation runs: the late result of the older one shows.
    ask(keyOf(4), 0, LoadTrigger::navigation, true);  // generation 5
    arrived(3);
    ask(keyOf(5), 0, LoadTrigger::navigation);  // generation 6
    arrived(4);
    ask(keyOf(4), 0, LoadTrigger::navigation);  // generation 7
    arrived(5);
    // Call 2 is generation 5, the first of the two fetches for key 4.
    fetches->succeed(2, "four, late");
    // Waits for the value and not for a count: the stopped generations 4 and 6 land at moments of
    // their own, so a number of outcomes would not tell whether generation 5 is among them.
    ASSERT_TRUE(waitUntil([&] { return shown() == "four, late"; }));
    EXPECT_TRUE(loader->isLoading());
    EXPECT_EQ(loader->generation(), 7);
    // Showing the older result does not end the newer flight for the same key, which may still
    // bring something else.
    EXPECT_FALSE(fetches->wasStopped(4));
}

// A data change for the key in flight starts no second fetch; its version is noted and served
// after the flight. The wait is measured from the start of the last fetch, not from its end:
// started at 0 and finished at 100 ms, the refresh is deferred by 1400 ms and begins at 1500 ms.
TEST_F(ScreenLoaderTest, ADataChangeDuringAFlightIsCoalescedAndServedAfterIt) {
    const Scheduler::Instant started = clock.now();
    ask(keyOf(1), 3, LoadTrigger::navigation);
    arrived(1);
    ask(keyOf(1), 4, LoadTrigger::dataChange);
    EXPECT_EQ(loader->fetchCount(), 1);
    clock.advance(100ms);
    fetches->succeed(0, "at three");
    landed(1);

    // The follow-up refreshes the value on screen, so it waits for its moment.
    EXPECT_EQ(shown(), "at three");
    EXPECT_FALSE(loader->isLoading());
    EXPECT_TRUE(loader->isRefreshWaiting());
    // One millisecond before the deadline nothing may have started; the next step reaches it
    // exactly.
    clock.advanceTo(started + 1500ms - 1ms);
    EXPECT_EQ(loader->fetchCount(), 1);
    clock.advanceTo(started + 1500ms);
    EXPECT_EQ(loader->fetchCount(), 2);
    EXPECT_TRUE(loader->isLoading());
    EXPECT_EQ(trace.lines(), (Lines {"load overview start gen=1 trigger=navigation version=3 projects=0",
                                     "load overview coalesced version=4 into gen=1", "load overview query gen=1 100ms",
                                     "load overview finish gen=1 100ms",
                                     "load overview refresh deferred 1400ms (last drawing 0ms)",
                                     "load overview start gen=2 trigger=dataChange version=4 projects=0"}));
}

// Later data changes replace the version and the fetch that are waiting, without moving the
// deadline or writing a line. With the first start at 0, the changes come at 200, 500 and 800 ms.
// The first one defers by 1500 - 200 = 1300 ms, and at 1500 ms a single fetch starts with version
// 3, so "B1" and "B2" are never fetched.
TEST_F(ScreenLoaderTest, DataChangesInOneWaitGiveOneDeferralAndOneStartOfTheNewestVersion) {
    SlowView view(*loader, clock);
    view.takes = 100ms;
    const Scheduler::Instant started = clock.now();
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "A");
    landed(1);
    // The view's 100 ms are too short to lengthen the wait, which stays at its minimum of 1500 ms.
    EXPECT_EQ(loader->drawingTime(), 100ms);

    clock.advanceTo(started + 200ms);
    trace.newLines();
    askAnswered(keyOf(1), 1, LoadTrigger::dataChange, "B1");
    clock.advance(300ms);
    askAnswered(keyOf(1), 2, LoadTrigger::dataChange, "B2");
    clock.advance(300ms);
    askAnswered(keyOf(1), 3, LoadTrigger::dataChange, "B3");
    EXPECT_EQ(loader->fetchCount(), 1);
    EXPECT_FALSE(loader->isLoading());

    clock.advanceTo(started + 1500ms);
    landed(2);
    EXPECT_EQ(shown(), "B3");
    EXPECT_EQ(loader->valueVersion(), 3);
    const Lines lines = trace.newLines();
    // Stops the test before the two lines are read by index.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], "load overview refresh deferred 1300ms (last drawing 100ms)");
    EXPECT_EQ(lines[1], "load overview start gen=2 trigger=dataChange version=3 projects=0");
    EXPECT_EQ(loader->fetchCount(), 2);
}

// Three things must hold together for a request to wait: it comes from a data change, it is for
// the key on screen, and the delay since the last start has not run out. The steps below break one
// of them at a time, then let a wait begin and end it by a navigation.
TEST_F(ScreenLoaderTest, OnlyADataChangeOfTheShownKeyAfterARecentStartWaits) {
    // Before any start, nothing waits.
    askAnswered(keyOf(1), 0, LoadTrigger::dataChange, "A");
    // Even an instant answer reaches the loader through the event loop, so right after the request
    // isLoading still tells that a fetch was started.
    EXPECT_TRUE(loader->isLoading());
    landed(1);

    // Another key than the one shown starts at once.
    askAnswered(keyOf(2), 1, LoadTrigger::dataChange, "B");
    EXPECT_TRUE(loader->isLoading());
    landed(2);

    // The shown key, with the deadline already passed, starts at once.
    clock.advance(1500ms);
    askAnswered(keyOf(2), 2, LoadTrigger::dataChange, "B2");
    EXPECT_TRUE(loader->isLoading());
    landed(3);

    // Waiting: a navigation elsewhere starts at once and the wait ends without a start.
    askAnswered(keyOf(2), 3, LoadTrigger::dataChange, "B3");
    EXPECT_TRUE(loader->isRefreshWaiting());
    askAnswered(keyOf(3), 3, LoadTrigger::navigation, "C");
    EXPECT_FALSE(loader->isRefreshWaiting());
    landed(4);
    // Goes far beyond the dropped deadline. The four fetches are A, B, B2 and C; B3 was waiting
    // and never ran.
    clock.advance(10s);
    EXPECT_EQ(loader->fetchCount(), 4);
    EXPECT_EQ(shown(), "C");
}

// Unlike a request that starts a fetch, one answered by the cache leaves the wait in place. When
// the deadline comes, the wanted key is key 1 at version 0, which is already there, so the wait
// ends and the count stays at two.
TEST_F(ScreenLoaderTest, AWaitThatFindsNothingToFetchOnlyEnds) {
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "A");
    landed(1);
    askAnswered(keyOf(2), 0, LoadTrigger::navigation, "B");
    landed(2);
    askAnswered(keyOf(2), 1, LoadTrigger::dataChange, "B1");
    ASSERT_TRUE(loader->isRefreshWaiting());
    // Answered by the cache: the wait stays, and at its deadline has nothing to do.
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "never fetched");
    EXPECT_TRUE(loader->isRefreshWaiting());
    clock.advance(2s);
    EXPECT_FALSE(loader->isRefreshWaiting());
    EXPECT_FALSE(loader->isLoading());
    EXPECT_EQ(loader->fetchCount(), 2);
}

TEST_F(ScreenLoaderTest, TheQueryTimeLeavesOutTheWaitForAPoolThread) {
    // Every thread of the pool busy: the fetch waits in its queue while the clock moves on.
    // One blocker per thread, queued first: the fetch queued after them cannot start before they end.
    QThreadPool& pool = *QThreadPool::globalInstance();
    // Shared by the blockers and the test, so the flag stays valid for a blocker that reads it
    // after the test body has ended.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Frees the blockers also when an assertion leaves the test early. Otherwise they would loop
    // forever and the fixture's wait for the pool would not return.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } releaseAtEnd {release};
    for (int index = 0; index < pool.maxThreadCount(); ++index)
        pool.start([release] {
            while (!*release) QThread::msleep(1);
        });
    ask(keyOf(0), 0, LoadTrigger::navigation);
    QCoreApplication::processEvents();  // the fetch is handed to the pool and waits there
    clock.jump(100ms);
    *release = true;
    // The fetch has to be running before the next jump. Its query time then covers the 5 ms alone,
    // while the finish line counts from the request: 100 + 5 = 105 ms.
    arrived(1);
    clock.jump(5ms);
    fetches->succeed(0, "A");
    landed(1);
    EXPECT_EQ(trace.newLines(), (Lines {"load overview start gen=1 trigger=navigation version=0 projects=0",
                                        "load overview query gen=1 5ms", "load overview finish gen=1 105ms"}));
}

// A view's work on each new value runs on the pool right after the fetch, in the state the view
// was in when the fetch started, and is shown and cached beside the value.
TEST_F(ScreenLoaderTest, APreparationRunsOnThePoolAndComesBesideItsValue) {
    // Written on a pool thread and read on the test's thread, hence atomic.
    std::atomic<QThread*> preparedOn = nullptr;
    std::string suffix = "-1";
    // Works in two stages. The outer function runs within request() and copies the suffix; the job
    // it returns runs on the pool with that copy. Were the suffix captured by reference in the
    // inner job as well, the pool would read a string the test is changing, and the first result
    // could be "A-2".
    loader->setPreparation([&]() -> Loader::Prepare {
        return [&preparedOn, suffix](const std::shared_ptr<const std::string>& value) -> std::shared_ptr<const void> {
            preparedOn = QThread::currentThread();
            return std::make_shared<const std::string>(*value + suffix);
        };
    });
    const auto preparedText = [&](const LoadKey& key) {
        // The prepared object comes back without its type, so the cast must name the type the
        // preparation made.
        const auto prepared = std::static_pointer_cast<const std::string>(loader->display(key).prepared);
        return prepared ? *prepared : "<none>";
    };
    ask(keyOf(0), 0, LoadTrigger::navigation);
    suffix = "-2";  // the job was taken when the fetch started
    arrived(1);
    fetches->succeed(0, "A");
    landed(1);
    EXPECT_EQ(preparedText(keyOf(0)), "A-1");
    EXPECT_NE(preparedOn.load(), QThread::currentThread());

    askAnswered(keyOf(1), 0, LoadTrigger::filter, "B");
    landed(2);
    EXPECT_EQ(preparedText(keyOf(1)), "B-2");
    ask(keyOf(0), 0, LoadTrigger::navigation);  // from the cache, with what was made for it
    // The suffix is "-2" by now, so "A-1" shows that the cached preparation is used and not made
    // anew.
    EXPECT_EQ(preparedText(keyOf(0)), "A-1");

    // An empty function turns the preparation off, and values fetched from then on come with
    // nothing beside them.
    loader->setPreparation({});
    askAnswered(keyOf(2), 0, LoadTrigger::filter, "C");
    landed(3);
    EXPECT_EQ(preparedText(keyOf(2)), "<none>");
}

// A fetch still running when its loader goes reads nothing of it afterwards (its clock included)
// and writes no trace line.
TEST_F(ScreenLoaderTest, AFetchOutlivingItsLoaderTouchesNothingOfIt) {
    // Ignoring the stop is what keeps this fetch alive after its loader.
    ask(keyOf(0), 0, LoadTrigger::navigation, true);
    arrived(1);
    trace.newLines();
    // This destroys the loader through its smart pointer; loader->reset(), used elsewhere, empties
    // it and keeps it.
    loader.reset();
    fetches->succeed(0, "A");
    // First the job has to end, then whatever it posted has to be delivered. Checking the trace
    // earlier would pass before a wrong line had the chance to appear.
    QThreadPool::globalInstance()->waitForDone();
    ManualScheduler::settle();
    EXPECT_EQ(trace.newLines(), Lines {});
}

// The rows fit a delay of four times the drawing time, at least the given minimum and at most 10
// s: 300 ms would give 1200 and is raised to 1500, 375 ms meets the minimum exactly, 1 s gives 4
// s, and 3 s would give 12 and is held at 10. Whole milliseconds are cut off, never rounded up, so
// 1.9999 ms counts as 1.
TEST(ScreenLoaderRules, RefreshDelayAndWholeMilliseconds) {
    const struct {
        Scheduler::Duration drawing;
        Scheduler::Duration delay;
    } delays[] = {{0ms, 1500ms}, {300ms, 1500ms}, {375ms, 1500ms}, {1s, 4s}, {2500ms, 10s}, {3s, 10s}};
    for (const auto& row : delays)
        EXPECT_EQ(ScreenLoaderBase::refreshDelay(1500ms, row.drawing), row.delay) << row.drawing.count();

    EXPECT_EQ(ScreenLoaderBase::wholeMilliseconds(400us), 0);
    EXPECT_EQ(ScreenLoaderBase::wholeMilliseconds(1999900ns), 1);
    EXPECT_EQ(ScreenLoaderBase::wholeMilliseconds(12700us), 12);
}

// A remembered failure keeps a view that asks again from repeating a fetch that has just failed.
// It covers its own key at the failed version and below, unless the trigger is a retry. Each case
// starts from a fresh failure of key 1 at version 5 and looks at the loader right after one more
// request.
TEST_F(ScreenLoaderTest, ARememberedFailureHoldsBackItsKeyUntilANewerVersionOrARetry) {
    const LoadKey failedKey = keyOf(1);
    const auto failAtFive = [&] {
        loader->reset();
        landed(loader->fetchCount());  // the fetch the last case started, stopped by the reset
        // Read once the earlier fetch has ended, when the number can no longer move. Calls are
        // counted across the cases, so the next one has this number as its index.
        const int calls = fetches->calls();
        ask(failedKey, 5, LoadTrigger::navigation);
        arrived(calls + 1);
        fetches->fail(calls, ProviderError::storage("disk gone"));
        landed(loader->fetchCount());
    };
    // The third case fetches and still keeps the failure: a newer version of the same key leaves
    // the message up while it loads. A retry or another key clears it at once.
    const struct {
        LoadKey key;
        int64_t version;
        LoadTrigger trigger;
        bool fetches;
        bool failureStays;
    } cases[] = {
        {failedKey, 5, LoadTrigger::navigation, false, true}, {failedKey, 4, LoadTrigger::dataChange, false, true},
        {failedKey, 6, LoadTrigger::navigation, true, true},  {failedKey, 5, LoadTrigger::retry, true, false},
        {keyOf(2), 5, LoadTrigger::navigation, true, false},
    };
    for (const auto& row : cases) {
        failAtFive();
        ASSERT_EQ(failure(), "The usage database could not be read. disk gone");
        ASSERT_EQ(displayKind(failedKey), LoadDisplayKind::failed);
        const int64_t before = loader->fetchCount();
        trace.newLines();
        ask(row.key, row.version, row.trigger);
        const std::string context = std::string(toString(row.trigger)) + " " + std::to_string(row.version);
        EXPECT_EQ(loader->fetchCount() - before, row.fetches ? 1 : 0) << context;
        EXPECT_EQ(loader->failure().has_value(), row.failureStays) << context;
        if (!row.fetches) {
            EXPECT_EQ(trace.newLines(), Lines {}) << context;
        }
    }
}

// Version 8 is asked for while version 7 is in flight, and then version 7 fails. Remembered at
// version 8, the failure would hold back the very follow-up that could succeed; at version 7 it
// does not. The message stays up while the follow-up loads.
TEST_F(ScreenLoaderTest, AFailureAtAnOlderVersionIsRememberedAtItsOwnVersionAndTheNewerOneFetched) {
    ask(keyOf(1), 7, LoadTrigger::navigation);
    arrived(1);
    ask(keyOf(1), 8, LoadTrigger::dataChange);
    fetches->fail(0, ProviderError::scanInProgress());
    landed(1);
    EXPECT_EQ(failure(), "A scan is already running. It will finish shortly.");
    // The follow-up for version 8 started at once: nothing is on screen to wait for.
    EXPECT_EQ(loader->fetchCount(), 2);
    EXPECT_TRUE(loader->isLoading());
    EXPECT_EQ(trace.lines().back(), "load overview start gen=2 trigger=dataChange version=8 projects=0");
    EXPECT_EQ(displayKind(keyOf(1)), LoadDisplayKind::failed);
}

// What is drawn depends on the key the view asks about. After key 1 fails at version 2, key 1
// still draws its value from version 1, while key 2, which has never been fetched, draws the
// failure.
TEST_F(ScreenLoaderTest, WhatAViewDrawsForAKey) {
    askAnswered(keyOf(1), 1, LoadTrigger::navigation, "V");
    landed(1);
    // A later fetch of the same key fails: the value stays for it, the failure shows elsewhere.
    ask(keyOf(1), 2, LoadTrigger::navigation);
    arrived(1);
    fetches->fail(0, ProviderError::storage("x"));
    landed(2);
    EXPECT_EQ(loader->display(keyOf(1)).kind, LoadDisplayKind::loaded);
    EXPECT_EQ(*loader->display(keyOf(1)).value, "V");
    EXPECT_EQ(loader->display(keyOf(2)).kind, LoadDisplayKind::failed);
    EXPECT_EQ(loader->display(keyOf(2)).failure.toStdString(), "The usage database could not be read. x");

    // While another key loads, the last value stays.
    ask(keyOf(2), 2, LoadTrigger::navigation);
    EXPECT_EQ(failure(), "<none>");
    // So "loaded" means that there is a value to draw, not that it belongs to this key: "V" was
    // fetched for key 1.
    EXPECT_EQ(loader->display(keyOf(2)).kind, LoadDisplayKind::loaded);
    EXPECT_EQ(*loader->display(keyOf(2)).value, "V");
}

// A refresh that brings an equal value should cost no repaint. Version 3 brings "A" again: the
// version moves on and the failure of version 2 is cleared, but no change is signalled. Version 4
// brings another text and is signalled once.
TEST_F(ScreenLoaderTest, AnEqualValueOnlyMovesTheVersionAndADifferentOneIsRedrawnAndMeasured) {
    SlowView view(*loader, clock);
    view.takes = 100ms;
    askAnswered(keyOf(1), 1, LoadTrigger::navigation, "A");
    landed(1);
    ask(keyOf(1), 2, LoadTrigger::navigation);
    arrived(1);
    fetches->fail(0, ProviderError::storage("x"));
    landed(2);
    ASSERT_TRUE(loader->failure().has_value());

    QSignalSpy valueChanges(loader.get(), &ScreenLoaderBase::valueChanged);
    QSignalSpy keyChanges(loader.get(), &ScreenLoaderBase::valueKeyChanged);
    // A different drawing time from here on reveals a redraw: had the equal value been drawn, the
    // measurement would read 300 ms and not the earlier 100.
    view.takes = 300ms;
    askAnswered(keyOf(1), 3, LoadTrigger::navigation, "A");
    landed(3);
    EXPECT_EQ(valueChanges.count(), 0);
    EXPECT_EQ(loader->valueVersion(), 3);
    EXPECT_FALSE(loader->failure().has_value());
    EXPECT_EQ(loader->drawingTime(), 100ms);

    askAnswered(keyOf(1), 4, LoadTrigger::navigation, "A, changed");
    landed(4);
    EXPECT_EQ(valueChanges.count(), 1);
    EXPECT_EQ(keyChanges.count(), 0);
    EXPECT_EQ(loader->drawingTime(), 300ms);
}

TEST_F(ScreenLoaderTest, ASeventhKeyEvictsTheOldestOneNeitherShownNorWanted) {
    for (int number = 0; number < 7; ++number) {
        askAnswered(keyOf(number), 0, LoadTrigger::navigation, std::to_string(number));
        landed(number + 1);
    }
    // Keys are listed from the one stored longest ago to the newest; key 0, the first one stored,
    // had to go for key 6.
    EXPECT_EQ(loader->cachedKeys(), (std::vector {keyOf(1), keyOf(2), keyOf(3), keyOf(4), keyOf(5), keyOf(6)}));
}

// The limit gives way to two keys, the one on screen and the one last asked for, so a limit of one
// can still leave two entries. Trimming catches up when a later result is stored.
TEST_F(ScreenLoaderTest, TheShownAndTheWantedKeyStayEvenAboveTheLimit) {
    makeLoader("overview", 1);
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "one");
    landed(1);
    // Key 2 lands while key 1 is still shown: both are protected, the cache holds two.
    ask(keyOf(2), 0, LoadTrigger::navigation, true);
    arrived(1);
    fetches->succeed(0, "two");
    landed(2);
    EXPECT_EQ(loader->cachedKeys(), (std::vector {keyOf(1), keyOf(2)}));

    ask(keyOf(3), 0, LoadTrigger::navigation, true);
    arrived(2);
    // Back to 2 (cached): key 3's late result is neither shown nor wanted and goes with key 1.
    askAnswered(keyOf(2), 0, LoadTrigger::navigation, "unused");
    // The request for key 2 started no fetch, so call 1 is still key 3's, which goes on because it
    // ignores its stop.
    fetches->succeed(1, "three, late");
    landed(3);
    EXPECT_EQ(loader->cachedKeys(), (std::vector {keyOf(2)}));
    EXPECT_EQ(shown(), "two");
}

// With a limit of two, age alone would evict key 1 and take away the value on screen. Protected
// keys are passed over, and the oldest of the others goes.
TEST_F(ScreenLoaderTest, ProtectedKeysOutliveOlderUnprotectedOnes) {
    makeLoader("overview", 2);
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "one");
    landed(1);
    ask(keyOf(2), 0, LoadTrigger::navigation, true);
    arrived(1);
    ask(keyOf(3), 0, LoadTrigger::navigation, true);
    arrived(2);
    fetches->succeed(0, "two, late");
    landed(2);
    EXPECT_EQ(loader->cachedKeys(), (std::vector {keyOf(1), keyOf(2)}));
    // Key 3 lands while key 1 (stored longest ago) is still on screen: key 2 goes instead.
    fetches->succeed(1, "three");
    landed(3);
    EXPECT_EQ(loader->cachedKeys(), (std::vector {keyOf(1), keyOf(3)}));
    EXPECT_EQ(shown(), "three");
}

TEST_F(ScreenLoaderTest, KeepingTheShownValueOnlyForgetsTheOtherKeysWhichAreFetchedAgain) {
    for (int number = 1; number <= 3; ++number) {
        askAnswered(keyOf(number), 0, LoadTrigger::navigation, std::to_string(number));
        landed(number);
    }
    // Drops the entries of keys 1 and 2 without touching the screen. Key 1 then costs a fourth
    // fetch although its version is the same as before.
    loader->keepShownOnly();
    EXPECT_EQ(loader->cachedKeys(), (std::vector {keyOf(3)}));
    EXPECT_EQ(shown(), "3");

    askAnswered(keyOf(3), 0, LoadTrigger::navigation, "unused");
    EXPECT_EQ(loader->fetchCount(), 3) << "the shown key is still served from the cache";
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "1 again");
    landed(4);
    EXPECT_EQ(loader->fetchCount(), 4);
    EXPECT_EQ(shown(), "1 again");
}

// Versions of a key never go backwards in the cache. The first fetch, for version 1, lands after
// version 2 is stored and shown; it neither replaces the entry nor makes the key count as newly
// stored, so the eviction order stays as it was.
TEST_F(ScreenLoaderTest, ALateResultOfALowerVersionChangesNothing) {
    ask(keyOf(1), 1, LoadTrigger::navigation, true);
    arrived(1);
    askAnswered(keyOf(2), 1, LoadTrigger::navigation, "two");
    landed(1);
    askAnswered(keyOf(1), 2, LoadTrigger::navigation, "one at two");
    landed(2);
    const std::vector<LoadKey> order = loader->cachedKeys();
    QSignalSpy valueChanges(loader.get(), &ScreenLoaderBase::valueChanged);

    fetches->succeed(0, "one at one");
    landed(3);
    EXPECT_EQ(loader->cachedVersion(keyOf(1)), 2);
    EXPECT_EQ(loader->cachedKeys(), order);
    EXPECT_EQ(shown(), "one at two");
    EXPECT_EQ(valueChanges.count(), 0);
}

// After a change of provider, a late answer under the same key would look like current data.
// reset() therefore empties the cache and also cuts off fetches already under way, even those that
// ignore their stop.
TEST_F(ScreenLoaderTest, ResetForgetsEverythingAndAFetchFromBeforeItNeverLands) {
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "old provider");
    landed(1);
    ask(keyOf(2), 0, LoadTrigger::navigation, true);
    arrived(1);

    loader->reset();
    EXPECT_TRUE(fetches->wasStopped(0));
    EXPECT_EQ(displayKind(keyOf(1)), LoadDisplayKind::placeholder);
    EXPECT_FALSE(loader->isLoading());
    EXPECT_FALSE(loader->hasValue());
    EXPECT_EQ(loader->valueVersion(), -1);
    EXPECT_TRUE(loader->cachedKeys().empty());

    // The old provider answers anyway: nothing of it enters the emptied loader.
    trace.newLines();
    fetches->succeed(0, "old provider, late");
    // The dropped result still counts as an outcome, here the second one.
    landed(2);
    EXPECT_TRUE(loader->cachedKeys().empty());
    EXPECT_FALSE(loader->hasValue());
    ASSERT_EQ(trace.newLines().back(), "load overview finish gen=2 0ms (late; dropped after reset)");

    askAnswered(keyOf(2), 1, LoadTrigger::navigation, "new provider");
    // Generations go on counting after a reset, so a fetch from before it cannot be taken for a
    // new one.
    EXPECT_EQ(loader->generation(), 3);
    landed(3);
    EXPECT_EQ(shown(), "new provider");
}

TEST_F(ScreenLoaderTest, ResetCancelsAWaitingRefresh) {
    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "A");
    landed(1);
    askAnswered(keyOf(1), 1, LoadTrigger::dataChange, "B");
    ASSERT_TRUE(loader->isRefreshWaiting());
    loader->reset();
    EXPECT_FALSE(loader->isRefreshWaiting());
    // Passes the old deadline by far; a wait that had survived the reset would have started a
    // second fetch.
    clock.advance(10s);
    EXPECT_EQ(loader->fetchCount(), 1);
}

// The future is finished at once when the loader is idle. Otherwise it covers the waiting refresh
// as well as the flight, so it stays open here although nothing is loading until the clock reaches
// the deadline at 1500 ms.
TEST_F(ScreenLoaderTest, SettleWaitsForTheWaitingRefreshAndTheFetchItStarts) {
    EXPECT_TRUE(loader->settle().isFinished());

    askAnswered(keyOf(1), 0, LoadTrigger::navigation, "A");
    landed(1);
    askAnswered(keyOf(1), 1, LoadTrigger::dataChange, "B");
    QFuture<void> settled = loader->settle();
    ManualScheduler::settle();
    EXPECT_FALSE(settled.isFinished());
    clock.advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return settled.isFinished(); }));
    EXPECT_EQ(shown(), "B");
    EXPECT_FALSE(loader->isLoading());
}

TEST_F(ScreenLoaderTest, ADestroyedLoaderStopsItsFetch) {
    ask(keyOf(1), 0, LoadTrigger::navigation);
    arrived(1);
    // Destroying the loader requests the stop itself; no reset() is needed before it.
    loader.reset();
    EXPECT_TRUE(fetches->wasStopped(0));
}

// With a real widget and the real clock: the measurement waits for the repaint its publish caused.
TEST(ScreenLoaderDrawing, TheMeasurementRunsAfterTheRepaintOfTheNewValue) {
    quendar::app::TimerScheduler clock;
    Loader loader("overview", 1500ms, 6, clock);
    struct SlowWidget final : QWidget {
        void paintEvent(QPaintEvent*) override {
            // Keeps the GUI thread busy for 60 ms, as an expensive repaint would.
            const auto until = std::chrono::steady_clock::now() + 60ms;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    } widget;
    widget.resize(200, 100);
    widget.show();
    // A hidden widget is not painted, so without this the update below might cause no repaint to
    // measure.
    ASSERT_TRUE(waitUntil([&] { return widget.isVisible(); }));
    // Gives the first paint of the window a chance to run before the value arrives, apart from the
    // repaint to be measured.
    QCoreApplication::processEvents();
    QObject::connect(&loader, &ScreenLoaderBase::valueChanged, &widget, [&widget] { widget.update(); });

    loader.request(keyOf(1), 0, LoadTrigger::navigation, [](std::stop_token) { return std::string("A"); });
    ASSERT_TRUE(waitUntil([&] { return loader.drawingTime() > Scheduler::Duration::zero(); }));
    // Only a lower bound, since on the real clock the repaint may take longer than its 60 ms. A
    // measurement taken before the repaint would stay below it.
    EXPECT_GE(loader.drawingTime(), 60ms);
}
