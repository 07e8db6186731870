// Planning a scan, parsing its files on the pool and handing the results to the writer in plan
// order; the writing itself is in ScanWriting.cpp.


#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <unordered_set>
#include <utility>

#include "Foundation/Cancellation.h"
#include "Ingest/Fingerprint.h"
#include "Ingest/LogDiscovery.h"
#include "Ingest/ScanRunState.h"

namespace quendar::core {

namespace scanning {

namespace {

bool windowMatches(const std::string& path, int64_t offset, int64_t length,
                   const TrackedFileTable::StoredFingerprint& expected) {
    const Fingerprint::Outcome outcome = Fingerprint::compute(path, offset, length);
    return outcome.kind == Fingerprint::Outcome::Kind::value && expected.matches(outcome.text);
}


}  // namespace

// Only a file whose size or time moved has its two windows read; an unchanged one is not opened.
FilePlan classify(DiscoveredFile file, const TrackedFileTable::Row* tracked, bool full) {
    if (!tracked) return FilePlan{std::move(file), FileChange::newFile, 0};
    if (full) return FilePlan{std::move(file), FileChange::rewritten, 0};
    if (file.size == tracked->size && file.modifiedMillis == tracked->modifiedMillis)
        return FilePlan{std::move(file), FileChange::unchanged, tracked->consumed};
    if (file.size < tracked->consumed) return FilePlan{std::move(file), FileChange::rewritten, 0};
    const bool headHolds = tracked->fingerprintLength > 0
                               ? windowMatches(file.path, 0, tracked->fingerprintLength, tracked->fingerprint)
                               : tracked->fingerprint.isEmpty();
    if (!headHolds) return FilePlan{std::move(file), FileChange::rewritten, 0};
    const bool tailHolds = tracked->tailLength <= 0 ||
                           windowMatches(file.path, saturatingSubtract(tracked->consumed, tracked->tailLength),
                                         tracked->tailLength, tracked->tailFingerprint);
    if (!tailHolds) return FilePlan{std::move(file), FileChange::rewritten, 0};
    return FilePlan{std::move(file), FileChange::appended, tracked->consumed};
}

}  // namespace scanning

using scanning::classify;
using scanning::ProgressMeter;

// ---- One scan ----

void ScanCoordinator::startRun(int64_t id) {
    if (shuttingDown_ || runningID_ || queue_.empty() || queue_.front().id != id) return;
    const QueuedScan& entry = queue_.front();
    runningID_ = id;
    run_ = std::make_shared<Run>();
    Run& run = *run_;
    run.id = id;
    run.full = entry.full;
    run.roots = entry.roots;
    run.targets = entry.targets;
    run.fanout = entry.fanout;
    run.interest = entry.interest;
    // Errors are handed on once out of their handler, so the callers' copy is the last one held.
    std::exception_ptr error;
    try {
        plan(run);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        finishRun(std::nullopt, std::move(error));
        return;
    }
    if (run.work.empty()) {
        complete(run);
        return;
    }
    try {
        // Any of the pool's threads may take a file; each has its own worker.
        for (size_t index = 0; index < pool_->size(); ++index)
            run.workers.push_back(std::make_unique<FileWorker>(hooks_.now));
        launchMore(run);
    } catch (...) {
        // Parses already under way come back and find the run failed; without any, it ends here.
        run.failure = std::current_exception();
        settleStopped(run);
    }
}

void ScanCoordinator::plan(Run& run) {
    if (run.cancelled()) throw OperationCancelled{};
    run.startedAt = now();
    run.clockStart = std::chrono::steady_clock::now();
    // The version first: a commit after it makes the tracking rows be read again.
    const int64_t dataVersion = writer_.connection().dataVersion();

    // Started once and kept: a scan that finds one file changed would spend a good part of its
    // time starting threads. Parse threads and the walk's helpers take turns on it.
    if (!pool_) pool_ = std::make_unique<ThreadPool>(static_cast<size_t>(parallelism_), std::string(parseThreadName));
    FileDiscovery::Result discovered;
    std::vector<std::string> gone;  // of the files looked at, those no longer there
    if (run.targets) {
        FileDiscovery::PathsResult looked = FileDiscovery::look(run.roots, *run.targets);
        discovered.files = std::move(looked.files);
        discovered.issues = std::move(looked.issues);
        gone = std::move(looked.gone);
    } else {
        discovered = FileDiscovery::discover(run.roots, *pool_);
    }
    if (run.cancelled()) throw OperationCancelled{};
    run.tally.issues = std::move(discovered.issues);

    const TrackedFileTable& tracked = trackedFiles(dataVersion);
    std::vector<FilePlan> plans;
    plans.reserve(discovered.files.size());
    size_t trackedFound = 0;
    // Files and rows both come in path order: one pass over the rows finds every file's, which
    // costs far less than a lookup per file in a table that has left the processor's caches.
    size_t row = 0;
    for (DiscoveredFile& file : discovered.files) {
        std::optional<size_t> found;
        if (run.targets) {
            found = tracked.find(file.path);  // a few files: a lookup each
        } else {
            int order = 1;
            while (row < tracked.size() && (order = tracked.comparePath(row, file.path)) < 0) ++row;
            if (row < tracked.size() && order == 0) found = row;
        }
        if (found) ++trackedFound;
        plans.push_back(classify(std::move(file), found ? &tracked.row(*found) : nullptr, run.full));
    }

    if (run.targets) {
        // Only the files looked at can be known gone; a whole scan would forget their rows too.
        std::vector<std::string> forgotten;
        for (const std::string& path : gone)
            if (tracked.find(path)) forgotten.push_back(path);
        forget(forgotten);
        run.tally.prunedFiles = static_cast<int64_t>(forgotten.size());
    } else {
        // Paths are unique on both sides: when every tracked path was discovered, none is missing.
        run.tally.prunedFiles = trackedFound == tracked.size() ? 0 : pruneMissing(tracked, plans);
    }

    // A first scan's rows all join the table's end, in path order: grown in one step, not by
    // copying the table over and over while the writer waits.
    if (tracked_ && tracked_->size() == 0) {
        size_t nameBytes = 0;
        for (const FilePlan& plan : plans) {
            const size_t slash = plan.file.path.rfind('/');
            nameBytes += plan.file.path.size() - (slash == std::string::npos ? 0 : slash + 1);
        }
        tracked_->reserveAtEnd(plans.size(), nameBytes);
    }

    int64_t unchanged = 0;
    run.work.reserve(plans.size());
    for (FilePlan& plan : plans) {
        if (plan.change == FileChange::unchanged) {
            run.tally.count(FileChange::unchanged);
            ++unchanged;
        } else {
            run.work.push_back(std::move(plan));
        }
    }
    run.work.shrink_to_fit();
    run.ready.resize(run.work.size());
    // Built again at the run's end, as any missing ones are.
    if (run.work.size() >= std::max<size_t>(hooks_.limits.deferIndexesFrom, 1))
        writing([&] { writer_.deferIndexes(); });
    run.meter.emplace(run.work, unchanged);
    publish(run, run.meter->progress());
}

int64_t ScanCoordinator::pruneMissing(const TrackedFileTable& tracked, const std::vector<FilePlan>& discovered) {
    std::unordered_set<std::string_view> found;
    found.reserve(discovered.size());
    for (const FilePlan& plan : discovered) found.insert(plan.file.path);
    std::vector<std::string> gone;
    std::string path;
    for (size_t row = 0; row < tracked.size(); ++row) {
        tracked.pathInto(row, path);
        if (found.contains(path)) continue;
        if (FileDiscovery::isGone(path)) gone.push_back(path);
    }
    std::sort(gone.begin(), gone.end());
    forget(gone);
    return static_cast<int64_t>(gone.size());
}

bool ScanCoordinator::mayHoldMore(const Run& run) const {
    // Up to 2 x parallelism files and a commit's worth more handed to the parse threads or parsed
    // and not yet written, so a slow early file cannot make the buffer hold a whole tree. The
    // pool's threads bound the parses that run at once; the rest wait there, so the threads go on
    // parsing while the writer commits (within the gate's bound on turns).
    const size_t waiting = run.inFlight + run.waiting;
    return waiting < 2 * static_cast<size_t>(parallelism_) + hooks_.limits.filesPerBatch;
}

void ScanCoordinator::stopParsing(Run& run) {
    {
        std::lock_guard lock(run.gate.mutex);
        run.gate.stopped = true;
    }
    run.gate.changed.notify_all();
}

void ScanCoordinator::launchMore(Run& run) {
    while (!run.failure && !shuttingDown_ && !run.cancelled() && run.next < run.work.size() && mayHoldMore(run))
        launch(run, run.next++);
}

void ScanCoordinator::launch(Run& run, size_t index) {
    pool_->post([this, held = run_, index] {
        auto result = std::make_shared<ParseResult>();
        try {
            parseOnPoolThread(*held, index, *result);
        } catch (...) {
            // Out of memory, say: the scan fails with it, as a failure on the executor would.
            result->outcome = FileParseFailure{};
            result->error = std::current_exception();
        }
        // The result must reach the executor, or the scan would wait for it for ever; memory
        // short a moment ago is mostly freed again once the parse has given up.
        for (;;) {
            try {
                executor_.post([this, held, index, result] { onParsed(*held, index, result); });
                return;
            } catch (const std::bad_alloc&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    ++run.inFlight;  // after the post: onParsed runs on this executor, so not before this returns
}

void ScanCoordinator::parseOnPoolThread(Run& run, size_t index, ParseResult& result) {
    const std::optional<size_t> worker = ThreadPool::currentWorkerIndex();
    const FilePlan& plan = run.work[index];
    Run::Gate& gate = run.gate;
    const size_t turnsBound = hooks_.limits.turnsPerBatch;
    bool stopped = false;
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.stopped || index == gate.expected || gate.pendingTurns < turnsBound; });
        stopped = gate.stopped || run.cancelled();
    }
    if (stopped) {
        result.outcome = FileParseFailure{};  // dropped unread
        return;
    }
    if (hooks_.beforeParse) hooks_.beforeParse(plan);
    result.outcome = run.workers[worker.value_or(0)]->parse(plan);
    if (const ParsedFile* parsed = result.parsed()) {
        const std::set<std::string> ids = parsed->result.sessionIds();
        {
            std::lock_guard lock(run.sessions.mutex);
            for (const std::string& id : ids) run.sessions.ids.insert(id);
        }
        result.turns = parsed->result.turns.size();
        result.trackedRow = TrackedFileTable::Row::of(parsed->tracking);
        std::lock_guard lock(gate.mutex);
        gate.pendingTurns += result.turns;
    }
}

void ScanCoordinator::onParsed(Run& run, size_t index, std::shared_ptr<ParseResult> result) {
    --run.inFlight;
    if (result->error && !run.failure) {
        run.failure = result->error;
        run.dropReady();
    }
    if (run.failure || shuttingDown_ || run.cancelled()) {
        run.dropReady();
        settleStopped(run);
        return;
    }
    try {
        run.ready[index] = std::move(result);
        ++run.waiting;
        launchMore(run);
        // Results that finished while the previous batch was written are queued behind this one:
        // writing after them lets them join the next batch.
        if (!run.drainScheduled && run.isReady(run.expected)) {
            executor_.post([this, held = run_] {
                if (run_ == held) drain(*held);
            });
            run.drainScheduled = true;
        }
    } catch (...) {
        run.failure = std::current_exception();
        run.dropReady();
        settleStopped(run);
    }
}

// A run that stopped launching ends once its last parse is back and no drain is pending.
void ScanCoordinator::settleStopped(Run& run) {
    stopParsing(run);
    if (run.inFlight != 0 || run.drainScheduled) return;
    // The error moves on to the callers; a copy left in the run would be freed wherever the run's
    // last holder lets go.
    std::exception_ptr error = std::exchange(run.failure, nullptr);
    // A stop interrupts whichever statement the writer runs: what failed under it was stopped.
    if (!error || run.cancelled()) error = std::make_exception_ptr(OperationCancelled{});
    finishRun(std::nullopt, std::move(error));
}

void ScanCoordinator::drain(Run& run) {
    run.drainScheduled = false;
    if (run.failure || shuttingDown_ || run.cancelled()) {
        run.dropReady();
        settleStopped(run);
        return;
    }
    try {
        // A stop is seen between two commits; each file already committed stays whole.
        while (run.isReady(run.expected) && !run.cancelled()) {
            auto batch = std::make_shared<Batch>(takeBatch(run));
            {
                // A stop during the writes rolls back what is not committed: quitting need not
                // wait for them.
                const InterruptibleWrites interruptible(*this, run);
                applyBatch(run, *batch);
                if (commitDue(run, false)) commitFiles(run);
            }
            size_t written = 0;
            for (const std::shared_ptr<ParseResult>& result : *batch) written += result->turns;
            {
                std::lock_guard lock(run.gate.mutex);
                run.gate.pendingTurns -= written;
                run.gate.expected = run.expected;
            }
            run.gate.changed.notify_all();
            // Freeing a batch's records is the parse threads' work; the writer goes on. Ahead of
            // the files queued there, or written batches would pile up behind them.
            pool_->postFirst([doomed = std::move(batch)] {});
            launchMore(run);
        }
    } catch (...) {
        run.failure = std::current_exception();
    }
    if (!run.failure && run.expected == run.work.size()) {
        complete(run);
        return;
    }
    if (!run.failure && !run.cancelled() && commitDue(run, true)) {
        try {
            const InterruptibleWrites interruptible(*this, run);
            commitFiles(run);
        } catch (...) {
            run.failure = std::current_exception();
        }
    }
    if (run.failure || run.cancelled()) {
        run.dropReady();
        settleStopped(run);
        return;
    }
    try {
        launchMore(run);
    } catch (...) {
        run.failure = std::current_exception();
        run.dropReady();
        settleStopped(run);
    }
}

}  // namespace quendar::core
