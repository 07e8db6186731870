#include "Store/StoreWriter.h"

#include <sqlite3.h>

#include <sys/random.h>

#include <cstring>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "Store/Database.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

constexpr const char* selectTrackedFiles =
    "SELECT path, size, mtime_ms, consumed, fingerprint, fingerprint_length, tail_fingerprint, tail_length FROM files\n"
    "ORDER BY path";

constexpr const char* deleteTrackedFile = "DELETE FROM files WHERE path = ?";

constexpr const char* pruneChanges = "DELETE FROM changes WHERE seq <= (SELECT MAX(seq) FROM changes) - ?";

// With the columns that name the log the stored turn came from (StoredTurn::sameLog).
constexpr const char* findTurn =
    "SELECT id, input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, ts,\n"
    "  session_id, is_subagent, agent_id, project\n"
    "FROM turns WHERE message_key = ?";

constexpr const char* addToolCalls = "UPDATE turns SET tool_calls = tool_calls + ? WHERE id = ?";

constexpr const char* updateTurnUsage =
    "UPDATE turns SET input = ?, output = ?, cache_read = ?, cache_write = ?, cache_write_5m = ?,\n"
    "  cache_write_1h = ?, thinking = ?, web_search = ?, web_fetch = ?, thinking_recorded = ?,\n"
    "  web_recorded = ?, stop_reason = COALESCE(?, stop_reason) WHERE id = ?";

#define QM_TURN_COLUMNS                                                                                  \
    "message_key, session_id, ts, model, input, output, cache_read, cache_write,\n"                      \
    "  cache_write_5m, cache_write_1h, thinking, web_search, web_fetch, service_tier, project, branch,\n" \
    "  is_subagent, agent_id, agent_attr, stop_reason, effort, entrypoint, version, skill, plugin,\n"     \
    "  mcp_server, is_error, thinking_recorded, web_recorded"

constexpr const char* insertNewTurn =
    "INSERT INTO turns(" QM_TURN_COLUMNS ")\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* largestTurnId = "SELECT MAX(id) FROM turns";

// Every stored field of a turn from a later record of the same log, as one read of the log would
// have merged its lines; the row is written only when a field differs. The parameters are
// bindTurn's, the key first.
const std::string& takeOverTurnText() {
    static const std::string text = [] {
        static constexpr const char* columns[] = {
            "session_id", "ts", "model", "input", "output", "cache_read", "cache_write", "cache_write_5m",
            "cache_write_1h", "thinking", "web_search", "web_fetch", "service_tier", "project", "branch",
            "is_subagent", "agent_id", "agent_attr", "stop_reason", "effort", "entrypoint", "version", "skill",
            "plugin", "mcp_server", "is_error", "thinking_recorded", "web_recorded"};
        std::string set, differs;
        for (size_t index = 0; index < std::size(columns); ++index) {
            const std::string parameter = "?" + std::to_string(index + 2);
            set += (index > 0 ? ", " : "") + std::string(columns[index]) + " = " + parameter;
            differs += (index > 0 ? " OR " : "") + std::string(columns[index]) + " IS NOT " + parameter;
        }
        return "UPDATE turns SET " + set + "\nWHERE message_key = ?1 AND (" + differs + ")";
    }();
    return text;
}

// The rows a statement just added, in the order it added them: ids and row ids are handed out one
// above the largest, so its rows are the last ones.
constexpr const char* keysAfter = "SELECT message_key FROM turns WHERE id > ? ORDER BY id";
constexpr const char* callsAfter = "SELECT tool_use_id FROM turn_tools WHERE rowid > ? ORDER BY rowid";

constexpr const char* insertChange = "INSERT INTO changes(min_ts) VALUES (?)";


// One statement that writes several rows: the head, one row's parameters repeated, the tail.
struct RowsText {
    const char* head;
    const char* row;
    const char* tail;
};

