#pragma once
// What the self-check asks the provider and in which order: the catalog once, then for each named
// filter scenario every screen record with its invariants, the insights and the filter facets,
// then the global checks. Provider calls are made one after another on the calling thread; the
// first one that throws ends the suite with its error.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Data/DashboardProviding.h"
#include "Diagnostics/CheckResult.h"
#include "Diagnostics/SelfCheckInvariants.h"

namespace quendar::app {

class SelfCheckSuite {
public:
    // The current instant in epoch milliseconds.
    using NowSource = std::function<int64_t()>;
    using Scenario = std::pair<std::string, UsageFilter>;

    // Absent `now`: the system clock.
    explicit SelfCheckSuite(DashboardProviding& provider, NowSource now = {});

    std::vector<CheckResult> run();

    // "30d", "7d", "today", "yesterday", "week", "last-month", "all", "custom", "no models",
    // "utc 90d", then "one model", "one project" and "one branch" when the catalog has what they
    // narrow to. `today` is the current day in the local zone.
    static std::vector<Scenario> filters(const Catalog& catalog, const CalendarDay& today);

    // Each facet list against the total cost, where the filter leaves that list open: projects
    // (no project or branch chosen), models (every model), branches (one project, no branch).
    static std::vector<CheckResult> facetChecks(const std::string& scenario, const FilterFacets& facets,
                                                const UsageFilter& filter, const SelfCheckTotals& totals);

private:
    std::vector<CheckResult> screenChecks(const std::string& scenario, const UsageFilter& filter);

    DashboardProviding& provider_;
    NowSource now_;
};

}  // namespace quendar::app
