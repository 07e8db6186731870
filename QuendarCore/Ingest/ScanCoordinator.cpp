#include "Ingest/ScanCoordinator.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

#include "Foundation/Cancellation.h"
#include "Foundation/Saturating.h"
#include "Ingest/Fingerprint.h"
#include "Ingest/LogDiscovery.h"
#include "Store/Database.h"
#include "Store/SettingsStore.h"
#include "Store/StoreError.h"

namespace quendar::core {

// ---- Internal types ----

// The progress handlers of every caller waiting on one scan. Callers that join add theirs while
// the scan may already be sending, hence the lock; handlers run outside it.
class ScanCoordinator::ProgressFanout {
public:
    explicit ProgressFanout(ScanProgressHandler first) {
        if (first) handlers_.push_back(std::move(first));
    }

    void add(ScanProgressHandler handler) {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
    }

    void send(const ScanProgress& progress) {
        std::vector<ScanProgressHandler> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        for (const ScanProgressHandler& handler : handlers) handler(progress);
    }

private:
    std::mutex mutex_;
    std::vector<ScanProgressHandler> handlers_;
};

struct ScanCoordinator::QueuedScan {
    int64_t id = 0;
    bool full = false;
    std::vector<std::string> roots;
    std::shared_ptr<ProgressFanout> fanout;
    std::shared_ptr<std::promise<ScanSummary>> promise;
    std::shared_future<ScanSummary> future;
};

namespace {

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

bool windowMatches(const std::string& path, int64_t offset, int64_t length, const std::string& expected) {
    const Fingerprint::Outcome outcome = Fingerprint::compute(path, offset, length);
    return outcome.kind == Fingerprint::Outcome::Kind::value && outcome.text == expected;
}

// Only a file whose size or time moved has its two windows read; an unchanged one is not opened.
FilePlan classify(DiscoveredFile file, const TrackedFile* tracked, bool full) {
    if (!tracked) return FilePlan{std::move(file), FileChange::newFile, 0};
    if (full) return FilePlan{std::move(file), FileChange::rewritten, 0};
    if (file.size == tracked->size && file.modifiedMillis == tracked->modifiedMillis)
        return FilePlan{std::move(file), FileChange::unchanged, tracked->consumed};
    if (file.size < tracked->consumed) return FilePlan{std::move(file), FileChange::rewritten, 0};
    const bool headHolds = tracked->fingerprintLength > 0
                               ? windowMatches(file.path, 0, tracked->fingerprintLength, tracked->fingerprint)
                               : tracked->fingerprint.empty();
    if (!headHolds) return FilePlan{std::move(file), FileChange::rewritten, 0};
    const bool tailHolds = tracked->tailLength <= 0 ||
                           windowMatches(file.path, saturatingSubtract(tracked->consumed, tracked->tailLength),
                                         tracked->tailLength, tracked->tailFingerprint);
    if (!tailHolds) return FilePlan{std::move(file), FileChange::rewritten, 0};
    return FilePlan{std::move(file), FileChange::appended, tracked->consumed};
}

// A path is gone only when the system says so; any other failure to look keeps its row.
bool fileIsGone(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

// One file's parse as the writer receives it, with what the parse thread already worked out.
struct ScanCoordinator::ParseResult {
    FileParseOutcome outcome;
    std::set<std::string> sessions;  // of a parsed file
    size_t turns = 0;
    std::exception_ptr error;  // the parse thread failed (out of memory): the scan fails with it

    const ParsedFile* parsed() const { return std::get_if<ParsedFile>(&outcome); }
};

// One scan between its start and its end; touched only on the executor, except that parse
// threads read `work` (fixed once planned), pass `gate`, and each uses the worker of its own index.
struct ScanCoordinator::Run {
    int64_t id = 0;
    bool full = false;
    std::vector<std::string> roots;
    std::shared_ptr<ProgressFanout> fanout;

    int64_t startedAt = 0;
    std::chrono::steady_clock::time_point clockStart;
    ScanTally tally;
    std::optional<ProgressMeter> meter;
    std::vector<FilePlan> work;
    std::vector<std::unique_ptr<FileWorker>> workers;

    // Parsing in plan order: parses are launched in index order; results wait in `buffer` until
    // every earlier one is applied.
    size_t next = 0;
    size_t expected = 0;
    size_t inFlight = 0;
    std::map<size_t, ParseResult> buffer;
    bool drainScheduled = false;  // a drain task is queued on the executor
    std::exception_ptr failure;   // set when applying failed: launch nothing more, drop what comes
    // Read when planning: whether an earlier scan left files without their agent-type pass, and
    // the data version then, which moves when another connection commits.
    bool unfinishedBefore = false;
    int64_t dataVersion = 0;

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

// ---- Writing ----

namespace {
constexpr int sqliteBusy = 5;
}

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
            if (error.sqlitePrimaryCode() != sqliteBusy || shuttingDown_ ||
                writer_.connection().dataVersion() == before)
                throw;
        }
    }
}

// ---- Creation ----

int ScanCoordinator::defaultParallelism(int activeProcessors) { return activeProcessors >= 4 ? activeProcessors - 2 : 1; }

int ScanCoordinator::activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(std::min<long>(online, 1 << 16)) : 1;
}

