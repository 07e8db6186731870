#include "Store/StoreWriter.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "Store/Database.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

constexpr const char* selectTrackedFiles =
    "SELECT path, size, mtime_ms, consumed, fingerprint, fingerprint_length, tail_fingerprint, tail_length FROM files\n"
    "ORDER BY path";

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
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// A turn that may be new, under the id SQLite would give it (one above the largest) and with the
// number of its calls that are expected to be new. Without effect when the key is stored already:
// that spares a new turn a lookup, and ignoring the one conflict that can occur spares SQLite a
// statement journal per row.
constexpr const char* insertTurnIfNew =
    "INSERT OR IGNORE INTO turns(message_key, session_id, ts, model, input, output, cache_read, cache_write,\n"
    "  cache_write_5m, cache_write_1h, thinking, web_search, web_fetch, service_tier, project, branch,\n"
    "  is_subagent, agent_id, agent_attr, stop_reason, effort, entrypoint, version, skill, plugin,\n"
    "  mcp_server, is_error, thinking_recorded, web_recorded, id, tool_calls)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* largestTurnId = "SELECT MAX(id) FROM turns";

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

// A run's type as the agent-type pass settles it; the words of AgentTypes appear where they stand.
#define QM_RESOLVED_TYPE                                                                  \
    "COALESCE(\n"                                                                         \
    "  agent_type,\n"                                                                     \
    "  (SELECT COALESCE(detail, 'general-purpose') FROM turn_tools\n"                     \
    "     WHERE tool_use_id = agent_runs.tool_use_id AND name IN ('Agent', 'Task')),\n"   \
    "  (SELECT agent_attr FROM turns WHERE turns.agent_id = agent_runs.agent_id\n"        \
    "     AND agent_attr IS NOT NULL LIMIT 1),\n"                                         \
    "  CASE WHEN agent_id LIKE 'acompact%' THEN 'auto-compact' END,\n"                    \
    "  'unknown')"

// The tool names whose calls launch a subagent, as the statement above names them.
constexpr std::string_view launcherNames[] = {"Agent", "Task"};

// The full pass: a run row for every agent id of the turns, then every run's type. Only ids
// without a row are grouped (an existing row would be kept anyway), and only rows whose type
// changes are written, so an unchanged store costs reads alone.
constexpr const char* insertMissingRuns =
    "INSERT OR IGNORE INTO agent_runs(agent_id, parent_session)\n"
    "  SELECT agent_id, MIN(session_id) FROM turns WHERE agent_id IS NOT NULL\n"
    "    AND NOT EXISTS (SELECT 1 FROM agent_runs WHERE agent_runs.agent_id = turns.agent_id)\n"
    "  GROUP BY agent_id";

constexpr const char* settleAllRuns =
    "UPDATE agent_runs SET resolved_type = " QM_RESOLVED_TYPE "\nWHERE resolved_type IS NOT " QM_RESOLVED_TYPE;

// The same for the runs of some agent ids and of some launching tool calls.
constexpr const char* insertRunOf =
    "INSERT OR IGNORE INTO agent_runs(agent_id, parent_session)\n"
    "  SELECT agent_id, MIN(session_id) FROM turns WHERE agent_id = ? GROUP BY agent_id";

constexpr int idsPerSettle = 32;

const std::string& settleSomeRuns() {
    static const std::string text = [] {
        std::string slots = "?";
        for (int i = 1; i < idsPerSettle; ++i) slots += ", ?";
        return "UPDATE agent_runs SET resolved_type = " QM_RESOLVED_TYPE "\nWHERE (agent_id IN (" + slots +
               ") OR tool_use_id IN (" + slots + "))\n  AND resolved_type IS NOT " QM_RESOLVED_TYPE;
    }();
    return text;
}

#undef QM_RESOLVED_TYPE

int64_t orZero(const std::optional<int64_t>& value) { return value.value_or(0); }

bool recordsWeb(const TurnRecord& turn) { return turn.webSearches.has_value() || turn.webFetches.has_value(); }

// Ends a read before any write: a lookup left stepping would keep its snapshot.
struct StatementReset {
    Statement& statement;
    ~StatementReset() { statement.reset(); }
};

}  // namespace

StoreWriter::StoreWriter(std::unique_ptr<SQLiteConnection> connection) : connection_(std::move(connection)) {
    // A transaction of many files dirties a good part of the indexes; with SQLite's default cache
    // (2 MB) those pages would be spilled to the log mid-transaction and read back from it.
    connection_->execute("PRAGMA cache_size = -" + std::to_string(cacheKibibytes));
}

StoreWriter::~StoreWriter() = default;

