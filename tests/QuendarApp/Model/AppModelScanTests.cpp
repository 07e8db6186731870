/*
 * Checks when AppModel scans, how requests that overlap a running scan are merged, and what the
 * scan state, notice and trace show afterwards. HandProvider holds each scan call until the test
 * answers or fails it, so a test first waits for the call to arrive, then makes its overlapping
 * requests, then releases it. The future returned by requestScan ends once the scan and its
 * follow-ups are done. Later tests feed log changes in through a real folder watch or through
 * logsChanged, whose throttle follows the harness clock. File system events take real time, so
 * those tests also settle for a while.
 */
#include "Model/AppModel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <thread>

#include "support/ModelTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;
using namespace std::chrono_literals;

namespace {

// Scan calls reach the provider some time after requestScan returns, so this must succeed before a
// test answers a call or reads its arguments.
bool scanWaits(HandProvider& provider, int count = 1) {
    return waitUntil([&] { return provider.scanCalls.waiting() == count; });
}

// Calls are numbered from 0 in order of arrival and answered ones keep their number, so the call
// must already have arrived.
bool fullScan(HandProvider& provider, int call) { return std::get<0>(provider.scanCalls.arguments(call)); }

// Trace lines of the watcher, whatever they say.
int watcherLines(const TraceCapture& trace) {
    int lines = 0;
    for (const std::string& line : trace.lines()) lines += line.starts_with("watcher: ") ? 1 : 0;
    return lines;
}

// A model past the welcome sheet, as the user who scans usually is.
AppModel::Setup pastTheWelcome() {
    AppModel::Setup setup;
    setup.showWelcome = false;
    return setup;
}

ScanSummary addedTurns(int64_t turns) {
    ScanSummary summary;
    summary.turnsAdded = turns;
    return summary;
}

}  // namespace

// The first request owns the loop. A request made during a scan leaves a mark and returns a
// finished future, and the loop reads the marks once its scan ends, so any number of requests
// costs one more scan.
TEST(AppModelScans, RequestsDuringAScanFoldIntoOneFollowUpFullWhenAnyAskedForFull) {
    ModelHarness h(pastTheWelcome());
    QFuture<void> first = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(*h.provider));
    EXPECT_EQ(count(h.trace, "scan started: incremental"), 1);
    // The full request sits in the middle, so the result must combine all three marks; taking the
    // last one would give an incremental scan.
    for (bool full : {false, true, false}) EXPECT_TRUE(h.model->requestScan(full).isFinished());  // marks only

    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(scanWaits(*h.provider));
    EXPECT_TRUE(fullScan(*h.provider, 1));
    EXPECT_FALSE(first.isFinished());  // the follow-up runs in the first request's task
    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(ended(first));
    EXPECT_EQ(h.provider->scanCalls.calls(), 2);

    // Three incremental requests give one incremental follow-up.
    QFuture<void> second = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(*h.provider));
    for (int index = 0; index < 3; ++index) h.model->requestScan(false);
    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(scanWaits(*h.provider));
    // Two scans came from the first half and one began this half, so the follow-up is call 3.
    EXPECT_FALSE(fullScan(*h.provider, 3));
    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(ended(second));
    EXPECT_EQ(h.provider->scanCalls.calls(), 4);
}

TEST(AppModelScans, AFailedScanShowsItsMessageAndStillRunsTheFollowUp) {
    ModelHarness h(pastTheWelcome());
    std::vector<ScanState> states;
    // Recording the state at every signal catches the failed state, which the follow-up's running
    // state replaces soon afterwards.
    QObject::connect(h.model.get(), &AppModel::scanChanged, [&] { states.push_back(h.model->scan()); });
    QFuture<void> request = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(*h.provider));
    // Leaves the mark that must survive the failure of the scan now running.
    h.model->requestScan(false);
    h.provider->scanCalls.fail(ProviderError::scanFailed("The disk is full."));
    ASSERT_TRUE(scanWaits(*h.provider));
    EXPECT_EQ(h.model->notice(), "The scan stopped early. The disk is full.");
    EXPECT_EQ(count(h.trace, "scan failed"), 1);
    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(ended(request));
    EXPECT_EQ(states, (std::vector<ScanState>{ScanState::running(),
                                              ScanState::failed("The scan stopped early. The disk is full."),
                                              ScanState::running(), ScanState::finished(ScanSummary{})}));
}

