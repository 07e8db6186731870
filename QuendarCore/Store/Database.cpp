#include "Store/Database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "Foundation/PrivateFiles.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

const char* const creationScript = R"sql(
CREATE TABLE IF NOT EXISTS files (
  path TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime_ms INTEGER NOT NULL,
  consumed INTEGER NOT NULL,
  fingerprint TEXT NOT NULL,
  fingerprint_length INTEGER NOT NULL,
  scanned_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS turns (
  id INTEGER PRIMARY KEY,
  message_key TEXT NOT NULL UNIQUE,
  session_id TEXT NOT NULL,
  ts INTEGER NOT NULL,
  model TEXT NOT NULL,
  input INTEGER NOT NULL DEFAULT 0,
  output INTEGER NOT NULL DEFAULT 0,
  cache_read INTEGER NOT NULL DEFAULT 0,
  cache_write INTEGER NOT NULL DEFAULT 0,
  cache_write_5m INTEGER NOT NULL DEFAULT 0,
  cache_write_1h INTEGER NOT NULL DEFAULT 0,
  thinking INTEGER NOT NULL DEFAULT 0,
  web_search INTEGER NOT NULL DEFAULT 0,
  web_fetch INTEGER NOT NULL DEFAULT 0,
  service_tier TEXT,
  project TEXT NOT NULL,
  cwd TEXT,
  branch TEXT NOT NULL DEFAULT '',
  is_subagent INTEGER NOT NULL DEFAULT 0,
  agent_id TEXT,
  agent_attr TEXT,
  stop_reason TEXT,
  effort TEXT,
  entrypoint TEXT,
  version TEXT,
  skill TEXT,
  plugin TEXT,
  mcp_server TEXT,
  is_error INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS turns_ts ON turns(ts);
CREATE INDEX IF NOT EXISTS turns_session ON turns(session_id, ts);
CREATE INDEX IF NOT EXISTS turns_agent ON turns(agent_id) WHERE agent_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS turn_tools (
  tool_use_id TEXT PRIMARY KEY,
  turn_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  detail TEXT
);
CREATE INDEX IF NOT EXISTS turn_tools_turn ON turn_tools(turn_id);
CREATE TABLE IF NOT EXISTS sessions (
  session_id TEXT PRIMARY KEY,
  custom_title TEXT,
  generated_title TEXT
);
CREATE TABLE IF NOT EXISTS agent_runs (
  agent_id TEXT PRIMARY KEY,
  parent_session TEXT,
  tool_use_id TEXT,
  agent_type TEXT,
  status TEXT,
  total_tokens INTEGER,
  duration_ms INTEGER,
  tool_uses INTEGER,
  completed_at INTEGER,
  resolved_type TEXT
);
CREATE TABLE IF NOT EXISTS events (
  event_key TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  ts INTEGER NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT,
  value INTEGER,
  secondary_value INTEGER
);
CREATE INDEX IF NOT EXISTS events_session ON events(session_id, ts);
CREATE INDEX IF NOT EXISTS events_ts ON events(ts);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

const char* const toolCallsAndChangesScript = R"sql(
UPDATE turns SET tool_calls = (SELECT COUNT(*) FROM turn_tools WHERE turn_tools.turn_id = turns.id);
CREATE TABLE IF NOT EXISTS changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  min_ts INTEGER NOT NULL
);
)sql";

const char* const recordedFlagsScript = R"sql(
UPDATE turns SET thinking_recorded = (thinking > 0), web_recorded = (web_search > 0 OR web_fetch > 0);
UPDATE turns SET cwd = NULL WHERE cwd IS NOT NULL;
)sql";

// Every write to the runs and titles tables counts itself, whichever connection or program makes
// it, so a reader that finds the counts it saw last knows both tables as it read them.
const char* const tableWritesScript = R"sql(
CREATE TABLE IF NOT EXISTS table_writes (
  name TEXT PRIMARY KEY,
  count INTEGER NOT NULL
);
INSERT OR IGNORE INTO table_writes(name, count) VALUES ('agent_runs', 0), ('sessions', 0);
CREATE TRIGGER IF NOT EXISTS agent_runs_inserted AFTER INSERT ON agent_runs
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END;
CREATE TRIGGER IF NOT EXISTS agent_runs_updated AFTER UPDATE ON agent_runs
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END;
CREATE TRIGGER IF NOT EXISTS agent_runs_deleted AFTER DELETE ON agent_runs
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END;
CREATE TRIGGER IF NOT EXISTS sessions_inserted AFTER INSERT ON sessions
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END;
CREATE TRIGGER IF NOT EXISTS sessions_updated AFTER UPDATE ON sessions
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END;
CREATE TRIGGER IF NOT EXISTS sessions_deleted AFTER DELETE ON sessions
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END;
)sql";

