/*
 * Derives the filters for snapshot scenes from the saved one, changing only the parts a scene
 * shows. Names are taken from the front of the catalog's lists, so the same catalog gives the same
 * choice. projects() and branches() return nothing when the catalog has too little for their
 * scene.
 */
#include "Diagnostics/SnapshotFilterScenes.h"

namespace quendar::app::SnapshotFilterScenes {

namespace {

// The chosen projects, and the saved branches only when the projects stay those saved.
UsageFilter withProjects(UsageFilter filter, const UsageFilter& saved, NameSet projects) {
    // Compared before `projects` is moved from. Saved branches belong to the saved projects, so
    // another choice of projects clears them.
    filter.branches = projects == saved.projects ? saved.branches : NameSet {};
    filter.projects = std::move(projects);
    return filter;
}

}  // namespace

NameSet firstOf(const std::vector<std::string>& names, size_t count) {
    NameSet chosen;
    // A list shorter than `count` is taken whole.
    for (size_t index = 0; index < names.size() && index < count; ++index) chosen.insert(names[index]);
    return chosen;
}

NameSet firstModels(const Catalog& catalog, size_t count) {
    std::vector<std::string> ids;
    for (const ModelInfo& model : catalog.models) ids.push_back(model.id);
    return firstOf(ids, count);
}

UsageFilter customRange(const UsageFilter& saved, const CalendarDay& today) {
    const core::ZoneClock clock = saved.clock();
    const CalendarDay end = today.adding(-3, clock);
    // Counted from the end day: with today at 20 July the range is 1 to 17 July.
    const CalendarDay start = end.adding(-16, clock);
    UsageFilter filter = saved;
    filter.range = DateRangeSelection::custom(start, end);
    return filter;
}

std::optional<UsageFilter> projects(const UsageFilter& saved, const Catalog& catalog) {
    if (catalog.projects.size() < 3) return std::nullopt;
    UsageFilter filter = saved;
    filter.models = firstModels(catalog, 2);
    return withProjects(filter, saved, firstOf(catalog.projects, 3));
}

std::optional<UsageFilter> branches(const UsageFilter& saved, const Catalog& catalog) {
    if (catalog.projects.empty()) return std::nullopt;
    const std::string& project = catalog.projects.front();
    const auto found = catalog.branches.find(project);
    // Checked first, as front() below needs a branch to exist.
    if (found == catalog.branches.end() || found->second.empty()) return std::nullopt;
    UsageFilter filter = saved;
    filter.projects = NameSet {project};
    filter.branches = NameSet {found->second.front()};
    return filter;
}

UsageFilter activeFilters(const UsageFilter& saved, const Catalog& catalog) {
    UsageFilter filter = saved;
    filter.range = DateRangeSelection::preset(RangePreset::last7);
    filter.models = firstModels(catalog, 3);
    return withProjects(filter, saved, firstOf(catalog.projects, 2));
}

}  // namespace quendar::app::SnapshotFilterScenes
