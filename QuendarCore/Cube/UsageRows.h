#pragma once
// The rows the usage queries hand on: usage per model, project, branch, agent type and dimension
// value, and a period's totals; the project rankings; and the model families that group models.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

// A name with its summed usage, as the aggregator's groupings give them (in no particular order).
struct NamedUsage {
    std::string name;
    UsageMeasure usage;

    friend bool operator==(const NamedUsage&, const NamedUsage&) = default;
};

struct ModelUsage {
    std::string model;
    std::optional<std::string> family;  // ModelFamily::of(model)
    bool isCosted = false;
    UsageMeasure usage;
    int64_t sessions = 0;
    double tokenShare = 0;  // of the list's input plus output tokens
    double costShare = 0;   // of the list's cost

    const std::string& id() const { return model; }
    friend bool operator==(const ModelUsage&, const ModelUsage&) = default;
};

struct ProjectUsage {
    std::string project;
    int64_t sessions = 0;
    UsageMeasure usage;
    std::vector<std::string> branches;  // each once, by earliest activity
    int64_t lastActive = 0;             // epoch milliseconds

    const std::string& id() const { return project; }
    friend bool operator==(const ProjectUsage&, const ProjectUsage&) = default;
};

struct BranchUsage {
    std::string project;
    std::string branch;
    int64_t sessions = 0;
    UsageMeasure usage;
    int64_t lastActive = 0;  // epoch milliseconds

    // The project, U+001F, the branch: one branch name in two projects gives two identities.
    std::string id() const;
    friend bool operator==(const BranchUsage&, const BranchUsage&) = default;
};

struct AgentTypeUsage {
    std::string agentType;  // "unknown" for subagent usage without a known type
    int64_t runs = 0;
    UsageMeasure usage;
    double tokenShare = 0;

    const std::string& id() const { return agentType; }
    friend bool operator==(const AgentTypeUsage&, const AgentTypeUsage&) = default;
};

// The usage of one value of a dimension (an effort, entry point, service tier or stop reason).
struct DimensionUsage {
    std::string name;
    UsageMeasure usage;

    const std::string& id() const { return name; }
    friend bool operator==(const DimensionUsage&, const DimensionUsage&) = default;
};

struct UsageTotals {
    UsageMeasure usage;
    int64_t sessions = 0;
    UsageMeasure subagentUsage;
    int64_t activeDays = 0;

    friend bool operator==(const UsageTotals&, const UsageTotals&) = default;
};

// How a project list is ordered.
enum class ProjectRanking { cost, inputOutputTokens };

inline constexpr std::array<ProjectRanking, 2> kAllProjectRankings = {ProjectRanking::cost,
                                                                      ProjectRanking::inputOutputTokens};

// "cost" and "tokens".
std::string_view toString(ProjectRanking ranking);
std::optional<ProjectRanking> parseProjectRanking(std::string_view text);

// cost: the rows as they come (already by cost). inputOutputTokens: input plus output descending,
// then cost descending (NaN after every number), then project name ascending; stable.
std::vector<ProjectUsage> sorted(ProjectRanking ranking, std::vector<ProjectUsage> rows);

// The family word in a model id, which groups, labels and orders models.
struct ModelFamily {
    ModelFamily() = delete;

    // In rank order.
    static constexpr std::array<std::string_view, 5> ordered = {"fable", "mythos", "opus", "sonnet", "haiku"};

    // The first family word found anywhere in the lower-cased id; nothing when none is.
    static std::optional<std::string> of(std::string_view modelId);
    // 0 to 4 by family, 5 for a model of no known family.
    static int rank(std::string_view modelId);
};

void to_json(json::Json& out, const ModelUsage& value);
void from_json(const json::Json& in, ModelUsage& value);
void to_json(json::Json& out, const ProjectUsage& value);
void from_json(const json::Json& in, ProjectUsage& value);
void to_json(json::Json& out, const BranchUsage& value);
void from_json(const json::Json& in, BranchUsage& value);
void to_json(json::Json& out, const AgentTypeUsage& value);
void from_json(const json::Json& in, AgentTypeUsage& value);
void to_json(json::Json& out, const DimensionUsage& value);
void from_json(const json::Json& in, DimensionUsage& value);
void to_json(json::Json& out, const UsageTotals& value);
void from_json(const json::Json& in, UsageTotals& value);
void to_json(json::Json& out, const ProjectRanking& value);
void from_json(const json::Json& in, ProjectRanking& value);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::ModelUsage> {
    size_t operator()(const quendar::core::ModelUsage& value) const noexcept;
};
template <>
struct std::hash<quendar::core::ProjectUsage> {
    size_t operator()(const quendar::core::ProjectUsage& value) const noexcept;
};
template <>
struct std::hash<quendar::core::BranchUsage> {
    size_t operator()(const quendar::core::BranchUsage& value) const noexcept;
};
template <>
struct std::hash<quendar::core::AgentTypeUsage> {
    size_t operator()(const quendar::core::AgentTypeUsage& value) const noexcept;
};
template <>
struct std::hash<quendar::core::DimensionUsage> {
    size_t operator()(const quendar::core::DimensionUsage& value) const noexcept;
};
template <>
struct std::hash<quendar::core::UsageTotals> {
    size_t operator()(const quendar::core::UsageTotals& value) const noexcept;
};
