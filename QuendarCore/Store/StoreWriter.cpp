#include "Store/StoreWriter.h"

#include <sqlite3.h>

#include "Store/StoreError.h"

namespace quendar::core {
namespace {

constexpr const char* selectTrackedFiles =
    "SELECT path, size, mtime_ms, consumed, fingerprint, fingerprint_length, tail_fingerprint, tail_length FROM files";

constexpr const char* deleteTrackedFile = "DELETE FROM files WHERE path = ?";

constexpr const char* pruneChanges = "DELETE FROM changes WHERE seq <= (SELECT MAX(seq) FROM changes) - ?";

constexpr const char* findTurn =
    "SELECT id, input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, ts\n"
    "FROM turns WHERE message_key = ?";

constexpr const char* insertTool =
    "INSERT OR IGNORE INTO turn_tools(tool_use_id, turn_id, name, detail) VALUES (?, ?, ?, ?)";

constexpr const char* addToolCalls = "UPDATE turns SET tool_calls = tool_calls + ? WHERE id = ?";

constexpr const char* updateTurnUsage =
    "UPDATE turns SET input = ?, output = ?, cache_read = ?, cache_write = ?, cache_write_5m = ?,\n"
    "  cache_write_1h = ?, thinking = ?, web_search = ?, web_fetch = ?, thinking_recorded = ?,\n"
    "  web_recorded = ?, stop_reason = COALESCE(?, stop_reason) WHERE id = ?";

constexpr const char* insertNewTurn =
    "INSERT INTO turns(message_key, session_id, ts, model, input, output, cache_read, cache_write,\n"
    "  cache_write_5m, cache_write_1h, thinking, web_search, web_fetch, service_tier, project, branch,\n"
    "  is_subagent, agent_id, agent_attr, stop_reason, effort, entrypoint, version, skill, plugin,\n"
    "  mcp_server, is_error, thinking_recorded, web_recorded)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING id";

constexpr const char* upsertCustomTitle =
    "INSERT INTO sessions(session_id, custom_title) VALUES (?, ?)\n"
    "ON CONFLICT(session_id) DO UPDATE SET custom_title = excluded.custom_title";

constexpr const char* upsertGeneratedTitle =
    "INSERT INTO sessions(session_id, generated_title) VALUES (?, ?)\n"
    "ON CONFLICT(session_id) DO UPDATE SET generated_title = excluded.generated_title";

constexpr const char* upsertAgentRun =
    "INSERT INTO agent_runs(agent_id, parent_session, tool_use_id, agent_type, status, total_tokens,\n"
    "  duration_ms, tool_uses, completed_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(agent_id) DO UPDATE SET\n"
    "  parent_session = excluded.parent_session,\n"
    "  tool_use_id = COALESCE(excluded.tool_use_id, tool_use_id),\n"
    "  agent_type = COALESCE(excluded.agent_type, agent_type),\n"
    "  status = COALESCE(excluded.status, status),\n"
    "  total_tokens = COALESCE(excluded.total_tokens, total_tokens),\n"
    "  duration_ms = COALESCE(excluded.duration_ms, duration_ms),\n"
    "  tool_uses = COALESCE(excluded.tool_uses, tool_uses),\n"
    "  completed_at = COALESCE(excluded.completed_at, completed_at)";

constexpr const char* insertEvent =
    "INSERT OR IGNORE INTO events(event_key, session_id, ts, kind, detail, value, secondary_value)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

constexpr const char* upsertTracking =
    "INSERT INTO files(path, size, mtime_ms, consumed, fingerprint, fingerprint_length, scanned_at,\n"
    "  tail_fingerprint, tail_length)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime_ms = excluded.mtime_ms,\n"
    "  consumed = excluded.consumed, fingerprint = excluded.fingerprint,\n"
    "  fingerprint_length = excluded.fingerprint_length, scanned_at = excluded.scanned_at,\n"
    "  tail_fingerprint = excluded.tail_fingerprint, tail_length = excluded.tail_length";

constexpr const char* insertChange = "INSERT INTO changes(min_ts) VALUES (?)";

// The agent-type words of AgentTypes appear where they stand.
constexpr const char* resolveTypes =
    "INSERT OR IGNORE INTO agent_runs(agent_id, parent_session)\n"
    "  SELECT agent_id, MIN(session_id) FROM turns WHERE agent_id IS NOT NULL GROUP BY agent_id;\n"
    "UPDATE agent_runs SET resolved_type = COALESCE(\n"
    "  agent_type,\n"
    "  (SELECT COALESCE(detail, 'general-purpose') FROM turn_tools\n"
    "     WHERE tool_use_id = agent_runs.tool_use_id AND name IN ('Agent', 'Task')),\n"
    "  (SELECT agent_attr FROM turns WHERE turns.agent_id = agent_runs.agent_id\n"
    "     AND agent_attr IS NOT NULL LIMIT 1),\n"
    "  CASE WHEN agent_id LIKE 'acompact%' THEN 'auto-compact' END,\n"
    "  'unknown');";

int64_t orZero(const std::optional<int64_t>& value) { return value.value_or(0); }

bool recordsWeb(const TurnRecord& turn) { return turn.webSearches.has_value() || turn.webFetches.has_value(); }

}  // namespace

StoreWriter::StoreWriter(std::unique_ptr<SQLiteConnection> connection) : connection_(std::move(connection)) {}

std::unordered_map<std::string, TrackedFile> StoreWriter::trackedFiles() {
    std::unordered_map<std::string, TrackedFile> files;
    Statement rows = connection_->prepare(selectTrackedFiles);
    while (rows.step()) {
        TrackedFile file;
        file.path = rows.text(0);
        file.size = rows.int64(1);
        file.modifiedMillis = rows.int64(2);
        file.consumed = rows.int64(3);
        file.fingerprint = rows.text(4);
        file.fingerprintLength = rows.int64(5);
        file.tailFingerprint = rows.text(6);
        file.tailLength = rows.int64(7);
        std::string key = file.path;
        files.insert_or_assign(std::move(key), std::move(file));
    }
    return files;
}

void StoreWriter::forgetFiles(std::span<const std::string> paths) {
    for (const std::string& path : paths) connection_->prepare(deleteTrackedFile).bind(path).run();
}

WriteCounts StoreWriter::writeRecords(std::span<const TurnRecord> turns, std::span<const TitleRecord> titles,
                                      std::span<const AgentResultRecord> agentResults,
                                      std::span<const EventRecord> events, const std::optional<TrackedFile>& tracking,
                                      int64_t scannedAt) {
    return connection_->immediateTransaction([&] {
        WriteCounts total;
        for (const TurnRecord& turn : turns) total += upsert(turn);
        for (const TitleRecord& title : titles) upsert(title);
        for (const AgentResultRecord& result : agentResults) upsert(result);
        for (const EventRecord& event : events) insert(event);
        if (tracking) saveTracking(*tracking, scannedAt);
        if (total.earliestChange) logChange(*total.earliestChange);
        return total;
    });
}

WriteCounts StoreWriter::upsert(const TurnRecord& turn) {
    WriteCounts counts;
    int64_t turnId = 0;
    int64_t candidate = turn.timestamp;
    bool changed = false;
    std::optional<int64_t> storedTs;
    bool sameTokens = false;
    {
        Statement lookup = connection_->prepare(findTurn).bind(turn.key);
        if (lookup.step()) {
            turnId = lookup.int64(0);
            TokenCounts stored{lookup.int64(1), lookup.int64(2), lookup.int64(3),
                               lookup.int64(4), lookup.int64(5), lookup.int64(6)};
            storedTs = lookup.int64(7);
            sameTokens = stored == turn.tokens;
        }
    }  // the lookup is reset here, before any write
    if (storedTs) {
        candidate = std::min(*storedTs, turn.timestamp);
        if (!sameTokens) {
            updateUsage(turnId, turn);
            counts.turnsUpdated = 1;
            changed = true;
        }
    } else {
        turnId = insertTurn(turn);
        counts.turnsAdded = 1;
        changed = true;
    }

    int64_t newCalls = 0;
    for (const ToolCall& call : turn.tools) {
        connection_->prepare(insertTool).bind(call.id, turnId, call.name, call.detail).run();
        if (connection_->changes() > 0) ++newCalls;
    }
    if (newCalls > 0) {
        connection_->prepare(addToolCalls).bind(newCalls, turnId).run();
        changed = true;
    }
    if (changed) counts.earliestChange = candidate;
    return counts;
}

int64_t StoreWriter::insertTurn(const TurnRecord& turn) {
    const TokenCounts& t = turn.tokens;
    Statement insert = connection_->prepare(insertNewTurn);
    insert.bind(turn.key, turn.sessionId, turn.timestamp, turn.model, t.input, t.output, t.cacheRead, t.cacheWrite,
                t.cacheWrite5m, t.cacheWrite1h, orZero(turn.thinkingTokens), orZero(turn.webSearches),
                orZero(turn.webFetches), turn.serviceTier, turn.project, turn.branch ? std::string_view(*turn.branch) : std::string_view(),
                turn.isSubagent, turn.agentId, turn.agentAttribution, turn.stopReason, turn.effort, turn.entrypoint,
                turn.version, turn.skill, turn.plugin, turn.mcpServer, turn.isApiError,
                turn.thinkingTokens.has_value(), recordsWeb(turn));
    if (!insert.step())
        throw StoreError::sqlite(0, sqlite3_errmsg(sqlite3_db_handle(insert.handle())), insert.sql());
    int64_t id = insert.int64(0);
    insert.run();
    return id;
}

void StoreWriter::updateUsage(int64_t turnId, const TurnRecord& turn) {
    const TokenCounts& t = turn.tokens;
    connection_->prepare(updateTurnUsage)
        .bind(t.input, t.output, t.cacheRead, t.cacheWrite, t.cacheWrite5m, t.cacheWrite1h,
              orZero(turn.thinkingTokens), orZero(turn.webSearches), orZero(turn.webFetches),
              turn.thinkingTokens.has_value(), recordsWeb(turn), turn.stopReason, turnId)
        .run();
}

void StoreWriter::upsert(const TitleRecord& title) {
    const char* sql = title.kind == TitleKind::custom ? upsertCustomTitle : upsertGeneratedTitle;
    connection_->prepare(sql).bind(title.sessionId, title.title).run();
}

void StoreWriter::upsert(const AgentResultRecord& result) {
    connection_->prepare(upsertAgentRun)
        .bind(result.agentId, result.parentSessionId, result.toolUseId, result.agentType, result.status,
              result.totalTokens, result.durationMs, result.toolUseCount, result.timestamp)
        .run();
}

void StoreWriter::insert(const EventRecord& event) {
    connection_->prepare(insertEvent)
        .bind(event.key, event.sessionId, event.timestamp, toString(event.kind), event.detail, event.value,
              event.secondaryValue)
        .run();
}

void StoreWriter::saveTracking(const TrackedFile& file, int64_t scannedAt) {
    connection_->prepare(upsertTracking)
        .bind(file.path, file.size, file.modifiedMillis, file.consumed, file.fingerprint, file.fingerprintLength,
              scannedAt, file.tailFingerprint, file.tailLength)
        .run();
}

void StoreWriter::logChange(int64_t earliest) { connection_->prepare(insertChange).bind(earliest).run(); }

void StoreWriter::resolveAgentTypes() {
    connection_->immediateTransaction([&] { connection_->execute(resolveTypes); });
}

void StoreWriter::pruneChangeLog(int64_t keeping) { connection_->prepare(pruneChanges).bind(keeping).run(); }

}  // namespace quendar::core
