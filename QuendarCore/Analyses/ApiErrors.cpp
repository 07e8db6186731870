/*
 * Reads stored session events together with the names of a turn from the same session, and turns
 * the API errors among them into records that can be written to JSON, read back and hashed.
 * AttributedEvents::read runs the statement and fills one event per row; APIErrorEvent::from then
 * drops compactions and narrows the rest. The two spellings in toString serve both JSON
 * directions, because parsing compares against them.
 */
#include "Analyses/ApiErrors.h"

#include "Cube/ValueSupport.h"
#include "Foundation/JSONExport.h"

namespace quendar::core {

std::string_view toString(APIErrorKind kind) { return kind == APIErrorKind::retried ? "retried" : "failed"; }

std::optional<APIErrorKind> parseAPIErrorKind(std::string_view text) {
    for (APIErrorKind kind : kAllAPIErrorKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

void to_json(json::Json& out, const APIErrorKind& kind) { out = std::string(toString(kind)); }

void from_json(const json::Json& in, APIErrorKind& kind) {
    // A value that is not a string skips the parse and ends in the same DecodeError as an unknown
    // word, such as "retry", which is the stored detail and not the JSON spelling.
    auto parsed = in.is_string() ? parseAPIErrorKind(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not an API error kind: " + in.dump());
    kind = *parsed;
}

std::optional<APIErrorEvent> APIErrorEvent::from(const AttributedEvent& event) {
    if (event.kind != SessionEventKind::apiError) return std::nullopt;
    // The initializers are positional, so they must follow the declaration order of APIErrorEvent;
    // the event's value becomes the status.
    return APIErrorEvent{event.sessionId,
                         event.timestamp,
                         event.detail == "retry" ? APIErrorKind::retried : APIErrorKind::failedResponse,
                         event.value,
                         event.model,
                         event.project,
                         event.branch};
}

void to_json(json::Json& out, const APIErrorEvent& e) {
    out = json::Json{{"sessionId", e.sessionId}, {"timestamp", instantToJson(e.timestamp)}, {"kind", e.kind}};
    json::putOptional(out, "status", e.status);
    json::putOptional(out, "model", e.model);
    json::putOptional(out, "project", e.project);
    json::putOptional(out, "branch", e.branch);
}

void from_json(const json::Json& in, APIErrorEvent& e) {
    // Decoding fills a local first, so a field that throws leaves e as it was.
    APIErrorEvent decoded;
    decoded.sessionId = json::requireString(in, "sessionId");
    decoded.timestamp = detail::instantFromJson(json::require(in, "timestamp"), "timestamp");
    decoded.kind = json::require(in, "kind").get<APIErrorKind>();
    decoded.status = json::optionalInt64(in, "status");
    decoded.model = json::optionalString(in, "model");
    decoded.project = json::optionalString(in, "project");
    decoded.branch = json::optionalString(in, "branch");
    e = std::move(decoded);
}

namespace AttributedEvents {

// COALESCE picks the turn to join: with turns at 100 and 200, an event at 150 takes the one at
// 100, while an event at 50 finds none earlier and takes the first. The LEFT JOIN keeps events
// whose session has no turn, with null names. read fetches columns by position, so their order
// matters.
const std::string_view sql =
    "SELECT e.session_id, e.ts, e.kind, e.detail, e.value, t.model, t.project, t.branch, t.effort, t.entrypoint\n"
    "FROM events e\n"
    "LEFT JOIN turns t ON t.id = COALESCE(\n"
    "  (SELECT id FROM turns WHERE session_id = e.session_id AND ts <= e.ts ORDER BY ts DESC, id DESC LIMIT 1),\n"
    "  (SELECT id FROM turns WHERE session_id = e.session_id ORDER BY ts, id LIMIT 1))\n"
    "WHERE e.ts >= ? AND e.ts < ?\n"
    "ORDER BY e.ts DESC, e.event_key";

std::vector<AttributedEvent> read(SQLiteConnection& connection, const InstantInterval& interval) {
    // The statement resets and unbinds itself when it goes out of scope, also on a failed step.
    Statement statement = connection.prepare(sql);
    statement.bind(interval.start, interval.end);
    std::vector<AttributedEvent> events;
    while (statement.step()) {
        AttributedEvent event;
        event.sessionId = statement.text(0);
        event.timestamp = statement.int64(1);
        // Any stored kind other than "compaction" is read as an API error.
        event.kind = statement.rawText(2) == "compaction" ? SessionEventKind::compaction : SessionEventKind::apiError;
        event.detail = statement.optionalText(3);
        event.value = statement.optionalInt64(4);
        event.model = statement.optionalText(5);
        event.project = statement.optionalText(6);
        event.branch = statement.optionalText(7);
        event.effort = statement.optionalText(8);
        event.entrypoint = statement.optionalText(9);
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace AttributedEvents

}  // namespace quendar::core

// Mixes in the same seven fields that the defaulted equality compares, in a fixed order, so equal
// records hash equally.
size_t std::hash<quendar::core::APIErrorEvent>::operator()(const quendar::core::APIErrorEvent& e) const noexcept {
    using namespace quendar::core::detail;
    using quendar::core::hashCombine;
    size_t seed = hashMixValue(0, e.sessionId);
    seed = hashMixValue(seed, e.timestamp);
    seed = hashCombine(seed, static_cast<size_t>(e.kind));
    seed = hashMixValue(seed, e.status);
    seed = hashMixValue(seed, e.model);
    seed = hashMixValue(seed, e.project);
    return hashMixValue(seed, e.branch);
}