TEST(AppModelScans, ACancelledScanIsIdleAndOwesNoFollowUp) {
    ModelHarness h(pastTheWelcome());
    h.model->setNotice("before");
    std::stop_source task;
    QFuture<void> request = h.model->requestScan(false, task.get_token());
    ASSERT_TRUE(scanWaits(*h.provider));
    h.model->requestScan(true);
    // The held call is never answered, so the stop alone has to end the request. The full request
    // made just before gets no scan, the state goes back to idle, and the notice is untouched
    // because a cancelled scan is not a failed one.
    task.request_stop();
    ASSERT_TRUE(ended(request));
    EXPECT_TRUE(h.model->scan().isIdle());
    EXPECT_EQ(h.model->notice(), "before");
    EXPECT_EQ(h.provider->scanCalls.calls(), 1);

    // The full mark the cancelled loop left is not carried into the next request's scan.
    QFuture<void> next = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(*h.provider));
    EXPECT_FALSE(fullScan(*h.provider, 1));
    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(ended(next));
    EXPECT_EQ(h.provider->scanCalls.calls(), 2);
}

TEST(AppModelScans, ProgressShowsOnlyWhileTheScanRuns) {
    ModelHarness h(pastTheWelcome());
    QFuture<void> request = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(*h.provider));
    EXPECT_EQ(h.model->scan(), ScanState::running());
    // The handler is copied out so that it can still be called after its scan has finished.
    ScanProgressHandler report = std::get<1>(h.provider->scanCalls.arguments(0));
    report(ScanProgress{1, 4, 100, 400});
    ASSERT_TRUE(waitUntil([&] { return h.model->scan() == ScanState::running(ScanProgress{1, 4, 100, 400}); }));
    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(ended(request));
    // This late report must not turn the finished state back into a running one. The pause gives a
    // queued update time to arrive, since a change that should not happen cannot be waited for.
    report(ScanProgress{4, 4, 400, 400});
    settleFor(50);
    EXPECT_EQ(h.model->scan(), ScanState::finished(ScanSummary{}));
}

// A scan of many small files reports once per file from its own thread; the GUI thread takes
// only the newest report, however many came while it was busy.
TEST(AppModelScans, ABurstOfProgressReachesTheGuiThreadAsItsNewestReport) {
    ModelHarness h(pastTheWelcome());
    QFuture<void> request = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(*h.provider));
    ScanProgressHandler report = std::get<1>(h.provider->scanCalls.arguments(0));
    int updates = 0;
    QObject::connect(h.model.get(), &AppModel::scanChanged, [&] { ++updates; });
    std::thread scanThread([&] {
        for (int64_t file = 1; file <= 20000; ++file) report(ScanProgress{file, 20000, file, 20000});
    });
    // Joining blocks the GUI thread, so all 20,000 reports are in before it can handle one. The
    // state must then reach the last report with at most two change signals, not thousands.
    scanThread.join();
    ASSERT_TRUE(waitUntil([&] { return h.model->scan() == ScanState::running(ScanProgress{20000, 20000, 20000, 20000}); }));
    // Lets leftover updates arrive so that they are counted too.
    settleFor(20);
    EXPECT_LE(updates, 2);
    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(ended(request));
}

