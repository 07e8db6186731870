#pragma once
// The coordinator's own state of a scan, shared by its parts: ScanCoordinator.cpp (creation,
// requests, clean-up, the end of a run), ScanRun.cpp (planning, parsing on the pool and handing
// results to the writer in plan order) and ScanWriting.cpp (batches, counting and completion).
// Not for use outside the coordinator.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "Foundation/Cancellation.h"
#include "Foundation/Saturating.h"
#include "Ingest/ScanCoordinator.h"
#include "Store/StoreError.h"

namespace quendar::core {

// The progress handlers of every caller waiting on one scan. Callers that join add theirs while
// the scan may already be sending, hence the lock; handlers run outside it.
class ScanCoordinator::ProgressFanout {
public:
    explicit ProgressFanout(ScanProgressHandler first) {
        auto handlers = std::make_shared<std::vector<ScanProgressHandler>>();
        if (first) handlers->push_back(std::move(first));
        handlers_ = std::move(handlers);
    }

    void add(ScanProgressHandler handler) {
        std::lock_guard lock(mutex_);
        auto grown = std::make_shared<std::vector<ScanProgressHandler>>(*handlers_);
        grown->push_back(std::move(handler));
        handlers_ = std::move(grown);
    }

    // A report per file: the list is shared, never copied, while nobody joins.
    void send(const ScanProgress& progress) {
        std::shared_ptr<const std::vector<ScanProgressHandler>> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        for (const ScanProgressHandler& handler : *handlers) handler(progress);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const std::vector<ScanProgressHandler>> handlers_;
};

// Whether anyone still waits for a scan: `holders` counts its callers that have not asked to
// stop (one without a stoppable token holds it for good). `cancelled` is read by parse threads
// and by the writer between commits, so a stop needs no turn of the executor to be seen.
struct ScanCoordinator::Interest {
    std::atomic<int> holders = 0;
    std::atomic<bool> cancelled = false;
};

struct ScanCoordinator::QueuedScan {
    int64_t id = 0;
    bool full = false;
    std::vector<std::string> roots;
    std::optional<std::vector<std::string>> targets;  // only these files, sorted
    std::shared_ptr<ProgressFanout> fanout;
    std::shared_ptr<std::promise<ScanSummary>> promise;
    std::shared_future<ScanSummary> future;
    std::shared_ptr<Interest> interest = std::make_shared<Interest>();
    // Dropped with the entry, on the executor: after that a caller's stop reaches nothing.
    std::vector<std::shared_ptr<std::stop_callback<std::function<void()>>>> stops;
};

namespace scanning {

struct ProgressMeter {
    int64_t filesTotal = 0;
    int64_t bytesTotal = 0;
    int64_t filesDone = 0;
    int64_t bytesDone = 0;

    static int64_t bytesToRead(const FilePlan& plan) { return std::max<int64_t>(0, plan.file.size - plan.offset); }

    ProgressMeter(const std::vector<FilePlan>& work, int64_t unchangedFiles) {
        filesTotal = static_cast<int64_t>(work.size()) + unchangedFiles;
        for (const FilePlan& plan : work) bytesTotal = saturatingAdd(bytesTotal, bytesToRead(plan));
        filesDone = unchangedFiles;
    }

    ScanProgress progress(std::optional<std::string> path = {}, std::optional<FileChange> change = {}) const {
        return ScanProgress{filesDone, filesTotal, bytesDone, bytesTotal, std::move(path), change};
    }
};

// Only a file whose size or time moved has its two windows read; an unchanged one is not opened.
FilePlan classify(DiscoveredFile file, const TrackedFileTable::Row* tracked, bool full);

inline constexpr int sqliteBusy = 5;

}  // namespace scanning

// One file's parse as the writer receives it, with what the parse thread already worked out.
struct ScanCoordinator::ParseResult {
    FileParseOutcome outcome;
    size_t turns = 0;
    TrackedFileTable::Row trackedRow;  // of a parsed file, as the tracking rows between scans hold it
    std::exception_ptr error;  // the parse thread failed (out of memory): the scan fails with it

