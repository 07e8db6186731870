#pragma once
// The short texts that say how a filter narrows the data ("Opus 4", "2 projects", "main", "UTC"),
// for one-line descriptions of the view (the window's subtitle and the summary image), the filters
// panel's footer, and how many of a filter's five parts differ from the standard filter.

#include <string>
#include <vector>

#include "Data/ModelCatalog.h"
#include "Data/UsageFilter.h"

namespace quendar::app {

struct FilterSummary {
    FilterSummary() = delete;

    // How chosen projects and branches are worded.
    enum class Naming {
        counts,      // always "3 projects", "1 branch"
        singleName,  // the name when exactly one is chosen, else the count
        allNames,    // every name, sorted, joined by ", "
    };

    // In this order: the models (only when chosen), the projects, the branches (each only when
    // some are chosen), "UTC" for the UTC zone. The range plays no part. Empty when nothing narrows.
    static std::vector<std::string> narrowing(const UsageFilter& filter, const std::vector<ModelInfo>& catalog,
                                              Naming naming);

    // Always the range title, the models, the projects ("All projects", the one name or the count),
    // the branches only when chosen, and "UTC" or "Local time", joined by " · ".
    static std::string footer(const UsageFilter& filter, const std::string& rangeTitle,
                              const std::vector<ModelInfo>& catalog);

    // 0 to 5: range, models (present at all), projects, branches and zone each count when they
    // differ from the standard filter.
    static int activeCount(const UsageFilter& filter);
};

}  // namespace quendar::app
