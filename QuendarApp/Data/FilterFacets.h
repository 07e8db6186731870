#pragma once
// What choosing each model, project and branch of the filters panel would show: its estimated
// cost and tokens, with the user's other choices applied. A choice without an entry has no usage.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quendar::app {

struct FilterFacets {
    struct Amount {
        std::optional<double> cost;  // absent when the usage has no price (only models lack one)
        int64_t tokens = 0;          // all five counts

        friend bool operator==(const Amount&, const Amount&) = default;
    };

    std::map<std::string, Amount> models;    // by model id
    std::map<std::string, Amount> projects;  // by project name
    std::map<std::string, Amount> branches;  // by branch name, of the one chosen project

    static const FilterFacets& empty();

    // The names in spending order: names with an entry first, higher cost (absent as 0, NaN
    // last) then more tokens first; ties, names without an entry and every name when no
    // project has an entry in the localized standard order. Stable.
    std::vector<std::string> projectsBySpend(std::vector<std::string> names) const;

    friend bool operator==(const FilterFacets&, const FilterFacets&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::FilterFacets::Amount> {
    size_t operator()(const quendar::app::FilterFacets::Amount& amount) const noexcept;
};

template <>
struct std::hash<quendar::app::FilterFacets> {
    size_t operator()(const quendar::app::FilterFacets& facets) const noexcept;
};
