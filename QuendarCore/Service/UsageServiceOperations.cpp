// The usage service's scan, price-book, settings and backup operations.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "Service/UsageService.h"

#include "Foundation/Cancellation.h"
#include "Service/ServiceReports.h"
#include "Store/SettingsStore.h"

namespace quendar::core {

namespace {

constexpr int64_t deliveredAlertsKeptDays = 62;

// Repeats removed, the first of each kept in place.
std::vector<BudgetAlertRecord> uniqueRecords(const std::vector<BudgetAlertRecord>& records) {
    std::vector<BudgetAlertRecord> unique;
    for (const auto& record : records)
        if (std::find(unique.begin(), unique.end(), record) == unique.end()) unique.push_back(record);
    return unique;
}

}  // namespace

std::vector<std::string> UsageService::scanRoots(const std::optional<std::vector<std::filesystem::path>>& roots) {
    std::vector<std::filesystem::path> chosen;
    if (roots) {
        // Explicit roots leave the cache describing the saved or configured ones.
        chosen = *roots;
    } else {
        std::lock_guard lock(mutex_);
        auto saved = savedRootsLocked();
        chosen = saved ? std::move(*saved) : configuration_.roots;
        replaceRootsCache(chosen);
    }
    std::vector<std::string> texts;
    texts.reserve(chosen.size());
    for (const auto& root : chosen) texts.push_back(root.string());
    return texts;
}

namespace {

// The caller's progress handler as the scan sees it. A caller that stops returns before the scan
// ends, and the scan may still report (its planning does not look at stops); closing waits for a
// report under way and turns away the rest, so nothing the handler captured is touched after the
// caller has returned.
class CallerProgress {
public:
    explicit CallerProgress(ScanProgressHandler handler) : handler_(std::move(handler)) {}

    void send(const ScanProgress& progress) {
        std::lock_guard lock(mutex_);
        if (handler_) handler_(progress);
    }

