#pragma once
// The projects screen's pure rules: search narrowing of the record, the identities and export keys
// of branch rows, the filter edits of the tables' menus, and their titles.

#include "Data/ProjectsRecords.h"
#include "Data/UsageFilter.h"

#include <QString>

#include <string>
#include <vector>

namespace quendar::app::ProjectRules {

// Project rows whose name contains the query, or that have a branch whose name does; in record
// order. An empty query keeps them all.
std::vector<ProjectRow> narrowedProjects(const ProjectsData& data, const std::string& search);
// The record's branch rows of those projects, in record order (all branches of a project found
// through one of them).
std::vector<BranchRow> branchesOf(const ProjectsData& data, const std::vector<ProjectRow>& projects);

// Export keys: a project's name; a branch's project, U+001F, branch.
std::string exportKey(const ProjectRow& row);
std::string exportKey(const BranchRow& row);
// A branch row's identity for selections: the pair written so that no two pairs share it, even
// when names hold "|" or U+001F.
QString identity(const BranchRow& row);

// Filter by a set of projects: branches kept when the set equals the current projects, else cleared.
UsageFilter filteredByProjects(const UsageFilter& filter, const NameSet& projects);
// Filter by branch rows: projects and branch names both replaced by those of the rows.
UsageFilter filteredByBranches(const UsageFilter& filter, const std::vector<BranchRow>& rows);

QString projectFilterTitle(size_t count);
QString branchFilterTitle(size_t count);
// "3 projects", "1 projects"; "8 branches", "1 branches": the count in plain digits, the noun always plural.
QString projectsSubtitle(size_t count);
QString branchesSubtitle(size_t count);

inline constexpr int projectTableRows = 10;
inline constexpr int branchTableRows = 12;

}  // namespace quendar::app::ProjectRules