ScanCoordinator::ScanCoordinator(const std::filesystem::path& database, std::vector<std::string> roots,
                                 std::optional<int> parallelism, ScanCompletionHandler onScanCompleted,
                                 ScanHooks hooks)
    : roots_(std::move(roots)),
      writer_(Database::open(database)),
      parallelism_(parallelism ? std::max(1, *parallelism) : defaultParallelism(activeProcessorCount())),
      onScanCompleted_(std::move(onScanCompleted)),
      hooks_(std::move(hooks)),
      executor_(std::string(executorName)) {
    if (!hooks_.now) hooks_.now = systemNowMillis;
}

ScanCoordinator::~ScanCoordinator() {
    auto idle = std::make_shared<std::promise<void>>();
    std::future<void> stopped = idle->get_future();
    executor_.post([this, idle] {
        shuttingDown_ = true;
        if (run_) stopParsing(*run_);
        std::vector<QueuedScan> waiting;
        for (auto entry = queue_.begin(); entry != queue_.end();) {
            if (runningID_ == entry->id) {
                ++entry;
            } else {
                waiting.push_back(std::move(*entry));
                entry = queue_.erase(entry);
            }
        }
        for (QueuedScan& scan : waiting) scan.promise->set_exception(std::make_exception_ptr(OperationCancelled{}));
        if (runningID_)
            idle_ = idle;
        else
            idle->set_value();
    });
    stopped.wait();
}

int64_t ScanCoordinator::now() const { return hooks_.now(); }

// ---- Requests ----

std::shared_future<ScanSummary> ScanCoordinator::scan(bool full, std::optional<std::vector<std::string>> roots,
                                                      ScanProgressHandler progress) {
    return executor_.run([&] { return enqueue(full, roots ? std::move(*roots) : roots_, std::move(progress)); });
}

std::shared_future<ScanSummary> ScanCoordinator::enqueue(bool full, std::vector<std::string> roots,
                                                         ScanProgressHandler progress) {
    // Only the last entry can be joined, and only before it starts, so every caller of a scan has
    // its handler in place before the scan's first report.
    if (!queue_.empty()) {
        QueuedScan& last = queue_.back();
        if (runningID_ != last.id && last.full == full && last.roots == roots) {
            if (progress) last.fanout->add(std::move(progress));
            return last.future;
        }
    }
    if (shuttingDown_) {
        std::promise<ScanSummary> refused;
        refused.set_exception(std::make_exception_ptr(OperationCancelled{}));
        return refused.get_future().share();
    }
    QueuedScan entry;
    entry.id = nextID_++;
    entry.full = full;
    entry.roots = std::move(roots);
    entry.fanout = std::make_shared<ProgressFanout>(std::move(progress));
    entry.promise = std::make_shared<std::promise<ScanSummary>>();
    entry.future = entry.promise->get_future().share();
    std::shared_future<ScanSummary> future = entry.future;
    const int64_t id = entry.id;
    queue_.push_back(std::move(entry));
    if (queue_.size() == 1) executor_.post([this, id] { startRun(id); });
    return future;
}

std::optional<ScanProgress> ScanCoordinator::currentProgress() {
    return executor_.run([&] { return currentProgress_; });
}

CleanupReport ScanCoordinator::cleanUpMissingFiles() {
    return executor_.run([&] {
        std::vector<std::string> gone;
        for (const auto& [path, file] : trackedFiles(writer_.connection().dataVersion()))
            if (fileIsGone(path)) gone.push_back(path);
        std::sort(gone.begin(), gone.end());
        forget(gone);
        return CleanupReport{std::move(gone)};
    });
}