const std::array<std::vector<Schema::AddedColumn>, 5>& columnsByStep() {
    static const std::array<std::vector<Schema::AddedColumn>, 5> columns = {{
        {},
        {{"turns", "tool_calls", "INTEGER NOT NULL DEFAULT 0"}},
        {{"files", "tail_fingerprint", "TEXT NOT NULL DEFAULT ''"}, {"files", "tail_length", "INTEGER NOT NULL DEFAULT 0"}},
        {{"turns", "thinking_recorded", "INTEGER NOT NULL DEFAULT 0"},
         {"turns", "web_recorded", "INTEGER NOT NULL DEFAULT 0"}},
        {},
    }};
    return columns;
}

void refuseIfTooNew(int32_t version) {
    if (version > Schema::currentVersion || version < 0) throw StoreError::schemaTooNew(version, Schema::currentVersion);
}

// Our tables as a version-1 file has them, and every column any version gives them.
struct KnownTables {
    std::map<std::string, std::set<std::string>, std::less<>> firstColumns;
    std::map<std::string, std::set<std::string>, std::less<>> allColumns;
};

std::map<std::string, std::set<std::string>, std::less<>> tableColumns(SQLiteConnection& connection) {
    std::map<std::string, std::set<std::string>, std::less<>> tables;
    Statement rows = connection.prepare(
        "SELECT m.name, p.name FROM sqlite_schema AS m JOIN pragma_table_info(m.name) AS p WHERE m.type = 'table'");
    while (rows.step()) tables[std::string(rows.rawText(0))].insert(std::string(rows.rawText(1)));
    return tables;
}

// Read off databases made by the scripts themselves, so they never disagree with them.
const KnownTables& knownTables() {
    static const KnownTables known = [] {
        KnownTables tables;
        SQLiteConnection first(":memory:", false);
        first.execute(Schema::migrations().front());
        tables.firstColumns = tableColumns(first);
        SQLiteConnection all(":memory:", false);
        Schema::migrate(all, Schema::currentVersion);
        tables.allColumns = tableColumns(all);
        return tables;
    }();
    return known;
}

bool isOurs(const std::map<std::string, std::set<std::string>, std::less<>>& tables, SQLiteConnection& connection) {
    for (const auto& [name, columns] : tables) {
        if (name.starts_with("sqlite_")) continue;  // SQLite's own: sequences, statistics
        const KnownTables& known = knownTables();
        const auto first = known.firstColumns.find(name);
        const auto all = known.allColumns.find(name);
        if (all == known.allColumns.end()) return false;
        const std::set<std::string>& required = first != known.firstColumns.end() ? first->second : all->second;
        if (!std::includes(columns.begin(), columns.end(), required.begin(), required.end())) return false;
        if (!std::includes(all->second.begin(), all->second.end(), columns.begin(), columns.end())) return false;
    }
    // Views and triggers are never ours at version 0: our triggers come with a later step.
    Statement others = connection.prepare("SELECT 1 FROM sqlite_schema WHERE type IN ('view', 'trigger') LIMIT 1");
    return !others.step();
}

bool isBusyOrLocked(const StoreError& error) {
    auto code = error.sqlitePrimaryCode();
    return code && (*code == 5 || *code == 6);
}

}  // namespace

const std::vector<std::string>& Schema::migrations() {
    static const std::vector<std::string> scripts = {creationScript, toolCallsAndChangesScript, "", recordedFlagsScript,
                                                     tableWritesScript};
    return scripts;
}

std::span<const Schema::AddedColumn> Schema::addedColumns(int step) {
    if (step < 0 || step >= static_cast<int>(columnsByStep().size())) return {};
    return columnsByStep()[static_cast<size_t>(step)];
}

void Schema::addMissingColumns(int step, SQLiteConnection& connection) {
    for (const AddedColumn& column : addedColumns(step)) {
        bool present = false;
        {
            Statement names = connection.prepare("SELECT name FROM pragma_table_info(?)").bind(column.table);
            while (!present && names.step()) present = names.rawText(0) == column.name;
        }
        // Table, name and definition are the fixed texts above, never outside input.
        if (!present) connection.execute("ALTER TABLE " + column.table + " ADD COLUMN " + column.name + " " + column.definition);
    }
}

