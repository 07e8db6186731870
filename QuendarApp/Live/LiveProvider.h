#pragma once
// The data provider over the user's own database: every screen, setting and maintenance request
// answered through one core UsageService, the core's reports mapped into the screens' records,
// the service's change notices forwarded as single signals, scans run on request.
//
// Requirements are defined by group: LiveProvider.cpp (construction, changes, query resolution),
// LiveMaintenance.cpp (catalog, scans, folders, backups, clean-up), LiveOverview.cpp (overview, month
// context, insights), LiveBudgetSettings.cpp, LiveActivity.cpp (activity, agents), LiveModels.cpp
// (models, what-if), LiveCache.cpp, LiveMenuBar.cpp, LiveFacets.cpp, LiveExport.cpp,
// LivePrices.cpp, LiveProjects.cpp, LiveSessions.cpp, LiveTools.cpp, LiveBudget.cpp (budget
// screen, alerts). Each one follows one frame: resolve the filter once (a failure passes on
// unchanged), throw the stored failure when the service did not open, ask the service one call
// after another (testing the stop token before each), let a cancellation through, turn every
// other failure into a ProviderError by LiveErrors, and map the reports.
//
// The provider keeps no cache; its only mutable state, the change stream, the opening of the
// service and the model names of the last catalog, is shared under locks, so any number of calls
// may run at once from any thread; a slow scan never holds up a screen's request.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Data/DashboardProviding.h"
#include "Foundation/Cancellation.h"
#include "Live/LiveErrors.h"
#include "Live/LiveMonthContext.h"
#include "Live/LiveQuery.h"
#include "Live/LiveSettingsStore.h"
#include "Service/UsageService.h"
#include "Support/AppTrace.h"

namespace quendar::app {

// How a live provider is made (LiveProvider::Options).
struct LiveProviderOptions {
    // Absent: the user's default database (QUENDARMETER_DB, else $XDG_DATA_HOME/QuendarMeter).
    std::optional<std::filesystem::path> databaseURL;
    // Log folders given at launch: scanned and watched instead of the saved or default ones,
    // and never saved over.
    std::optional<std::vector<std::filesystem::path>> rootsOverride;
    // Absent: the system clock. Tests pin it.
    std::function<int64_t()> now;
    // Seams of the usage service, for tests.
    core::UsageServiceHooks serviceHooks;
    // Where trace lines go; the process's trace when null.
    TraceSink* trace = nullptr;
};

class LiveProvider final : public DashboardProviding {
public:
    // The current instant in epoch milliseconds.
    using NowSource = std::function<int64_t()>;

    using Options = LiveProviderOptions;

    // Never fails, and never waits for the store: the service opens on a thread of its own
    // ("qm.open"), and requests wait for it there. A service that cannot be opened is kept as the
    // storage error that every request then throws.
    explicit LiveProvider(LiveSettingsStore settings, Options options = {});
    // Waits for an opening under way, ends the change forwarding, then finishes the change stream.
    ~LiveProvider() override;
    LiveProvider(const LiveProvider&) = delete;
    LiveProvider& operator=(const LiveProvider&) = delete;

    // The configured log folders under the user's home; the one place the application builds them.
    static std::vector<std::filesystem::path> defaultLogFolders();
    // The database a provider opens when its options name none (QUENDARMETER_DB applies).
    static std::filesystem::path defaultDatabase();

    const std::filesystem::path& databaseURL() const { return databaseURL_; }
    // True once the database file opened at construction is no longer the file at its path (it was
    // deleted, or another was put there): its device and inode no longer match the path's. Then
    // the catalog, scans and writes refuse with ProviderError::databaseReplaced, so nothing more
    // goes into a file that is gone.
    bool databaseReplaced() const;
    const std::optional<std::vector<std::filesystem::path>>& rootsOverride() const { return rootsOverride_; }

    std::shared_ptr<ChangeStream> changes() const override { return changes_; }