const std::map<std::string, TrackedFile>& ScanCoordinator::trackedFiles(int64_t dataVersion) {
    if (!tracked_ || trackedVersion_ != dataVersion) {
        tracked_.reset();
        tracked_ = writer_.trackedFiles();
        // Read before the rows: a commit in between only makes the next check read them again.
        trackedVersion_ = dataVersion;
    }
    return *tracked_;
}

void ScanCoordinator::forget(const std::vector<std::string>& paths) {
    try {
        writing([&] { writer_.forgetFiles(paths); });
    } catch (...) {
        tracked_.reset();  // some rows may be gone
        throw;
    }
    if (tracked_)
        for (const std::string& path : paths) tracked_->erase(path);
}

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
    run.fanout = entry.fanout;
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
    run.startedAt = now();
    run.clockStart = std::chrono::steady_clock::now();
    // The version first: a commit after it is seen when the scan ends, one before it here.
    run.dataVersion = writer_.connection().dataVersion();
    // Nothing committed since this coordinator's last completed scan settled the store: no file
    // can lack its pass, and the file rows need not be read to know it.
    run.unfinishedBefore = settledVersion_ == run.dataVersion ? false : earlierScanUnfinished();
    settledVersion_.reset();

    // Started once and kept: a scan that finds one file changed would spend a good part of its
    // time starting threads. Parse threads and the walk's helpers take turns on it.
    if (!pool_) pool_ = std::make_unique<ThreadPool>(static_cast<size_t>(parallelism_), std::string(parseThreadName));
    FileDiscovery::Result discovered = FileDiscovery::discover(run.roots, *pool_);
    run.tally.issues = std::move(discovered.issues);

    const std::map<std::string, TrackedFile>& tracked = trackedFiles(run.dataVersion);
    std::vector<FilePlan> plans;
    plans.reserve(discovered.files.size());
    size_t trackedFound = 0;
    // Files and rows both come in path order: one pass over the rows finds every file's, which
    // costs far less than a lookup per file in a table that has left the processor's caches.
    auto row = tracked.begin();
    for (DiscoveredFile& file : discovered.files) {
        while (row != tracked.end() && row->first < file.path) ++row;
        const bool found = row != tracked.end() && row->first == file.path;
        if (found) ++trackedFound;
        plans.push_back(classify(std::move(file), found ? &row->second : nullptr, run.full));
    }

    // Paths are unique on both sides: when every tracked path was discovered, none is missing.
    run.tally.prunedFiles = trackedFound == tracked.size() ? 0 : pruneMissing(tracked, plans);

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
    run.meter.emplace(run.work, unchanged);
    publish(run, run.meter->progress());
}

int64_t ScanCoordinator::pruneMissing(const std::map<std::string, TrackedFile>& tracked,
                                      const std::vector<FilePlan>& discovered) {
    std::unordered_set<std::string_view> found;
    found.reserve(discovered.size());
    for (const FilePlan& plan : discovered) found.insert(plan.file.path);
    std::vector<std::string> gone;
    for (const auto& [path, file] : tracked)
        if (!found.contains(path) && fileIsGone(path)) gone.push_back(path);
    std::sort(gone.begin(), gone.end());
    forget(gone);
    return static_cast<int64_t>(gone.size());
}

bool ScanCoordinator::mayHoldMore(const Run& run) const {
    // Up to 2 x parallelism files and a commit's worth more handed to the parse threads or parsed
    // and not yet written, so a slow early file cannot make the buffer hold a whole tree. The
    // pool's threads bound the parses that run at once; the rest wait there, so the threads go on
    // parsing while the writer commits (within the gate's bound on turns).
    const size_t waiting = run.inFlight + run.buffer.size();
    return waiting < 2 * static_cast<size_t>(parallelism_) + hooks_.limits.filesPerCommit;
}

void ScanCoordinator::stopParsing(Run& run) {
    {
        std::lock_guard lock(run.gate.mutex);
        run.gate.stopped = true;
    }
    run.gate.changed.notify_all();
}