// Turns that may be new, each with the number of its calls expected to be new. Ignoring the one
// conflict that can occur (the key is stored already) spares a new turn a lookup and SQLite a
// statement journal.
constexpr RowsText rowsTexts[] = {
    {"INSERT OR IGNORE INTO turns(" QM_TURN_COLUMNS ", tool_calls)\nVALUES ",
     "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", ""},
    {"INSERT OR IGNORE INTO turn_tools(tool_use_id, turn_id, name, detail)\nVALUES ", "(?, ?, ?, ?)", ""},
    {"INSERT INTO sessions(session_id, custom_title)\nVALUES ", "(?, ?)",
     "\nON CONFLICT(session_id) DO UPDATE SET custom_title = excluded.custom_title"},
    {"INSERT INTO sessions(session_id, generated_title)\nVALUES ", "(?, ?)",
     "\nON CONFLICT(session_id) DO UPDATE SET generated_title = excluded.generated_title"},
    {"INSERT INTO agent_runs(agent_id, parent_session, tool_use_id, agent_type, status, total_tokens,\n"
     "  duration_ms, tool_uses, completed_at)\nVALUES ",
     "(?, ?, ?, ?, ?, ?, ?, ?, ?)",
     "\nON CONFLICT(agent_id) DO UPDATE SET\n"
     "  parent_session = excluded.parent_session,\n"
     "  tool_use_id = COALESCE(excluded.tool_use_id, tool_use_id),\n"
     "  agent_type = COALESCE(excluded.agent_type, agent_type),\n"
     "  status = COALESCE(excluded.status, status),\n"
     "  total_tokens = COALESCE(excluded.total_tokens, total_tokens),\n"
     "  duration_ms = COALESCE(excluded.duration_ms, duration_ms),\n"
     "  tool_uses = COALESCE(excluded.tool_uses, tool_uses),\n"
     "  completed_at = COALESCE(excluded.completed_at, completed_at)"},
    {"INSERT OR IGNORE INTO events(event_key, session_id, ts, kind, detail, value, secondary_value)\nVALUES ",
     "(?, ?, ?, ?, ?, ?, ?)", ""},
    {"INSERT INTO files(path, size, mtime_ms, consumed, fingerprint, fingerprint_length, scanned_at,\n"
     "  tail_fingerprint, tail_length)\nVALUES ",
     "(?, ?, ?, ?, ?, ?, ?, ?, ?)",
     "\nON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime_ms = excluded.mtime_ms,\n"
     "  consumed = excluded.consumed, fingerprint = excluded.fingerprint,\n"
     "  fingerprint_length = excluded.fingerprint_length, scanned_at = excluded.scanned_at,\n"
     "  tail_fingerprint = excluded.tail_fingerprint, tail_length = excluded.tail_length"},
};

#undef QM_TURN_COLUMNS

// Parameters of one row of each table above.
constexpr int turnColumns = 29;
constexpr int rowColumns[] = {turnColumns + 1, 4, 2, 2, 9, 7, 9};

// The most rows one statement takes from `remaining`: a power of two, so few statements are kept.
size_t rowsFor(size_t remaining, size_t most) {
    size_t rows = most;
    while (rows > remaining) rows /= 2;
    return rows;
}

size_t sizeIndex(size_t rows) {
    size_t index = 0;
    while ((size_t{1} << index) < rows) ++index;
    return index;
}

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

// Binds the values to parameters `first`, `first` + 1, ...: one row of a statement of several.
// Absent values are left unbound: a statement's parameters are NULL at each use.
template <typename... Values>
void bindRow(Statement& statement, int first, const Values&... values) {
    int index = first;
    const auto one = [&](const auto& value) {
        if constexpr (detail::isOptional<std::decay_t<decltype(value)>>) {
            if (value) statement.bindAt(index, *value);
        } else {
            statement.bindAt(index, value);
        }
        ++index;
    };
    (one(values), ...);
}

void bindTurn(Statement& statement, int first, const TurnRecord& turn) {
    const TokenCounts& t = turn.tokens;
    bindRow(statement, first, turn.key, turn.sessionId, turn.timestamp, turn.model, t.input, t.output, t.cacheRead,
            t.cacheWrite, t.cacheWrite5m, t.cacheWrite1h, orZero(turn.thinkingTokens), orZero(turn.webSearches),
            orZero(turn.webFetches), turn.serviceTier, turn.project,
            turn.branch ? std::string_view(*turn.branch) : std::string_view(), turn.isSubagent, turn.agentId,
            turn.agentAttribution, turn.stopReason, turn.effort, turn.entrypoint, turn.version, turn.skill, turn.plugin,
            turn.mcpServer, turn.isApiError, turn.thinkingTokens.has_value(), recordsWeb(turn));
}