TEST(AppModelScans, AScanAcrossADemoSwitchLeavesTheNewProvidersStateAlone) {
    // Declared before the harness, because the factory given to the model holds a reference to it
    // and must not outlive it.
    std::vector<std::shared_ptr<HandProvider>> made;
    ModelHarness h({.showWelcome = false, .makeProvider = [&made](bool) {
                        made.push_back(std::make_shared<HandProvider>());
                        // The other calls made during activation answer themselves, so the new
                        // provider's scan is the one step the test has to release.
                        made.back()->catalogCalls.answerAlways(catalogAt(kTestNow));
                        made.back()->menuBarCalls.answerAlways(figuresAt(kTestNow));
                        made.back()->dataLocationCalls.answerAlways(DataLocations{});
                        return std::shared_ptr<DashboardProviding>(made.back());
                    }});
    HandProvider& old = *h.provider;
    QFuture<void> oldRequest = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(old));
    h.model->requestScan(true);  // a follow-up the old loop must not run

    QFuture<void> switched = h.model->setDemoMode(true);
    HandProvider& demo = *made.at(0);
    ASSERT_TRUE(scanWaits(demo));  // the activation's scan
    // The old scan reports progress and then fails while the demo scan is running. Neither may
    // reach the state or the notice, which now belong to the demo provider.
    std::get<1>(old.scanCalls.arguments(0))(ScanProgress{1, 2, 3, 4});
    old.scanCalls.fail(ProviderError::scanFailed("old"));
    ASSERT_TRUE(ended(oldRequest));
    settleFor(50);
    EXPECT_EQ(h.model->scan(), ScanState::running());
    EXPECT_EQ(h.model->notice(), std::nullopt);
    // The full request made before the switch is dropped: the old provider gets no second scan,
    // and the single call checked at the end shows the demo provider did not inherit it.
    EXPECT_EQ(old.scanCalls.calls(), 1);

    ScanSummary demoSummary;
    demoSummary.newFiles = 3;
    demo.scanCalls.answer(demoSummary);
    ASSERT_TRUE(ended(switched));
    EXPECT_EQ(h.model->scan(), ScanState::finished(demoSummary));
    EXPECT_EQ(demo.scanCalls.calls(), 1);
}

TEST(AppModelScans, TracingWritesTheAllTimeTotalsAfterTheFirstScanThatChangedTurns) {
    ModelHarness h(pastTheWelcome());
    OverviewData overview;
    overview.days.resize(3);
    // The trace line is worked out from these: turns 41.9 are cut to 41, tokens are 100 + 1000.5 =
    // 1100.5 cut to 1100, cost is rounded to 12.3457, and sessions, which have no headline, count
    // as 0.
    overview.headlines = {{HeadlineKind::cost, {12.34567, std::nullopt}},
                          {HeadlineKind::turns, {41.9, std::nullopt}},
                          {HeadlineKind::input, {100, std::nullopt}},
                          {HeadlineKind::cacheRead, {1000.5, std::nullopt}}};
    h.provider->overviewCalls.answerAlways(overview);
    h.provider->scanCalls.answerAlways(addedTurns(1));
    ASSERT_TRUE(ended(h.model->requestScan(false)));
    EXPECT_EQ(count(h.trace, "all-time totals: days=3 turns=41 sessions=0 tokens=1100 cost=12.3457 query=0ms"), 1);
    ASSERT_EQ(h.provider->overviewCalls.calls(), 1);
    // The query must cover all time whatever the view's own filter is, with the other fields at
    // their defaults.
    UsageFilter allTime;
    allTime.range = DateRangeSelection::preset(RangePreset::allTime);
    EXPECT_EQ(std::get<0>(h.provider->overviewCalls.arguments(0)), allTime);

    h.provider->scanCalls.answerAlways(ScanSummary{});  // nothing changed: no query
    ASSERT_TRUE(ended(h.model->requestScan(false)));
    EXPECT_EQ(h.provider->overviewCalls.calls(), 1);
    // Worked out once per provider: later changes cost no all-time overview.
    h.provider->scanCalls.answerAlways(addedTurns(2));
    ASSERT_TRUE(ended(h.model->requestScan(false)));
    EXPECT_EQ(h.provider->overviewCalls.calls(), 1);

    ModelHarness quiet({}, false);  // tracing off: no query either
    quiet.provider->scanCalls.answerAlways(addedTurns(5));
    quiet.provider->overviewCalls.answerAlways(overview);
    ASSERT_TRUE(ended(quiet.model->requestScan(false)));
    EXPECT_EQ(quiet.provider->overviewCalls.calls(), 0);
}