void ScanCoordinator::launchMore(Run& run) {
    while (!run.failure && !shuttingDown_ && run.next < run.work.size() && mayHoldMore(run)) launch(run, run.next++);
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
                executor_.post([this, held, index, result] { onParsed(*held, index, std::move(*result)); });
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
    const size_t turnsBound = hooks_.limits.turnsPerCommit;
    bool stopped = false;
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.stopped || index == gate.expected || gate.pendingTurns < turnsBound; });
        stopped = gate.stopped;
    }
    if (stopped) {
        result.outcome = FileParseFailure{};  // dropped unread
        return;
    }
    if (hooks_.beforeParse) hooks_.beforeParse(plan);
    result.outcome = run.workers[worker.value_or(0)]->parse(plan);
    if (const ParsedFile* parsed = result.parsed()) {
        result.sessions = parsed->result.sessionIds();
        result.turns = parsed->result.turns.size();
        std::lock_guard lock(gate.mutex);
        gate.pendingTurns += result.turns;
    }
}

void ScanCoordinator::onParsed(Run& run, size_t index, ParseResult result) {
    --run.inFlight;
    if (result.error && !run.failure) {
        run.failure = result.error;
        run.buffer.clear();
    }
    if (run.failure || shuttingDown_) {
        settleStopped(run);
        return;
    }
    try {
        run.buffer.emplace(index, std::move(result));
        launchMore(run);
        // Results that finished while the previous batch was written are queued behind this one:
        // writing after them lets them join the next batch.
        if (!run.drainScheduled && run.buffer.contains(run.expected)) {
            executor_.post([this, held = run_] {
                if (run_ == held) drain(*held);
            });
            run.drainScheduled = true;
        }
    } catch (...) {
        run.failure = std::current_exception();
        run.buffer.clear();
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
    finishRun(std::nullopt, error ? std::move(error) : std::make_exception_ptr(OperationCancelled{}));
}

void ScanCoordinator::drain(Run& run) {
    run.drainScheduled = false;
    if (run.failure || shuttingDown_) {
        settleStopped(run);
        return;
    }
    try {
        while (run.buffer.contains(run.expected)) {
            auto batch = std::make_shared<std::vector<ParseResult>>(takeBatch(run));
            applyBatch(run, *batch);
            size_t written = 0;
            for (const ParseResult& result : *batch) written += result.turns;
            {
                std::lock_guard lock(run.gate.mutex);
                run.gate.pendingTurns -= written;
                run.gate.expected = run.expected;
            }
            run.gate.changed.notify_all();
            // Freeing a batch's records is the parse threads' work; the writer goes on.
            pool_->post([doomed = std::move(batch)] {});
            launchMore(run);
        }
    } catch (...) {
        run.failure = std::current_exception();
    }
    if (run.failure) {
        run.buffer.clear();
        settleStopped(run);
        return;
    }
    if (run.expected == run.work.size()) {
        complete(run);
        return;
    }
    try {
        launchMore(run);
    } catch (...) {
        run.failure = std::current_exception();
        run.buffer.clear();
        settleStopped(run);
    }
}

// The results ready in plan order from `expected` on, up to one commit's worth (at least one).
std::vector<ScanCoordinator::ParseResult> ScanCoordinator::takeBatch(Run& run) {
    const ScanLimits& limits = hooks_.limits;
    std::vector<ParseResult> batch;
    batch.reserve(std::min(run.buffer.size(), limits.filesPerCommit));
    size_t turns = 0;
    while (batch.size() < std::max<size_t>(limits.filesPerCommit, 1)) {
        auto ready = run.buffer.find(run.expected + batch.size());
        if (ready == run.buffer.end() || (!batch.empty() && turns + ready->second.turns > limits.turnsPerCommit)) break;
        turns += ready->second.turns;
        batch.push_back(std::move(ready->second));
        run.buffer.erase(ready);
    }
    return batch;
}

void ScanCoordinator::applyBatch(Run& run, std::vector<ParseResult>& batch) {
    std::vector<StoreWriter::FileWrite> writes;
    for (const ParseResult& result : batch)
        if (const ParsedFile* parsed = result.parsed())
            writes.push_back(StoreWriter::FileWrite::of(parsed->result, &parsed->tracking, 0));
    // Stamped once the write lock is held, so that stamps follow commits (see complete()).
    const std::function<int64_t()> scannedAt = [this] { return now(); };
    std::vector<WriteCounts> counts;
    if (writes.size() > 1) {
        try {
            counts = writing([&] { return writer_.writeFiles(writes, scannedAt); });
        } catch (...) {
            // Rolled back as a whole: written again one file per transaction below, so that the
            // files before a failing one stay written and its error ends the scan, as always.
            counts.clear();
        }
    }

    size_t written = 0;
    for (ParseResult& result : batch) {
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
            const ParsedFile& parsed = *result.parsed();
            if (tracked_) tracked_->insert_or_assign(parsed.tracking.path, parsed.tracking);
            count(run, result, plan, fileCounts);
        }
        ++run.expected;
        ProgressMeter& meter = *run.meter;
        meter.filesDone += 1;
        meter.bytesDone = saturatingAdd(meter.bytesDone, ProgressMeter::bytesToRead(plan));
        publish(run, meter.progress(plan.file.path, plan.change));
    }
}

