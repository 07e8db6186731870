// The model's side of keeping the data in step with the logs: the folder watcher, the one
// scan-or-queue request every scan goes through, one scan's progress and outcome, and the all-time
// totals traced after the first scan that changed turns.
#include "Model/AppModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Foundation/Saturating.h"
#include "Support/FolderWatcher.h"

namespace quendar::app {

namespace fs = std::filesystem;

// Turns changes in the log folders into scans, one at a time. The watcher made here reports to
// logsChanged(), which collects changes until the throttle runs and hands them on as one request.
// requestScanOf() either starts performScan() or, while a scan is running, leaves marks that
// runFollowUps() turns into a further scan afterwards. The folders are asked for in two steps
// before the watcher exists, and watching_ lets only the newest call finish; providerEpoch_ does
// the same for scans across a provider switch.
QFuture<void> AppModel::startWatching() {
    if (closing_) return readyFuture();
    const uint64_t watching = ++watching_;
    watcherThrottle_.cancel();
    watcher_.reset();
    std::shared_ptr<DashboardProviding> provider = provider_;
    return ask(this, {}, lifetime_.get_token(),
               [provider](std::stop_token stop) { return provider->watchedFolders(stop); })
        .then(this,
              [this, watching, provider](Answer<std::vector<fs::path>> watched) -> QFuture<void> {
                  if (watching != watching_) return readyFuture();  // a later call replaces this one
                  // A failed or cancelled question counts as no folders: no watcher is made, but
                  // the log folders are still asked for and set.
                  std::vector<fs::path> folders = watched.value.value_or(std::vector<fs::path>{});
                  return ask(this, {}, lifetime_.get_token(),
                             [provider](std::stop_token stop) { return provider->dataLocations(stop); })
                      .then(this, [this, watching, folders](Answer<DataLocations> locations) {
                          if (watching != watching_) return;
                          if (locations.value) {
                              setLogFolders(locations.value->logFolders);
                          } else {
                              // The watched folders stand in when the provider can't name its log
                              // folders. A cancelled question lands here too, and has no error to
                              // trace.
                              setLogFolders(folders);
                              if (locations.error)
                                  traceLazily([&locations] {
                                      return "log folder list unavailable: " + failureMessage(locations.error);
                                  });
                          }
                          if (isSnapshot_ || folders.empty()) return;
                          // The watcher's thread only hands the change to the GUI thread; the
                          // watcher is joined before the model goes.
                          watcher_ = std::make_unique<FolderWatcher>(folders, [this](LogChanges changes) {
                              QMetaObject::invokeMethod(
                                  this,
                                  [this, changes = std::move(changes)] {
                                      logsChanged(changes.files, changes.everything);
                                  },
                                  Qt::QueuedConnection);
                          });
                          traceLazily([&folders] { return "watching " + std::to_string(folders.size()) + " folder(s)"; });
                      });
              })
        .unwrap();
}

void AppModel::logsChanged(const std::vector<fs::path>& files, bool everything) {
    if (closing_) return;
    LogChanges changes {.files = files, .everything = everything};
    // std::unique removes only neighbouring duplicates, so the list has to be sorted first: b, a,
    // b becomes a, b, b and then a, b.
    std::sort(changes.files.begin(), changes.files.end());
    changes.files.erase(std::unique(changes.files.begin(), changes.files.end()), changes.files.end());
    // Merged before the throttle is asked, so one run takes everything gathered up to the moment
    // it starts, not just the change that requested it.
    watchedLogs_.merge(changes);
    watcherThrottle_.request([this](std::stop_token token) -> QFuture<void> {
        // Returns before the collected changes are taken, so those seen during the first run stay
        // in watchedLogs_ for a later request.
        if (isFirstRunPresented_) return readyFuture();
        LogChanges watched = std::exchange(watchedLogs_, {});
        std::optional<std::vector<fs::path>> files;
        // An absent list means a scan not limited to named files. It is left absent when the
        // watcher could not say which files changed.
        if (!watched.everything) files = std::move(watched.files);
        traceLazily([&files] {
            return files ? "watcher: " + std::to_string(files->size()) + " log(s) changed, scanning them"
                         : std::string("watcher: log change, scanning");
        });
        return requestScanOf(false, std::move(files), std::move(token));
    });
}

QFuture<void> AppModel::requestScan(bool full, std::stop_token token) {
    return requestScanOf(full, std::nullopt, std::move(token));
}

// The three kinds of scan are told apart by two arguments: full, a list of named files, or
// neither, which is incremental. The check for a running scan relies on performScan() setting the
// running state before it returns, so a second request made right after the first is queued and
// not started beside it.
QFuture<void> AppModel::requestScanOf(bool full, std::optional<std::vector<fs::path>> files, std::stop_token token) {
    if (closing_) return readyFuture();
    if (scan_.isRunning()) {
        // However many requests come during a scan, they leave one set of marks. Lists of files
        // are joined, a request without a list widens the set to everything, and a full request
        // stays marked when a smaller one follows.
        pendingScan_ = true;
        if (full) pendingFullScan_ = true;
        pendingLogs_.merge(files ? LogChanges {.files = std::move(*files)} : LogChanges {.files = {}, .everything = true});
        // The caller's future ends at once here; it does not wait for the queued scan.
        return readyFuture();
    }
    pendingScan_ = false;
    pendingFullScan_ = false;
    pendingLogs_ = {};
    const uint64_t epoch = providerEpoch_;
    return performScan(full, std::move(files), token)
        .then(this, [this, token, epoch] { return runFollowUps(token, epoch); })
        .unwrap();
}

// Repeats until a scan ends with no marks left. If a.log and b.log are requested during a scan,
// one follow-up scans both; if a request without a list joins them, the follow-up is incremental
// over all logs.
QFuture<void> AppModel::runFollowUps(std::stop_token token, uint64_t epoch) {
    // After a provider switch the marks belong to the new provider's scans.
    if (epoch != providerEpoch_ || !pendingScan_ || token.stop_requested() || closing_) return readyFuture();
    const bool full = pendingFullScan_;
    LogChanges pending = std::exchange(pendingLogs_, {});
    std::optional<std::vector<fs::path>> files;
    if (!full && !pending.everything) files = std::move(pending.files);
    // Cleared before the follow-up starts, so that marks found when it ends were made during it
    // and call for another round.
    pendingScan_ = false;
    pendingFullScan_ = false;
    return performScan(full, std::move(files), token)
        .then(this, [this, token, epoch] { return runFollowUps(token, epoch); })
        .unwrap();
}

QFuture<void> AppModel::performScan(bool full, std::optional<std::vector<fs::path>> files, std::stop_token token) {
    // Set before any asynchronous step, since this state is what makes requestScanOf() queue
    // instead of starting a second scan.
    setScan(ScanState::running());
    traceLazily([full, &files] {
        return std::string("scan started: ") + (full ? "full" : files ? "named files" : "incremental");
    });
    const uint64_t epoch = providerEpoch_;
    std::shared_ptr<DashboardProviding> provider = provider_;
    // Reports come on the scan's thread, one per file; the pool they run on is drained before the
    // model goes. Only the newest waits for the GUI thread: tens of thousands of small files must
    // not queue as many updates there for it to work off when the scan ends.
    struct NewestReport {
        std::mutex mutex;
        // Holding a value also means that a delivery to the GUI thread is already queued; both
        // sides rely on this and touch it only under the mutex.
        std::optional<ScanProgress> waiting;
    };
    auto newest = std::make_shared<NewestReport>();
    ScanProgressHandler progress = [this, epoch, newest](const ScanProgress& report) {
        {
            std::lock_guard lock(newest->mutex);
            const bool delivering = newest->waiting.has_value();
            // If five reports come before the GUI thread gets round to it, the first queues the
            // delivery, the next four overwrite the slot, and only the fifth is shown.
            newest->waiting = report;
            if (delivering) return;  // the delivery already queued takes this one
        }
        QMetaObject::invokeMethod(
            this,
            [this, epoch, newest] {
                std::optional<ScanProgress> report;
                {
                    // The lock covers only the taking of the report, so the scan's thread is not
                    // held up while the state is set. Emptying the slot lets the next report queue
                    // a delivery again.
                    std::lock_guard lock(newest->mutex);
                    report = std::exchange(newest->waiting, std::nullopt);
                }
                // A delivery may run after the outcome has been set; without the check for a
                // running scan it would turn a finished state back into a running one.
                if (report && epoch == providerEpoch_ && scan_.isRunning()) setScan(ScanState::running(*report));
            },
            Qt::QueuedConnection);
    };
    return ask(
               this, token, lifetime_.get_token(),
               [provider, full, progress, files = std::move(files)](std::stop_token stop) {
                   // A list of files takes precedence and full is then not passed on. The callers
                   // here never combine the two.
                   return files ? provider->scanFiles(*files, progress, stop) : provider->scanNow(full, progress, stop);
               },
               &workers_)
        .then(this,
              [this, token, epoch](Answer<ScanSummary> outcome) -> QFuture<void> {
                  if (epoch != providerEpoch_) return readyFuture();  // the provider it scanned is gone
                  if (outcome.value) {
                      setScan(ScanState::finished(*outcome.value));
                      const int64_t changedTurns =
                          core::saturatingAdd(outcome.value->turnsAdded, outcome.value->turnsUpdated);
                      // Traced once per provider: the epoch is stored, so a switch allows it
                      // again. A scan that changed no turns does not use up the chance.
                      if (tracing() && changedTurns > 0 && allTimeTotalsTraced_ != providerEpoch_) {
                          // Recorded before the query runs, so a failed query is not repeated
                          // after the next scan.
                          allTimeTotalsTraced_ = providerEpoch_;
                          // Returning this future makes the scan's own future, and with it the
                          // follow-ups, wait for the totals.
                          return traceAllTimeTotals(token);
                      }
                      return readyFuture();
                  }
                  if (outcome.wasCancelled()) {
                      // A cancelled scan goes back to idle without a notice, unlike a failed one.
                      setScan(ScanState::idle());
                      return readyFuture();
                  }
                  if (reopenIfReplaced(outcome.error)) return readyFuture();
                  const std::string message = failureMessage(outcome.error);
                  setScan(ScanState::failed(message));
                  setNotice(message);
                  trace("scan failed");
                  return readyFuture();
              })
        .unwrap();
}

// Asks with the standard filter widened to all time, not with the user's filter, so the traced
// totals don't depend on what is being viewed.
QFuture<void> AppModel::traceAllTimeTotals(std::stop_token token) {
    if (closing_) return readyFuture();
    // Measured until the continuation runs, so the traced query time includes waiting for a thread
    // and for the return to the model.
    const Scheduler::Instant started = scheduler_.now();
    UsageFilter allTime = UsageFilter::standard();
    allTime.range = DateRangeSelection::preset(RangePreset::allTime);
    std::shared_ptr<DashboardProviding> provider = provider_;
    return ask(this, token, lifetime_.get_token(),
               [provider, allTime](std::stop_token stop) { return provider->overview(allTime, stop); })
        .then(this, [this, started](Answer<OverviewData> overview) {
            if (!overview.value) return;
            auto headline = [&overview](HeadlineKind kind) {
                for (const HeadlineMetric& metric : overview.value->headlines)
                    if (metric.kind == kind) return metric.value.current;
                // A kind missing from the headlines counts as zero, so the token sum still works
                // when one of its four parts is absent.
                return 0.0;
            };
            const double tokens = headline(HeadlineKind::input) + headline(HeadlineKind::output) +
                                  headline(HeadlineKind::cacheRead) + headline(HeadlineKind::cacheWrite);
            const int64_t queryMillis =
                std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.now() - started).count();
            traceLazily([&] {
                return fmt::format("all-time totals: days={} turns={} sessions={} tokens={} cost={:.4f} query={}ms",
                              overview.value->days.size(), core::clampingInt64(headline(HeadlineKind::turns)),
                              core::clampingInt64(headline(HeadlineKind::sessions)), core::clampingInt64(tokens),
                              headline(HeadlineKind::cost), queryMillis);
            });
        });
}

}  // namespace quendar::app
