#pragma once
// A data provider for tests that answers nothing: every requirement fails with a storage error
// naming it, so a test overrides only what it means to answer. Its change stream is real.

#include "Data/DashboardProviding.h"

namespace quendar::app::test {

class StubProvider : public DashboardProviding {
public:
    std::shared_ptr<ChangeStream> changes() const override { return changes_; }

    Catalog catalog(std::stop_token) override { throw unanswered("catalog"); }
    OverviewData overview(const UsageFilter&, std::stop_token) override { throw unanswered("overview"); }
    ActivityData activity(const UsageFilter&, std::stop_token) override { throw unanswered("activity"); }
    ModelsData models(const UsageFilter&, std::stop_token) override { throw unanswered("models"); }
    WhatIfResult whatIf(const UsageFilter&, const WhatIfScenario&, std::stop_token) override { throw unanswered("whatIf"); }
    ProjectsData projects(const UsageFilter&, std::stop_token) override { throw unanswered("projects"); }
    std::vector<SessionRow> sessions(const UsageFilter&, const std::string&, std::stop_token) override {
        throw unanswered("sessions");
    }
    SessionDetail sessionDetail(const std::string&, std::stop_token) override { throw unanswered("sessionDetail"); }
    AgentsData agents(const UsageFilter&, std::stop_token) override { throw unanswered("agents"); }
    ToolsData tools(const UsageFilter&, std::stop_token) override { throw unanswered("tools"); }
    ToolUsersData toolUsers(const ToolRef&, const UsageFilter&, std::stop_token) override { throw unanswered("toolUsers"); }
    CacheData cache(const UsageFilter&, std::stop_token) override { throw unanswered("cache"); }
    BudgetData budget(const UsageFilter&, std::stop_token) override { throw unanswered("budget"); }
    std::vector<Insight> insights(const UsageFilter&, std::stop_token) override { throw unanswered("insights"); }
    MenuBarData menuBar(TimeZoneChoice, std::stop_token) override { throw unanswered("menuBar"); }
    ScanSummary scanNow(bool, const ScanProgressHandler&, std::stop_token) override { throw unanswered("scanNow"); }
    PriceBook priceBook(std::stop_token) override { throw unanswered("priceBook"); }
    void updatePriceBook(const std::vector<PriceEntry>&, std::stop_token) override { throw unanswered("updatePriceBook"); }
    PriceBook resetPriceBook(std::stop_token) override { throw unanswered("resetPriceBook"); }
    std::pair<BudgetSettings, PlanSettings> budgetSettings(std::stop_token) override { throw unanswered("budgetSettings"); }
    void updateBudgetSettings(const BudgetSettings&, std::stop_token) override { throw unanswered("updateBudgetSettings"); }
    void updatePlanSettings(const PlanSettings&, std::stop_token) override { throw unanswered("updatePlanSettings"); }
    std::vector<BudgetAlertNotice> budgetAlertsToDeliver(TimeZoneChoice, std::stop_token) override {
        throw unanswered("budgetAlertsToDeliver");
    }
    void markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>&, std::stop_token) override {
        throw unanswered("markBudgetAlertsDelivered");
    }
    DataLocations dataLocations(std::stop_token) override { throw unanswered("dataLocations"); }
    void updateLogFolders(const std::vector<std::filesystem::path>&, std::stop_token) override {
        throw unanswered("updateLogFolders");
    }
    void backupDatabase(const std::filesystem::path&, std::stop_token) override { throw unanswered("backupDatabase"); }
    int64_t cleanUpMissingFiles(std::stop_token) override { throw unanswered("cleanUpMissingFiles"); }
    std::vector<std::filesystem::path> watchedFolders(std::stop_token) override { return {}; }
    std::string exportTable(ExportKind, const UsageFilter&, const std::string&, ExportFileFormat,
                            const std::optional<std::vector<std::string>>&, std::stop_token) override {
        throw unanswered("exportTable");
    }

protected:
    static ProviderError unanswered(const char* requirement) {
        return ProviderError::storage(std::string(requirement) + " is not answered in this test.");
    }

private:
    std::shared_ptr<ChangeStream> changes_ = std::make_shared<ChangeStream>();
};

}  // namespace quendar::app::test
