#include "Diagnostics/DiagnosticRules.h"

namespace quendar::app::DiagnosticRules {

std::vector<FilterVariant> variants(const UsageFilter& all, const Catalog& catalog) {
    UsageFilter oneProject = all;
    if (!catalog.projects.empty()) {
        const NameSet chosen {catalog.projects.front()};
        if (chosen != oneProject.projects) oneProject.branches.clear();
        oneProject.projects = chosen;
    }
    return {FilterVariant {"all", all}, FilterVariant {"one-project", oneProject}, FilterVariant {"all-again", all}};
}

std::vector<FilterVariant> benchVariants(const Catalog& catalog) { return variants(UsageFilter::standard(), catalog); }

UsageFilter tourAll(const UsageFilter& current) {
    UsageFilter all = current;
    all.range = DateRangeSelection::preset(RangePreset::last30);
    all.models.reset();
    if (!all.projects.empty()) all.branches.clear();
    all.projects.clear();
    return all;
}

std::optional<size_t> largestSession(const std::vector<SessionRow>& rows) {
    std::optional<size_t> largest;
    for (size_t index = 0; index < rows.size(); ++index)
        if (!largest || rows[index].turns > rows[*largest].turns) largest = index;
    return largest;
}

int64_t wholeMilliseconds(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace quendar::app::DiagnosticRules