Statement& StoreWriter::statement(Slot slot) {
    static constexpr const char* texts[] = {findTurn,          insertTool,     addToolCalls,
                                            updateTurnUsage,   insertNewTurn,  insertTurnIfNew,
                                            largestTurnId,     upsertCustomTitle, upsertGeneratedTitle,
                                            upsertAgentRun,    insertEvent,    upsertTracking,
                                            insertChange};
    static_assert(std::size(texts) == slotCount);
    std::optional<Statement>& held = statements_[static_cast<size_t>(slot)];
    if (!held)
        held.emplace(connection_->prepare(texts[static_cast<size_t>(slot)])).borrowingTexts();  // records outlive each use
    else
        held->reset();  // a use that failed half-way left it bound or stepped
    return *held;
}

void StoreWriter::readTrackedFiles(const std::function<void(const TrackedFile&)>& each) {
    Statement rows = connection_->prepare(selectTrackedFiles);
    TrackedFile file;
    while (rows.step()) {
        // The bytes as the file system gave them: a path that is not UTF-8 is still this file's.
        file.path.assign(rows.rawText(0));
        file.size = rows.int64(1);
        file.modifiedMillis = rows.int64(2);
        file.consumed = rows.int64(3);
        file.fingerprint = rows.text(4);
        file.fingerprintLength = rows.int64(5);
        file.tailFingerprint = rows.text(6);
        file.tailLength = rows.int64(7);
        each(file);
    }
}

void StoreWriter::forgetFiles(std::span<const std::string> paths) {
    for (const std::string& path : paths) connection_->prepare(deleteTrackedFile).bind(path).run();
}

WriteCounts StoreWriter::writeRecords(std::span<const TurnRecord> turns, std::span<const TitleRecord> titles,
                                      std::span<const AgentResultRecord> agentResults,
                                      std::span<const EventRecord> events, const std::optional<TrackedFile>& tracking,
                                      int64_t scannedAt) {
    const FileWrite file{turns, titles, agentResults, events, tracking ? &*tracking : nullptr, scannedAt};
    return connection_->immediateTransaction([&] {
        IdTracking ids{*this};
        const WriteCounts counts = writeFile(file, file.scannedAt);
        if (counts.earliestChange) logChange(*counts.earliestChange);
        return counts;
    });
}

std::vector<WriteCounts> StoreWriter::writeFiles(std::span<const FileWrite> files,
                                                 const std::function<int64_t()>& scannedAt) {
    return connection_->immediateTransaction([&] {
        IdTracking ids{*this};
        const std::optional<int64_t> stamp = scannedAt ? std::optional<int64_t>(scannedAt()) : std::nullopt;
        std::vector<WriteCounts> counts;
        counts.reserve(files.size());
        std::optional<int64_t> earliest;
        for (const FileWrite& file : files) {
            counts.push_back(writeFile(file, stamp.value_or(file.scannedAt)));
            if (const std::optional<int64_t> change = counts.back().earliestChange)
                earliest = earliest ? std::min(*earliest, *change) : *change;
        }
        // Readers see the files of one commit together: one entry covers them all.
        if (earliest) logChange(*earliest);
        return counts;
    });
}

WriteCounts StoreWriter::writeFile(const FileWrite& file, int64_t scannedAt) {
    WriteCounts total;
    for (const TurnRecord& turn : file.turns) total += upsert(turn);
    for (const TitleRecord& title : file.titles) upsert(title);
    for (const AgentResultRecord& result : file.agentResults) upsert(result);
    for (const EventRecord& event : file.events) insert(event);
    if (file.tracking) saveTracking(*file.tracking, scannedAt);
    return total;
}

std::optional<StoreWriter::StoredTurn> StoreWriter::findStored(const std::string& key) {
    Statement& lookup = statement(Slot::findTurn);
    lookup.bind(key);
    StatementReset done{lookup};  // ends the read before any write
    if (!lookup.step()) return std::nullopt;
    return StoredTurn{lookup.int64(0),
                      TokenCounts{lookup.int64(1), lookup.int64(2), lookup.int64(3), lookup.int64(4), lookup.int64(5),
                                  lookup.int64(6)},
                      lookup.int64(7)};
}

std::optional<int64_t> StoreWriter::nextTurnId() {
    if (!largestTurnId_) {
        Statement& largest = statement(Slot::largestTurnId);
        StatementReset done{largest};
        largestTurnId_ = largest.step() && !largest.isNull(0) ? largest.int64(0) : 0;
    }
    const int64_t id = *largestTurnId_;
    if (!trackingIds_) largestTurnId_.reset();  // outside a file write another writer may insert
    if (id == std::numeric_limits<int64_t>::max()) return std::nullopt;  // SQLite would pick at random
    return id + 1;
}