void bindTitle(Statement& statement, int first, const TitleRecord* title) {
    bindRow(statement, first, title->sessionId, title->title);
}

void bindAgentRun(Statement& statement, int first, const AgentResultRecord* result) {
    bindRow(statement, first, result->agentId, result->parentSessionId, result->toolUseId, result->agentType,
            result->status, result->totalTokens, result->durationMs, result->toolUseCount, result->timestamp);
}

void bindEvent(Statement& statement, int first, const EventRecord* event) {
    bindRow(statement, first, event->key, event->sessionId, event->timestamp, toString(event->kind), event->detail,
            event->value, event->secondaryValue);
}

struct TrackingRow {
    const TrackedFile* file;
    int64_t scannedAt;
};

void bindTracking(Statement& statement, int first, const TrackingRow& row) {
    const TrackedFile& file = *row.file;
    bindRow(statement, first, file.path, file.size, file.modifiedMillis, file.consumed, file.fingerprint,
            file.fingerprintLength, row.scannedAt, file.tailFingerprint, file.tailLength);
}

// Ends a read before any write: a lookup left stepping would keep its snapshot.
struct StatementReset {
    Statement& statement;
    ~StatementReset() { statement.reset(); }
};

}  // namespace

namespace {

// Sixteen hex digits from the system's random source: two writers never share a name, even
// across processes that reuse an id.
std::string randomName() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        std::random_device device;
        bits = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    return fmt::format("{:016x}", bits);
}

}  // namespace

StoreWriter::StoreWriter(std::unique_ptr<SQLiteConnection> connection)
    : ownMark_("\"" + randomName() + "\""), connection_(std::move(connection)) {
    // A transaction of many files dirties a good part of the indexes; with SQLite's default cache
    // (2 MB) those pages would be spilled to the log mid-transaction and read back from it.
    connection_->execute("PRAGMA cache_size = -" + std::to_string(cacheKibibytes));
    // Some SQLite builds (Debian's among them) default to zeroing the bytes of every cell that
    // page balancing moves or a write removes: some 6 % of an insert's work, for a store whose
    // every byte is read from logs that stay on the same disk.
    connection_->execute("PRAGMA secure_delete = OFF");
    checkpoints_ = std::make_unique<LogCheckpointer>(*connection_, Schema::walCheckpointBytes);
}

StoreWriter::~StoreWriter() = default;

namespace {

unsigned pagerDataVersion(sqlite3* database) {
    unsigned version = 0;
    sqlite3_file_control(database, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

}  // namespace

void StoreWriter::reportCommitsTo(std::shared_ptr<WriteLedger> ledger) {
    ledger_ = std::move(ledger);
    sqlite3* database = sqlite3_db_handle(connection_->prepare("SELECT 1").handle());
    pagerVersion_ = pagerDataVersion(database);
    sqlite3_update_hook(
        database,
        [](void* self, int, const char*, const char* table, sqlite3_int64) {
            if (std::strcmp(table, "sessions") == 0 || std::strcmp(table, "agent_runs") == 0)
                static_cast<StoreWriter*>(self)->runsOrTitlesChanged_ = true;
        },
        this);
    sqlite3_rollback_hook(database, [](void* self) { static_cast<StoreWriter*>(self)->runsOrTitlesChanged_ = false; },
                          this);
    checkpoints_->observeCommits([this](sqlite3* committed) {
        // The pager counts each commit of its own once, and once more each time a transaction of
        // its own began on a file another connection had changed.
        const unsigned version = pagerDataVersion(committed);
        const bool others = version != pagerVersion_ + 1;
        pagerVersion_ = version;
        ledger_->committed(std::exchange(runsOrTitlesChanged_, false), others);
    });
}

Statement& StoreWriter::statement(Slot slot) {
    static const std::string texts[] = {findTurn,      addToolCalls, updateTurnUsage, insertNewTurn,
                                        largestTurnId, keysAfter,    callsAfter,      insertChange,
                                        takeOverTurnText()};
    static_assert(std::size(texts) == slotCount);
    std::optional<Statement>& held = statements_[static_cast<size_t>(slot)];
    if (!held)
        held.emplace(connection_->prepare(texts[static_cast<size_t>(slot)])).borrowingTexts();  // records outlive each use
    else
        held->reset();  // a use that failed half-way left it bound or stepped
    return *held;
}

Statement& StoreWriter::rowsStatement(Rows table, size_t rows) {
    static_assert(std::size(rowsTexts) == rowsKinds && std::size(rowColumns) == rowsKinds);
    std::optional<Statement>& held = rows_[static_cast<size_t>(table)][sizeIndex(rows)];
    if (!held) {
        const RowsText& text = rowsTexts[static_cast<size_t>(table)];
        std::string sql = text.head;
        for (size_t row = 0; row < rows; ++row) {
            if (row > 0) sql += ",\n";
            sql += text.row;
        }
        sql += text.tail;
        held.emplace(connection_->prepare(sql)).borrowingTexts();
    } else {
        held->reset();
    }
    return *held;
}

template <typename Item, typename Bind>
void StoreWriter::writeRows(Rows table, std::span<const Item> items, Bind&& bind) {
    const int columns = rowColumns[static_cast<size_t>(table)];
    for (size_t done = 0; done < items.size();) {
        const size_t rows = rowsFor(items.size() - done, maxRows);
        Statement& statement = rowsStatement(table, rows);
        for (size_t row = 0; row < rows; ++row) bind(statement, static_cast<int>(row) * columns + 1, items[done + row]);
        statement.run();
        done += rows;
    }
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
        markPassOwed();
        WriteCounts counts;
        writeBatch({&file, 1}, std::nullopt, {&counts, 1});
        if (counts.earliestChange) logChange(*counts.earliestChange);
        return counts;
    });
}

