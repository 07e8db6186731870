#include "Ingest/ScanCoordinator.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <utility>

#include "Foundation/Cancellation.h"
#include "Ingest/ScanRunState.h"
#include "Store/Database.h"

namespace quendar::core {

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
                                 ScanHooks hooks, StoreAccess access)
    : roots_(std::move(roots)),
      writer_(Database::open(database, access)),
      parallelism_(parallelism ? std::max(1, *parallelism) : defaultParallelism(activeProcessorCount())),
      onScanCompleted_(std::move(onScanCompleted)),
      hooks_(std::move(hooks)),
      executor_(std::string(executorName)) {
    if (!hooks_.now) hooks_.now = wallClockMillis;
}

void ScanCoordinator::reportCommitsTo(std::shared_ptr<WriteLedger> ledger) {
    executor_.run([&] { writer_.reportCommitsTo(std::move(ledger)); });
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
                                                      ScanProgressHandler progress, std::stop_token stop) {
    return executor_.run([&] {
        return enqueue(full, roots ? std::move(*roots) : roots_, std::nullopt, std::move(progress), std::move(stop));
    });
}

std::shared_future<ScanSummary> ScanCoordinator::scanFiles(std::vector<std::string> paths,
                                                           std::optional<std::vector<std::string>> roots,
                                                           ScanProgressHandler progress, std::stop_token stop) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return executor_.run([&] {
        return enqueue(false, roots ? std::move(*roots) : roots_, std::move(paths), std::move(progress),
                       std::move(stop));
    });
}

namespace {

// Takes a share of a scan's interest unless every earlier caller has already let go of it.
bool joinInterest(std::atomic<int>& holders) {
    int held = holders.load();
    while (held > 0 && !holders.compare_exchange_weak(held, held + 1)) {
    }
    return held > 0;
}

}  // namespace