TEST(AppModelScans, WatchingNamesTheLogFoldersEvenWhenTheirListFails) {
    ModelHarness h;
    // The folder names come from this call and not from the data locations, so they stay known
    // when the other call throws. The folders need not exist to be named and counted.
    h.provider->watchedFolderCalls.answerAlways(std::vector<std::filesystem::path>{"/nonexistent/a", "/nonexistent/b"});
    h.provider->dataLocationCalls.answerAlways([]() -> DataLocations { throw ProviderError::storage("no"); });
    ASSERT_TRUE(ended(h.model->startWatching()));
    EXPECT_EQ(h.model->logFolders(), (std::vector<std::filesystem::path>{"/nonexistent/a", "/nonexistent/b"}));
    EXPECT_EQ(count(h.trace, "log folder list unavailable: The usage database could not be read. no"), 1);
    EXPECT_EQ(count(h.trace, "watching 2 folder(s)"), 1);
}

TEST(AppModelScans, ANewSessionLogInANewProjectFolderStartsOneScan) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::filesystem::path projects = root.path().toStdString();
    ModelHarness h({.showWelcome = false});
    h.provider->watchedFolderCalls.answerAlways(std::vector<std::filesystem::path>{projects});
    h.provider->dataLocationCalls.answerAlways(DataLocations{});
    h.provider->scanCalls.answerAlways(ScanSummary{});
    h.provider->fileScanCalls.answerAlways(ScanSummary{});
    ASSERT_TRUE(ended(h.model->startWatching()));
    ASSERT_EQ(count(h.trace, "watching 1 folder(s)"), 1);

    const std::filesystem::path project = projects / "-home-user-web";
    std::filesystem::create_directory(project);
    settleFor(300);  // the new folder is watched as it appears
    // Neither name counts as a log: the ending is matched with its case, and it must be the last
    // part of the name. The long pause gives a wrong match time to show up in the trace.
    std::ofstream(project / "upper.JSONL") << "{}\n";
    std::ofstream(project / "x.jsonl.tmp") << "{}\n";
    settleFor(1500);
    EXPECT_EQ(watcherLines(h.trace), 0);

    // A log in a folder already watched: that file alone is read.
    std::ofstream(project / "session.jsonl") << "{}\n";
    ASSERT_TRUE(waitUntil([&] { return count(h.trace, "watcher: 1 log(s) changed, scanning them") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return h.provider->fileScanCalls.calls() == 1; }));
    // Just the new log is passed on; the two other files in the same folder are not.
    EXPECT_EQ(std::get<0>(h.provider->fileScanCalls.arguments(0)),
              (std::vector<std::filesystem::path>{project / "session.jsonl"}));
    // Creating, writing and closing a file can raise several events, which must still come to one
    // scan.
    settleFor(1000);
    EXPECT_EQ(watcherLines(h.trace), 1);

    // A folder that arrives with a log in it: every log is read.
    const std::filesystem::path staged = root.path().toStdString() + "-staged";
    std::filesystem::create_directory(staged);
    std::ofstream(staged / "other.jsonl") << "{}\n";
    std::filesystem::rename(staged, projects / "-home-user-api");
    ASSERT_TRUE(waitUntil([&] {
        h.clock.advance(1s);  // the watcher's throttle lets the next scan go once the change is in
        return count(h.trace, "watcher: log change, scanning") == 1;
    }));
    EXPECT_TRUE(waitUntil([&] { return h.provider->scanCalls.calls() == 1; }));
    // Reading every log is still an incremental scan; a full one is a different request.
    EXPECT_FALSE(fullScan(*h.provider, 0));
    std::filesystem::remove_all(projects / "-home-user-api");
}