    const ParsedFile* parsed() const { return std::get_if<ParsedFile>(&outcome); }
};

// One scan between its start and its end; touched only on the executor, except that parse
// threads read `work` (fixed once planned), pass `gate`, and each uses the worker of its own index.
struct ScanCoordinator::Run {
    int64_t id = 0;
    bool full = false;
    std::vector<std::string> roots;
    std::optional<std::vector<std::string>> targets;
    std::shared_ptr<ProgressFanout> fanout;
    std::shared_ptr<Interest> interest;

    bool cancelled() const { return interest->cancelled.load(std::memory_order_relaxed); }

    int64_t startedAt = 0;
    std::chrono::steady_clock::time_point clockStart;
    ScanTally tally;
    std::optional<scanning::ProgressMeter> meter;
    std::vector<FilePlan> work;
    std::vector<std::unique_ptr<FileWorker>> workers;

    // Parsing in plan order: parses are launched in index order; results wait in `ready`, by
    // plan index, until every earlier one is applied. Only [expected, next) can be set there.
    size_t next = 0;
    size_t expected = 0;
    size_t inFlight = 0;
    std::vector<std::shared_ptr<ParseResult>> ready;
    size_t waiting = 0;  // results set in `ready`

    bool isReady(size_t index) const { return index < ready.size() && ready[index]; }
    void dropReady() {
        for (size_t index = expected; index < next && index < ready.size(); ++index) ready[index].reset();
        waiting = 0;
    }
    bool drainScheduled = false;  // a drain task is queued on the executor
    std::exception_ptr failure;   // set when applying failed: launch nothing more, drop what comes
    // The batches written since the last commit, the plan index of their first file, and when
    // their transaction began.
    size_t uncommittedBatches = 0;
    size_t uncommittedFrom = 0;
    std::chrono::steady_clock::time_point openedAt;

    // The sessions of every file parsed, which for a scan that completes are those of every file
    // written. The parse threads add them, so the writer does no hashing for them.
    struct Sessions {
        std::mutex mutex;
        std::unordered_set<std::string> ids;
    } sessions;

    // Where parse threads wait before a file while the results parsed and not yet written hold
    // a commit's worth of turns, so memory stays bounded however many files wait in the pool.
    // The file the writer needs next never waits: the parses before it are all under way or done
    // (the pool takes files in plan order), so the writer always gets on.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        size_t pendingTurns = 0;  // of results parsed and not yet written
        size_t expected = 0;      // the writer's next file
        bool stopped = false;     // failed or shutting down: parses not begun are skipped
    } gate;
};

// While alive, a stop of the run interrupts the writer's statement and its transaction is rolled
// back whole; a stop asked before it began fails at once. The interrupt ends with it, so work
// after the run (clean-up, the next scan) writes again.
class ScanCoordinator::InterruptibleWrites {
public:
    InterruptibleWrites(ScanCoordinator& coordinator, const Run& run) : coordinator_(coordinator) {
        {
            std::lock_guard lock(coordinator_.interruptMutex_);
            coordinator_.interruptible_ = run.interest.get();
            coordinator_.writer_.connection().clearInterrupt();
        }
        // After the pointer is set: a stop from now on either is seen here or interrupts.
        if (run.cancelled()) {
            release();
            throw OperationCancelled{};
        }
    }
    ~InterruptibleWrites() { release(); }
    InterruptibleWrites(const InterruptibleWrites&) = delete;
    InterruptibleWrites& operator=(const InterruptibleWrites&) = delete;

private:
    void release() noexcept {
        std::lock_guard lock(coordinator_.interruptMutex_);
        coordinator_.interruptible_ = nullptr;
        coordinator_.writer_.connection().clearInterrupt();
    }

    ScanCoordinator& coordinator_;
};

// The application and the command-line tool may scan the same file at once. A scan writing file
// after file can keep the write lock through a whole busy timeout of the other; every write here
// is whole or nothing, so the other waits on while that writer keeps committing. A lock held
// without progress still fails as busy.
template <typename Body>
auto ScanCoordinator::writing(Body&& body) {
    for (;;) {
        const int64_t before = writer_.connection().dataVersion();
        try {
            return body();
        } catch (const StoreError& error) {
            if (error.sqlitePrimaryCode() != scanning::sqliteBusy || shuttingDown_ ||
                writer_.connection().dataVersion() == before)
                throw;
        }
    }
}

}  // namespace quendar::core