void ScanCoordinator::count(Run& run, ParseResult& result, const FilePlan& plan, const WriteCounts& counts) {
    const ParsedFile& parsed = *result.parsed();
    ScanTally& tally = run.tally;
    tally.writes += counts;
    tally.count(parsed.plan.change);  // the worker may have turned an append into a rewrite
    tally.sessions.merge(result.sessions);
    tally.undecodableLines = saturatingAdd(tally.undecodableLines, parsed.result.undecodableLines);
    tally.invalidTurns = saturatingAdd(tally.invalidTurns, parsed.result.invalidTurns);
    tally.noteOversized(parsed.result.oversizedLines, plan.file.path);
    tally.bytesRead =
        saturatingAdd(tally.bytesRead, std::max<int64_t>(0, parsed.result.consumedOffset - parsed.plan.offset));
}

bool ScanCoordinator::earlierScanUnfinished() {
    // Every scan saves "lastScan" in the transaction of its agent-type pass, and files are stamped
    // once their transaction holds the write lock, so a file row stamped later than that record
    // was written after the last pass by a scan that never got that far (killed, or failed).
    Statement latest = writer_.connection().prepare("SELECT MAX(scanned_at) FROM files");
    if (!latest.step() || latest.isNull(0)) return false;
    const int64_t lastWrite = latest.int64(0);
    latest.reset();
    try {
        SettingsStore settings(writer_.connection());
        const std::optional<LastScanRecord> record = settings.value<LastScanRecord>(SettingsStore::Key::lastScan);
        return !record || lastWrite > record->finishedAt;
    } catch (const StoreError&) {
        return true;
    }
}

void ScanCoordinator::complete(Run& run) {
    std::optional<ScanSummary> summary;
    std::exception_ptr error;  // handed on once out of its handler, as in startRun
    try {
        SQLiteConnection& connection = writer_.connection();
        bool settled = false;
        int64_t version = 0;
        // The agent-type pass, the change-log trim and "lastScan" are one transaction, so no
        // other writer's files can fall between a pass and the record that vouches for it.
        writing([&] {
            connection.immediateTransaction([&] {
                // Read under the write lock: no other commit can fall between it and this one.
                version = connection.dataVersion();
                // Another connection committed since planning: its files may lack their pass.
                const bool foreign = version != run.dataVersion;
                const bool unfinished = run.unfinishedBefore || (foreign && earlierScanUnfinished());
                if (run.tally.writes.turnsAdded > 0 || !run.work.empty() || unfinished) {
                    // Only this scan wrote since a settled store: its own runs are all that can
                    // have changed. Otherwise every run is settled again.
                    writer_.settleAgentTypes(unfinished || foreign);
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
        settledVersion_ = version;
        if (onScanCompleted_) onScanCompleted_(*summary);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        finishRun(std::nullopt, std::move(error));
    else
        finishRun(std::move(summary), nullptr);
}

void ScanCoordinator::finishRun(std::optional<ScanSummary> summary, std::exception_ptr error) {
    // Every parse has ended by now; the pool's threads stay for the next scan.
    std::shared_ptr<std::promise<ScanSummary>> promise;
    if (auto entry = std::find_if(queue_.begin(), queue_.end(), [&](const QueuedScan& q) { return q.id == runningID_; });
        entry != queue_.end()) {
        promise = entry->promise;
        queue_.erase(entry);
    }
    runningID_.reset();
    currentProgress_.reset();
    run_.reset();
    if (promise) {
        if (summary)
            promise->set_value(std::move(*summary));
        else
            promise->set_exception(std::move(error));
    }
    if (shuttingDown_) {
        if (auto idle = std::exchange(idle_, nullptr)) idle->set_value();
        return;
    }
    if (!queue_.empty()) executor_.post([this, id = queue_.front().id] { startRun(id); });
}

void ScanCoordinator::publish(Run& run, ScanProgress progress) {
    currentProgress_ = progress;
    run.fanout->send(progress);
}

}  // namespace quendar::core
