/*
 * Gives the usage rows their identity, order, JSON form and hash. A row goes out through to_json
 * and comes back through the matching from_json, which reads the same keys, so a key renamed or a
 * field added on one side must be matched on the other or it is lost on the way. Instants cross by
 * way of instantToJson and detail::instantFromJson, and a ranking by way of toString and
 * parseProjectRanking. The hashes are built from the same fields that the defaulted equality
 * compares, so equal rows hash alike.
 */
#include "Cube/UsageRows.h"

#include <algorithm>

#include "Analytics/TextOrder.h"
#include "Cube/CostOrder.h"
#include "Cube/ValueSupport.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Unicode.h"

namespace quendar::core {

std::string BranchUsage::id() const {
    // The separator keeps the border between the two names: project "a" with branch "bc" and
    // project "ab" with branch "c" would both read "abc" without it.
    std::string text = project;
    text += '\x1f';
    text += branch;
    return text;
}

// These words are also the JSON form of a ranking, and parseProjectRanking must accept each of
// them. A further enumerator would come out as "tokens" here until it gets a case of its own.
std::string_view toString(ProjectRanking ranking) { return ranking == ProjectRanking::cost ? "cost" : "tokens"; }

// The match is exact, so "Cost" or an empty text gives nothing; from_json turns that into a decode
// error.
std::optional<ProjectRanking> parseProjectRanking(std::string_view text) {
    if (text == "cost") return ProjectRanking::cost;
    if (text == "tokens") return ProjectRanking::inputOutputTokens;
    return std::nullopt;
}

std::vector<ProjectUsage> sorted(ProjectRanking ranking, std::vector<ProjectUsage> rows) {
    // The cost ranking does no sorting and relies on the caller having handed the rows over by
    // cost.
    if (ranking == ProjectRanking::cost) return rows;
    std::stable_sort(rows.begin(), rows.end(), [](const ProjectUsage& a, const ProjectUsage& b) {
        const int64_t aTokens = a.usage.tokens.inputOutput();
        const int64_t bTokens = b.usage.tokens.inputOutput();
        if (aTokens != bTokens) return aTokens > bTokens;
        // Only rows with equal tokens get this far. With 500 tokens each, a row costing 3 comes
        // before one costing 2; a result of 0 passes the decision on to the project name.
        if (auto order = compareCostDescending(a.usage.cost, b.usage.cost); order != 0) return order < 0;
        return textLess(a.project, b.project);
    });
    return rows;
}

std::optional<std::string> ModelFamily::of(std::string_view modelId) {
    if (modelId.empty()) return std::nullopt;
    const std::string lowered = unicode::lowercased(modelId);
    // The loop runs over the families, not over the id, so an id holding two family words gets the
    // one earlier in the rank order: "haiku-opus" gives "opus", although "haiku" stands first in
    // the text.
    for (std::string_view family : ordered)
        if (lowered.find(family) != std::string::npos) return std::string(family);
    return std::nullopt;
}

int ModelFamily::rank(std::string_view modelId) {
    const std::optional<std::string> family = of(modelId);
    if (!family) return static_cast<int>(ordered.size());
    // of() returns only words taken from the same array, so the search always hits. An id such as
    // "x-sonnet-1" gives index 3, and an id without a family word has already left with 5, which
    // sorts it after all known families.
    return static_cast<int>(std::find(ordered.begin(), ordered.end(), *family) - ordered.begin());
}

void to_json(json::Json& out, const ModelUsage& value) {
    out = json::Json{{"model", value.model},
                     {"isCosted", value.isCosted},
                     {"usage", value.usage},
                     {"sessions", value.sessions},
                     {"tokenShare", value.tokenShare},
                     {"costShare", value.costShare}};
    // The family is added apart from the literal above because it may be absent; from_json reads
    // it as optional, while the other members are required.
    json::putOptional(out, "family", value.family);
}

// The family and both shares are taken as stored, not worked out again from the model or the
// usage. Members are assigned one by one, so when a read throws, those before it have already
// changed.
void from_json(const json::Json& in, ModelUsage& value) {
    value.model = json::requireString(in, "model");
    value.family = json::optionalString(in, "family");
    value.isCosted = json::requireBool(in, "isCosted");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.sessions = json::requireInt64(in, "sessions");
    value.tokenShare = json::requireDouble(in, "tokenShare");
    value.costShare = json::requireDouble(in, "costShare");
}

void to_json(json::Json& out, const ProjectUsage& value) {
    out = json::Json{{"project", value.project},
                     {"sessions", value.sessions},
                     {"usage", value.usage},
                     {"branches", value.branches},
                     {"lastActive", instantToJson(value.lastActive)}};
}

void from_json(const json::Json& in, ProjectUsage& value) {
    value.project = json::requireString(in, "project");
    value.sessions = json::requireInt64(in, "sessions");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.branches = json::requireStringList(in, "branches");
    // The key is passed a second time so that the error for a bad instant can name it.
    value.lastActive = detail::instantFromJson(json::require(in, "lastActive"), "lastActive");
}

void to_json(json::Json& out, const BranchUsage& value) {
    out = json::Json{{"project", value.project},
                     {"branch", value.branch},
                     {"sessions", value.sessions},
                     {"usage", value.usage},
                     {"lastActive", instantToJson(value.lastActive)}};
}

void from_json(const json::Json& in, BranchUsage& value) {
    value.project = json::requireString(in, "project");
    value.branch = json::requireString(in, "branch");
    value.sessions = json::requireInt64(in, "sessions");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.lastActive = detail::instantFromJson(json::require(in, "lastActive"), "lastActive");
}

void to_json(json::Json& out, const AgentTypeUsage& value) {
    out = json::Json{{"agentType", value.agentType},
                     {"runs", value.runs},
                     {"usage", value.usage},
                     {"tokenShare", value.tokenShare}};
}

void from_json(const json::Json& in, AgentTypeUsage& value) {
    value.agentType = json::requireString(in, "agentType");
    value.runs = json::requireInt64(in, "runs");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.tokenShare = json::requireDouble(in, "tokenShare");
}

void to_json(json::Json& out, const DimensionUsage& value) {
    out = json::Json{{"name", value.name}, {"usage", value.usage}};
}

void from_json(const json::Json& in, DimensionUsage& value) {
    value.name = json::requireString(in, "name");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
}

void to_json(json::Json& out, const UsageTotals& value) {
    out = json::Json{{"usage", value.usage},
                     {"sessions", value.sessions},
                     {"subagentUsage", value.subagentUsage},
                     {"activeDays", value.activeDays}};
}

void from_json(const json::Json& in, UsageTotals& value) {
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.sessions = json::requireInt64(in, "sessions");
    value.subagentUsage = json::require(in, "subagentUsage").get<UsageMeasure>();
    value.activeDays = json::requireInt64(in, "activeDays");
}

void to_json(json::Json& out, const ProjectRanking& value) { out = std::string(toString(value)); }

void from_json(const json::Json& in, ProjectRanking& value) {
    // Checking the type first makes a number or null fail with a DecodeError, like an unknown word
    // does, instead of with the JSON library's own type error.
    if (!in.is_string()) throw json::DecodeError("a project ranking must be a string");
    auto parsed = parseProjectRanking(in.get<std::string>());
    if (!parsed) throw json::DecodeError("Unknown project ranking \"" + in.get<std::string>() + "\"");
    // Assigned only after both checks, so a failed read leaves the caller's ranking as it was.
    value = *parsed;
}

}  // namespace quendar::core

