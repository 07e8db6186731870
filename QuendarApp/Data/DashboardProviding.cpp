/*
 * Supplies fallbacks built on the provider's other requests: scanFiles becomes an ordinary scan of
 * everything, and filterFacets gathers its amounts from models() and projects(). Each facet query
 * lifts the restriction it is listing choices for.
 */
#include "Data/DashboardProviding.h"

namespace quendar::app {

namespace {

void stopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) throw core::OperationCancelled();
}

}  // namespace

ScanSummary DashboardProviding::scanFiles(const std::vector<std::filesystem::path>&,
                                          const ScanProgressHandler& progress, std::stop_token stop) {
    return scanNow(false, progress, std::move(stop));
}

FilterFacets DashboardProviding::filterFacets(const UsageFilter& filter, std::stop_token stop) {
    FilterFacets facets;
    // try_emplace keeps the first row of a key that comes twice.
    UsageFilter everyModel = filter;
    everyModel.models.reset();
    for (const ModelUsageRow& row : models(everyModel, stop).rows)
        facets.models.try_emplace(row.model.id, FilterFacets::Amount{row.cost, row.tokens.total()});

    // Checked between requests, so a stop does not start another query.
    stopIfRequested(stop);
    UsageFilter everyProject = filter;
    everyProject.projects.clear();
    // Chosen branches would narrow the other projects' figures too, so they are dropped along with
    // a project choice; with no project chosen they still apply.
    if (!filter.projects.empty()) everyProject.branches.clear();
    for (const ProjectRow& row : projects(everyProject, stop).projects)
        facets.projects.try_emplace(row.name, FilterFacets::Amount{row.cost, row.totalTokens()});

    // Branch amounts are filled only for exactly one chosen project; otherwise the map stays
    // empty.
    if (filter.projects.size() == 1) {
        stopIfRequested(stop);
        UsageFilter everyBranch = filter;
        everyBranch.branches.clear();
        for (const BranchRow& row : projects(everyBranch, stop).branches)
            facets.branches.try_emplace(row.branch, FilterFacets::Amount{row.cost, row.tokens.total()});
    }
    return facets;
}

}  // namespace quendar::app
