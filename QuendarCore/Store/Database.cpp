#include "Store/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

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


const std::array<std::vector<Schema::AddedColumn>, 4>& columnsByStep() {
    static const std::array<std::vector<Schema::AddedColumn>, 4> columns = {{
        {},
        {{"turns", "tool_calls", "INTEGER NOT NULL DEFAULT 0"}},
        {{"files", "tail_fingerprint", "TEXT NOT NULL DEFAULT ''"}, {"files", "tail_length", "INTEGER NOT NULL DEFAULT 0"}},
        {{"turns", "thinking_recorded", "INTEGER NOT NULL DEFAULT 0"},
         {"turns", "web_recorded", "INTEGER NOT NULL DEFAULT 0"}},
    }};
    return columns;
}

bool hasTable(SQLiteConnection& connection, std::string_view name) {
    Statement table = connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?").bind(name);
    return table.step();
}

// A file at Schema::countedWritesVersion is this system's own when it holds the counts.
bool isOwnCountedWrites(SQLiteConnection& connection, int32_t version) {
    return version == Schema::countedWritesVersion && hasTable(connection, "table_writes");
}

void refuseIfTooNew(SQLiteConnection& connection, int32_t version) {
    if (isOwnCountedWrites(connection, version)) return;
    if (version > Schema::currentVersion || version < 0) throw StoreError::schemaTooNew(version, Schema::currentVersion);
}

// Takes an earlier build's counted-writes file back to the current version: its counts and the
// triggers that kept them go, every row of every other table stays. Inside the caller's
// transaction.
void dropCountedWrites(SQLiteConnection& connection) {
    for (const char* trigger : {"agent_runs_inserted", "agent_runs_updated", "agent_runs_deleted", "sessions_inserted",
                                "sessions_updated", "sessions_deleted"})
        connection.execute(std::string("DROP TRIGGER IF EXISTS ") + trigger);
    connection.execute("DROP TABLE IF EXISTS table_writes");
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

// Before SQLite maps them: a "-wal" or "-shm" of this user's that an earlier opener left
// read-only (a reader of a read-only database) would refuse this connection's writes. The rest
// of their narrowing waits until the file is known to be ours.
void letOwnerWriteCompanions(const std::filesystem::path& file) {
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = file.native() + suffix;
        struct stat info {};
        if (::stat(companion.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
            (void)::chmod(companion.c_str(), (info.st_mode & 07777) | S_IRUSR | S_IWUSR);
    }
}

// Whether a reader can answer from the file without changing it: it is at the current version,
// or an earlier build's counted-writes version, whose extra table no query reads.
bool readableAsItIs(SQLiteConnection& connection) {
    const int32_t version = connection.userVersion();
    return version == Schema::currentVersion || isOwnCountedWrites(connection, version);
}

}  // namespace

const std::vector<std::string>& Schema::migrations() {
    static const std::vector<std::string> scripts = {creationScript, toolCallsAndChangesScript, "", recordedFlagsScript};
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

bool Schema::missingDeferredIndexes(SQLiteConnection& connection) {
    std::set<std::string, std::less<>> present;
    Statement names = connection.prepare("SELECT name FROM sqlite_schema WHERE type = 'index'");
    while (names.step()) present.emplace(names.rawText(0));
    return std::ranges::any_of(deferrableIndexes(),
                               [&](const DeferrableIndex& index) { return !present.contains(index.name); });
}

void Schema::restoreDeferred(SQLiteConnection& connection) {
    if (!missingDeferredIndexes(connection)) return;
    connection.immediateTransaction([&] {
        for (const DeferrableIndex& index : deferrableIndexes()) connection.execute(std::string(index.definition));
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
    connection.setCheckpointOnClose(false);
    bool foreign = false;
    try {
        connection.execute("BEGIN");
        try {
            const int32_t version = connection.userVersion();
            refuseIfTooNew(connection, version);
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
    connection.setCheckpointOnClose(true);
}

void Schema::migrate(SQLiteConnection& connection, int32_t target) {
    int32_t version = connection.userVersion();
    refuseIfTooNew(connection, version);
    if (version == target) return;
    if (version > target && !isOwnCountedWrites(connection, version)) return;
    connection.immediateTransaction([&] {
        // Another process may have migrated between the first read and taking the write lock.
        int32_t locked = connection.userVersion();
        refuseIfTooNew(connection, locked);
        if (isOwnCountedWrites(connection, locked)) {
            dropCountedWrites(connection);
            locked = currentVersion;
            connection.setUserVersion(locked);
        }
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

std::unique_ptr<SQLiteConnection> Database::open(const std::filesystem::path& file, StoreAccess access) {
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
    const bool existed = ::stat(file.c_str(), &info) == 0;
    if (!existed) {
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
    if (existed) letOwnerWriteCompanions(file);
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
    if (connection->opensFileReadOnly() &&
        ::faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
        // A file of this user's that was read-only until now: the connection opened it for
        // reading alone, and would refuse every write although the file no longer does.
        connection = std::make_unique<SQLiteConnection>(file.string(), false);
        Schema::refuseForeign(*connection, file.string());
    }
    if (access == StoreAccess::readOnly && existed && readableAsItIs(*connection)) {
        // A reader writes nothing, not even the checkpoint a last connection's close makes: a
        // full disk or a store another process is loading must not stop it answering.
        connection->setCheckpointOnClose(false);
        connection->execute("PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;");
        PrivateFiles::restrictDatabase(file);
        return connection;
    }
    Schema::configure(*connection);
    PrivateFiles::restrictDatabase(file);
    Schema::migrate(*connection, Schema::currentVersion);
    return connection;
}

}  // namespace quendar::core
