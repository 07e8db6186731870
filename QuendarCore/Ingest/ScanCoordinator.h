#pragma once
// The single way log files reach the usage database: queues scan requests (an identical request
// that has not started joins the queued one), discovers and classifies the log files, parses the
// changed ones in parallel and writes them strictly in plan order, each file whole or not at all
// (files already parsed when the writer gets to them share one transaction, see ScanLimits).
//
// Everything that touches its state or its database connection runs on its own serial executor
// ("qm.scan"); its public calls are safe from any thread. While a scan waits for parse results the
// executor keeps serving other calls, so currentProgress and cleanUpMissingFiles answer during a
// scan (clean-up runs between two commits, never during one).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/SerialExecutor.h"
#include "Foundation/ThreadPool.h"
#include "Ingest/FileParseWorker.h"
#include "Ingest/ScanSummary.h"
#include "Ingest/TrackedFileTable.h"
#include "Store/Database.h"
#include "Store/StoreWriter.h"

namespace quendar::core {

// Called on the coordinator's executor; must return quickly.
using ScanProgressHandler = std::function<void(const ScanProgress&)>;
using ScanCompletionHandler = std::function<void(const ScanSummary&)>;

// Results already parsed when the writer gets to them are written together, in plan order, as
// one batch of at most `filesPerBatch` files and (unless one file has more) `turnsPerBatch` turns.
// Batches share one transaction until it has been open for `commitAfter`: each commit writes out
// every page it changed, and new turns, tool calls and sessions land on random pages of their
// indexes, so a commit costs about the indexes' size however little it holds (a first scan
// committing file by file would write its indexes thousands of times over). The writer also
// commits when it runs out of parsed files while the one it needs next has `commitWhileWaitingFor`
// bytes or more to parse, so the write lock is not held idle for long. Each file still stays whole
// or absent (a failing batch takes the batches before it since the last commit with it, and their
// files are written again one per transaction), and progress is still reported file by file; a
// stop rolls back what is not committed.
//
// Up to 2 x parallelism files and `filesPerBatch` more are handed to the parse threads or wait,
// parsed, for the writer; a parse thread starts a file only while the results waiting hold fewer
// than `turnsPerBatch` turns (or when the writer needs that file next), so memory stays bounded
// whatever the files hold.
//
// A scan with at least `deferIndexesFrom` files to read into a store that holds no records yet
// goes without the indexes that no write consults and its rows would land all over, and builds
// them once at its end (see Schema::deferrableIndexes). Every scan looks for missing ones at its
// end and builds them, so a load stopped before its end, here or in another process, leaves
// them missing only until some writer's next scan ends: opening the store never builds them.
struct ScanLimits {
    size_t filesPerBatch = 8192;
    size_t turnsPerBatch = 16384;
    size_t deferIndexesFrom = 256;
    std::chrono::milliseconds commitAfter{1000};
    int64_t commitWhileWaitingFor = int64_t{16} << 20;
};

// Seams for tests; the defaults are what the application uses.
struct ScanHooks {
    // Wall clock of startedAt, scannedAt and finishedAt, and the parse's "now"; absent: the system's.
    MillisClock now;
    // Runs on the parse thread just before a file is parsed. An exception escaping it fails the
    // scan with that error, as running out of memory in the parse does.
    std::function<void(const FilePlan&)> beforeParse;
    ScanLimits limits = {};
};

class ScanCoordinator {
public:
    static constexpr std::string_view executorName = "qm.scan";
    static constexpr std::string_view parseThreadName = "qm.parse";
    static constexpr int64_t changeLogKept = 1000;
    // Bytes the writer's cache holds at a scan's end from which it is given back.
    static constexpr int64_t shrinkFromCacheBytes = int64_t{4} << 20;

    // Opens the database (Database::open with `access`; its error passes to the caller): a
    // service that only reads opens it so, and never scans. `parallelism`: the most
    // files parsed at once, at least 1; absent: defaultParallelism(activeProcessorCount()).
    // `onScanCompleted` is told of every successful scan, on the executor, after "lastScan" is saved;
    // an exception escaping it reaches the scan's callers as the scan's error.
    ScanCoordinator(const std::filesystem::path& database, std::vector<std::string> roots,
                    std::optional<int> parallelism = std::nullopt, ScanCompletionHandler onScanCompleted = {},
                    ScanHooks hooks = {}, StoreAccess access = StoreAccess::readWrite);
    // Scans still waiting fail with OperationCancelled; a running one stops launching parses, lets
    // those in flight end, drops their results and fails with OperationCancelled. Files already
    // written stay written.
    ~ScanCoordinator();
    ScanCoordinator(const ScanCoordinator&) = delete;
    ScanCoordinator& operator=(const ScanCoordinator&) = delete;

    // Processors minus 2 when there are at least 4, else 1.
    static int defaultParallelism(int activeProcessors);
    // Processors this process may run on.
    static int activeProcessorCount();

    int parallelism() const { return parallelism_; }

    // Queues a scan (or joins the last queued one when it has not started and has the same `full`
    // and the same roots in the same order). `roots` absent: the coordinator's; empty: none.
    // Tells `ledger` of every commit of the writer from now on (StoreWriter::reportCommitsTo).
    void reportCommitsTo(std::shared_ptr<WriteLedger> ledger);