std::shared_future<ScanSummary> ScanCoordinator::enqueue(bool full, std::vector<std::string> roots,
                                                         std::optional<std::vector<std::string>> targets,
                                                         ScanProgressHandler progress, std::stop_token stop) {
    // Only the last entry can be joined, and only before it starts, so every caller of a scan has
    // its handler in place before the scan's first report.
    if (!queue_.empty()) {
        QueuedScan& last = queue_.back();
        if (runningID_ != last.id && last.full == full && last.roots == roots && last.targets == targets &&
            joinInterest(last.interest->holders)) {
            if (progress) last.fanout->add(std::move(progress));
            holdInterest(last, std::move(stop));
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
    entry.targets = std::move(targets);
    entry.fanout = std::make_shared<ProgressFanout>(std::move(progress));
    entry.promise = std::make_shared<std::promise<ScanSummary>>();
    entry.future = entry.promise->get_future().share();
    std::shared_future<ScanSummary> future = entry.future;
    const int64_t id = entry.id;
    entry.interest->holders = 1;
    queue_.push_back(std::move(entry));
    if (queue_.size() == 1) executor_.post([this, id] { startRun(id); });
    // Last: a stop already requested cancels the entry now queued.
    holdInterest(queue_.back(), std::move(stop));
    return future;
}

// The caller's share is already counted; its stop gives it back, and the last one back cancels.
void ScanCoordinator::holdInterest(QueuedScan& entry, std::stop_token stop) {
    if (!stop.stop_possible()) return;
    std::function<void()> release = [this, interest = entry.interest, id = entry.id] {
        if (interest->holders.fetch_sub(1) != 1) return;
        interest->cancelled = true;
        interruptWrites(*interest);
        executor_.post([this, id] { cancel(id); });
    };
    entry.stops.push_back(std::make_shared<std::stop_callback<std::function<void()>>>(std::move(stop), std::move(release)));
}

void ScanCoordinator::interruptWrites(const Interest& interest) {
    std::lock_guard lock(interruptMutex_);
    if (interruptible_ == &interest) writer_.connection().interrupt();
}

void ScanCoordinator::cancel(int64_t id) {
    auto entry = std::find_if(queue_.begin(), queue_.end(), [&](const QueuedScan& q) { return q.id == id; });
    if (entry == queue_.end()) return;  // ended meanwhile
    if (runningID_ == id) {
        // In flight parses come back and are dropped; the run ends with the last of them.
        if (run_) {
            Run& run = *run_;
            run.dropReady();
            settleStopped(run);
        }
        return;
    }
    std::shared_ptr<std::promise<ScanSummary>> promise = entry->promise;
    const bool wasFirst = entry == queue_.begin();
    queue_.erase(entry);
    promise->set_exception(std::make_exception_ptr(OperationCancelled{}));
    // Its start was queued: the one behind it takes that turn.
    if (wasFirst && !runningID_ && !queue_.empty() && !shuttingDown_)
        executor_.post([this, next = queue_.front().id] { startRun(next); });
}

std::optional<ScanProgress> ScanCoordinator::currentProgress() {
    return executor_.run([&] { return currentProgress_; });
}

CleanupReport ScanCoordinator::cleanUpMissingFiles() {
    return executor_.run([&] {
        // Between two batches of a scan: its open transaction is committed first, so the clean-up
        // stands on its own and sees the rows written so far.
        if (run_ && writer_.filesOpen()) {
            try {
                commitFiles(*run_);
            } catch (...) {
                run_->failure = std::current_exception();
                throw;
            }
        }
        std::vector<std::string> gone;
        const TrackedFileTable& tracked = trackedFiles(writer_.connection().dataVersion());
        std::string path;
        for (size_t row = 0; row < tracked.size(); ++row) {
            tracked.pathInto(row, path);
            if (FileDiscovery::isGone(path)) gone.push_back(path);
        }
        std::sort(gone.begin(), gone.end());
        forget(gone);
        return CleanupReport{std::move(gone)};
    });
}

const TrackedFileTable& ScanCoordinator::trackedFiles(int64_t dataVersion) {
    if (!tracked_ || trackedVersion_ != dataVersion) {
        tracked_.reset();
        TrackedFileTable table;
        writer_.readTrackedFiles([&](const TrackedFile& file) { table.put(file); });
        tracked_ = std::move(table);
        // Read before the rows: a commit in between only makes the next check read them again.
        trackedVersion_ = dataVersion;
    }
    tracked_->settle();
    return *tracked_;
}

void ScanCoordinator::forget(const std::vector<std::string>& paths) {
    try {
        writing([&] { writer_.forgetFiles(paths); });
    } catch (...) {
        tracked_.reset();  // some rows may be gone
        throw;
    }
    if (tracked_) tracked_->erase(paths);
}

// ---- The end of a run ----

void ScanCoordinator::finishRun(std::optional<ScanSummary> summary, std::exception_ptr error) {
    // Every parse has ended by now; the pool's threads stay for the next scan.
    std::shared_ptr<std::promise<ScanSummary>> promise;
    if (auto entry = std::find_if(queue_.begin(), queue_.end(), [&](const QueuedScan& q) { return q.id == runningID_; });
        entry != queue_.end()) {
        promise = entry->promise;
        queue_.erase(entry);
    }
    // Stopped or failed: what it wrote since its last commit goes. Indexes it deferred are left
    // to the next scan's end, here or in another process, so a stop does not wait for the builds.
    if (run_) forgetUncommitted(*run_);
    // The writer's cache fills up to its bound in a large scan, and in any scan that reads every
    // tracking row (a process's first); the next scan reads the few pages it needs again from the
    // file, so a long-lived process need not hold them in between. A small scan (one appended
    // line) leaves little there and would only read it all back.
    const bool large = writer_.connection().cacheBytes() >= shrinkFromCacheBytes;
    runningID_.reset();
    currentProgress_.reset();
    // Freed once the callers have their answer: a large scan's plans and session ids took tens
    // of milliseconds to free.
    std::shared_ptr<Run> finished = std::move(run_);
    if (promise) {
        if (summary)
            promise->set_value(std::move(*summary));
        else
            promise->set_exception(std::move(error));
    }
    finished.reset();
    // After the callers have their answer: a failed shrink (a stop's refusal, say) only leaves
    // the pages cached.
    if (large) {
        try {
            writer_.connection().execute("PRAGMA shrink_memory");
        } catch (const std::exception&) {
        }
    }
    writer_.trimLog();
    // The rows of new files join the others now rather than at the next scan, which may be hours
    // away: they hold spare room until then.
    if (tracked_) tracked_->settle();
    if (shuttingDown_) {
        if (auto idle = std::exchange(idle_, nullptr)) idle->set_value();
        return;
    }
    if (!queue_.empty()) executor_.post([this, id = queue_.front().id] { startRun(id); });
}

void ScanCoordinator::publish(Run& run, ScanProgress progress) {
    currentProgress_ = std::move(progress);  // a report per file: kept without a copy
    run.fanout->send(*currentProgress_);
}

}  // namespace quendar::core
