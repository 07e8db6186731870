// The amounts beside each choice of the filters panel: each facet counted under the rest of the
// filter, its own kind of choice left open.

#include "Live/LiveProvider.h"

namespace quendar::app {

FilterFacets LiveProvider::filterFacets(const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const core::UsageFilter& chosen = query.core;
    FilterFacets facets;

    const core::UsageFilter everyModel(chosen.range, std::nullopt, chosen.projects, chosen.branches);
    const std::vector<core::ModelUsage> models =
        ask(stop, [&](core::UsageService& usage) { return usage.models(everyModel, query.timeZone); });
    for (const core::ModelUsage& row : models) {
        facets.models.try_emplace(row.model, FilterFacets::Amount{row.isCosted ? std::optional<double>(row.usage.cost)
                                                                               : std::nullopt,
                                                                  row.usage.tokens.total()});
    }

    const core::UsageFilter everyProject(chosen.range, chosen.models);
    const std::vector<core::ProjectUsage> projects = ask(stop, [&](core::UsageService& usage) {
        return usage.projects(everyProject, core::ProjectRanking::cost, query.timeZone);
    });
    for (const core::ProjectUsage& row : projects)
        facets.projects.try_emplace(row.project, FilterFacets::Amount{row.usage.cost, row.usage.tokens.total()});

    // Branches belong to one project: counted only when exactly one is chosen.
    if (filter.projects.size() == 1) {
        const core::UsageFilter everyBranch(chosen.range, chosen.models, core::NameSet{*filter.projects.begin()});
        const std::vector<core::BranchUsage> branches =
            ask(stop, [&](core::UsageService& usage) { return usage.branches(everyBranch, query.timeZone); });
        for (const core::BranchUsage& row : branches)
            facets.branches.try_emplace(row.branch, FilterFacets::Amount{row.usage.cost, row.usage.tokens.total()});
    }
    return facets;
}

}  // namespace quendar::app
