#pragma once
// How the cache screen is read from the core's cache reports.

#include <optional>
#include <set>
#include <string>

#include "Analyses/CacheAnalysis.h"
#include "Data/CacheRecords.h"
#include "Data/ResolvedRange.h"
#include "Foundation/LocalDate.h"

namespace quendar::app {

struct CacheMapping {
    CacheMapping() = delete;

    // The period's report beside the comparison period's hit rate (when there is one); days
    // without turns keep their savings but show no hit rate; model rows are priced when `costed`
    // holds their name, project rows always.
    static CacheData make(const ResolvedRange& range, const core::CacheReport& report,
                          const std::optional<core::CacheReport>& previous, const std::set<core::LocalDate>& activeDays,
                          const std::set<std::string>& costed, const ModelNames& names);
};

}  // namespace quendar::app
