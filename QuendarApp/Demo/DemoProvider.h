#pragma once
// The data provider of demo mode: every screen, setting and maintenance call answered from a
// generated universe held in memory. Nothing is read from or written to disk; price, budget,
// plan and folder edits last as long as the provider. Safe to call from any thread: a request
// holds the lock only to copy the settings it needs, and a fake scan sleeps with no lock held.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Data/DashboardProviding.h"
#include "Demo/DemoQuery.h"
#include "Demo/DemoUniverse.h"

namespace quendar::app {

class DemoProvider final : public DashboardProviding {
public:
    // Wall-clock epoch milliseconds; only a fake scan's start and end read it.
    using WallClock = std::function<int64_t()>;

    static constexpr int scanSteps = 24;
    static constexpr int64_t scanFiles = 1284;
    static constexpr int64_t scanBytes = 3081600000;
    static constexpr int64_t bytesPerTurn = 220;

    // `now` ends the generated days (in the system's zone); without `populated` the universe is
    // empty and starts on the day of `now`.
    DemoProvider(int64_t now, bool populated, WallClock wallClock = {},
                 std::chrono::milliseconds scanStepPause = std::chrono::milliseconds(45));

    const std::shared_ptr<const DemoUniverse>& universe() const { return universe_; }

    std::shared_ptr<ChangeStream> changes() const override { return changes_; }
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
    MenuBarData menuBar(TimeZoneChoice timeZone, std::stop_token stop) override;
    // Reads nothing: 24 steps of progress, then a fixed summary and one change signal.
    ScanSummary scanNow(bool full, const ScanProgressHandler& progress, std::stop_token stop) override;
    PriceBook priceBook(std::stop_token stop) override;
    // Any rows are taken as given: no validation, no sorting.
    void updatePriceBook(const std::vector<PriceEntry>& entries, std::stop_token stop) override;
    PriceBook resetPriceBook(std::stop_token stop) override;
    std::pair<BudgetSettings, PlanSettings> budgetSettings(std::stop_token stop) override;
    void updateBudgetSettings(const BudgetSettings& settings, std::stop_token stop) override;
    void updatePlanSettings(const PlanSettings& plan, std::stop_token stop) override;
    // Demo mode raises no budget notifications.
    std::vector<BudgetAlertNotice> budgetAlertsToDeliver(TimeZoneChoice timeZone, std::stop_token stop) override;
    void markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>& notices, std::stop_token stop) override;
    DataLocations dataLocations(std::stop_token stop) override;
    void updateLogFolders(const std::vector<std::filesystem::path>& folders, std::stop_token stop) override;
    // Always fails: there is no database to back up.
    void backupDatabase(const std::filesystem::path& destination, std::stop_token stop) override;
    int64_t cleanUpMissingFiles(std::stop_token stop) override;
    // No folder is watched in demo mode.
    std::vector<std::filesystem::path> watchedFolders(std::stop_token stop) override;
    std::string exportTable(ExportKind kind, const UsageFilter& filter, const std::string& search,
                            ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                            std::stop_token stop) override;

private:
    struct Settings {
        std::vector<PriceEntry> priceEntries;
        BudgetSettings budget;
        PlanSettings plan;
        std::vector<std::filesystem::path> logFolders;
        std::optional<ScanSummary> lastScan;
    };

    Settings settings() const;
    DemoQuery query(const UsageFilter& filter, const std::stop_token& stop) const;
    PriceBook priceBookOf(const std::vector<PriceEntry>& entries) const;

    const std::shared_ptr<ChangeStream> changes_ = std::make_shared<ChangeStream>();
    std::shared_ptr<const DemoUniverse> universe_;
    WallClock wallClock_;
    std::chrono::milliseconds scanStepPause_;

    mutable std::mutex mutex_;
    Settings settings_;
};

}  // namespace quendar::app
