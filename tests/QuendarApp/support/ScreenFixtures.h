#pragma once
// Records that look like a month of real use, for the screens' wiring tests and their renders, and
// a provider that answers the four usage screens with them (every other requirement fails as a
// stub's does). Dates are fixed: "today" is 2026-01-01 in UTC.

#include "Data/ActivityRecords.h"
#include "Data/AgentRecords.h"
#include "Data/OverviewRecords.h"
#include "Data/ProjectsRecords.h"
#include "support/StubProvider.h"

#include <mutex>

namespace quendar::app::test {

inline constexpr int64_t kFixtureNow = 1767225600000;  // 2026-01-01T00:00:00Z

ResolvedRange fixtureRange();
ModelInfo fixtureModel(const char* id, const char* name, ModelProvider provider = ModelProvider::anthropic, bool costed = true);

OverviewData fixtureOverview();
ActivityData fixtureActivity();
ProjectsData fixtureProjects();
AgentsData fixtureAgents();

// Answers overview, activity, projects and agents with what it holds (changeable between loads),
// and the catalog with one made at kFixtureNow; counts the calls of each.
class FixtureProvider : public StubProvider {
public:
    Catalog catalog(std::stop_token) override;
    OverviewData overview(const UsageFilter& filter, std::stop_token) override;
    ActivityData activity(const UsageFilter& filter, std::stop_token) override;
    ProjectsData projects(const UsageFilter& filter, std::stop_token) override;
    AgentsData agents(const UsageFilter& filter, std::stop_token) override;

    void setOverview(OverviewData data);
    void setActivity(ActivityData data);
    void setProjects(ProjectsData data);
    void setAgents(AgentsData data);
    // While set, the four screens fail with this error.
    void setFailure(std::optional<ProviderError> failure);
    // How often each screen was asked, and with which filter last.
    int calls(const char* screen) const;
    UsageFilter lastFilter() const;

private:
    void answer(const char* screen, const UsageFilter& filter);

    mutable std::mutex mutex_;
    OverviewData overview_ = fixtureOverview();
    ActivityData activity_ = fixtureActivity();
    ProjectsData projects_ = fixtureProjects();
    AgentsData agents_ = fixtureAgents();
    std::map<std::string, int> calls_;
    std::optional<ProviderError> failure_;
    UsageFilter lastFilter_;
};

}  // namespace quendar::app::test