TEST(AppModelScans, LogChangesDuringAScanJoinOneFollowUpOfTheirFilesOrOfEverything) {
    ModelHarness h({.showWelcome = false});
    const std::filesystem::path a = "/logs/p/a.jsonl", b = "/logs/p/b.jsonl", c = "/logs/q/c.jsonl";
    QFuture<void> first = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(*h.provider));
    // The names come out of order, and "a" is reported again in the next batch. The follow-up must
    // get the merged list a, b, c, sorted and without the repeat, although each trace line counts
    // its own batch of two.
    h.model->logsChanged({b, a}, false);
    ASSERT_TRUE(waitUntil([&] { return count(h.trace, "watcher: 2 log(s) changed, scanning them") == 1; }));
    h.model->logsChanged({a, c}, false);
    h.clock.advance(2s);  // the throttle's second turn, still during the scan
    ASSERT_TRUE(waitUntil([&] { return count(h.trace, "watcher: 2 log(s) changed, scanning them") == 2; }));
    h.provider->scanCalls.answer(ScanSummary{});
    ASSERT_TRUE(waitUntil([&] { return h.provider->fileScanCalls.waiting() == 1; }));
    EXPECT_EQ(std::get<0>(h.provider->fileScanCalls.arguments(0)), (std::vector<std::filesystem::path>{a, b, c}));

    // While a scan of named files runs, one change that needs every log makes the follow-up whole.
    h.model->logsChanged({a}, false);
    // The whole-log change absorbs the named file waiting with it, so the next call goes to
    // scanCalls and the number of file scans stays at 1.
    h.model->logsChanged({}, true);
    h.clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return count(h.trace, "watcher: log change, scanning") == 1; }));
    h.provider->fileScanCalls.answer(ScanSummary{});
    ASSERT_TRUE(scanWaits(*h.provider));
    EXPECT_FALSE(fullScan(*h.provider, 1));
    h.provider->scanCalls.answer(ScanSummary{});
    // The first request's future spans all three scans: its own, the one of named files and the
    // one of every log.
    EXPECT_TRUE(ended(first));
    EXPECT_EQ(h.provider->fileScanCalls.calls(), 1);

    // Batches of a few logs each that add up to more than a list is worth scan every log.
    QFuture<void> second = h.model->requestScan(false);
    ASSERT_TRUE(scanWaits(*h.provider));
    // The loop runs until the total passes the limit. Were mostFiles 250, batches 0, 1 and 2 would
    // run and name 300 different logs. No batch asks for a whole scan, so the switch has to come
    // from the total.
    for (size_t batch = 0; batch * 100 <= LogChanges::mostFiles; ++batch) {
        std::vector<std::filesystem::path> files;
        for (size_t file = 0; file < 100; ++file)
            files.push_back("/logs/many/" + std::to_string(batch * 100 + file) + ".jsonl");
        h.model->logsChanged(files, false);
    }
    h.clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return count(h.trace, "watcher: log change, scanning") == 2; }));
    h.provider->scanCalls.answer(ScanSummary{});
    // The follow-up arrives as a scan of every log, and the unchanged file scan count shows that
    // the long list was not passed on.
    ASSERT_TRUE(waitUntil([&] { return h.provider->scanCalls.waiting() == 1; }));
    EXPECT_EQ(h.provider->fileScanCalls.calls(), 1);
    h.provider->scanCalls.answer(ScanSummary{});
    EXPECT_TRUE(ended(second));
}

TEST(AppModelScans, WhileTheFirstRunSheetIsUpALogChangeScansNothing) {
    QTemporaryDir root;
    const std::filesystem::path projects = root.path().toStdString();
    // The default setup leaves the welcome sheet up, unlike the other tests that watch or scan.
    ModelHarness h;
    ASSERT_TRUE(h.model->isFirstRunPresented());
    h.provider->watchedFolderCalls.answerAlways(std::vector<std::filesystem::path>{projects});
    h.provider->dataLocationCalls.answerAlways(DataLocations{});
    ASSERT_TRUE(ended(h.model->startWatching()));
    // The same kind of write starts a scan in the folder test above, so here the sheet is what
    // holds it back. Watching itself has started normally.
    std::ofstream(projects / "session.jsonl") << "{}\n";
    settleFor(1500);
    EXPECT_EQ(watcherLines(h.trace), 0);
    // Call counts cannot be negative, so a sum of 0 rules out both kinds of scan at once.
    EXPECT_EQ(h.provider->scanCalls.calls() + h.provider->fileScanCalls.calls(), 0);
}