    // The future gives the summary, or the scan's error to every caller of that scan. A write that
    // finds the database locked waits on while another writer (another process's scan) keeps
    // committing, and fails as busy only when the lock is held without progress.
    //
    // `stop`: once every caller of a scan has asked to stop (a caller without a stoppable token
    // never does), the scan fails with OperationCancelled: a waiting one at once, a running one
    // between two files, and a commit under way is interrupted and rolled back whole. What it
    // committed stays, each file whole, and the next scan reads on from there.
    std::shared_future<ScanSummary> scan(bool full, std::optional<std::vector<std::string>> roots = std::nullopt,
                                         ScanProgressHandler progress = {}, std::stop_token stop = {});

    // A scan of some log files only (those a folder watcher saw change), below the given roots or
    // the coordinator's: each gives what a scan of the whole roots gives for it. A path not
    // tracked yet is new, a tracked one that is gone is forgotten, and one the walk of the roots
    // would not list is left alone. Queued, joined and stopped as scan() is.
    std::shared_future<ScanSummary> scanFiles(std::vector<std::string> paths,
                                              std::optional<std::vector<std::string>> roots = std::nullopt,
                                              ScanProgressHandler progress = {}, std::stop_token stop = {});

    // The running scan's last progress; absent when none runs or it has not planned its files yet.
    std::optional<ScanProgress> currentProgress();

    // Forgets the tracking rows of tracked files that no longer exist. Throws StoreError.
    CleanupReport cleanUpMissingFiles();

private:
    class ProgressFanout;
    struct Interest;
    struct QueuedScan;
    struct Run;

    std::shared_future<ScanSummary> enqueue(bool full, std::vector<std::string> roots,
                                            std::optional<std::vector<std::string>> targets,
                                            ScanProgressHandler progress, std::stop_token stop);
    void holdInterest(QueuedScan& entry, std::stop_token stop);
    void cancel(int64_t id);
    void startRun(int64_t id);
    void plan(Run& run);
    void launchMore(Run& run);
    void launch(Run& run, size_t index);
    struct ParseResult;
    void parseOnPoolThread(Run& run, size_t index, ParseResult& result);
    bool mayHoldMore(const Run& run) const;
    void stopParsing(Run& run);
    void onParsed(Run& run, size_t index, std::shared_ptr<ParseResult> result);
    void drain(Run& run);
    void settleStopped(Run& run);
    using Batch = std::vector<std::shared_ptr<ParseResult>>;
    Batch takeBatch(Run& run);
    void applyBatch(Run& run, Batch& batch);
    // Commits the batches the writer's open transaction holds; when that fails, they are gone.
    void commitFiles(Run& run);
    void forgetUncommitted(Run& run) noexcept;
    // Reads the files of plan indexes [from, to) again and writes each in a transaction of its own.
    void rewriteAlone(Run& run, size_t from, size_t to, const std::function<int64_t()>& scannedAt);
    // Whether the open transaction should commit now; `waiting`: no parsed file is left to write.
    bool commitDue(const Run& run, bool waiting) const;
    void count(Run& run, ParseResult& result, const FilePlan& plan, const WriteCounts& counts);
    void complete(Run& run);
    void finishRun(std::optional<ScanSummary> summary, std::exception_ptr error);
    void publish(Run& run, ScanProgress progress);
    int64_t pruneMissing(const TrackedFileTable& tracked, const std::vector<FilePlan>& discovered);
    // The tracking rows; `dataVersion` was read before the call.
    const TrackedFileTable& trackedFiles(int64_t dataVersion);
    void forget(const std::vector<std::string>& paths);
    template <typename Body>
    auto writing(Body&& body);
    int64_t now() const;
    class InterruptibleWrites;
    // A stop of the scan whose writes are under way stops its statement (any thread).
    void interruptWrites(const Interest& interest);

    // Touched only on the executor, except the constants.
    std::vector<std::string> roots_;
    StoreWriter writer_;
    // The run whose writes a stop may interrupt; guarded by its mutex, set only on the executor.
    std::mutex interruptMutex_;
    const Interest* interruptible_ = nullptr;
    int parallelism_;
    ScanCompletionHandler onScanCompleted_;
    ScanHooks hooks_;
    std::vector<QueuedScan> queue_;  // request order; the running scan first
    std::optional<int64_t> runningID_;
    int64_t nextID_ = 0;
    std::optional<ScanProgress> currentProgress_;
    std::shared_ptr<Run> run_;
    std::unique_ptr<ThreadPool> pool_;  // parallelism threads, from the first scan on
    bool shuttingDown_ = false;
    std::shared_ptr<std::promise<void>> idle_;  // set by the destructor while a run ends
    // The tracking rows as last read, with this connection's own writes since, while no other
    // connection has committed (the data version has not moved): a scan then need not read them
    // all again. Dropped whenever a write of them fails.
    std::optional<TrackedFileTable> tracked_;
    int64_t trackedVersion_ = 0;

    // Last, so it stops (running what is queued) before anything above goes.
    SerialExecutor executor_;
};

}  // namespace quendar::core
