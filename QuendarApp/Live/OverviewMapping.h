#pragma once
// How the overview and the insights are read from the core's reports: the headline figures
// against the comparison period, each model's share of the tokens, and a core insight as the
// finding the insight wording works from.

#include <set>
#include <string>
#include <vector>

#include "Analyses/Insights.h"
#include "Analyses/PeriodComparison.h"
#include "Cube/UsageRows.h"
#include "Data/OverviewRecords.h"
#include "Support/InsightWording.h"

namespace quendar::app {

struct OverviewMapping {
    OverviewMapping() = delete;

    // One figure per headline kind, in order; `previous` only when the range has a comparison.
    static std::vector<HeadlineMetric> headlines(const core::PeriodComparison& comparison, bool hasPrevious);

    // The models with input or output tokens, most first (stable), each with its token share and,
    // when priced, its cost.
    static std::vector<ModelShareSlice> share(const std::vector<core::ModelUsage>& models, const ModelNames& names);

    // The tokens of every kind used by models without a price (saturating).
    static int64_t uncostedTokens(const std::vector<core::ModelUsage>& models);
};

struct FindingMapping {
    FindingMapping() = delete;

    // Field by field; the model it names is priced when `costed` holds its name.
    static Finding finding(const core::Insight& insight, const std::set<std::string>& costed, const ModelNames& names);
};

}  // namespace quendar::app