    void close() {
        std::lock_guard lock(mutex_);
        handler_ = nullptr;
    }

private:
    std::mutex mutex_;
    ScanProgressHandler handler_;
};

// Waited for without any lock of the service. A caller that stops need not wait for a scan that
// others still want.
template <typename StartScan>
ScanSummary awaitScan(ScanProgressHandler progress, const std::stop_token& stop, StartScan&& start) {
    std::shared_ptr<CallerProgress> caller;
    if (progress && stop.stop_possible()) {
        caller = std::make_shared<CallerProgress>(std::move(progress));
        progress = [caller](const ScanProgress& report) { caller->send(report); };
    }
    struct Closing {
        const std::shared_ptr<CallerProgress>& caller;
        ~Closing() {
            if (caller) caller->close();
        }
    } closing {caller};
    const std::shared_future<ScanSummary> summary = start(std::move(progress));
    if (stop.stop_possible())
        while (summary.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (stop.stop_requested()) throw OperationCancelled{};
    return summary.get();
}

}  // namespace

ScanSummary UsageService::scan(bool full, const std::optional<std::vector<std::filesystem::path>>& roots,
                               ScanProgressHandler progress, std::stop_token stop) {
    return awaitScan(std::move(progress), stop, [&](ScanProgressHandler handler) {
        return scanner_->scan(full, scanRoots(roots), std::move(handler), stop);
    });
}

ScanSummary UsageService::scanFiles(const std::vector<std::filesystem::path>& paths, ScanProgressHandler progress,
                                    std::stop_token stop,
                                    const std::optional<std::vector<std::filesystem::path>>& roots) {
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths) texts.push_back(path.string());
    return awaitScan(std::move(progress), stop, [&](ScanProgressHandler handler) {
        return scanner_->scanFiles(std::move(texts), scanRoots(roots), std::move(handler), stop);
    });
}

std::optional<LastScanRecord> UsageService::lastCompletedScan() {
    std::lock_guard lock(mutex_);
    return settings_->value<LastScanRecord>(SettingsStore::Key::lastScan);
}

CleanupReport UsageService::cleanUpMissingFiles() { return scanner_->cleanUpMissingFiles(); }

void UsageService::releaseViews() {
    // The views one screen, the menu bar and the budget ask for after a change stay, so the next
    // line appended is priced on from them; their lists of sessions, which the sessions screen's
    // own value holds meanwhile, are made again when next asked.
    aggregators_.keepRecent(keptViewsAtRest, [](const CubeAggregator& view) { ServiceReports::forgetSessionLists(view); });
}

std::optional<ScanProgress> UsageService::scanProgress() { return scanner_->currentProgress(); }

PriceBook UsageService::priceBook() const {
    std::lock_guard lock(mutex_);
    return book_;
}

void UsageService::updatePriceBook(const PriceBook& book) {
    {
        std::lock_guard lock(mutex_);
        if (auto problems = book.validationProblems(); !problems.empty())
            throw PriceBookError::invalid(std::move(problems));
        if (priceBookProblem_) priceStore_.moveAside();
        priceStore_.save(book);
        book_ = book;
        priceBookProblem_.reset();
    }
    broadcaster_->send(UsageChange::pricesChanged());
}

PriceBook UsageService::resetPriceBook() {
    PriceBook defaults;
    {
        std::lock_guard lock(mutex_);
        if (priceBookProblem_) priceStore_.moveAside();
        defaults = priceStore_.reset();
        book_ = defaults;
        priceBookProblem_.reset();
    }
    broadcaster_->send(UsageChange::pricesChanged());
    return defaults;
}

BudgetSettings UsageService::budgetSettings() {
    std::lock_guard lock(mutex_);
    return settings_->value<BudgetSettings>(SettingsStore::Key::budgets).value_or(BudgetSettings());
}

void UsageService::updateBudgetSettings(const BudgetSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_->set(settings, SettingsStore::Key::budgets);
}

std::vector<BudgetAlertRecord> UsageService::deliveredBudgetAlerts() {
    std::lock_guard lock(mutex_);
    return settings_->value<std::vector<BudgetAlertRecord>>(SettingsStore::Key::budgetAlerts)
        .value_or(std::vector<BudgetAlertRecord>());
}

void UsageService::markBudgetAlertsDelivered(const std::vector<BudgetAlertRecord>& records) {
    std::lock_guard lock(mutex_);
    std::vector<BudgetAlertRecord> combined =
        settings_->value<std::vector<BudgetAlertRecord>>(SettingsStore::Key::budgetAlerts)
            .value_or(std::vector<BudgetAlertRecord>());
    combined.insert(combined.end(), records.begin(), records.end());
    std::vector<BudgetAlertRecord> unique = uniqueRecords(combined);

    std::vector<BudgetAlertRecord> kept;
    if (!unique.empty()) {
        // Measured from the newest record, not from today.
        int64_t latest = unique.front().period.end().daysSinceEpoch();
        for (const auto& record : unique) latest = std::max(latest, record.period.end().daysSinceEpoch());
        const int64_t cutoff = latest - deliveredAlertsKeptDays;
        for (const auto& record : unique)
            if (record.period.end().daysSinceEpoch() >= cutoff) kept.push_back(record);
    }
    // An empty list is stored as [], not deleted.
    settings_->set(kept, SettingsStore::Key::budgetAlerts);
}

std::optional<SubscriptionPlan> UsageService::subscriptionPlan() {
    std::lock_guard lock(mutex_);
    return settings_->value<SubscriptionPlan>(SettingsStore::Key::plan);
}

void UsageService::updateSubscriptionPlan(const std::optional<SubscriptionPlan>& plan) {
    std::lock_guard lock(mutex_);
    settings_->set(plan, SettingsStore::Key::plan);
}

void UsageService::backup(const std::filesystem::path& destination) {
    engine_->backup(destination, {configuration_.priceBookURL});
}

}  // namespace quendar::core
