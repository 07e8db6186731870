#include "Foundation/LogRecords.h"

#include <unordered_set>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

TurnRecord TurnRecord::mergingTools(const TurnRecord& earlier) const {
    TurnRecord merged = *this;
    std::unordered_set<std::string_view> ownIds;
    for (const auto& call : tools) ownIds.insert(call.id);

    std::vector<ToolCall> combined;
    combined.reserve(earlier.tools.size() + tools.size());
    for (const auto& call : earlier.tools)
        if (!ownIds.contains(call.id)) combined.push_back(call);
    combined.insert(combined.end(), tools.begin(), tools.end());
    merged.tools = std::move(combined);
    return merged;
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
