/*
 * Words the parts of a usage filter as short English texts. Both text builders leave the models to
 * ModelGrouping::summary and pass projects and branches through worded(), with branches mapped to
 * display names first. No state is kept between calls.
 */
#include "Support/FilterSummary.h"

#include <set>

#include "Support/ModelGrouping.h"

namespace quendar::app {

namespace {

std::string countText(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Names compare by code point (std::string order on valid UTF-8).
std::string worded(const std::set<std::string>& names, FilterSummary::Naming naming, const char* one,
                   const char* many) {
    // An empty set would give "0 projects", or an empty text under allNames, so the callers test
    // for empty before they come here.
    switch (naming) {
        case FilterSummary::Naming::counts:
            return countText(names.size(), one, many);
        case FilterSummary::Naming::singleName:
            return names.size() == 1 ? *names.begin() : countText(names.size(), one, many);
        case FilterSummary::Naming::allNames:
            break;
    }
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

// The result is a new set, so "No branch" is sorted by its own letters: an empty name and "HEAD"
// give "HEAD, No branch".
std::set<std::string> branchDisplayNames(const NameSet& branches) {
    std::set<std::string> shown;
    for (const std::string& branch : branches) shown.insert(branch.empty() ? "No branch" : branch);
    return shown;
}

}  // namespace

std::vector<std::string> FilterSummary::narrowing(const UsageFilter& filter, const std::vector<ModelInfo>& catalog,
                                                  Naming naming) {
    std::vector<std::string> parts;
    // Presence is tested, not size: a models choice that is there but empty still adds a part, and
    // activeCount() counts it too.
    if (filter.models) parts.push_back(ModelGrouping::summary(filter.models, catalog));
    if (!filter.projects.empty()) parts.push_back(worded(filter.projects, naming, "project", "projects"));
    if (!filter.branches.empty())
        parts.push_back(worded(branchDisplayNames(filter.branches), naming, "branch", "branches"));
    if (filter.timeZone == TimeZoneChoice::utc) parts.push_back("UTC");
    return parts;
}

std::string FilterSummary::footer(const UsageFilter& filter, const std::string& rangeTitle,
                                  const std::vector<ModelInfo>& catalog) {
    std::string text = rangeTitle;
    text += " · " + ModelGrouping::summary(filter.models, catalog);
    text += " · " + (filter.projects.empty() ? std::string("All projects")
                                              : worded(filter.projects, Naming::singleName, "project", "projects"));
    if (!filter.branches.empty())
        text += " · " + worded(branchDisplayNames(filter.branches), Naming::singleName, "branch", "branches");
    text += filter.timeZone == TimeZoneChoice::utc ? " · UTC" : " · Local time";
    return text;
}

int FilterSummary::activeCount(const UsageFilter& filter) {
    // Only range and zone are compared with the standard filter. Models, projects and branches
    // count as soon as something is chosen, which relies on the standard filter choosing none.
    const UsageFilter& standard = UsageFilter::standard();
    return (filter.range != standard.range ? 1 : 0) + (filter.models ? 1 : 0) + (filter.projects.empty() ? 0 : 1) +
           (filter.branches.empty() ? 0 : 1) + (filter.timeZone != standard.timeZone ? 1 : 0);
}

}  // namespace quendar::app