using namespace quendar::core;
using quendar::core::detail::hashDouble;
using quendar::core::detail::hashMixValue;

// The hash operators stand outside quendar::core because members of a std::hash specialization
// cannot be defined inside that namespace.
size_t std::hash<ModelUsage>::operator()(const ModelUsage& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.model);
    h = hashMixValue(h, value.family.value_or(std::string()));
    // A missing family and an empty one both mix in an empty string above; this flag tells them
    // apart, as equality does.
    h = hashMixValue(h, value.family.has_value());
    h = hashMixValue(h, value.isCosted);
    h = hashMixValue(h, value.usage);
    h = hashMixValue(h, value.sessions);
    // Shares go through hashDouble because 0 and -0 compare equal and so have to give one hash.
    h = hashDouble(h, value.tokenShare);
    return hashDouble(h, value.costShare);
}

size_t std::hash<ProjectUsage>::operator()(const ProjectUsage& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.project);
    h = hashMixValue(h, value.sessions);
    h = hashMixValue(h, value.usage);
    // Branches are mixed in list order, which fits equality: the same branches in another order
    // make a different row.
    for (const std::string& branch : value.branches) h = hashMixValue(h, branch);
    return hashMixValue(h, value.lastActive);
}

size_t std::hash<BranchUsage>::operator()(const BranchUsage& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.project);
    h = hashMixValue(h, value.branch);
    h = hashMixValue(h, value.sessions);
    h = hashMixValue(h, value.usage);
    return hashMixValue(h, value.lastActive);
}

size_t std::hash<AgentTypeUsage>::operator()(const AgentTypeUsage& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.agentType);
    h = hashMixValue(h, value.runs);
    h = hashMixValue(h, value.usage);
    return hashDouble(h, value.tokenShare);
}

size_t std::hash<DimensionUsage>::operator()(const DimensionUsage& value) const noexcept {
    return hashMixValue(std::hash<std::string>{}(value.name), value.usage);
}

size_t std::hash<UsageTotals>::operator()(const UsageTotals& value) const noexcept {
    size_t h = std::hash<UsageMeasure>{}(value.usage);
    h = hashMixValue(h, value.sessions);
    h = hashMixValue(h, value.subagentUsage);
    return hashMixValue(h, value.activeDays);
}
