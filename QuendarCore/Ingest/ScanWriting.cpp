// Writing a scan's results: batches of files ready in plan order, one transaction each where
// they can share one, the tally, and the scan's completing transaction.

#include <algorithm>
#include <chrono>
#include <functional>

#include "Ingest/ScanRunState.h"
#include "Store/SettingsStore.h"

namespace quendar::core {

using scanning::ProgressMeter;

namespace {

StoreWriter::FileWrite fileWrite(const ParsedFile& parsed) {
    return StoreWriter::FileWrite::of(parsed.result, &parsed.tracking, 0);
}

}  // namespace

// The results ready in plan order from `expected` on, up to one commit's worth (at least one).
ScanCoordinator::Batch ScanCoordinator::takeBatch(Run& run) {
    const ScanLimits& limits = hooks_.limits;
    Batch batch;
    batch.reserve(std::min(run.waiting, limits.filesPerBatch));
    size_t turns = 0;
    while (batch.size() < std::max<size_t>(limits.filesPerBatch, 1)) {
        const size_t index = run.expected + batch.size();
        if (!run.isReady(index) || (!batch.empty() && turns + run.ready[index]->turns > limits.turnsPerBatch)) break;
        turns += run.ready[index]->turns;
        batch.push_back(std::move(run.ready[index]));
        --run.waiting;
    }
    return batch;
}

void ScanCoordinator::applyBatch(Run& run, Batch& batch) {
    std::vector<StoreWriter::FileWrite> writes;
    writes.reserve(batch.size());
    for (const std::shared_ptr<ParseResult>& result : batch)
        if (const ParsedFile* parsed = result->parsed()) writes.push_back(fileWrite(*parsed));
    // Stamped once the write lock is held, so that stamps follow commits (see complete()).
    const std::function<int64_t()> scannedAt = [this] { return now(); };
    std::vector<WriteCounts> counts;
    if (!writes.empty()) {
        if (!writer_.filesOpen()) {
            writing([&] { writer_.beginFiles(); });
            run.openedAt = std::chrono::steady_clock::now();
            run.uncommittedFrom = run.expected;
        }
        try {
            counts = writer_.writeFiles(writes, scannedAt);
            ++run.uncommittedBatches;
        } catch (...) {
            // Rolled back with the batches before it since the last commit.
            const bool lost = run.uncommittedBatches > 0;
            forgetUncommitted(run);
            // Interrupted by a stop: nothing more is written.
            if (run.cancelled()) throw OperationCancelled{};
            // Written again one file per transaction (the earlier batches' files read again, as
            // their records are freed), so that the files before a failing one stay written and
            // its error ends the scan, as always.
            if (lost) rewriteAlone(run, run.uncommittedFrom, run.expected, scannedAt);
            counts.clear();
        }
    }

    size_t written = 0;
    for (const std::shared_ptr<ParseResult>& held : batch) {
        ParseResult& result = *held;
        const FilePlan& plan = run.work[run.expected];
        if (const auto* failure = std::get_if<FileParseFailure>(&result.outcome)) {
            // Nothing written: the tracking row stays, so the next scan classifies the file afresh.
            run.tally.issues.push_back(ScanIssue{plan.file.path, failure->message});
        } else {
            const StoreWriter::FileWrite& write = writes[written++];
            WriteCounts fileCounts;
            if (!counts.empty()) {
                fileCounts = counts[written - 1];
            } else {
                try {
                    fileCounts = writing([&] { return writer_.writeFiles({&write, 1}, scannedAt).front(); });
                } catch (...) {
                    tracked_.reset();
                    throw;
                }
            }
            count(run, result, plan, fileCounts);
            if (tracked_) tracked_->put(std::get<ParsedFile>(result.outcome).tracking, result.trackedRow);
        }
        ++run.expected;
        ProgressMeter& meter = *run.meter;
        meter.filesDone += 1;
        meter.bytesDone = saturatingAdd(meter.bytesDone, ProgressMeter::bytesToRead(plan));
        publish(run, meter.progress(plan.file.path, plan.change));
    }
}

void ScanCoordinator::rewriteAlone(Run& run, size_t from, size_t to, const std::function<int64_t()>& scannedAt) {
    // Counted and reported when first written: only the store is brought back to that.
    FileWorker worker(hooks_.now);
    for (size_t index = from; index < to; ++index) {
        if (run.cancelled()) throw OperationCancelled{};
        const FileParseOutcome outcome = worker.parse(run.work[index]);
        const ParsedFile* parsed = std::get_if<ParsedFile>(&outcome);
        // Unreadable now: left to the next scan, as a file whose parse fails is.
        if (!parsed) continue;
        const StoreWriter::FileWrite write = fileWrite(*parsed);
        writing([&] { writer_.writeFiles({&write, 1}, scannedAt); });
    }
}

void ScanCoordinator::commitFiles(Run& run) {
    try {
        writer_.commitFiles();
    } catch (...) {
        forgetUncommitted(run);
        throw;
    }
    run.uncommittedBatches = 0;
}

void ScanCoordinator::forgetUncommitted(Run& run) noexcept {
    writer_.rollbackFiles();
    // The rows kept here of files whose writes are gone would say they were read.
    if (run.uncommittedBatches > 0) tracked_.reset();
    run.uncommittedBatches = 0;
}

bool ScanCoordinator::commitDue(const Run& run, bool waiting) const {
    if (!writer_.filesOpen()) return false;
    const ScanLimits& limits = hooks_.limits;
    if (std::chrono::steady_clock::now() - run.openedAt >= limits.commitAfter) return true;
    // Out of parsed files: the lock stays held while the next file's parse is short.
    return waiting && run.expected < run.work.size() &&
           ProgressMeter::bytesToRead(run.work[run.expected]) >= limits.commitWhileWaitingFor;
}

void ScanCoordinator::count(Run& run, ParseResult& result, const FilePlan& plan, const WriteCounts& counts) {
    const ParsedFile& parsed = *result.parsed();
    ScanTally& tally = run.tally;
    tally.writes += counts;
    tally.count(parsed.plan.change);  // the worker may have turned an append into a rewrite
    tally.undecodableLines = saturatingAdd(tally.undecodableLines, parsed.result.undecodableLines);
    tally.invalidTurns = saturatingAdd(tally.invalidTurns, parsed.result.invalidTurns);
    tally.noteOversized(parsed.result.oversizedLines, plan.file.path);
    tally.bytesRead =
        saturatingAdd(tally.bytesRead, std::max<int64_t>(0, parsed.result.consumedOffset - parsed.plan.offset));
}

void ScanCoordinator::complete(Run& run) {
    std::optional<ScanSummary> summary;
    std::exception_ptr error;  // handed on once out of its handler, as in startRun
    // A first load's log is long by now, and the run's end cuts it back on the checkpoint thread
    // once the callers have their answer: the builds and the pass do not checkpoint it themselves
    // (two syncs and a copy, 0.1 to 0.2 s at the end of a first scan of 100,000 files).
    struct LeftToThread {
        StoreWriter& writer;
        explicit LeftToThread(StoreWriter& writer) : writer(writer) { writer.leaveLogToThread(true); }
        ~LeftToThread() { writer.leaveLogToThread(false); }
    } leftToThread{writer_};
    try {
        {
            // Every parse has ended, and every file parsed was written.
            std::lock_guard lock(run.sessions.mutex);
            run.tally.sessions = std::move(run.sessions.ids);
        }
        if (writer_.filesOpen()) {
            const InterruptibleWrites interruptible(*this, run);
            commitFiles(run);
        }
        SQLiteConnection& connection = writer_.connection();
        // Before the pass, which reads runs by agent id. Whoever left them missing (this run's
        // first load, or another process's load stopped before its end, even one that began
        // after this writer opened the store), every scan ends with them built.
        writing([&] { writer_.restoreIndexes(); });
        bool settled = false;
        // The agent-type pass, the change-log trim and "lastScan" are one transaction, so no
        // other writer's files can fall between a pass and the record that vouches for it.
        // A stop rolls the pass back; the next scan sees the files without it and does it.
        const InterruptibleWrites interruptible(*this, run);
        writing([&] {
            connection.immediateTransaction([&] {
                // Read under the write lock: files of a scan that never ended (this writer's
                // earlier one, or another process's) wait for the pass too, and the writer
                // settles every run when they are not all its own.
                if (run.tally.writes.turnsAdded > 0 || !run.work.empty() || writer_.passOwed()) {
                    writer_.settleAgentTypes(false);
                    writer_.pruneChangeLog(changeLogKept);
                    settled = true;
                }
                const double duration =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - run.clockStart).count();
                summary = run.tally.summary(run.startedAt, duration);
                SettingsStore settings(connection);
                settings.set(LastScanRecord{now(), *summary}, SettingsStore::Key::lastScan);
            });
        });
        if (settled) writer_.agentTypesSettled();
        if (onScanCompleted_) onScanCompleted_(*summary);
    } catch (...) {
        error = run.cancelled() ? std::make_exception_ptr(OperationCancelled{}) : std::current_exception();
    }
    if (error)
        finishRun(std::nullopt, std::move(error));
    else
        finishRun(std::move(summary), nullptr);
}

}  // namespace quendar::core
