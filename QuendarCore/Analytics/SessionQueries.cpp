/*
 * Runs the fixed SQL reads on the reader's connection and turns each result row into a plain
 * struct. Each method has the same shape: prepare a statement, bind its arguments, step until no
 * row is left, and read the columns by position. Those positions repeat the order of the SELECT
 * list, so the two must change together.
 */
#include "Analytics/SessionQueries.h"

#include "Cube/MeasureColumns.h"
#include "Store/Statement.h"

namespace quendar::core {

std::vector<TurnRow> SessionQueries::turns(StoreReader& reader, std::string_view sessionId) {
    // The constant 1 sits at index 9, between effort and the token columns, so that
    // readRawMeasure, which starts there, finds a one ahead of the stored counts. A column added
    // before it would shift every index below.
    Statement statement =
        reader.connection()
            .prepare("SELECT id, ts, model, project, branch, is_subagent, agent_id, stop_reason, effort, 1,\n"
                     "  input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, thinking, web_search,\n"
                     "  web_fetch, is_error, thinking_recorded, web_recorded\n"
                     "FROM turns WHERE session_id = ? ORDER BY ts, id")
            .bind(sessionId);
    std::vector<TurnRow> rows;
    while (statement.step()) {
        TurnRow row;
        row.id = statement.int64(0);
        row.timestamp = statement.int64(1);
        row.model = statement.text(2);
        row.project = statement.text(3);
        row.branch = statement.text(4);
        row.isSubagent = statement.int64(5) != 0;
        row.agentId = statement.optionalText(6);
        row.stopReason = statement.optionalText(7);
        row.effort = statement.optionalText(8);
        row.measure = readRawMeasure(statement, 9);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::unordered_map<int64_t, std::vector<ToolCall>> SessionQueries::toolCalls(StoreReader& reader,
                                                                            std::string_view sessionId) {
    // turn_tools is selected by turn, not by session, so the join brings in the session id to
    // filter on. Ordering by rowid keeps each turn's vector in insertion order, even though the
    // map itself has no order.
    Statement statement = reader.connection()
                              .prepare("SELECT tt.turn_id, tt.tool_use_id, tt.name, tt.detail FROM turn_tools tt\n"
                                       "JOIN turns t ON t.id = tt.turn_id WHERE t.session_id = ? ORDER BY tt.rowid")
                              .bind(sessionId);
    std::unordered_map<int64_t, std::vector<ToolCall>> calls;
    // The subscript creates a turn's vector at its first call, so a turn without calls has no key
    // in the map.
    while (statement.step())
        calls[statement.int64(0)].push_back(ToolCall{statement.text(1), statement.text(2), statement.optionalText(3)});
    return calls;
}

std::vector<SessionEvent> SessionQueries::events(StoreReader& reader, std::string_view sessionId) {
    Statement statement =
        reader.connection()
            .prepare("SELECT kind, ts, detail, value, secondary_value FROM events WHERE session_id = ? ORDER BY ts")
            .bind(sessionId);
    std::vector<SessionEvent> events;
    while (statement.step()) {
        SessionEvent event;
        // The null test comes first, so a NULL kind skips the text comparison and becomes
        // apiError.
        event.kind = !statement.isNull(0) && statement.rawText(0) == "compaction" ? SessionEventKind::compaction
                                                                                  : SessionEventKind::apiError;
        event.timestamp = statement.int64(1);
        event.detail = statement.optionalText(2);
        event.value = statement.optionalInt64(3);
        event.secondaryValue = statement.optionalInt64(4);
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<TurnTime> SessionQueries::turnTimes(StoreReader& reader, int64_t from, int64_t to) {
    // The span is half-open, so adjacent spans share no turn: one at exactly `to` belongs to the
    // next.
    Statement statement =
        reader.connection()
            .prepare("SELECT ts, model, input, output, cache_read, cache_write, cache_write_5m, cache_write_1h\n"
                     "FROM turns WHERE ts >= ? AND ts < ? ORDER BY ts")
            .bind(from, to);
    std::vector<TurnTime> times;
    while (statement.step()) {
        TurnTime time;
        time.millis = statement.int64(0);
        time.model = statement.text(1);
        time.tokens = readTokenCounts(statement, 2);
        times.push_back(std::move(time));
    }
    return times;
}

}  // namespace quendar::core