std::span<const Schema::DeferrableIndex> Schema::deferrableIndexes() {
    // Written as the creation script writes them; a test holds them to the created schema.
    static constexpr DeferrableIndex indexes[] = {
        {"turns_ts", "CREATE INDEX IF NOT EXISTS turns_ts ON turns(ts)"},
        {"turns_session", "CREATE INDEX IF NOT EXISTS turns_session ON turns(session_id, ts)"},
        {"turns_agent", "CREATE INDEX IF NOT EXISTS turns_agent ON turns(agent_id) WHERE agent_id IS NOT NULL", false},
        {"turn_tools_turn", "CREATE INDEX IF NOT EXISTS turn_tools_turn ON turn_tools(turn_id)", false},
        {"events_session", "CREATE INDEX IF NOT EXISTS events_session ON events(session_id, ts)", false},
        {"events_ts", "CREATE INDEX IF NOT EXISTS events_ts ON events(ts)"},
    };
    return indexes;
}

std::span<const Schema::CountingTrigger> Schema::countingTriggers() {
    // Written as the migration writes them; a test holds them to the created schema.
    static constexpr CountingTrigger triggers[] = {
        {"agent_runs_inserted",
         "CREATE TRIGGER IF NOT EXISTS agent_runs_inserted AFTER INSERT ON agent_runs\n"
         "BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END"},
        {"agent_runs_updated",
         "CREATE TRIGGER IF NOT EXISTS agent_runs_updated AFTER UPDATE ON agent_runs\n"
         "BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END"},
        {"agent_runs_deleted",
         "CREATE TRIGGER IF NOT EXISTS agent_runs_deleted AFTER DELETE ON agent_runs\n"
         "BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END"},
        {"sessions_inserted",
         "CREATE TRIGGER IF NOT EXISTS sessions_inserted AFTER INSERT ON sessions\n"
         "BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END"},
        {"sessions_updated",
         "CREATE TRIGGER IF NOT EXISTS sessions_updated AFTER UPDATE ON sessions\n"
         "BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END"},
        {"sessions_deleted",
         "CREATE TRIGGER IF NOT EXISTS sessions_deleted AFTER DELETE ON sessions\n"
         "BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END"},
    };
    return triggers;
}

namespace {

// The deferrable indexes and counting triggers that are absent.
struct MissingDeferred {
    bool indexes = false;
    bool triggers = false;
};

MissingDeferred missingDeferred(SQLiteConnection& connection) {
    std::set<std::string, std::less<>> present;
    Statement names = connection.prepare("SELECT name FROM sqlite_schema WHERE type IN ('index', 'trigger')");
    while (names.step()) present.emplace(names.rawText(0));
    const auto absent = [&](const auto& item) { return !present.contains(item.name); };
    return {std::ranges::any_of(Schema::deferrableIndexes(), absent),
            std::ranges::any_of(Schema::countingTriggers(), absent)};
}

}  // namespace

void Schema::restoreDeferred(SQLiteConnection& connection) {
    const MissingDeferred outside = missingDeferred(connection);
    if (!outside.indexes && !outside.triggers) return;
    connection.immediateTransaction([&] {
        // Another opener may have restored them since: only what is still missing counts.
        const MissingDeferred missing = missingDeferred(connection);
        for (const DeferrableIndex& index : deferrableIndexes()) connection.execute(std::string(index.definition));
        if (!missing.triggers) return;
        for (const CountingTrigger& trigger : countingTriggers()) connection.execute(std::string(trigger.definition));
        // Writes made while the triggers were away went uncounted: readers must look again.
        connection.execute("UPDATE table_writes SET count = count + 1");
    });
}

void Schema::configure(SQLiteConnection& connection) {
    connection.execute("PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;");
    // Takes effect only in a file that holds nothing yet (any other keeps its size): new turns
    // and tool calls land on random pages of their indexes, and with larger pages a scan splits
    // and logs a quarter as many of them.
    connection.execute("PRAGMA page_size = " + std::to_string(newFilePageBytes));
    switchToWal(connection);
    // A scan commits often and each commit adds the index pages it touched to the log; SQLite's
    // default (1000 pages) would copy them back into the file and sync it every few commits.
    // Checkpointing at about 40 MB of log instead costs readers little. Only connections that
    // commit ever checkpoint.
    int64_t pageBytes = 4096;
    {
        Statement size = connection.prepare("PRAGMA page_size");
        if (size.step() && size.int64(0) > 0) pageBytes = size.int64(0);
    }
    connection.execute("PRAGMA wal_autocheckpoint = " + std::to_string(std::max<int64_t>(1, walCheckpointBytes / pageBytes)));
}

