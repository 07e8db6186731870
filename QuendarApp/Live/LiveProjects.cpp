// The projects screen: every project and every project's branch with use in the range.

#include "Live/LiveProvider.h"

namespace quendar::app {

// Projects and branches come from two separate calls made with the same resolved query, so both
// lists cover the same range and zone. If either call throws, no record is returned.
ProjectsData LiveProvider::projects(const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const std::vector<core::ProjectUsage> projects = ask(stop, [&](core::UsageService& usage) {
        // The ranking asked for here sets the order on the screen, as the rows are copied without
        // sorting.
        return usage.projects(query.core, core::ProjectRanking::cost, query.timeZone);
    });
    const std::vector<core::BranchUsage> branches =
        ask(stop, [&](core::UsageService& usage) { return usage.branches(query.core, query.timeZone); });

    ProjectsData data;
    data.range = query.range;
    data.projects.reserve(projects.size());
    for (const core::ProjectUsage& row : projects) {
        // The uncosted flag travels beside the cost, so a reader can tell a missing price from a
        // true 0.
        data.projects.push_back(ProjectRow{row.project, row.sessions, row.usage.turns, LiveConvert::tokens(row.usage.tokens),
                                           row.usage.cost, row.lastActive, row.usage.isUncosted()});
    }
    data.branches.reserve(branches.size());
    for (const core::BranchUsage& row : branches) {
        data.branches.push_back(BranchRow{row.project, row.branch, row.sessions, row.usage.turns,
                                          LiveConvert::tokens(row.usage.tokens), row.usage.cost, row.usage.isUncosted()});
    }
    return data;
}

}  // namespace quendar::app