int64_t StoreWriter::insertTools(int64_t turnId, const std::vector<ToolCall>& tools) {
    int64_t newCalls = 0;
    for (const ToolCall& call : tools) {
        statement(Slot::insertTool).bind(call.id, turnId, call.name, call.detail).run();
        if (connection_->changes() > 0) ++newCalls;
    }
    return newCalls;
}

WriteCounts StoreWriter::upsert(const TurnRecord& turn) {
    if (turn.agentId) touchAgent(*turn.agentId);
    for (const ToolCall& call : turn.tools) touchLauncher(call);
    // Most turns are new: offered to the table with the calls expected to be new counted already,
    // each is written once, and its calls after it under the id it got.
    if (const std::optional<int64_t> id = nextTurnId()) {
        const int64_t expected = distinctIds(turn.tools);
        if (insertIfNew(turn, *id, expected)) {
            const int64_t newCalls = insertTools(*id, turn.tools);
            // A call stored before under another turn stays there and does not count.
            if (newCalls != expected) statement(Slot::addToolCalls).bind(newCalls - expected, *id).run();
            return WriteCounts{1, 0, turn.timestamp};
        }
    }

    WriteCounts counts;
    int64_t turnId = 0;
    int64_t candidate = turn.timestamp;
    bool changed = false;
    if (const std::optional<StoredTurn> stored = findStored(turn.key)) {
        turnId = stored->id;
        candidate = std::min(stored->timestamp, turn.timestamp);
        if (stored->tokens != turn.tokens) {
            updateUsage(turnId, turn);
            counts.turnsUpdated = 1;
            changed = true;
        }
    } else {
        // Refused for another reason than its key, or no id left above the largest: the plain
        // insert reports the reason, or lets SQLite choose the id.
        turnId = insertTurn(turn);
        counts.turnsAdded = 1;
        changed = true;
    }
    const int64_t newCalls = insertTools(turnId, turn.tools);
    if (newCalls > 0) {
        statement(Slot::addToolCalls).bind(newCalls, turnId).run();
        changed = true;
    }
    if (changed) counts.earliestChange = candidate;
    return counts;
}

namespace {

void bindTurn(Statement& insert, const TurnRecord& turn) {
    const TokenCounts& t = turn.tokens;
    insert.bind(turn.key, turn.sessionId, turn.timestamp, turn.model, t.input, t.output, t.cacheRead, t.cacheWrite,
                t.cacheWrite5m, t.cacheWrite1h, orZero(turn.thinkingTokens), orZero(turn.webSearches),
                orZero(turn.webFetches), turn.serviceTier, turn.project,
                turn.branch ? std::string_view(*turn.branch) : std::string_view(), turn.isSubagent, turn.agentId,
                turn.agentAttribution, turn.stopReason, turn.effort, turn.entrypoint, turn.version, turn.skill,
                turn.plugin, turn.mcpServer, turn.isApiError, turn.thinkingTokens.has_value(), recordsWeb(turn));
}

constexpr int turnColumns = 29;

}  // namespace

int64_t StoreWriter::insertTurn(const TurnRecord& turn) {
    Statement& insert = statement(Slot::insertTurn);
    bindTurn(insert, turn);
    insert.run();
    largestTurnId_.reset();
    return connection_->lastInsertRowId();
}

bool StoreWriter::insertIfNew(const TurnRecord& turn, int64_t id, int64_t toolCalls) {
    Statement& insert = statement(Slot::insertTurnIfNew);
    bindTurn(insert, turn);
    insert.bindAt(turnColumns + 1, id);
    insert.bindAt(turnColumns + 2, toolCalls);
    insert.run();
    if (connection_->changes() == 0) return false;
    if (trackingIds_) largestTurnId_ = id;
    return true;
}

int64_t StoreWriter::distinctIds(const std::vector<ToolCall>& tools) {
    int64_t count = 0;
    for (size_t i = 0; i < tools.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j) seen = tools[j].id == tools[i].id;
        if (!seen) ++count;
    }
    return count;
}

void StoreWriter::updateUsage(int64_t turnId, const TurnRecord& turn) {
    const TokenCounts& t = turn.tokens;
    statement(Slot::updateUsage)
        .bind(t.input, t.output, t.cacheRead, t.cacheWrite, t.cacheWrite5m, t.cacheWrite1h,
              orZero(turn.thinkingTokens), orZero(turn.webSearches), orZero(turn.webFetches),
              turn.thinkingTokens.has_value(), recordsWeb(turn), turn.stopReason, turnId)
        .run();
}

