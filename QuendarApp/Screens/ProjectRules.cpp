/*
 * Works out which projects and branches a search leaves and how a choice of rows changes the usage
 * filter, without keeping state or changing its arguments. Passing the result of narrowedProjects
 * on to branchesOf gives both tables the same projects. The filter functions return an edited
 * copy, which takes effect only once the caller sets it.
 */
#include "Screens/ProjectRules.h"

#include "Support/SearchQuery.h"

#include <set>

namespace quendar::app::ProjectRules {

std::vector<ProjectRow> narrowedProjects(const ProjectsData& data, const std::string& search) {
    const SearchQuery query(search);
    if (query.isEmpty()) return data.projects;
    // Collecting these names first lets the second loop test each project once, so one matched by
    // its name and by several branches is still kept once, in its place. A search that fits only
    // the branch "fix-login" of "api" keeps "api".
    std::set<std::string> throughBranches;
    for (const BranchRow& branch : data.branches)
        if (query.matches(branch.branch)) throughBranches.insert(branch.project);
    std::vector<ProjectRow> kept;
    for (const ProjectRow& row : data.projects)
        if (query.matches(row.name) || throughBranches.contains(row.name)) kept.push_back(row);
    return kept;
}

std::vector<BranchRow> branchesOf(const ProjectsData& data, const std::vector<ProjectRow>& projects) {
    std::set<std::string> names;
    for (const ProjectRow& row : projects) names.insert(row.name);
    std::vector<BranchRow> kept;
    for (const BranchRow& branch : data.branches)
        if (names.contains(branch.project)) kept.push_back(branch);
    return kept;
}

std::string exportKey(const ProjectRow& row) { return row.name; }

std::string exportKey(const BranchRow& row) { return row.project + '\x1F' + row.branch; }

QString identity(const BranchRow& row) {
    const QString project = QString::fromStdString(row.project);
    // The length marks where the project ends: "a" with "bc" gives "1:abc", "ab" with "c" gives
    // "2:abc".
    return QString::number(project.size()) + QLatin1Char(':') + project + QString::fromStdString(row.branch);
}

UsageFilter filteredByProjects(const UsageFilter& filter, const NameSet& projects) {
    UsageFilter changed = filter;
    if (projects != filter.projects) changed.branches.clear();
    changed.projects = projects;
    return changed;
}

UsageFilter filteredByBranches(const UsageFilter& filter, const std::vector<BranchRow>& rows) {
    UsageFilter changed = filter;
    changed.projects.clear();
    changed.branches.clear();
    // Projects and branches go into separate sets, so repeats collapse: "main" in "api" and "main"
    // in "web" give two projects and one branch.
    for (const BranchRow& row : rows) {
        changed.projects.insert(row.project);
        changed.branches.insert(row.branch);
    }
    return changed;
}

QString projectFilterTitle(size_t count) {
    return count == 1 ? QStringLiteral("Filter by this project") : QStringLiteral("Filter by these projects");
}

QString branchFilterTitle(size_t count) {
    return count == 1 ? QStringLiteral("Filter by this branch") : QStringLiteral("Filter by these branches");
}

QString projectsSubtitle(size_t count) {
    return QString::number(count) + QStringLiteral(" projects");
}

QString branchesSubtitle(size_t count) {
    return QString::number(count) + QStringLiteral(" branches");
}

}  // namespace quendar::app::ProjectRules
