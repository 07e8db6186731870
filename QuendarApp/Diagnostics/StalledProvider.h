#pragma once
// A data provider for the snapshot mode's loading pictures: the reference data the window frame
// needs (catalog, menu-bar figures, prices, budgets, data locations) come from a demo provider,
// every screen query waits until its caller gives up, and edits, scans and maintenance change
// nothing. With `answersOnce` the first overview and the first sessions request are answered, so
// a screen can show a value while its reload never ends.
//
// A waiting call holds no thread-pool slot beyond its own thread and no lock: it waits on its stop
// token alone and ends with the core's OperationCancelled once its caller stops it.

#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

#include "Data/DashboardProviding.h"

namespace quendar::app {

class DemoProvider;

class StalledProvider final : public DashboardProviding {
public:
    // Copies share the set of answered names; providers built apart answer apart.
    StalledProvider(std::shared_ptr<DemoProvider> base, bool answersOnce);

    const std::shared_ptr<DemoProvider>& base() const { return base_; }
    bool answersOnce() const { return answersOnce_; }

    // Waits until `stop` is requested, then throws core::OperationCancelled.
    [[noreturn]] static void stall(const std::stop_token& stop);

    std::shared_ptr<ChangeStream> changes() const override;
    Catalog catalog(std::stop_token stop) override;
    OverviewData overview(const UsageFilter& filter, std::stop_token stop) override;
    ActivityData activity(const UsageFilter& filter, std::stop_token stop) override;
    ModelsData models(const UsageFilter& filter, std::stop_token stop) override;
    WhatIfResult whatIf(const UsageFilter& filter, const WhatIfScenario& scenario, std::stop_token stop) override;
    ProjectsData projects(const UsageFilter& filter, std::stop_token stop) override;
    std::vector<SessionRow> sessions(const UsageFilter& filter, const std::string& search,
                                     std::stop_token stop) override;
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
    std::string exportTable(ExportKind kind, const UsageFilter& filter, const std::string& search,
                            ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                            std::stop_token stop) override;

private:
    struct AnsweredQueries {
        std::mutex mutex;
        std::set<std::string> names;
    };

    // Whether this is the first request of the name (and it may be answered); false without
    // `answersOnce`.
    bool answerNow(const std::string& name);

    std::shared_ptr<DemoProvider> base_;
    bool answersOnce_;
    std::shared_ptr<AnsweredQueries> answered_;
};

}  // namespace quendar::app