void Schema::switchToWal(SQLiteConnection& connection) {
    // Switching to WAL needs the file to itself; another opener may hold it briefly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        try {
            {
                Statement mode = connection.prepare("PRAGMA journal_mode");
                if (mode.step()) {
                    std::string text(mode.rawText(0));
                    std::transform(text.begin(), text.end(), text.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                    if (text == "wal") return;
                }
            }
            connection.execute("PRAGMA journal_mode = WAL");
            return;
        } catch (const StoreError& error) {
            if (!isBusyOrLocked(error) || std::chrono::steady_clock::now() >= deadline) throw;
            std::this_thread::sleep_for(std::chrono::microseconds(10000));
        }
    }
}

void Schema::refuseForeign(SQLiteConnection& connection, const std::string& path) {
    // Closing the last connection to a file in WAL mode would write its log back into it.
    sqlite3* database = sqlite3_db_handle(connection.prepare("SELECT 1").handle());
    sqlite3_db_config(database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    bool foreign = false;
    try {
        connection.execute("BEGIN");
        try {
            const int32_t version = connection.userVersion();
            refuseIfTooNew(version);
            foreign = version == 0 && !isOurs(tableColumns(connection), connection);
            connection.execute("COMMIT");
        } catch (...) {
            try {
                connection.execute("ROLLBACK");
            } catch (const StoreError&) {
                // nothing was written; the first failure is the one to report
            }
            throw;
        }
    } catch (const StoreError& error) {
        const auto code = error.sqlitePrimaryCode();
        if (code && (*code == 11 || *code == 26)) throw StoreError::damaged(path);  // corrupt, not a database
        throw;
    }
    if (foreign) throw StoreError::notOurs(path);
    sqlite3_db_config(database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

void Schema::migrate(SQLiteConnection& connection, int32_t target) {
    int32_t version = connection.userVersion();
    refuseIfTooNew(version);
    if (version >= target) return;
    connection.immediateTransaction([&] {
        // Another process may have migrated between the first read and taking the write lock.
        int32_t locked = connection.userVersion();
        refuseIfTooNew(locked);
        if (locked >= target) return;
        const auto& scripts = migrations();
        for (int32_t step = locked; step < target; ++step) {
            addMissingColumns(step, connection);
            const std::string& script = scripts.at(static_cast<size_t>(step));
            if (!script.empty()) connection.execute(script);
        }
        connection.setUserVersion(target);
    });
}

std::unique_ptr<SQLiteConnection> Database::open(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    // A missing folder is made owner-only at once; an existing one is tightened only once the
    // file in it is known to be ours.
    const bool ownFolder = folder.filename() == "QuendarMeter";
    try {
        PrivateFiles::ensureFolder(folder, false);
    } catch (const std::exception&) {
        throw StoreError::cannotCreateDirectory(folder.string());
    }
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        try {
            PrivateFiles::createExclusively(file);
        } catch (const std::exception&) {
            // Another process may have created it a moment ago; opening decides.
        }
    } else if (!S_ISREG(info.st_mode)) {
        // A device or a pipe is no database: one that reads as empty (/dev/null) would pass for a
        // new file, and be narrowed to its owner.
        throw StoreError::notOurs(file.string());
    }
    auto connection = std::make_unique<SQLiteConnection>(file.string(), false);
    // Nothing is written, switched or given other permissions before the file is known to be
    // new or this system's: another program's database stays exactly as it was.
    Schema::refuseForeign(*connection, file.string());
    if (ownFolder) {
        try {
            PrivateFiles::ensureFolder(folder, true);
        } catch (const std::exception&) {
            throw StoreError::cannotCreateDirectory(folder.string());
        }
    }
    PrivateFiles::restrictDatabase(file);
    Schema::configure(*connection);
    PrivateFiles::restrictDatabase(file);
    Schema::migrate(*connection, Schema::currentVersion);
    // Missing while a first load in another process runs, which restores them at its end: an
    // opener that finds the file locked does not wait for it.
    connection->execute("PRAGMA busy_timeout = 0");
    try {
        Schema::restoreDeferred(*connection);
    } catch (const StoreError& error) {
        if (!isBusyOrLocked(error)) throw;
    }
    connection->execute("PRAGMA busy_timeout = " + std::to_string(SQLiteConnection::busyTimeoutMillis));
    return connection;
}

}  // namespace quendar::core
