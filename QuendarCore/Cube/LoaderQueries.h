#pragma once
// The statements a cube load reads the store with, and the change-log reading every load and
// refresh starts from.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Cube/StoreReader.h"
#include "Store/SQLiteConnection.h"

namespace quendar::core::cubeload {

// The rows reach the loader through SQL functions of its own, registered on the reader's
// connection: each call receives one row's columns as SQLite values, which costs a fraction of
// the statement's column interface per column, and copies them into a batch of the loader bound
// as the first argument (a typed pointer, so no other statement can hand it anything else). The
// functions answer NULL, so the statements return no row at all: SQLite calls them once per row
// in scan order, which is the ORDER BY's, and never comes back between rows. The batches are
// grouped here rather than by SQL GROUP BY, which sorts the wide grouped records in a temporary
// tree at several times the cost of a plain scan; in a complete load, on a second thread while
// SQLite reads on.
constexpr const char* loaderPointerType = "quendar.cube";

// A turn's columns as the turn function takes them (turnNumberColumns and turnTextColumns in
// RowBatch.h say where each goes). SQLite decodes a record's header as far as the column it
// reads: the table's last column comes first, so the header is decoded in one go rather than
// once more for each column further on (a tenth of the reading's instructions); the rest follow
// in table order.
#define QUENDAR_CUBE_TURN_COLUMNS                                                                            \
    "web_recorded, id, session_id, ts, model, input, output, cache_read, cache_write, cache_write_5m,\n"     \
    "  cache_write_1h, thinking, web_search, web_fetch, service_tier, project, branch, is_subagent, agent_id,\n" \
    "  stop_reason, effort, entrypoint, skill, plugin, mcp_server, is_error, tool_calls, thinking_recorded"
// A usage-only load's turn (usageTurnLayout in RowBatch.h), the same way.
#define QUENDAR_CUBE_USAGE_TURN_COLUMNS                                                                      \
    "web_recorded, id, session_id, ts, model, input, output, cache_read, cache_write, cache_write_5m,\n"     \
    "  cache_write_1h, thinking, web_search, web_fetch, project, branch, is_subagent, is_error, thinking_recorded"

// The turns' statements for one row function call, each in id order.
struct TurnStatements {
    const char* all;
    const char* recent;  // from ?2 on, through the index on ts; the IN list hands them over in id order
    const char* span;    // from ?2 to before ?3, the same way
    const char* range;   // one share of a load split by turn id, ?2 to ?3 inclusive
};
#define QUENDAR_CUBE_TURN_STATEMENTS(call)                                                                  \
    TurnStatements{"SELECT 1 FROM turns WHERE " call " IS NOT NULL ORDER BY id",                             \
                   "SELECT 1 FROM turns WHERE id IN (SELECT id FROM turns WHERE ts >= ?2)\n"                \
                   "  AND " call " IS NOT NULL ORDER BY id",                                                \
                   "SELECT 1 FROM turns WHERE id IN (SELECT id FROM turns WHERE ts >= ?2 AND ts < ?3)\n"    \
                   "  AND " call " IS NOT NULL ORDER BY id",                                                \
                   "SELECT 1 FROM turns WHERE id BETWEEN ?2 AND ?3\n"                                       \
                   "  AND " call " IS NOT NULL ORDER BY id"}
constexpr TurnStatements turnStatements =
    QUENDAR_CUBE_TURN_STATEMENTS("quendar_cube_turn(?1, " QUENDAR_CUBE_TURN_COLUMNS ")");
constexpr TurnStatements usageTurnStatements =
    QUENDAR_CUBE_TURN_STATEMENTS("quendar_cube_usage_turn(?1, " QUENDAR_CUBE_USAGE_TURN_COLUMNS ")");
#undef QUENDAR_CUBE_TURN_STATEMENTS
#undef QUENDAR_CUBE_USAGE_TURN_COLUMNS
#undef QUENDAR_CUBE_TURN_COLUMNS

// All calls in table order, which a plain scan gives cheaper than the index on turn_id; the
// loader puts them in turn order afterwards when they are not already.
constexpr const char* allToolsSql =
    "SELECT 1 FROM turn_tools WHERE quendar_cube_tool_call(?1, turn_id, name, detail) IS NOT NULL ORDER BY rowid";
// A share's calls through the index on turn_id, which hands them over in turn order, a turn's
// calls in table order.
constexpr const char* rangeToolsSql =
    "SELECT 1 FROM turn_tools\n"
    "WHERE turn_id BETWEEN ?2 AND ?3 AND quendar_cube_tool_call(?1, turn_id, name, detail) IS NOT NULL\n"
    "ORDER BY turn_id, rowid";
constexpr const char* recentToolsSql =
    "SELECT 1 FROM turn_tools\n"
    "WHERE turn_id IN (SELECT id FROM turns WHERE ts >= ?2)\n"
    "  AND quendar_cube_tool_call(?1, turn_id, name, detail) IS NOT NULL\n"
    "ORDER BY turn_id, rowid";

constexpr const char* allAgentsSql =
    "SELECT 1 FROM agent_runs\n"
    "WHERE quendar_cube_agent(?1, agent_id, COALESCE(resolved_type, 'unknown'), parent_session, status, duration_ms,\n"
    "  tool_uses) IS NOT NULL";
constexpr const char* allTitlesSql =
    "SELECT 1 FROM sessions WHERE quendar_cube_title(?1, session_id, custom_title, generated_title) IS NOT NULL";
constexpr const char* agentsSql =
    "SELECT agent_id, COALESCE(resolved_type, 'unknown'), parent_session, status, duration_ms, tool_uses FROM agent_runs";
constexpr const char* titlesSql = "SELECT session_id, custom_title, generated_title FROM sessions";

// What the change log holds after a given number.
StoreReader::PendingChanges readPendingChanges(SQLiteConnection& connection, int64_t after);

// Read connections that all see one snapshot of the database file, in read transactions of their
// own, with `alongside` (in a read transaction not yet started) on the same one: a write lock held
// while they start keeps any commit from falling between them. None when the lock is not to be
// had at once (a writer is busy, the file is read-only) or the database is no file.
std::vector<std::unique_ptr<SQLiteConnection>> openOnOneSnapshot(const std::string& path, size_t count,
                                                                 SQLiteConnection* alongside = nullptr);

}  // namespace quendar::core::cubeload
