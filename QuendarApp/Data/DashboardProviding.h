#pragma once
// The one interface through which the application reads and changes its data: a requirement per
// screen, per piece of reference data, per setting and maintenance action, an export and a change
// stream. Every call blocks until answered and is safe to make from any thread, several at once;
// callers run it off the GUI thread (QtConcurrent::run) with a stop token. Calls fail only with a
// ProviderError or with the core's OperationCancelled (once a stop was requested), never wrapped.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Data/ActivityRecords.h"
#include "Data/AgentRecords.h"
#include "Data/BudgetRecords.h"
#include "Data/CacheRecords.h"
#include "Data/ChangeStream.h"
#include "Data/ExportKind.h"
#include "Data/FilterFacets.h"
#include "Foundation/Cancellation.h"
#include "Data/InsightRecords.h"
#include "Data/MenuBarRecords.h"
#include "Data/ModelCatalog.h"
#include "Data/ModelsRecords.h"
#include "Data/OverviewRecords.h"
#include "Data/PriceRecords.h"
#include "Data/ProviderError.h"
#include "Data/ProjectsRecords.h"
#include "Data/ScanRecords.h"
#include "Data/SessionRecords.h"
#include "Data/TimeZoneChoice.h"
#include "Data/ToolsRecords.h"
#include "Data/UsageFilter.h"
#include "Data/WhatIfScenario.h"

namespace quendar::app {

// Called any number of times while a scan runs, from whichever thread the scan reports on.
using ScanProgressHandler = std::function<void(const ScanProgress&)>;

class DashboardProviding {
public:
    virtual ~DashboardProviding() = default;

    // The same stream on every call, made with the provider: one signal whenever something a
    // screen shows may have changed (a scan that changed data, a price, budget, plan or folder
    // edit). Never fails, never blocks.
    virtual std::shared_ptr<ChangeStream> changes() const = 0;

    // Reference data: the models, projects, branches and days the data holds.
    virtual Catalog catalog(std::stop_token stop) = 0;

    // One screen's record for the filter. Days without usage give empty lists and zero figures.
    virtual OverviewData overview(const UsageFilter& filter, std::stop_token stop) = 0;
    virtual ActivityData activity(const UsageFilter& filter, std::stop_token stop) = 0;
    virtual ModelsData models(const UsageFilter& filter, std::stop_token stop) = 0;
    virtual WhatIfResult whatIf(const UsageFilter& filter, const WhatIfScenario& scenario, std::stop_token stop) = 0;
    virtual ProjectsData projects(const UsageFilter& filter, std::stop_token stop) = 0;
    // The sessions of the range that match the search text (an empty text matches all).
    virtual std::vector<SessionRow> sessions(const UsageFilter& filter, const std::string& search,
                                             std::stop_token stop) = 0;
    // One session by its full id, whatever the filter; ProviderError::sessionNotFound when gone.
    virtual SessionDetail sessionDetail(const std::string& sessionId, std::stop_token stop) = 0;
    virtual AgentsData agents(const UsageFilter& filter, std::stop_token stop) = 0;
    virtual ToolsData tools(const UsageFilter& filter, std::stop_token stop) = 0;
    virtual ToolUsersData toolUsers(const ToolRef& tool, const UsageFilter& filter, std::stop_token stop) = 0;
    virtual CacheData cache(const UsageFilter& filter, std::stop_token stop) = 0;
    virtual BudgetData budget(const UsageFilter& filter, std::stop_token stop) = 0;
    virtual std::vector<Insight> insights(const UsageFilter& filter, std::stop_token stop) = 0;

    // What choosing each model, project and branch would show. The default asks models() and
    // projects() (one request after another), each with that choice left open.
    virtual FilterFacets filterFacets(const UsageFilter& filter, std::stop_token stop);

    // Today's menu-bar figures in the zone, whatever the window's filter.
    virtual MenuBarData menuBar(TimeZoneChoice timeZone, std::stop_token stop) = 0;

    // Reads the log files into the data (all of them from the start when `full`).
    virtual ScanSummary scanNow(bool full, const ScanProgressHandler& progress, std::stop_token stop) = 0;
    // Reads only these log files (a folder watcher's changed ones), each as scanNow would. The
    // default reads them all.
    virtual ScanSummary scanFiles(const std::vector<std::filesystem::path>& files,
                                  const ScanProgressHandler& progress, std::stop_token stop);

    virtual PriceBook priceBook(std::stop_token stop) = 0;
    // Rows that cannot be saved fail with ProviderError::invalidPrices listing the problems.
    virtual void updatePriceBook(const std::vector<PriceEntry>& entries, std::stop_token stop) = 0;
    // Drops the user's edits and returns the built-in list.
    virtual PriceBook resetPriceBook(std::stop_token stop) = 0;

    virtual std::pair<BudgetSettings, PlanSettings> budgetSettings(std::stop_token stop) = 0;
    virtual void updateBudgetSettings(const BudgetSettings& settings, std::stop_token stop) = 0;
    virtual void updatePlanSettings(const PlanSettings& plan, std::stop_token stop) = 0;
    // Alerts due now and not yet delivered for their period.
    virtual std::vector<BudgetAlertNotice> budgetAlertsToDeliver(TimeZoneChoice timeZone, std::stop_token stop) = 0;
    virtual void markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>& notices, std::stop_token stop) = 0;

    virtual DataLocations dataLocations(std::stop_token stop) = 0;
    virtual void updateLogFolders(const std::vector<std::filesystem::path>& folders, std::stop_token stop) = 0;
    // Writes a consistent copy of the database to the file.
    virtual void backupDatabase(const std::filesystem::path& destination, std::stop_token stop) = 0;
    // Forgets the log files that no longer exist; returns how many.
    virtual int64_t cleanUpMissingFiles(std::stop_token stop) = 0;
    // The folders whose changes should start a scan; never fails (empty when unknown).
    virtual std::vector<std::filesystem::path> watchedFolders(std::stop_token stop) = 0;
    // Lets go of what it keeps only to answer the next requests sooner (priced views of the
    // data); the answers stay the same. Never fails, never blocks for long. The default keeps nothing.
    virtual void releaseHeldAtRest() {}

    // The full text of one table. The search text matters only for sessions. With row keys,
    // only those rows in the keys' order; without, every row in the table's own order.
    virtual std::string exportTable(ExportKind kind, const UsageFilter& filter, const std::string& search,
                                    ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                                    std::stop_token stop) = 0;
};

}  // namespace quendar::app
