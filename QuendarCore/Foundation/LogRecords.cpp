/*
 * Merges the tool calls of two records of one turn, and converts calls and kinds to and from JSON
 * or text. mergingTools copies and takeLater moves, but both go through mergedToolCalls and give
 * the same order. An unknown kind name yields nothing from the parse functions and a DecodeError
 * from the JSON readers.
 */
#include "Foundation/LogRecords.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

namespace {

// Earlier calls with ids a and b, merged with later calls b and c, give the earlier a, then the
// later b and c. Repeated ids within one list are not removed.
std::vector<ToolCall> mergedToolCalls(std::vector<ToolCall>&& earlier, std::vector<ToolCall>&& later) {
    if (earlier.empty()) return std::move(later);
    // A line mostly carries one call or none: looking through them costs less than hashing.
    constexpr size_t fewCalls = 8;
    // The set holds views into later's ids and is filled only above fewCalls, the same test
    // inLater uses to choose its search.
    std::unordered_set<std::string_view> laterIds;
    if (later.size() > fewCalls)
        for (const ToolCall& call : later) laterIds.insert(call.id);
    const auto inLater = [&](const std::string& id) {
        if (later.size() > fewCalls) return laterIds.contains(id);
        return std::any_of(later.begin(), later.end(), [&](const ToolCall& call) { return call.id == id; });
    };

    std::vector<ToolCall> combined;
    combined.reserve(earlier.size() + later.size());
    for (ToolCall& call : earlier)
        if (!inLater(call.id)) combined.push_back(std::move(call));
    // Must follow the filtering loop: moving the calls out sooner would empty the ids that inLater
    // reads.
    std::move(later.begin(), later.end(), std::back_inserter(combined));
    return combined;
}

}  // namespace

TurnRecord TurnRecord::mergingTools(const TurnRecord& earlier) const {
    TurnRecord merged = *this;
    // earlier is const, so its list is copied; merged is already a copy, so its own list can be
    // moved from.
    merged.tools = mergedToolCalls(std::vector<ToolCall>(earlier.tools), std::move(merged.tools));
    return merged;
}

void TurnRecord::takeLater(TurnRecord&& later) {
    // The lists are joined before the assignment below, which replaces this record's tools along
    // with its other fields.
    later.tools = mergedToolCalls(std::move(tools), std::move(later.tools));
    *this = std::move(later);
}

void to_json(json::Json& out, const ToolCall& call) {
    out = json::Json{{"id", call.id}, {"name", call.name}};
    json::putOptional(out, "detail", call.detail);
}

void from_json(const json::Json& in, ToolCall& call) {
    call.id = json::requireString(in, "id");
    call.name = json::requireString(in, "name");
    call.detail = json::optionalString(in, "detail");
}

// Whatever is not custom prints as "generated", so a new enumerator needs its own case here and in
// parseTitleKind.
std::string_view toString(TitleKind kind) { return kind == TitleKind::custom ? "custom" : "generated"; }

std::optional<TitleKind> parseTitleKind(std::string_view text) {
    if (text == "custom") return TitleKind::custom;
    if (text == "generated") return TitleKind::generated;
    return std::nullopt;
}

std::string_view toString(SessionEventKind kind) {
    return kind == SessionEventKind::compaction ? "compaction" : "api_error";
}

std::optional<SessionEventKind> parseSessionEventKind(std::string_view text) {
    // These spellings must match toString, or a kind written to JSON could not be read back.
    if (text == "compaction") return SessionEventKind::compaction;
    if (text == "api_error") return SessionEventKind::apiError;
    return std::nullopt;
}

void to_json(json::Json& out, const TitleKind& kind) { out = std::string(toString(kind)); }

void from_json(const json::Json& in, TitleKind& kind) {
    if (!in.is_string()) throw json::DecodeError("title kind must be a string");
    auto parsed = parseTitleKind(in.get<std::string>());
    if (!parsed) throw json::DecodeError("unknown title kind");
    kind = *parsed;
}

void to_json(json::Json& out, const SessionEventKind& kind) { out = std::string(toString(kind)); }

void from_json(const json::Json& in, SessionEventKind& kind) {
    if (!in.is_string()) throw json::DecodeError("event kind must be a string");
    auto parsed = parseSessionEventKind(in.get<std::string>());
    if (!parsed) throw json::DecodeError("unknown event kind");
    kind = *parsed;
}

}  // namespace quendar::core