    Catalog catalog(std::stop_token stop) override;
    OverviewData overview(const UsageFilter& filter, std::stop_token stop) override;
    ActivityData activity(const UsageFilter& filter, std::stop_token stop) override;
    ModelsData models(const UsageFilter& filter, std::stop_token stop) override;
    WhatIfResult whatIf(const UsageFilter& filter, const WhatIfScenario& scenario, std::stop_token stop) override;
    ProjectsData projects(const UsageFilter& filter, std::stop_token stop) override;
    std::vector<SessionRow> sessions(const UsageFilter& filter, const std::string& search, std::stop_token stop) override;
    SessionDetail sessionDetail(const std::string& sessionId, std::stop_token stop) override;
    AgentsData agents(const UsageFilter& filter, std::stop_token stop) override;
    ToolsData tools(const UsageFilter& filter, std::stop_token stop) override;
    ToolUsersData toolUsers(const ToolRef& tool, const UsageFilter& filter, std::stop_token stop) override;
    CacheData cache(const UsageFilter& filter, std::stop_token stop) override;
    BudgetData budget(const UsageFilter& filter, std::stop_token stop) override;
    std::vector<Insight> insights(const UsageFilter& filter, std::stop_token stop) override;
    FilterFacets filterFacets(const UsageFilter& filter, std::stop_token stop) override;
    MenuBarData menuBar(TimeZoneChoice timeZone, std::stop_token stop) override;
    ScanSummary scanNow(bool full, const ScanProgressHandler& progress, std::stop_token stop) override;
    ScanSummary scanFiles(const std::vector<std::filesystem::path>& files, const ScanProgressHandler& progress,
                          std::stop_token stop) override;
    PriceBook priceBook(std::stop_token stop) override;
    void updatePriceBook(const std::vector<PriceEntry>& entries, std::stop_token stop) override;
    PriceBook resetPriceBook(std::stop_token stop) override;
    std::pair<BudgetSettings, PlanSettings> budgetSettings(std::stop_token stop) override;
    void updateBudgetSettings(const BudgetSettings& settings, std::stop_token stop) override;
    void updatePlanSettings(const PlanSettings& plan, std::stop_token stop) override;
    std::vector<BudgetAlertNotice> budgetAlertsToDeliver(TimeZoneChoice timeZone, std::stop_token stop) override;
    void markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>& notices, std::stop_token stop) override;
    DataLocations dataLocations(std::stop_token stop) override;
    void updateLogFolders(const std::vector<std::filesystem::path>& folders, std::stop_token stop) override;
    void backupDatabase(const std::filesystem::path& destination, std::stop_token stop) override;
    int64_t cleanUpMissingFiles(std::stop_token stop) override;
    std::vector<std::filesystem::path> watchedFolders(std::stop_token stop) override;
    void releaseHeldAtRest() override;
    std::string exportTable(ExportKind kind, const UsageFilter& filter, const std::string& search,
                            ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                            std::stop_token stop) override;

private:
    int64_t currentMillis() const { return now_(); }
    // One trace line, built only while tracing is on.
    template <typename MakeMessage>
    void trace(MakeMessage&& makeMessage) const {
        if (AppTrace::isEnabled(trace_)) AppTrace::log(trace_, std::string_view(makeMessage()));
    }

    // The service once opened, or its stored failure thrown; waits while it opens.
    core::UsageService& service() const;
    // The opening, once it has ended.
    struct Opening;
    const Opening& opened() const;
    // Throws ProviderError::databaseReplaced when the file at the path is not the one opened.
    void refuseReplacedDatabase() const;

    // One service operation: the stored failure, a stop requested before it, then the operation
    // with every failure but a cancellation (or a ProviderError) turned by the error rule. A stop
    // also ends its wait for a complete cube under way.
    template <typename Operation>
    auto ask(const std::stop_token& stop, Operation&& operation) const {
        core::UsageService& usage = service();
        if (stop.stop_requested()) throw core::OperationCancelled();
        const core::QueryEngine::CallerStop callerStop(stop);
        try {
            return std::forward<Operation>(operation)(usage);
        } catch (const core::OperationCancelled&) {
            throw;
        } catch (const ProviderError&) {
            throw;
        } catch (const std::exception& error) {
            throw LiveErrors::provider(error);
        }
    }
    // `ask` for an operation that writes the database, or whose answer decides what is written
    // next (catalog, scan): refused when another file stands at the path, so nothing goes into
    // an unlinked one.
    template <typename Operation>
    auto askWrite(const std::stop_token& stop, Operation&& operation) const {
        refuseReplacedDatabase();
        return ask(stop, std::forward<Operation>(operation));
    }

    // The filter resolved at `now` against the first and last days with data.
    LiveQuery resolve(const UsageFilter& filter, int64_t now, const std::stop_token& stop) const;
    // The names of the models the price book prices.
    std::set<std::string> costedModels(const std::stop_token& stop) const;
    // Whether the price book prices a model, without waiting for the complete cube.
    std::function<bool(const std::string&)> costedBy(const std::stop_token& stop) const;
    // The budgets, the alert switches and the plan.
    std::pair<BudgetSettings, PlanSettings> readBudgetSettings(const std::stop_token& stop) const;
    // This calendar month over all of the data, in the query's zone.
    LiveMonthContext monthContext(const LiveQuery& query, const std::stop_token& stop) const;
    // The insights of an already resolved query, worded, in the service's order.
    std::vector<Insight> insights(const LiveQuery& query, const std::stop_token& stop) const;
    // The override, else the saved log folders, else the configured ones.
    std::vector<std::filesystem::path> logFolders(const std::stop_token& stop) const;
    // The names of the catalog this provider made last, which every record it makes gives its
    // models, so the screens name each model as the filters do.
    std::shared_ptr<const ModelNames> modelNames() const;

    const std::filesystem::path databaseURL_;
    const std::optional<std::vector<std::filesystem::path>> rootsOverride_;
    const LiveSettingsStore settings_;
    const NowSource now_;
    TraceSink* const trace_;
    const std::shared_ptr<ChangeStream> changes_;
    mutable std::mutex namesLock_;
    std::shared_ptr<const ModelNames> names_ = std::make_shared<const ModelNames>();
    // Set once by the opening thread and never changed after: the service, or why it could not
    // be opened, and the device and inode of the database file as opened (absent when it was
    // not opened).
    struct Opening {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::shared_ptr<core::UsageService> service;
        std::optional<ProviderError> failure;
        std::optional<std::pair<uint64_t, uint64_t>> fileIdentity;
        void finish(std::shared_ptr<core::UsageService> opened, std::optional<ProviderError> error,
                    std::optional<std::pair<uint64_t, uint64_t>> identity);
    };
    const std::shared_ptr<Opening> opening_;
    // Opens the service, then forwards its changes: holds the opening, the stream and the
    // subscription, never the provider.
    std::jthread worker_;
};

}  // namespace quendar::app
