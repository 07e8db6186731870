#pragma once
// The filters the snapshot mode's filter pictures show, built from the filter in effect when the
// group starts (the saved one), the catalog and today. A scene that needs more than the catalog
// holds (three projects, a branch of the first project) gives nothing and is left out.

#include <optional>
#include <string>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/ModelCatalog.h"
#include "Data/UsageFilter.h"

namespace quendar::app::SnapshotFilterScenes {

// The first `count` names in list order (all of them when fewer), as a set.
NameSet firstOf(const std::vector<std::string>& names, size_t count);
// The first `count` model identifiers of the catalog.
NameSet firstModels(const Catalog& catalog, size_t count);

// The saved filter over 17 days ending three days before today.
UsageFilter customRange(const UsageFilter& saved, const CalendarDay& today);
// The saved range with the first two models and first three projects; none below three projects.
std::optional<UsageFilter> projects(const UsageFilter& saved, const Catalog& catalog);
// The saved range and models, the first project and its first branch; none without that branch.
std::optional<UsageFilter> branches(const UsageFilter& saved, const Catalog& catalog);
// The last 7 days, the first three models and the first two projects.
UsageFilter activeFilters(const UsageFilter& saved, const Catalog& catalog);

}  // namespace quendar::app::SnapshotFilterScenes
