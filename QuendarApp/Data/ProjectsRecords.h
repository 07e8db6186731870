#pragma once
// The projects screen's record: one row per project and one per project and branch.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"
#include "Data/TokenCounts.h"

namespace quendar::app {

struct ProjectRow {
    std::string name;
    int64_t sessions = 0;
    int64_t turns = 0;
    TokenCounts tokens;
    double cost = 0;          // turns without a price add nothing
    int64_t lastActive = 0;   // milliseconds since 1970
    bool unpriced = false;    // every turn is of a model without a price

    // A row of unpriced turns alone has no known cost, which is not 0.
    std::optional<double> knownCost() const { return unpriced ? std::nullopt : std::optional(cost); }

    const std::string& id() const { return name; }
    int64_t totalTokens() const { return tokens.total(); }
    int64_t input() const { return tokens.input; }
    int64_t output() const { return tokens.output; }

    size_t hashValue() const;
    friend bool operator==(const ProjectRow&, const ProjectRow&) = default;
};

struct BranchRow {
    std::string project;
    std::string branch;  // empty for turns recorded without a branch
    int64_t sessions = 0;
    int64_t turns = 0;
    TokenCounts tokens;
    double cost = 0;
    bool unpriced = false;

    std::optional<double> knownCost() const { return unpriced ? std::nullopt : std::optional(cost); }
    // "app|main"; "app|" for the empty branch.
    std::string id() const { return project + "|" + branch; }
    int64_t input() const { return tokens.input; }
    int64_t output() const { return tokens.output; }

    size_t hashValue() const;
    friend bool operator==(const BranchRow&, const BranchRow&) = default;
};

struct ProjectsData {
    ResolvedRange range;
    std::vector<ProjectRow> projects;
    std::vector<BranchRow> branches;

    size_t hashValue() const;
    friend bool operator==(const ProjectsData&, const ProjectsData&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::ProjectRow> : quendar::app::RecordHash<quendar::app::ProjectRow> {};
template <>
struct std::hash<quendar::app::BranchRow> : quendar::app::RecordHash<quendar::app::BranchRow> {};
template <>
struct std::hash<quendar::app::ProjectsData> : quendar::app::RecordHash<quendar::app::ProjectsData> {};
