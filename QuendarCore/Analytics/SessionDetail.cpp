/*
 * Builds the detail of one session from its stored turns and gives the detail types their JSON
 * form and hashes. The builder walks the rows once, pricing each turn and setting a matching
 * session fact beside it. The facts go to SessionAggregator for the summary, and the finished
 * turns are then read again to count calls per tool. The JSON readers take back what the writers
 * put out, summary and tool counts included, without recomputing them. The hashes mix the fields
 * of each type so that equal values hash alike.
 */
#include "Analytics/SessionDetail.h"

#include <algorithm>
#include <string_view>

#include "Analytics/TextOrder.h"
#include "Cube/ValueSupport.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

// Turns and events are kept in the order given and not sorted here, so the time order that
// SessionDetail promises has to hold already in `rows` and `events`.
std::optional<SessionDetail> SessionDetailBuilder::build(
    const std::string& sessionId, const std::vector<TurnRow>& rows,
    const std::unordered_map<int64_t, std::vector<ToolCall>>& tools, const std::vector<SessionEvent>& events,
    const std::optional<SessionTitles>& titles, const std::vector<AgentRun>& agentRuns, const PriceBook& book) {
    if (rows.empty()) return std::nullopt;

    Pricer pricer(book);
    SessionDetail detail;
    detail.turns.reserve(rows.size());
    std::vector<PricedSessionFact> facts;
    facts.reserve(rows.size());
    for (const TurnRow& row : rows) {
        SessionTurn turn;
        turn.id = row.id;
        turn.timestamp = row.timestamp;
        turn.model = row.model;
        turn.usage = pricer.price(row.model, row.measure);
        turn.isSubagent = row.isSubagent;
        turn.agentId = row.agentId;
        turn.branch = row.branch;
        turn.stopReason = row.stopReason;
        turn.effort = row.effort;
        // A turn without an entry in the map keeps an empty tool list.
        if (auto found = tools.find(row.id); found != tools.end()) turn.tools = found->second;
        turn.contextTokens = row.measure.tokens.promptTokens();

        // A turn is a single instant, so its timestamp fills both time fields of the fact. The
        // fact copies turn.usage and so has to be made before the turn is moved into the detail;
        // summary and turn then carry the same priced figures.
        facts.push_back(PricedSessionFact{
            SessionFact{sessionId, row.model, row.project, row.branch, row.isSubagent, row.timestamp, row.timestamp},
            turn.usage});
        detail.turns.push_back(std::move(turn));
    }

    detail.summary =
        SessionAggregator::summary(sessionId, facts, titles, static_cast<int64_t>(agentRuns.size()));
    detail.events = events;
    detail.agentRuns = agentRuns;

    // Both containers hold views into the tool names owned by detail.turns. They are filled only
    // once that list is complete, and the turns must not be changed until the names have been
    // copied into toolCounts.
    std::vector<std::pair<std::string_view, int64_t>> counts;
    std::unordered_map<std::string_view, size_t> slots;
    for (const SessionTurn& turn : detail.turns)
        for (const ToolCall& call : turn.tools) {
            // The slot offered is the index a new entry would get. For calls Read, Bash, Read:
            // Read takes slot 0, Bash slot 1, and the second Read finds slot 0 again, giving Read
            // 2 and Bash 1.
            auto [slot, isNew] = slots.try_emplace(call.name, counts.size());
            if (isNew) counts.emplace_back(call.name, 0);
            ++counts[slot->second].second;
        }
    // Equal counts are ordered by name, so the result does not hang on which tool the session
    // happened to call first.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return textLess(a.first, b.first);
    });
    detail.toolCounts.reserve(counts.size());
    for (const auto& [name, calls] : counts) detail.toolCounts.push_back(ToolCount{std::string(name), calls});
    return detail;
}

void to_json(json::Json& out, const SessionTurn& value) {
    out = json::Json{{"id", value.id},
                     {"timestamp", instantToJson(value.timestamp)},
                     {"model", value.model},
                     {"usage", value.usage},
                     {"isSubagent", value.isSubagent},
                     {"branch", value.branch},
                     {"tools", value.tools},
                     {"contextTokens", value.contextTokens}};
    json::putOptional(out, "agentId", value.agentId);
    json::putOptional(out, "stopReason", value.stopReason);
    json::putOptional(out, "effort", value.effort);
}

namespace {

// Reads the items in array order; an empty array gives an empty list. The type is checked first
// because looping over a JSON object would take its values for items. An item that fails to
// convert ends the whole read with its exception.
template <typename T>
std::vector<T> listOf(const json::Json& in, const char* key) {
    const json::Json& list = json::require(in, key);
    if (!list.is_array()) throw json::DecodeError(std::string("\"") + key + "\" must be an array");
    std::vector<T> items;
    items.reserve(list.size());
    for (const json::Json& item : list) items.push_back(item.get<T>());
    return items;
}

}  // namespace