namespace {

std::optional<int64_t> earlierOf(std::optional<int64_t> a, std::optional<int64_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

std::vector<WriteCounts> StoreWriter::writeFiles(std::span<const FileWrite> files,
                                                 const std::function<int64_t()>& scannedAt) {
    const auto write = [&] {
        IdTracking ids{*this};
        const std::optional<int64_t> stamp = scannedAt ? std::optional<int64_t>(scannedAt()) : std::nullopt;
        std::vector<WriteCounts> counts(files.size());
        writeBatch(files, stamp, counts);
        return counts;
    };
    const auto earliestOf = [](const std::vector<WriteCounts>& counts) {
        std::optional<int64_t> earliest;
        for (const WriteCounts& file : counts) earliest = earlierOf(earliest, file.earliestChange);
        return earliest;
    };
    if (!open_) {
        return connection_->immediateTransaction([&] {
            markPassOwed();
            std::vector<WriteCounts> counts = write();
            // Readers see the files of one commit together: one entry covers them all.
            if (const std::optional<int64_t> earliest = earliestOf(counts)) logChange(*earliest);
            return counts;
        });
    }
    std::vector<WriteCounts> counts;
    try {
        if (!openMarked_) {
            markPassOwed();
            openMarked_ = true;
        }
        counts = write();
    } catch (...) {
        // A savepoint a call would let the calls before it stay, but it copies every page the call
        // changes once more, which costs about what the commits it spares did.
        rollbackFiles();
        throw;
    }
    open_->earliest = earlierOf(open_->earliest, earliestOf(counts));
    return counts;
}

void StoreWriter::beginFiles() {
    if (open_) return;
    connection_->execute("BEGIN IMMEDIATE");
    open_.emplace();
    openMarked_ = false;
}

void StoreWriter::commitFiles() {
    if (!open_) return;
    try {
        if (open_->earliest) logChange(*open_->earliest);
        connection_->execute("COMMIT");
    } catch (...) {
        rollbackFiles();
        throw;
    }
    open_.reset();
}

void StoreWriter::rollbackFiles() noexcept {
    open_.reset();
    connection_->rollbackQuietly();
}

void StoreWriter::writeBatch(std::span<const FileWrite> files, std::optional<int64_t> stamp,
                             std::span<WriteCounts> counts) {
    std::vector<PendingTurn> turns;
    std::vector<const TitleRecord*> customTitles, generatedTitles;
    std::vector<const AgentResultRecord*> agentRuns;
    std::vector<const EventRecord*> events;
    std::vector<TrackingRow> tracking;
    for (size_t index = 0; index < files.size(); ++index) {
        const FileWrite& file = files[index];
        for (const TurnRecord& turn : file.turns) turns.push_back({&turn, index});
        // Two columns of one row: the two kinds never meet.
        for (const TitleRecord& title : file.titles)
            (title.kind == TitleKind::custom ? customTitles : generatedTitles).push_back(&title);
        for (const AgentResultRecord& result : file.agentResults) agentRuns.push_back(&result);
        for (const EventRecord& event : file.events) events.push_back(&event);
        if (file.tracking) tracking.push_back({file.tracking, stamp.value_or(file.scannedAt)});
    }
    writeTurns(turns, counts);
    writeRows(Rows::customTitles, std::span<const TitleRecord* const>(customTitles), bindTitle);
    writeRows(Rows::generatedTitles, std::span<const TitleRecord* const>(generatedTitles), bindTitle);
    for (const AgentResultRecord* result : agentRuns) touchAgent(result->agentId);
    writeRows(Rows::agentRuns, std::span<const AgentResultRecord* const>(agentRuns), bindAgentRun);
    writeRows(Rows::events, std::span<const EventRecord* const>(events), bindEvent);
    writeRows(Rows::tracking, std::span<const TrackingRow>(tracking), bindTracking);
}

void StoreWriter::writeTurns(std::span<const PendingTurn> turns, std::span<WriteCounts> counts) {
    for (const PendingTurn& pending : turns) {
        if (pending.turn->agentId) touchAgent(*pending.turn->agentId);
        for (const ToolCall& call : pending.turn->tools) touchLauncher(call);
    }
    // Turns written whose calls are not yet: calls go in several a statement too, and must go in
    // turn order, so a refused turn settles those before it first.
    std::vector<NewTurn> unsettled;
    std::vector<std::string> keys;
    for (size_t done = 0; done < turns.size();) {
        const size_t rows = rowsFor(turns.size() - done, maxRows);
        const std::span<const PendingTurn> chunk = turns.subspan(done, rows);
        done += rows;
        const int64_t largest = largestId();
        if (largest > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(rows)) {
            // No ids left above the largest: SQLite picks them at random, and the plain insert
            // tells which it took.
            settleCalls(unsettled);
            unsettled.clear();
            for (const PendingTurn& pending : chunk) counts[pending.file] += upsertSeen(*pending.turn);
            continue;
        }
        // Every turn offered as new, with the calls expected to be new counted already: most are,
        // and each is then written once, its calls after it under the id it got.
        Statement& insert = rowsStatement(Rows::turns, rows);
        for (size_t row = 0; row < rows; ++row) {
            const TurnRecord& turn = *chunk[row].turn;
            bindTurn(insert, static_cast<int>(row) * (turnColumns + 1) + 1, turn);
            insert.bindAt(static_cast<int>(row + 1) * (turnColumns + 1), distinctIds(turn.tools));
        }
        insert.run();
        const auto inserted = static_cast<size_t>(connection_->changes());
        // The rows that went in took the ids above the largest, in order, the last of them this
        // connection's last insert (outside a transaction another writer may have added some).
        const int64_t last = inserted > 0 ? connection_->lastInsertRowId() : largest;
        const int64_t first = last - static_cast<int64_t>(inserted) + 1;
        if (trackingIds_) largestTurnId_ = last;
        keys.clear();
        if (inserted != rows && inserted > 0) {
            Statement& after = statement(Slot::keysAfter);
            after.bind(first - 1);
            StatementReset reading{after};
            while (after.step()) keys.emplace_back(after.rawText(0));
        }
        size_t taken = 0;
        for (size_t row = 0; row < rows; ++row) {
            const TurnRecord& turn = *chunk[row].turn;
            if (inserted == rows || (taken < keys.size() && keys[taken] == turn.key)) {
                unsettled.push_back({&turn, first + static_cast<int64_t>(taken++), distinctIds(turn.tools)});
                counts[chunk[row].file] += WriteCounts{1, 0, turn.timestamp};
                continue;
            }
            // Its key is stored already, by an earlier file or a row before it here.
            settleCalls(unsettled);
            unsettled.clear();
            counts[chunk[row].file] += upsertSeen(turn);
        }
    }
    settleCalls(unsettled);
}

void StoreWriter::settleCalls(std::span<const NewTurn> turns) {
    if (turns.empty()) return;
    std::vector<int64_t> newCalls;
    offerCalls(turns, newCalls);
    // A call stored before under another turn stays there and does not count.
    for (size_t index = 0; index < turns.size(); ++index)
        if (newCalls[index] != turns[index].expectedCalls)
            statement(Slot::addToolCalls).bind(newCalls[index] - turns[index].expectedCalls, turns[index].id).run();
}

void StoreWriter::offerCalls(std::span<const NewTurn> turns, std::vector<int64_t>& newCalls) {
    newCalls.assign(turns.size(), 0);
    struct Offered {
        const ToolCall* call;
        size_t turn;
    };
    std::vector<Offered> calls;
    for (size_t index = 0; index < turns.size(); ++index)
        for (const ToolCall& call : turns[index].turn->tools) calls.push_back({&call, index});
    for (size_t done = 0; done < calls.size();) {
        const size_t rows = rowsFor(calls.size() - done, maxRows);
        Statement& insert = rowsStatement(Rows::calls, rows);
        for (size_t row = 0; row < rows; ++row) {
            const Offered& offered = calls[done + row];
            bindRow(insert, static_cast<int>(row) * 4 + 1, offered.call->id, turns[offered.turn].id, offered.call->name,
                    offered.call->detail);
        }
        insert.run();
        const auto inserted = static_cast<size_t>(connection_->changes());
        if (inserted == rows) {
            for (size_t row = 0; row < rows; ++row) ++newCalls[calls[done + row].turn];
        } else if (inserted > 0) {
            // Refused calls are stored already; the others took the row ids above the largest, in order.
            Statement& after = statement(Slot::callsAfter);
            after.bind(connection_->lastInsertRowId() - static_cast<int64_t>(inserted));
            StatementReset reading{after};
            bool more = after.step();
            for (size_t row = 0; row < rows && more; ++row) {
                if (after.rawText(0) != calls[done + row].call->id) continue;
                ++newCalls[calls[done + row].turn];
                more = after.step();
            }
        }
        done += rows;
    }
}

WriteCounts StoreWriter::upsert(const TurnRecord& turn) {
    WriteCounts counts;
    const PendingTurn pending{&turn, 0};
    writeTurns({&pending, 1}, {&counts, 1});
    return counts;
}

WriteCounts StoreWriter::upsertSeen(const TurnRecord& turn) {
    WriteCounts counts;
    int64_t turnId = 0;
    int64_t candidate = turn.timestamp;
    bool changed = false;
    if (const std::optional<StoredTurn> stored = findStored(turn.key)) {
        turnId = stored->id;
        // Both times: a turn that moves is stale where it was and where it lands.
        candidate = std::min(stored->timestamp, turn.timestamp);
        if (stored->sameLog(turn)) {
            Statement& takeOver = statement(Slot::takeOverTurn);
            bindTurn(takeOver, 1, turn);
            takeOver.run();
            if (connection_->changes() > 0) {
                counts.turnsUpdated = 1;
                changed = true;
            }
        } else if (stored->tokens != turn.tokens) {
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
    const NewTurn held{&turn, turnId, 0};
    std::vector<int64_t> newCalls;
    offerCalls({&held, 1}, newCalls);
    if (newCalls.front() > 0) {
        statement(Slot::addToolCalls).bind(newCalls.front(), turnId).run();
        changed = true;
    }
    if (changed) counts.earliestChange = candidate;
    return counts;
}

std::optional<StoreWriter::StoredTurn> StoreWriter::findStored(const std::string& key) {
    Statement& lookup = statement(Slot::findTurn);
    lookup.bind(key);
    StatementReset done{lookup};  // ends the read before any write
    if (!lookup.step()) return std::nullopt;
    return StoredTurn{lookup.int64(0),
                      TokenCounts{lookup.int64(1), lookup.int64(2), lookup.int64(3), lookup.int64(4), lookup.int64(5),
                                  lookup.int64(6)},
                      lookup.int64(7),
                      std::string(lookup.rawText(8)),
                      lookup.int64(9) != 0,
                      lookup.isNull(10) ? std::nullopt : std::optional<std::string>(lookup.rawText(10)),
                      std::string(lookup.rawText(11))};
}

int64_t StoreWriter::largestId() {
    if (!largestTurnId_) {
        Statement& largest = statement(Slot::largestTurnId);
        StatementReset done{largest};
        largestTurnId_ = largest.step() && !largest.isNull(0) ? largest.int64(0) : 0;
    }
    const int64_t id = *largestTurnId_;
    if (!trackingIds_) largestTurnId_.reset();  // outside a file write another writer may insert
    return id;
}

int64_t StoreWriter::insertTurn(const TurnRecord& turn) {
    Statement& insert = statement(Slot::insertTurn);
    bindTurn(insert, 1, turn);
    insert.run();
    largestTurnId_.reset();
    return connection_->lastInsertRowId();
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
    const TitleRecord* row = &title;
    writeRows(title.kind == TitleKind::custom ? Rows::customTitles : Rows::generatedTitles,
              std::span<const TitleRecord* const>(&row, 1), bindTitle);
}

void StoreWriter::upsert(const AgentResultRecord& result) {
    touchAgent(result.agentId);
    const AgentResultRecord* row = &result;
    writeRows(Rows::agentRuns, std::span<const AgentResultRecord* const>(&row, 1), bindAgentRun);
}

void StoreWriter::insert(const EventRecord& event) {
    const EventRecord* row = &event;
    writeRows(Rows::events, std::span<const EventRecord* const>(&row, 1), bindEvent);
}

void StoreWriter::saveTracking(const TrackedFile& file, int64_t scannedAt) {
    const TrackingRow row{&file, scannedAt};
    writeRows(Rows::tracking, std::span<const TrackingRow>(&row, 1), bindTracking);
}

void StoreWriter::logChange(int64_t earliest) { statement(Slot::change).bind(earliest).run(); }

void StoreWriter::resolveAgentTypes() {
    connection_->immediateTransaction([&] { settleAgentTypes(true); });
    agentTypesSettled();
}

void StoreWriter::agentTypesSettled() { touches_ = {}; }

void StoreWriter::markPassOwed() {
    const std::optional<std::string> owner = passOwner();
    if (owner && (*owner == ownMark_ || *owner == sharedMark)) return;
    // Another writer's files wait too: whichever of us settles first must settle every run.
    const std::string_view mark = owner ? sharedMark : std::string_view(ownMark_);
    connection_
        ->prepare("INSERT INTO settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(unfinishedScanKey, mark)
        .run();
}

std::optional<std::string> StoreWriter::passOwner() {
    Statement read = connection_->prepare("SELECT value FROM settings WHERE key = ?").bind(unfinishedScanKey);
    if (!read.step()) return std::nullopt;
    return read.isNull(0) ? std::string() : std::string(read.rawText(0));
}

bool StoreWriter::passOwed() { return passOwner().has_value(); }

void StoreWriter::settleAgentTypes(bool everything) {
    const std::optional<std::string> owner = passOwner();
    if (owner && *owner != ownMark_) everything = true;
    if (owner) connection_->prepare("DELETE FROM settings WHERE key = ?").bind(unfinishedScanKey).run();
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
            if (index.droppedByFirstLoad) connection_->execute("DROP INDEX IF EXISTS " + std::string(index.name));
        return true;
    });
}

void StoreWriter::restoreIndexes() {
    if (!Schema::missingDeferredIndexes(*connection_)) return;
    // Each build sorts every row of its table once. With temporary storage in memory SQLite's
    // sorter takes an allocation per row (a fifth of a build here); on file it packs the rows
    // into blocks up to the cache's size, and only a larger sort spills, on a few threads, into a
    // temporary file that SQLite makes owner-only and unlinks at once.
    connection_->execute("PRAGMA threads = " + std::to_string(sortThreads) + "; PRAGMA temp_store = FILE");
    try {
        Schema::restoreDeferred(*connection_);
    } catch (...) {
        connection_->execute("PRAGMA threads = 0; PRAGMA temp_store = MEMORY");
        throw;
    }
    connection_->execute("PRAGMA threads = 0; PRAGMA temp_store = MEMORY");
}

void StoreWriter::pruneChangeLog(int64_t keeping) { connection_->prepare(pruneChanges).bind(keeping).run(); }

}  // namespace quendar::core
