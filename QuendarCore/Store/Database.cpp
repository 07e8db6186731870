#include "Store/Database.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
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

void refuseIfTooNew(int32_t version) {
    if (version > Schema::currentVersion || version < 0) throw StoreError::schemaTooNew(version, Schema::currentVersion);
}

bool isBusyOrLocked(const StoreError& error) {
    auto code = error.sqlitePrimaryCode();
    return code && (*code == 5 || *code == 6);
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
    try {
        PrivateFiles::ensureFolder(folder, folder.filename() == "QuendarMeter");
    } catch (const std::exception&) {
        throw StoreError::cannotCreateDirectory(folder.string());
    }
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) {
        try {
            PrivateFiles::createExclusively(file);
        } catch (const std::exception&) {
            // Another process may have created it a moment ago; opening decides.
        }
    }
    PrivateFiles::restrictDatabase(file);
    auto connection = std::make_unique<SQLiteConnection>(file.string(), false);
    // Switching the journal to WAL writes to the file, so a newer file is refused before that.
    refuseIfTooNew(connection->userVersion());
    Schema::configure(*connection);
    PrivateFiles::restrictDatabase(file);
    Schema::migrate(*connection, Schema::currentVersion);
    return connection;
}

}  // namespace quendar::core