// Fields are assigned one after another, so when a later one throws, `value` is left partly
// overwritten.
void from_json(const json::Json& in, SessionTurn& value) {
    value.id = json::requireInt64(in, "id");
    value.timestamp = detail::instantFromJson(json::require(in, "timestamp"), "timestamp");
    value.model = json::requireString(in, "model");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.isSubagent = json::requireBool(in, "isSubagent");
    value.agentId = json::optionalString(in, "agentId");
    value.branch = json::requireString(in, "branch");
    value.stopReason = json::optionalString(in, "stopReason");
    value.effort = json::optionalString(in, "effort");
    value.tools = listOf<ToolCall>(in, "tools");
    // Taken as written, not worked out again from the usage.
    value.contextTokens = json::requireInt64(in, "contextTokens");
}

void to_json(json::Json& out, const SessionEvent& value) {
    out = json::Json{{"kind", value.kind}, {"timestamp", instantToJson(value.timestamp)}};
    json::putOptional(out, "detail", value.detail);
    json::putOptional(out, "value", value.value);
    json::putOptional(out, "secondaryValue", value.secondaryValue);
}

void from_json(const json::Json& in, SessionEvent& value) {
    value.kind = json::require(in, "kind").get<SessionEventKind>();
    value.timestamp = detail::instantFromJson(json::require(in, "timestamp"), "timestamp");
    value.detail = json::optionalString(in, "detail");
    value.value = json::optionalInt64(in, "value");
    value.secondaryValue = json::optionalInt64(in, "secondaryValue");
}

void to_json(json::Json& out, const ToolCount& value) { out = json::Json{{"name", value.name}, {"calls", value.calls}}; }

void from_json(const json::Json& in, ToolCount& value) {
    value.name = json::requireString(in, "name");
    value.calls = json::requireInt64(in, "calls");
}

void to_json(json::Json& out, const SessionDetail& value) {
    out = json::Json{{"summary", value.summary},
                     {"turns", value.turns},
                     {"events", value.events},
                     {"agentRuns", value.agentRuns},
                     {"toolCounts", value.toolCounts}};
}

// The summary and tool counts are not checked against the turns read beside them.
void from_json(const json::Json& in, SessionDetail& value) {
    value.summary = json::require(in, "summary").get<SessionSummary>();
    value.turns = listOf<SessionTurn>(in, "turns");
    value.events = listOf<SessionEvent>(in, "events");
    value.agentRuns = listOf<AgentRun>(in, "agentRuns");
    value.toolCounts = listOf<ToolCount>(in, "toolCounts");
}

}  // namespace quendar::core

using quendar::core::detail::hashMixValue;

namespace {

// Presence is mixed in before the content, so a missing text and an empty one feed different input
// to the hash, just as they compare unequal.
size_t mixOptional(size_t h, const std::optional<std::string>& text) {
    h = hashMixValue(h, text.has_value());
    return text ? hashMixValue(h, *text) : h;
}

// The same for numbers: none mixes only false, while 0 mixes true and then 0.
size_t mixOptional(size_t h, const std::optional<int64_t>& number) {
    h = hashMixValue(h, number.has_value());
    return number ? hashMixValue(h, *number) : h;
}

}  // namespace

// Equality compares every field, so any of them may be mixed here. A field later left out of
// equality must leave the hash too, or equal turns could hash differently.
size_t std::hash<quendar::core::SessionTurn>::operator()(const quendar::core::SessionTurn& value) const noexcept {
    size_t h = std::hash<int64_t>{}(value.id);
    h = hashMixValue(h, value.timestamp);
    h = hashMixValue(h, value.model);
    h = hashMixValue(h, value.usage);
    h = hashMixValue(h, value.isSubagent);
    h = mixOptional(h, value.agentId);
    h = hashMixValue(h, value.branch);
    h = mixOptional(h, value.stopReason);
    h = mixOptional(h, value.effort);
    for (const quendar::core::ToolCall& call : value.tools) {
        h = hashMixValue(h, call.id);
        h = hashMixValue(h, call.name);
        h = mixOptional(h, call.detail);
    }
    return hashMixValue(h, value.contextTokens);
}

size_t std::hash<quendar::core::SessionEvent>::operator()(const quendar::core::SessionEvent& value) const noexcept {
    size_t h = std::hash<int>{}(static_cast<int>(value.kind));
    h = hashMixValue(h, value.timestamp);
    h = mixOptional(h, value.detail);
    h = mixOptional(h, value.value);
    return mixOptional(h, value.secondaryValue);
}

size_t std::hash<quendar::core::ToolCount>::operator()(const quendar::core::ToolCount& value) const noexcept {
    return hashMixValue(std::hash<std::string>{}(value.name), value.calls);
}

// List items are mixed in list order, matching vector equality, which compares them position by
// position.
size_t std::hash<quendar::core::SessionDetail>::operator()(const quendar::core::SessionDetail& value) const noexcept {
    size_t h = std::hash<quendar::core::SessionSummary>{}(value.summary);
    for (const auto& turn : value.turns) h = hashMixValue(h, turn);
    for (const auto& event : value.events) h = hashMixValue(h, event);
    for (const auto& run : value.agentRuns) h = hashMixValue(h, run);
    for (const auto& count : value.toolCounts) h = hashMixValue(h, count);
    return h;
}