void StoreWriter::upsert(const TitleRecord& title) {
    statement(title.kind == TitleKind::custom ? Slot::customTitle : Slot::generatedTitle)
        .bind(title.sessionId, title.title)
        .run();
}

void StoreWriter::upsert(const AgentResultRecord& result) {
    touchAgent(result.agentId);
    statement(Slot::agentRun)
        .bind(result.agentId, result.parentSessionId, result.toolUseId, result.agentType, result.status,
              result.totalTokens, result.durationMs, result.toolUseCount, result.timestamp)
        .run();
}

void StoreWriter::insert(const EventRecord& event) {
    statement(Slot::event)
        .bind(event.key, event.sessionId, event.timestamp, toString(event.kind), event.detail, event.value,
              event.secondaryValue)
        .run();
}

void StoreWriter::saveTracking(const TrackedFile& file, int64_t scannedAt) {
    statement(Slot::tracking)
        .bind(file.path, file.size, file.modifiedMillis, file.consumed, file.fingerprint, file.fingerprintLength,
              scannedAt, file.tailFingerprint, file.tailLength)
        .run();
}

void StoreWriter::logChange(int64_t earliest) { statement(Slot::change).bind(earliest).run(); }

void StoreWriter::resolveAgentTypes() {
    connection_->immediateTransaction([&] { settleAgentTypes(true); });
    agentTypesSettled();
}

void StoreWriter::agentTypesSettled() { touches_ = {}; }

void StoreWriter::settleAgentTypes(bool everything) {
    if (everything || touches_.overflowed) {
        connection_->prepare(insertMissingRuns).run();
        connection_->prepare(settleAllRuns).run();
    } else {
        for (const std::string& agentId : touches_.agentIds) connection_->prepare(insertRunOf).bind(agentId).run();
        std::vector<const std::string*> agents, calls;
        for (const std::string& id : touches_.agentIds) agents.push_back(&id);
        for (const std::string& id : touches_.launcherCalls) calls.push_back(&id);
        // Unused slots stay NULL, which matches nothing.
        for (size_t done = 0; done < std::max(agents.size(), calls.size()); done += idsPerSettle) {
            Statement settle = connection_->prepare(settleSomeRuns());
            for (size_t i = done; i < std::min(done + idsPerSettle, agents.size()); ++i)
                settle.bindAt(static_cast<int>(i - done) + 1, *agents[i]);
            for (size_t i = done; i < std::min(done + idsPerSettle, calls.size()); ++i)
                settle.bindAt(static_cast<int>(i - done) + 1 + idsPerSettle, *calls[i]);
            settle.run();
        }
    }
}

void StoreWriter::touchAgent(const std::string& agentId) {
    if (touches_.overflowed) return;
    touches_.agentIds.insert(agentId);
    if (touches_.agentIds.size() > maxTouchedIds) touches_ = {{}, {}, true};
}

void StoreWriter::touchLauncher(const ToolCall& call) {
    if (touches_.overflowed) return;
    if (std::find(std::begin(launcherNames), std::end(launcherNames), call.name) == std::end(launcherNames)) return;
    touches_.launcherCalls.insert(call.id);
    if (touches_.launcherCalls.size() > maxTouchedIds) touches_ = {{}, {}, true};
}

bool StoreWriter::deferIndexes() {
    return connection_->immediateTransaction([&] {
        Statement held = connection_->prepare(
            "SELECT EXISTS (SELECT 1 FROM turns) OR EXISTS (SELECT 1 FROM turn_tools) OR EXISTS (SELECT 1 FROM events)");
        const bool empty = held.step() && held.int64(0) == 0;
        held.reset();
        if (!empty) return false;
        // Names are the fixed texts of the schema, never outside input.
        for (const Schema::DeferrableIndex& index : Schema::deferrableIndexes())
            connection_->execute("DROP INDEX IF EXISTS " + std::string(index.name));
        return true;
    });
}

void StoreWriter::restoreIndexes() {
    // Each build sorts every row of its table once; SQLite's sorter may share that out.
    connection_->execute("PRAGMA threads = " + std::to_string(sortThreads));
    try {
        Schema::createMissingIndexes(*connection_);
    } catch (...) {
        connection_->execute("PRAGMA threads = 0");
        throw;
    }
    connection_->execute("PRAGMA threads = 0");
}

void StoreWriter::pruneChangeLog(int64_t keeping) { connection_->prepare(pruneChanges).bind(keeping).run(); }

}  // namespace quendar::core
