#include "Cube/StoreReader.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <limits>

#include "Cube/MeasureColumns.h"
#include "Cube/QuarterHours.h"
#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"
#include "Ingest/ToolNames.h"
#include "Store/StoreError.h"

namespace quendar::core {

namespace {

// The MCP server of a tool name, as ToolNames decides it (NULL for none), so the cube's server
// rows agree with every other place that names servers.
constexpr const char* mcpServerFunction = "quendar_mcp_server";

void mcpServerOfName(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    if (!bytes) {
        sqlite3_result_null(context);
        return;
    }
    const std::string_view name(bytes, static_cast<size_t>(sqlite3_value_bytes(arguments[0])));
    if (auto server = ToolNames::mcpServer(name))
        sqlite3_result_text(context, server->data(), static_cast<int>(server->size()), SQLITE_TRANSIENT);
    else
        sqlite3_result_null(context);
}

void registerMcpServerFunction(SQLiteConnection& connection) {
    sqlite3* database = sqlite3_db_handle(connection.prepare("SELECT 1").handle());
    const int code = sqlite3_create_function_v2(database, mcpServerFunction, 1,
                                                SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                                mcpServerOfName, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        throw StoreError::sqlite(code, sqlite3_errmsg(database), std::string("create function ") + mcpServerFunction);
}

// Quarter hours rounded toward minus infinity (SQLite's integer division truncates toward zero).
std::string quarterOf(const std::string& column) {
    return "CASE WHEN " + column + " >= 0 THEN " + column + " / 900000 ELSE (" + column + " + 1) / 900000 - 1 END";
}

const std::string& usageRowsSql() {
    static const std::string sql = "SELECT " + quarterOf("ts") +
                                   ", session_id, model, project, branch, is_subagent, agent_id,\n"
                                   "  effort, entrypoint, service_tier, stop_reason, skill, plugin, mcp_server,\n  " +
                                   MeasureColumns::sql("") +
                                   ", MIN(ts), MAX(ts), SUM(tool_calls)\n"
                                   "FROM turns WHERE ts >= ?\n"
                                   "GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14";
    return sql;
}

std::string toolRowsSql(bool servers) {
    const std::string key = servers ? std::string(mcpServerFunction) + "(tt.name)" : "tt.name";
    const std::string detail = servers ? "NULL" : "tt.detail";
    // The prefix test is only a cheap pre-filter; the function decides, and a name without a
    // server is dropped by the HAVING clause.
    const std::string serverCondition = servers ? " AND tt.name GLOB 'mcp__*'" : "";
    const std::string serverHaving = servers ? "\n      HAVING key IS NOT NULL" : "";
    return "SELECT " + quarterOf("t.ts") +
           ", t.model, t.project, t.branch, t.effort, t.entrypoint,\n"
           "  x.key, x.detail, SUM(x.calls), " +
           MeasureColumns::sql("t") +
           "\n"
           "FROM (SELECT tt.turn_id, " +
           key + " AS key, " + detail +
           " AS detail,\n"
           "        COUNT(*) AS calls\n"
           "      FROM turn_tools tt JOIN turns s ON s.id = tt.turn_id\n"
           "      WHERE s.ts >= ?" +
           serverCondition +
           "\n"
           "      GROUP BY tt.turn_id, key, detail" +
           serverHaving +
           ") x\n"
           "JOIN turns t ON t.id = x.turn_id\n"
           "GROUP BY 1, 2, 3, 4, 5, 6, 7, 8";
}

const std::string& toolRowsSqlFor(bool servers) {
    static const std::string tools = toolRowsSql(false);
    static const std::string serverRows = toolRowsSql(true);
    return servers ? serverRows : tools;
}

// The first instant of the first quarter to load; without one every turn qualifies.
int64_t lowerBound(std::optional<int64_t> fromQuarter) {
    return fromQuarter ? QuarterHours::start(*fromQuarter) : std::numeric_limits<int64_t>::min();
}

// Interns the text columns of result rows, remembering each column's last text: grouped rows
// come sorted, so most columns repeat the value of the row before.
class ColumnInterner {
public:
    explicit ColumnInterner(NameInterner& interner) : interner_(interner) {}

    int32_t operator()(const Statement& statement, int column) {
        if (statement.isNull(column)) return NameInterner::none;
        const std::string_view raw = statement.rawText(column);
        Last& last = last_.at(static_cast<size_t>(column));
        if (last.known && last.raw == raw) return last.id;
        int32_t id;
        if (auto found = interner_.find(raw))
            id = *found;  // interned names are valid UTF-8, so an equal text was valid too
        else
            id = unicode::isValidUtf8(raw) ? interner_.intern(raw) : interner_.intern(unicode::repairedUtf8(raw));
        last.known = true;
        last.raw.assign(raw);
        last.id = id;
        return id;
    }

private:
    struct Last {
        bool known = false;
        std::string raw;
        int32_t id = NameInterner::none;
    };
    NameInterner& interner_;
    std::array<Last, 32> last_;
};

int64_t systemNowMillis() {
    using namespace std::chrono;
    return std::chrono::floor<milliseconds>(system_clock::now()).time_since_epoch().count();
}

}  // namespace

StoreReader::StoreReader(SQLiteConnection& connection, NowMillis now)
    : connection_(connection), now_(now ? std::move(now) : NowMillis(systemNowMillis)) {
    registerMcpServerFunction(connection_);
}

StoreReader::PendingChanges StoreReader::pendingChanges(int64_t after) {
    int64_t latest = 0;
    {
        Statement statement = connection_.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
        if (statement.step()) latest = statement.int64(0);
    }
    if (after >= latest) return PendingChanges{after, std::nullopt, true};
    Statement statement = connection_.prepare("SELECT MIN(seq), MIN(min_ts) FROM changes WHERE seq > ?").bind(after);
    PendingChanges pending;
    pending.latestSeq = latest;
    if (statement.step()) {
        const std::optional<int64_t> firstSeq = statement.optionalInt64(0);
        pending.earliestTimestamp = statement.optionalInt64(1);
        pending.isContiguous = firstSeq && *firstSeq == after + 1;  // after < latest, so no overflow
    } else {
        pending.isContiguous = false;
    }
    return pending;
}

FactCube::Rows StoreReader::loadUsageRows(NameInterner& interner, std::optional<int64_t> fromQuarter) {
    Statement statement = connection_.prepare(usageRowsSql()).bind(lowerBound(fromQuarter));
    ColumnInterner intern(interner);
    FactCube::Rows rows;
    while (statement.step()) {
        FactCube::Row row;
        row.quarterHour = statement.int64(0);
        row.session = intern(statement, 1);
        row.model = intern(statement, 2);
        row.project = intern(statement, 3);
        row.branch = intern(statement, 4);
        row.isSubagent = statement.int64(5) != 0;
        row.agent = intern(statement, 6);
        row.effort = intern(statement, 7);
        row.entrypoint = intern(statement, 8);
        row.serviceTier = intern(statement, 9);
        row.stopReason = intern(statement, 10);
        row.skill = intern(statement, 11);
        row.plugin = intern(statement, 12);
        row.mcpServer = intern(statement, 13);
        row.measure = readRawMeasure(statement, 14);
        row.firstMillis = statement.int64(27);
        row.lastMillis = statement.int64(28);
        row.toolCalls = statement.int64(29);
        rows.push_back(row);
    }
    return rows;
}

void StoreReader::loadToolRows(FactCube::ToolRows& into, NameInterner& interner, bool servers,
                               std::optional<int64_t> fromQuarter) {
    Statement statement = connection_.prepare(toolRowsSqlFor(servers)).bind(lowerBound(fromQuarter));
    ColumnInterner intern(interner);
    while (statement.step()) {
        FactCube::ToolRow row;
        row.quarterHour = statement.int64(0);
        row.model = intern(statement, 1);
        row.project = intern(statement, 2);
        row.branch = intern(statement, 3);
        row.effort = intern(statement, 4);
        row.entrypoint = intern(statement, 5);
        row.name = intern(statement, 6);
        row.detail = intern(statement, 7);
        row.calls = statement.int64(8);
        row.measure = readRawMeasure(statement, 9);
        row.isServer = servers;
        into.push_back(row);
    }
}

FactCube::Agents StoreReader::loadAgentMeta() {
    Statement statement = connection_.prepare(
        "SELECT agent_id, COALESCE(resolved_type, 'unknown'), parent_session, status, duration_ms, tool_uses FROM agent_runs");
    FactCube::Agents agents;
    while (statement.step()) {
        FactCube::AgentMeta meta;
        meta.type = statement.text(1);
        meta.parentSession = statement.optionalText(2);
        meta.status = statement.optionalText(3);
        meta.durationMs = statement.optionalInt64(4);
        meta.toolUses = statement.optionalInt64(5);
        agents.insert_or_assign(statement.text(0), std::move(meta));
    }
    return agents;
}

std::unordered_map<std::string, SessionTitles> StoreReader::sessionTitles() {
    Statement statement = connection_.prepare("SELECT session_id, custom_title, generated_title FROM sessions");
    std::unordered_map<std::string, SessionTitles> titles;
    while (statement.step())
        titles.insert_or_assign(statement.text(0), SessionTitles{statement.optionalText(1), statement.optionalText(2)});
    return titles;
}

FactCube StoreReader::loadCube() {
    const PendingChanges pending = pendingChanges(0);
    NameInterner interner;
    FactCube::Rows rows = loadUsageRows(interner, std::nullopt);
    FactCube::ToolRows toolRows;
    loadToolRows(toolRows, interner, false, std::nullopt);
    loadToolRows(toolRows, interner, true, std::nullopt);
    const int64_t refreshFrom = FactCube::refreshStart(rows, now_());
    FactCube::Agents agents = loadAgentMeta();
    FactCube::Titles titles = sessionTitles();
    return FactCube(std::move(rows), std::move(toolRows), std::move(interner), std::move(agents), std::move(titles),
                    refreshFrom, pending.latestSeq);
}

std::optional<FactCube> StoreReader::refresh(const FactCube& cube) {
    const PendingChanges pending = pendingChanges(cube.changeSeq());
    if (!pending.isContiguous) return std::nullopt;

    if (!pending.earliestTimestamp) {
        const int64_t refreshFrom = FactCube::refreshStart(cube.rows(), now_());
        auto agents = std::make_shared<const FactCube::Agents>(loadAgentMeta());
        auto titles = std::make_shared<const FactCube::Titles>(sessionTitles());
        return FactCube(cube.sharedRows(), cube.sharedToolRows(), cube.sharedInterner(), std::move(agents),
                        std::move(titles), refreshFrom, pending.latestSeq);
    }

    if (QuarterHours::of(*pending.earliestTimestamp) < cube.refreshFromQuarter()) return std::nullopt;

    const int64_t from = cube.refreshFromQuarter();
    NameInterner interner = cube.interner();  // existing ids keep their meaning
    FactCube::Rows rows;
    rows.reserve(cube.rows().size());
    for (const FactCube::Row& row : cube.rows())
        if (row.quarterHour < from) rows.push_back(row);
    FactCube::Rows reloaded = loadUsageRows(interner, from);
    rows.insert(rows.end(), reloaded.begin(), reloaded.end());

    FactCube::ToolRows toolRows;
    toolRows.reserve(cube.toolRows().size());
    for (const FactCube::ToolRow& row : cube.toolRows())
        if (row.quarterHour < from) toolRows.push_back(row);
    loadToolRows(toolRows, interner, false, from);
    loadToolRows(toolRows, interner, true, from);

    const int64_t refreshFrom = FactCube::refreshStart(rows, now_());
    FactCube::Agents agents = loadAgentMeta();
    FactCube::Titles titles = sessionTitles();
    return FactCube(std::move(rows), std::move(toolRows), std::move(interner), std::move(agents), std::move(titles),
                    refreshFrom, pending.latestSeq);
}

}  // namespace quendar::core
