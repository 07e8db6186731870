/*
 * Wraps the demo provider and holds the screens' requests, so that a screen can be captured while
 * it loads. A held request blocks its thread in stall() until a stop is requested, then ends with
 * OperationCancelled. With answersOnce set, the first overview and the first sessions request get
 * demo data and later ones are held, which gives a filled screen that is still refreshing.
 * Catalog, prices, settings and menu bar data come straight from the demo provider, and updates
 * are dropped.
 */
#include "Diagnostics/StalledProvider.h"

#include <condition_variable>

#include "Demo/DemoProvider.h"
#include "Foundation/Cancellation.h"

namespace quendar::app {

StalledProvider::StalledProvider(std::shared_ptr<DemoProvider> base, bool answersOnce)
    : base_(std::move(base)), answersOnce_(answersOnce), answered_(std::make_shared<AnsweredQueries>()) {}

// Ends only by throwing. A token already stopped throws at once; one that can never be stopped
// blocks for good.
void StalledProvider::stall(const std::stop_token& stop) {
    // The mutex is this call's own: nothing else ever waits on it.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is never true, so a spurious wake-up goes back to waiting and only a stop
    // request ends the wait.
    woken.wait(lock, stop, [] { return false; });
    throw core::OperationCancelled();
}

// insert().second is true for a new name and false from then on. With answersOnce_ set, the first
// "overview" is answered and the next is held, while "sessions" still has its own first answer.
// Filter and search text do not count.
bool StalledProvider::answerNow(const std::string& name) {
    if (!answersOnce_) return false;
    std::lock_guard lock(answered_->mutex);
    return answered_->names.insert(name).second;
}

std::shared_ptr<ChangeStream> StalledProvider::changes() const { return base_->changes(); }

// Must not stall: makeModel() may ask for the catalog with an empty token, which nothing could
// stop.
Catalog StalledProvider::catalog(std::stop_token stop) { return base_->catalog(stop); }

OverviewData StalledProvider::overview(const UsageFilter& filter, std::stop_token stop) {
    if (!answerNow("overview")) stall(stop);
    return base_->overview(filter, stop);
}

// These need no return statement because stall() never returns; if it did, they would run off
// their end without a result.
ActivityData StalledProvider::activity(const UsageFilter&, std::stop_token stop) { stall(stop); }
ModelsData StalledProvider::models(const UsageFilter&, std::stop_token stop) { stall(stop); }
WhatIfResult StalledProvider::whatIf(const UsageFilter&, const WhatIfScenario&, std::stop_token stop) { stall(stop); }
ProjectsData StalledProvider::projects(const UsageFilter&, std::stop_token stop) { stall(stop); }

std::vector<SessionRow> StalledProvider::sessions(const UsageFilter& filter, const std::string& search,
                                                  std::stop_token stop) {
    if (!answerNow("sessions")) stall(stop);
    return base_->sessions(filter, search, stop);
}

SessionDetail StalledProvider::sessionDetail(const std::string&, std::stop_token stop) { stall(stop); }
AgentsData StalledProvider::agents(const UsageFilter&, std::stop_token stop) { stall(stop); }
ToolsData StalledProvider::tools(const UsageFilter&, std::stop_token stop) { stall(stop); }
ToolUsersData StalledProvider::toolUsers(const ToolRef&, const UsageFilter&, std::stop_token stop) { stall(stop); }
CacheData StalledProvider::cache(const UsageFilter&, std::stop_token stop) { stall(stop); }
BudgetData StalledProvider::budget(const UsageFilter&, std::stop_token stop) { stall(stop); }
std::vector<Insight> StalledProvider::insights(const UsageFilter&, std::stop_token stop) { stall(stop); }
FilterFacets StalledProvider::filterFacets(const UsageFilter&, std::stop_token stop) { stall(stop); }

MenuBarData StalledProvider::menuBar(TimeZoneChoice timeZone, std::stop_token stop) { return base_->menuBar(timeZone, stop); }

// Held like a screen's request, and the progress handler is not called.
ScanSummary StalledProvider::scanNow(bool, const ScanProgressHandler&, std::stop_token stop) { stall(stop); }

PriceBook StalledProvider::priceBook(std::stop_token stop) { return base_->priceBook(stop); }
void StalledProvider::updatePriceBook(const std::vector<PriceEntry>&, std::stop_token) {}
// Updates are dropped, so there is nothing to undo and the base's prices are the answer.
PriceBook StalledProvider::resetPriceBook(std::stop_token stop) { return base_->priceBook(stop); }

std::pair<BudgetSettings, PlanSettings> StalledProvider::budgetSettings(std::stop_token stop) {
    return base_->budgetSettings(stop);
}
void StalledProvider::updateBudgetSettings(const BudgetSettings&, std::stop_token) {}
void StalledProvider::updatePlanSettings(const PlanSettings&, std::stop_token) {}
// An empty list, so a model over this provider gets no alert to deliver.
std::vector<BudgetAlertNotice> StalledProvider::budgetAlertsToDeliver(TimeZoneChoice, std::stop_token) { return {}; }
void StalledProvider::markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>&, std::stop_token) {}

DataLocations StalledProvider::dataLocations(std::stop_token stop) { return base_->dataLocations(stop); }
void StalledProvider::updateLogFolders(const std::vector<std::filesystem::path>&, std::stop_token) {}
void StalledProvider::backupDatabase(const std::filesystem::path&, std::stop_token) {}
int64_t StalledProvider::cleanUpMissingFiles(std::stop_token) { return 0; }
std::vector<std::filesystem::path> StalledProvider::watchedFolders(std::stop_token) { return {}; }

std::string StalledProvider::exportTable(ExportKind, const UsageFilter&, const std::string&, ExportFileFormat,
                                         const std::optional<std::vector<std::string>>&, std::stop_token stop) {
    stall(stop);
}

}  // namespace quendar::app
