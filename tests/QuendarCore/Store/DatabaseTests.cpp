/*
 * Checks how opening the usage database creates, upgrades, protects or refuses a file, with real
 * files, modes and connections. Many tests build a file from SQL scripts over a plain connection,
 * open it through Database::open, and compare version, schema, rows, modes or raw bytes. The
 * version scripts are a second record of the schema's history: run in order, with each step
 * setting user_version, they give the layout that a new or migrated file must match. The row
 * script names the columns that differ between versions, so it can go in after any of the steps.
 * The fixture pins the umask, as the expected modes would otherwise depend on the environment.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Store/Database.h"
#include "Store/StoreError.h"
#include "StoreTestSupport.h"

namespace quendar::core {
namespace {

using testing::modeOf;
using testing::queryInt;
using testing::queryText;
using testing::TempFolder;

// The layout of version 1, as the first released build created it.
const char* const kVersion1Schema = R"sql(
CREATE TABLE files (path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime_ms INTEGER NOT NULL,
  consumed INTEGER NOT NULL, fingerprint TEXT NOT NULL, fingerprint_length INTEGER NOT NULL,
  scanned_at INTEGER NOT NULL);
CREATE TABLE turns (id INTEGER PRIMARY KEY, message_key TEXT NOT NULL UNIQUE, session_id TEXT NOT NULL,
  ts INTEGER NOT NULL, model TEXT NOT NULL, input INTEGER NOT NULL DEFAULT 0, output INTEGER NOT NULL DEFAULT 0,
  cache_read INTEGER NOT NULL DEFAULT 0, cache_write INTEGER NOT NULL DEFAULT 0,
  cache_write_5m INTEGER NOT NULL DEFAULT 0, cache_write_1h INTEGER NOT NULL DEFAULT 0,
  thinking INTEGER NOT NULL DEFAULT 0, web_search INTEGER NOT NULL DEFAULT 0, web_fetch INTEGER NOT NULL DEFAULT 0,
  service_tier TEXT, project TEXT NOT NULL, cwd TEXT, branch TEXT NOT NULL DEFAULT '',
  is_subagent INTEGER NOT NULL DEFAULT 0, agent_id TEXT, agent_attr TEXT, stop_reason TEXT, effort TEXT,
  entrypoint TEXT, version TEXT, skill TEXT, plugin TEXT, mcp_server TEXT, is_error INTEGER NOT NULL DEFAULT 0);
CREATE INDEX turns_ts ON turns(ts);
CREATE INDEX turns_session ON turns(session_id, ts);
CREATE INDEX turns_agent ON turns(agent_id) WHERE agent_id IS NOT NULL;
CREATE TABLE turn_tools (tool_use_id TEXT PRIMARY KEY, turn_id INTEGER NOT NULL, name TEXT NOT NULL, detail TEXT);
CREATE INDEX turn_tools_turn ON turn_tools(turn_id);
CREATE TABLE sessions (session_id TEXT PRIMARY KEY, custom_title TEXT, generated_title TEXT);
CREATE TABLE agent_runs (agent_id TEXT PRIMARY KEY, parent_session TEXT, tool_use_id TEXT, agent_type TEXT,
  status TEXT, total_tokens INTEGER, duration_ms INTEGER, tool_uses INTEGER, completed_at INTEGER,
  resolved_type TEXT);
CREATE TABLE events (event_key TEXT PRIMARY KEY, session_id TEXT NOT NULL, ts INTEGER NOT NULL, kind TEXT NOT NULL,
  detail TEXT, value INTEGER, secondary_value INTEGER);
CREATE INDEX events_session ON events(session_id, ts);
CREATE INDEX events_ts ON events(ts);
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
PRAGMA user_version = 1;
)sql";

// Adds the column with its default and counts nothing, so rows already in the table stay at 0 tool
// calls. AUTOINCREMENT keeps a sequence number from being used again after its row is deleted.
const char* const kToVersion2 = R"sql(
ALTER TABLE turns ADD COLUMN tool_calls INTEGER NOT NULL DEFAULT 0;
CREATE TABLE changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, min_ts INTEGER NOT NULL);
PRAGMA user_version = 2;
)sql";

// SQLite adds a NOT NULL column to a table only with a default that is not null. File rows from
// before this step therefore read as an empty tail fingerprint of length 0.
const char* const kToVersion3 = R"sql(
ALTER TABLE files ADD COLUMN tail_fingerprint TEXT NOT NULL DEFAULT '';
ALTER TABLE files ADD COLUMN tail_length INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 3;
)sql";

// An old count of 0 does not tell "none" from "not recorded", so a flag is set just where a count
// is above 0. Of the rows below, turn 1 with 7 thinking tokens gets 1 and 0, turn 2 with 3 web
// fetches gets 0 and 1, and turn 3 gets 0 and 0. The UPDATE must follow the two columns it fills,
// and it also clears the working folder.
const char* const kToVersion4 = R"sql(
ALTER TABLE turns ADD COLUMN thinking_recorded INTEGER NOT NULL DEFAULT 0;
ALTER TABLE turns ADD COLUMN web_recorded INTEGER NOT NULL DEFAULT 0;
UPDATE turns SET thinking_recorded = (thinking > 0), web_recorded = (web_search > 0 OR web_fetch > 0), cwd = NULL;
PRAGMA user_version = 4;
)sql";

// Turns 1 (thinking only, two tools), 2 (a web fetch, one tool) and 3 (nothing), plus a file row.
const char* const kOldRows = R"sql(
INSERT INTO turns(id, message_key, session_id, ts, model, project, cwd, thinking, web_search, web_fetch)
  VALUES (1, 'm1', 's', 10, 'claude', 'p', '/home/u/p', 7, 0, 0),
         (2, 'm2', 's', 20, 'claude', 'p', '/home/u/p', 0, 0, 3),
         (3, 'm3', 's', 30, 'claude', 'p', NULL, 0, 0, 0);
INSERT INTO turn_tools VALUES ('t1', 1, 'Bash', NULL), ('t2', 1, 'Read', NULL), ('t3', 2, 'Task', 'explore');
INSERT INTO files(path, size, mtime_ms, consumed, fingerprint, fingerprint_length, scanned_at)
  VALUES ('/logs/a.jsonl', 100, 5, 100, 'abc', 100, 6);
)sql";

// Goes round Database, so no version check, migration or change of mode touches what the script
// makes. The connection ends with the function, before a test reads the file's bytes or opens it.
void makeDatabase(const std::filesystem::path& path, const std::string& script) {
    SQLiteConnection connection(path.string(), false);
    connection.execute(script);
}

// Lists the columns of each table in declared order, as cid is the column's position. The name
// filter leaves out SQLite's own tables, such as the sqlite_sequence table that AUTOINCREMENT
// brings.
std::map<std::string, std::vector<std::string>> columnsByTable(SQLiteConnection& connection) {
    std::map<std::string, std::vector<std::string>> columns;
    Statement rows = connection.prepare(
        "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid");
    while (rows.step()) columns[rows.text(0)].push_back(rows.text(1));
    return columns;
}

// Reads in binary so that two calls can be compared byte for byte. A missing file gives an empty
// string.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every object of the schema in creation order: type, name, table and its definition with runs
// of white space made one space and none kept next to brackets and commas.
std::vector<std::string> schemaShape(SQLiteConnection& connection) {
    std::vector<std::string> objects;
    // Ordering by rowid makes the comparison cover the order of creation too, not just the set of
    // objects.
    Statement rows = connection.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    while (rows.step()) {
        std::string sql;
        for (char c : rows.text(3)) {
            // The cast is needed because isspace is undefined for a negative char, which a byte
            // above 127 can be.
            const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
            // Drops a space at the start and after another space, an opening bracket or a comma.
            // Line breaks and tabs count as spaces here.
            if (space && (sql.empty() || sql.back() == ' ' || sql.back() == '(' || sql.back() == ',')) continue;
            // Takes back a space written just before a bracket or comma. One pop is enough, since
            // runs are already down to one space: "a  ( b , c )" becomes "a(b,c)".
            if ((c == '(' || c == ')' || c == ',') && !sql.empty() && sql.back() == ' ') sql.pop_back();
            sql += space ? ' ' : c;
        }
        objects.push_back(rows.text(0) + "|" + rows.text(1) + "|" + rows.text(2) + "|" + sql);
    }
    return objects;
}

class DatabaseTest : public ::testing::Test {
protected:
    // With this mask a plainly created file gets 0644 and a folder 0755, so modes of 0600 and 0700
    // must come from the code under test. The mask belongs to the whole process, so TearDown puts
    // the old one back.
    void SetUp() override { oldMask = umask(022); }
    void TearDown() override { umask(oldMask); }
    TempFolder folder;
    mode_t oldMask = 0;
};

TEST_F(DatabaseTest, FreshOpenCreatesAPrivateVersion4Database) {
    // Neither "share" nor the folder in it exists yet, so opening has to create the path as well
    // as the file.
    const auto appFolder = folder / "share" / "QuendarMeter";
    const auto file = appFolder / "usage.sqlite";
    auto connection = Database::open(file);

    EXPECT_EQ(modeOf(appFolder), 0700u);
    // The journal files are looked at while the connection is open, because SQLite normally
    // deletes them when the last one closes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        auto path = file.string() + suffix;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(modeOf(path), 0600u) << path;
    }
    EXPECT_EQ(connection->userVersion(), 4);
    EXPECT_EQ(queryText(*connection, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(queryInt(*connection, "PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(queryInt(*connection, "PRAGMA temp_store"), 2);   // MEMORY
    EXPECT_EQ(queryInt(*connection, "PRAGMA busy_timeout"), 5000);

    using Columns = std::vector<std::string>;
    // The order of the columns counts. Those added by later versions stand at the end of their
    // tables, where ALTER TABLE puts them.
    const std::map<std::string, Columns> expected = {
        {"agent_runs", {"agent_id", "parent_session", "tool_use_id", "agent_type", "status", "total_tokens",
                        "duration_ms", "tool_uses", "completed_at", "resolved_type"}},
        {"changes", {"seq", "min_ts"}},
        {"events", {"event_key", "session_id", "ts", "kind", "detail", "value", "secondary_value"}},
        {"files", {"path", "size", "mtime_ms", "consumed", "fingerprint", "fingerprint_length", "scanned_at",
                   "tail_fingerprint", "tail_length"}},
        {"sessions", {"session_id", "custom_title", "generated_title"}},
        {"settings", {"key", "value"}},
        {"turn_tools", {"tool_use_id", "turn_id", "name", "detail"}},
        {"turns", {"id", "message_key", "session_id", "ts", "model", "input", "output", "cache_read", "cache_write",
                   "cache_write_5m", "cache_write_1h", "thinking", "web_search", "web_fetch", "service_tier",
                   "project", "cwd", "branch", "is_subagent", "agent_id", "agent_attr", "stop_reason", "effort",
                   "entrypoint", "version", "skill", "plugin", "mcp_server", "is_error", "tool_calls",
                   "thinking_recorded", "web_recorded"}},
    };
    EXPECT_EQ(columnsByTable(*connection), expected);
    EXPECT_EQ(queryText(*connection,
                        "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                        "AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
              "events_session events_ts turn_tools_turn turns_agent turns_session turns_ts");
    EXPECT_EQ(queryInt(*connection, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"), 0);

    // The same objects, in the same order, with the same definitions as the released steps made
    // them one after another (spacing aside).
    const auto released = folder / "released.sqlite";
    // A plain connection runs the steps one after another, which gives a reference that does not
    // depend on how Database builds a new file.
    makeDatabase(released, std::string(kVersion1Schema) + kToVersion2 + kToVersion3 + kToVersion4);
    SQLiteConnection steps(released.string(), true);
    EXPECT_EQ(schemaShape(*connection), schemaShape(steps));
}

// SQLite gives the journal files the database's mode: a reader of a database at 0444 left them
// read-only, and once the database was writable again every writer failed on them.
TEST_F(DatabaseTest, CompanionsLeftReadOnlyAreMadePrivateAndWritableAgain) {
    const auto file = folder / "usage.sqlite";
    // The connection is a temporary and closes at the end of the statement, so the file has its
    // schema and one row but no open user.
    Database::open(file)->execute("INSERT INTO settings(key, value) VALUES ('k', '1')");
    for (const char* suffix : {"-wal", "-shm"}) {
        // Append mode creates a journal file that the last close removed and leaves the content of
        // one that is still there. Without this, chmod could find no file to change.
        std::ofstream(file.string() + suffix, std::ios::app).flush();
        ASSERT_EQ(chmod((file.string() + suffix).c_str(), 0400), 0);
    }
    auto writer = Database::open(file);
    // The write matters as much as the modes, since a connection can open well and still fail at
    // its first write.
    writer->execute("UPDATE settings SET value = '2'");
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_EQ(modeOf(file.string() + suffix), 0600u) << suffix;
}

// A database the user made read-only refused every write, and was only narrowed to 0400: it is
// this user's, so it is made private and writable again, and the connection writes.
TEST_F(DatabaseTest, AReadOnlyDatabaseOfThisUsersIsMadePrivateAndWritten) {
    const auto file = folder / "usage.sqlite";
    Database::open(file)->execute("INSERT INTO settings(key, value) VALUES ('k', '1')");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    auto writer = Database::open(file);
    // The modes are checked before the update, so opening alone has to have put them right.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(file.string() + suffix), 0600u) << suffix;
    writer->execute("UPDATE settings SET value = '2'");
    EXPECT_EQ(queryText(*writer, "SELECT value FROM settings"), "2");
}

// Where the file refuses a write (another user's, or read-only and not to be changed) the message
// names it; where its folder refuses, the folder is the one to check.
TEST_F(DatabaseTest, ARefusedWriteNamesTheFileOnlyWhenTheFileRefuses) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const auto file = folder / "usage.sqlite";
    Database::open(file)->execute("INSERT INTO settings(key, value) VALUES ('k', '1')");
    // Returns the message of a refused write, or "no failure" if it went through. The text is
    // wrapped in std::string because both returns must have the same type for the lambda's return
    // type to be deduced.
    const auto refusal = [&] {
        // A plain connection: opening through Database would make a file of this user's writable.
        SQLiteConnection connection(file.string(), false);
        try {
            connection.execute("UPDATE settings SET value = '2'");
        } catch (const StoreError& error) {
            return error.message();
        }
        return std::string("no failure");
    };

    // The folder still allows writing here, so the refusal comes from the file and the message
    // gives its path.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(refusal(), "QuendarMeter is not allowed to write to its usage database at " + file.string() +
                             ". Check the file's permissions.");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    // The journal files that connection left have the database's read-only mode.
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);

    // Now the file may be written, but its folder takes no new entries. The database is in WAL
    // mode, which the file itself records, so a writer needs the -wal and -shm files beside it and
    // cannot create them.
    ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    EXPECT_EQ(refusal(), "QuendarMeter is not allowed to write to its usage database. Check the folder's permissions.");
    // Writing is allowed again so that the temporary folder can be cleaned up. The check above is
    // an EXPECT, which lets the test reach this line even when it fails.
    ASSERT_EQ(chmod(folder.path().c_str(), 0700), 0);
}

TEST_F(DatabaseTest, OnlyAFolderNamedQuendarMeterIsTightened) {
    struct Case {
        std::string name;
        bool exists;
        unsigned expectedMode;
    };
    // An existing folder of the application's name goes from 0755 to 0700, and an existing one of
    // another name keeps 0755. A folder that opening creates is 0700 whatever its name.
    const Case cases[] = {{"QuendarMeter", true, 0700}, {"custom", true, 0755}, {"custom-new", false, 0700}};
    for (const Case& c : cases) {
        const auto dir = folder / c.name;
        if (c.exists) {
            std::filesystem::create_directory(dir);
            // Sets the starting mode outright, so the result can be told from the mode the folder
            // was created with.
            chmod(dir.c_str(), 0755);
        }
        Database::open(dir / "usage.sqlite");
        EXPECT_EQ(modeOf(dir), c.expectedMode) << c.name;
    }
}

TEST_F(DatabaseTest, FolderThatCannotBeCreatedIsReported) {
    // A plain file stands where a parent folder is needed, so creating the folder fails for the
    // superuser too, unlike a test that relies on permissions.
    std::ofstream(folder / "plain-file") << "x";
    const auto dir = folder / "plain-file" / "QuendarMeter";
    try {
        Database::open(dir / "usage.sqlite");
        FAIL() << "expected a failure";
    } catch (const StoreError& error) {
        // The error names the folder that was asked for, not the plain file that stands in the
        // way.
        EXPECT_EQ(error, StoreError::cannotCreateDirectory(dir.string()));
        EXPECT_EQ(error.message(), "Could not create the folder " + dir.string() + " for the database.");
    }
}

TEST_F(DatabaseTest, OlderVersionsMigrateWithTheirBackfills) {
    struct Case {
        std::string name;
        std::string script;
    };
    // The same three turns go into each case, so one set of expected values fits whatever version
    // the file starts from.
    const std::string v1 = std::string(kVersion1Schema) + kOldRows;
    const std::string v2 = std::string(kVersion1Schema) + kToVersion2 + kOldRows;
    const std::string v3 = std::string(kVersion1Schema) + kToVersion2 + kToVersion3 + kOldRows;
    // A version-1 file that already has the column the next step adds.
    const std::string v1WithToolCalls =
        std::string(kVersion1Schema) + "ALTER TABLE turns ADD COLUMN tool_calls INTEGER NOT NULL DEFAULT 0;" + kOldRows;
    // Its rows written before its own step, as a version-3 build wrote them, and backfilled by it.
    const std::string v4 = std::string(kVersion1Schema) + kToVersion2 + kToVersion3 + kOldRows + kToVersion4;
    const Case cases[] = {{"v1", v1}, {"v1-with-tool-calls", v1WithToolCalls}, {"v2", v2}, {"v3", v3}, {"v4", v4}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / (c.name + ".sqlite");
        makeDatabase(file, c.script);
        auto connection = Database::open(file);
        EXPECT_EQ(connection->userVersion(), 4);
        // Reads as id, the two flags, then the working folder: "1:10:NULL" is turn 1 with thinking
        // recorded, web use not recorded and the folder cleared. The v4 case has this before it is
        // opened, and opening must leave it so.
        EXPECT_EQ(queryText(*connection,
                            "SELECT group_concat(id || ':' || thinking_recorded || web_recorded || ':' || "
                            "quote(cwd), ' ') FROM turns"),
                  "1:10:NULL 2:01:NULL 3:00:NULL");
        // Migrating is not logged as a change of data, so the changes table stays empty.
        EXPECT_EQ(queryInt(*connection, "SELECT COUNT(*) FROM changes"), 0);
        EXPECT_EQ(queryText(*connection, "SELECT quote(tail_fingerprint) || tail_length FROM files"), "''0");
        // Only the files that start at version 1 go through the step that counts tools: turn 1 has
        // two, turn 2 has one and turn 3 none. The others come with the column already filled with
        // its default. The prefix also takes in the case where the column existed beforehand,
        // which must be counted all the same.
        if (c.name.starts_with("v1")) {
            EXPECT_EQ(queryText(*connection, "SELECT group_concat(tool_calls, ' ') FROM turns"), "2 1 0");
        }
    }
}

TEST_F(DatabaseTest, FailingStepRollsTheWholeMigrationBack) {
    // A version-3 file whose turns lack the thinking column: the last step's backfill fails.
    const auto file = folder / "broken.sqlite";
    // The last step can add its two columns to this table, and fails just afterwards when its
    // UPDATE reads "thinking". There is thus something to roll back.
    makeDatabase(file,
                 "CREATE TABLE turns (id INTEGER PRIMARY KEY, web_search INTEGER, web_fetch INTEGER, cwd TEXT);"
                 "PRAGMA user_version = 3;");
    try {
        Database::open(file);
        FAIL() << "expected a failure";
    } catch (const StoreError& error) {
        // The error keeps both SQLite's message and the failing statement. The ASSERT stops here
        // if the error is of another kind, as the lines after it follow the pointer.
        const auto* sqlite = error.as<StoreError::Sqlite>();
        ASSERT_TRUE(sqlite);
        EXPECT_THAT(sqlite->message, ::testing::HasSubstr("thinking"));
        EXPECT_THAT(sqlite->sql, ::testing::HasSubstr("UPDATE turns SET thinking_recorded"));
    }
    // A plain read-only connection looks at the file, since opening it through Database would
    // start the migration again.
    SQLiteConnection check(file.string(), true);
    EXPECT_EQ(check.userVersion(), 3);
    // SQLite rolls back schema changes like data, so the added column must be gone and not just
    // the version unchanged.
    EXPECT_EQ(queryInt(check, "SELECT COUNT(*) FROM pragma_table_info('turns') WHERE name = 'thinking_recorded'"), 0);
}

// A version-5 file without the write counts is not this system's earlier build's.
TEST_F(DatabaseTest, NewerFileIsRefusedAndLeftUnchanged) {
    const struct {
        const char* name;
        const char* script;
        int32_t version;
    } cases[] = {
        {"6", "CREATE TABLE future(x); INSERT INTO future VALUES (1); PRAGMA user_version = 6;", 6},
        {"5-of-another", "CREATE TABLE future(x); INSERT INTO future VALUES (1); PRAGMA user_version = 5;", 5},
    };
    for (const auto& c : cases) {
        // Read-only access must refuse as well, since a reader cannot rely on a layout it does not
        // know.
        for (const StoreAccess access : {StoreAccess::readWrite, StoreAccess::readOnly}) {
            SCOPED_TRACE(std::string(c.name) + (access == StoreAccess::readOnly ? " read-only" : ""));
            const auto file = folder / (std::string(c.name) + ".sqlite");
            makeDatabase(file, c.script);
            const std::string before = fileBytes(file);
            try {
                Database::open(file, access);
                FAIL() << "expected a failure";
            } catch (const StoreError& error) {
                // The error carries the version found and the newest one supported: 6 and 4 in the
                // first case, 5 and 4 in the second.
                EXPECT_EQ(error, StoreError::schemaTooNew(c.version, 4));
                EXPECT_EQ(error.message(), "The database was created by a newer version of QuendarMeter (schema " +
                                               std::to_string(c.version) + ", this build supports 4).");
            }
            EXPECT_EQ(fileBytes(file), before);
            // A journal file here would mean that the file had been switched to WAL before it was
            // refused.
            EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
            // The second access gets a new file. On the old one the script would fail, because its
            // table already exists.
            std::filesystem::remove(file);
        }
    }
}

// An earlier build kept a count of the writes to the runs and titles tables, by triggers, at
// version 5. A reader reads such a file as it is; the next writer takes it back to version 4,
// losing no row, also while another process reads it.
TEST_F(DatabaseTest, EarlierBuildsCountedWritesGoBackToVersion4) {
    const auto file = folder / "counted.sqlite";
    // WAL comes first because this test upgrades the file while another connection reads it. With
    // a rollback journal the open read would keep the writer from committing. The triggers are
    // created before the inserts into sessions and agent_runs, so those writes are counted as they
    // would have been in use.
    makeDatabase(file, std::string("PRAGMA journal_mode = WAL;") + kVersion1Schema + kToVersion2 + kToVersion3 +
                           kOldRows + kToVersion4 + R"sql(
CREATE TABLE table_writes (name TEXT PRIMARY KEY, count INTEGER NOT NULL);
INSERT INTO table_writes(name, count) VALUES ('agent_runs', 0), ('sessions', 0);
CREATE TRIGGER agent_runs_inserted AFTER INSERT ON agent_runs
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END;
CREATE TRIGGER agent_runs_updated AFTER UPDATE ON agent_runs
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END;
CREATE TRIGGER agent_runs_deleted AFTER DELETE ON agent_runs
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'agent_runs'; END;
CREATE TRIGGER sessions_inserted AFTER INSERT ON sessions
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END;
CREATE TRIGGER sessions_updated AFTER UPDATE ON sessions
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END;
CREATE TRIGGER sessions_deleted AFTER DELETE ON sessions
BEGIN UPDATE table_writes SET count = count + 1 WHERE name = 'sessions'; END;
INSERT INTO sessions VALUES ('s', 'Custom', 'Generated');
INSERT INTO agent_runs(agent_id, parent_session, resolved_type) VALUES ('a1', 's', 'Explore');
INSERT INTO changes(min_ts) VALUES (10);
INSERT INTO settings VALUES ('plan', '{}');
PRAGMA user_version = 5;
)sql");
    // Joins values from seven tables into one string, so a row lost in any of them shows up. In
    // SQL a NULL makes the whole joined text NULL, and group_concat over no rows is NULL, which is
    // why the script puts at least one row with full values into each table read here.
    const auto rows = [](SQLiteConnection& connection) {
        return queryText(connection,
                         "SELECT (SELECT group_concat(message_key || tool_calls || thinking_recorded) FROM turns) || "
                         "(SELECT group_concat(tool_use_id) FROM turn_tools) || (SELECT group_concat(path) FROM files) || "
                         "(SELECT group_concat(session_id || custom_title || generated_title) FROM sessions) || "
                         "(SELECT group_concat(agent_id || resolved_type) FROM agent_runs) || "
                         "(SELECT group_concat(seq || ':' || min_ts) FROM changes) || "
                         "(SELECT group_concat(key || value) FROM settings)");
    };
    std::string before;
    {
        // A read-only open must accept version 5 and leave it there. The block ends this
        // connection before the writer comes.
        auto reader = Database::open(file, StoreAccess::readOnly);
        EXPECT_EQ(reader->userVersion(), 5);
        before = rows(*reader);
    }
    // "m101" is key m1, tool count 0 and thinking flag 1; m2 and m3 have 0 for both. The tool
    // counts are 0 because the scripts add that column without counting.
    EXPECT_EQ(before, "m101,m200,m300t1,t2,t3/logs/a.jsonlsCustomGenerateda1Explore1:10plan{}");

    // Another process in the middle of a read.
    SQLiteConnection other(file.string(), true);
    // A plain BEGIN takes no snapshot yet. The SELECT that follows does, so it has to run before
    // the writer opens the file.
    other.execute("BEGIN");
    EXPECT_EQ(queryInt(other, "SELECT COUNT(*) FROM table_writes"), 2);

    // Opening for writing does the step back to version 4, here while the other connection is
    // still inside its read.
    auto writer = Database::open(file);
    EXPECT_EQ(writer->userVersion(), 4);
    EXPECT_EQ(rows(*writer), before);
    const auto released = folder / "released.sqlite";
    makeDatabase(released, std::string(kVersion1Schema) + kToVersion2 + kToVersion3 + kToVersion4);
    SQLiteConnection steps(released.string(), true);
    // The counting table and its six triggers must be gone, and what remains must match the
    // released steps in content and order.
    EXPECT_EQ(schemaShape(*writer), schemaShape(steps));

    // The reader keeps its snapshot to its end, then sees the file as it is now.
    EXPECT_EQ(queryInt(other, "SELECT COUNT(*) FROM table_writes"), 2);
    // Ends the old snapshot. Until then the reader still finds the table that the writer has
    // dropped.
    other.execute("COMMIT");
    EXPECT_EQ(queryInt(other, "PRAGMA user_version"), 4);
    EXPECT_EQ(rows(other), before);
    // Writes go on as ever.
    writer->execute("INSERT INTO sessions(session_id, custom_title) VALUES ('t', 'Next')");
    // An insert trigger left on this table would make the write above fail, as the table it
    // updates is gone. The one old row and the new one make 2.
    EXPECT_EQ(queryInt(*writer, "SELECT COUNT(*) FROM sessions"), 2);
}

// A file that is not ours is refused before anything is written, switched or narrowed.
TEST_F(DatabaseTest, AnotherProgramsFileIsRefusedUntouched) {
    struct Case {
        std::string name;
        std::string script;  // empty: the file holds text, not SQLite
        // Points to the function that builds the expected error from the file's path, so a case
        // can state its error before its path is known.
        StoreError (*expected)(std::string);
    };
    // The cases differ in what gives the file away: a table of our name with other columns, a
    // table of another name, a view beside our own tables, and content that is not SQLite at all.
    // The view case is set back to version 0, so the version number cannot settle it.
    const Case cases[] = {
        // Its own "files" table (a name of ours with other columns) and a table of its own.
        {"notes", "CREATE TABLE files (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE notes (body TEXT);"
                  "INSERT INTO files(name) VALUES ('a');", StoreError::notOurs},
        {"only-foreign", "CREATE TABLE inventory (item TEXT, count INTEGER);", StoreError::notOurs},
        {"our-names-and-a-view", std::string(kVersion1Schema) + "CREATE VIEW v AS SELECT 1; PRAGMA user_version = 0;",
         StoreError::notOurs},
        {"text", "", StoreError::damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = folder / "QuendarMeter";
        std::filesystem::create_directories(dir);
        // The folder has the name that opening tightens to 0700, so it shows whether anything was
        // narrowed before the refusal. Setting the mode again gives each case the same start.
        chmod(dir.c_str(), 0755);
        const auto file = dir / (c.name + ".sqlite");
        if (c.script.empty())
            std::ofstream(file, std::ios::binary) << "id,name\n1,a\n";
        else
            makeDatabase(file, c.script);
        chmod(file.c_str(), 0644);
        const std::string before = fileBytes(file);
        try {
            Database::open(file);
            FAIL() << "expected a failure";
        } catch (const StoreError& error) {
            EXPECT_EQ(error, c.expected(file.string()));
            EXPECT_THAT(error.message(), ::testing::HasSubstr(file.string()));
        }
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not the bytes
        // of two database files.
        EXPECT_TRUE(fileBytes(file) == before) << "the file was changed";
        EXPECT_EQ(modeOf(file), 0644u);
        // The refusal has to come before the folder's mode is changed, and the next check says the
        // same of the switch to WAL.
        EXPECT_EQ(modeOf(dir), 0755u);
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    }
    EXPECT_EQ(StoreError::notOurs("/x/other.sqlite").message(), "/x/other.sqlite is not a QuendarMeter database.");
}

// A device read as empty would pass for a new database and be narrowed to its owner (so would
// /dev/null); a pipe, or a link to one, is no database either.
TEST_F(DatabaseTest, WhatIsNoRegularFileIsRefusedUntouched) {
    const auto dir = folder / "QuendarMeter";
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0755);
    const auto pipe = dir / "pipe.sqlite";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Sets the mode regardless of the umask, so the check for 0644 below has a known start.
    chmod(pipe.c_str(), 0644);
    std::filesystem::create_symlink(pipe, dir / "link.sqlite");
    // The pipe is tried directly and through a link, so the check has to look at what the link
    // leads to.
    for (const auto& file : {pipe, dir / "link.sqlite"}) {
        SCOPED_TRACE(file.string());
        try {
            Database::open(file);
            FAIL() << "expected a failure";
        } catch (const StoreError& error) {
            // The error names the path as it was given: for the link that is the link, not the
            // pipe behind it.
            EXPECT_EQ(error, StoreError::notOurs(file.string()));
        }
        // The mode is read from the pipe in both rounds, since narrowing the link's target would
        // show there.
        EXPECT_EQ(modeOf(pipe), 0644u);
        EXPECT_EQ(modeOf(dir), 0755u);
        for (const char* beside : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(std::filesystem::exists(file.string() + beside)) << beside;
    }
}

TEST_F(DatabaseTest, VersionZeroFileHoldingOnlyOurTablesIsMigrated) {
    const auto file = folder / "partial.sqlite";
    // Version 0 is also what an empty new file reports, so the number alone does not say what this
    // is. The tables are ours, which makes the file one to migrate and not one to refuse or start
    // anew.
    makeDatabase(file, std::string(kVersion1Schema) + kOldRows + "PRAGMA user_version = 0;");
    auto connection = Database::open(file);
    EXPECT_EQ(connection->userVersion(), 4);
    // The three turns must survive, which rules out that the file was made new.
    EXPECT_EQ(queryInt(*connection, "SELECT COUNT(*) FROM turns"), 3);
}

TEST_F(DatabaseTest, CurrentFileOpensWithoutTakingTheWriteLock) {
    const auto file = folder / "usage.sqlite";
    auto writer = Database::open(file);
    // Takes the write lock at once and holds it until the COMMIT below, so the second open falls
    // inside that time.
    writer->execute("BEGIN IMMEDIATE");
    auto reader = Database::open(file);  // would wait out the busy timeout and fail if it wrote
    EXPECT_EQ(reader->userVersion(), 4);
    writer->execute("COMMIT");
}

TEST_F(DatabaseTest, ConcurrentOpenersOfAnEmptyFileBothSucceed) {
    // The folder is missing too, so the threads race to create it as well as the file, the schema
    // and the journal mode.
    const auto file = folder / "QuendarMeter" / "usage.sqlite";
    std::vector<std::thread> threads;
    // One slot for each of the four threads, sized before they start. They write to separate
    // elements, so no lock is needed, and the vector does not move under them.
    std::vector<std::string> failures(4);
    for (size_t i = 0; i < failures.size(); ++i)
        threads.emplace_back([&, i] {
            // An exception that leaves a thread's function ends the whole program, so a store
            // error is kept as text and checked after the join.
            try {
                auto connection = Database::open(file);
                if (connection->userVersion() != 4) failures[i] = "version";
            } catch (const StoreError& error) {
                failures[i] = error.technicalDetail();
            }
        });
    // The results may be read only after this, when no thread can still write to its slot.
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

// A first load goes without these indexes. Opening a file that a load left without them writes
// nothing (a reader must answer even from a full disk); the next scan builds them as the
// migrations write them.
TEST_F(DatabaseTest, DeferredIndexesAreTheSchemasOwnAndOpeningLeavesMissingOnesToTheNextScan) {
    const auto file = folder / "usage.sqlite";
    // Gives an empty string when the index does not exist, so a missing index fails the comparison
    // instead of raising an error.
    const auto definitionOf = [](SQLiteConnection& connection, std::string_view name) {
        Statement sql = connection.prepare("SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?").bind(name);
        return sql.step() ? std::string(sql.rawText(0)) : std::string();
    };
    // SQLite stores the definition of an index without "IF NOT EXISTS ", so those 14 characters,
    // the last space included, are cut before comparing. The text must contain them: erase throws
    // when the position was not found.
    const auto withoutIfNotExists = [](std::string_view definition) {
        std::string text(definition);
        text.erase(text.find("IF NOT EXISTS "), 14);
        return text;
    };
    auto writer = Database::open(file);
    for (const Schema::DeferrableIndex& index : Schema::deferrableIndexes())
        EXPECT_EQ(definitionOf(*writer, index.name), withoutIfNotExists(index.definition));
    EXPECT_FALSE(Schema::missingDeferredIndexes(*writer));
    // Removes one index of turns and one of events, as if a load had ended before building them.
    writer->execute("DROP INDEX turns_ts; DROP INDEX events_session");

    for (const StoreAccess access : {StoreAccess::readWrite, StoreAccess::readOnly}) {
        // SQLite's data version changes for a connection when another one commits. The writer
        // stays idle during the loop, so an equal value afterwards means that the open wrote
        // nothing.
        const int64_t version = writer->dataVersion();
        auto opened = Database::open(file, access);
        EXPECT_EQ(queryInt(*opened, "SELECT COUNT(*) FROM turns"), 0);
        EXPECT_EQ(writer->dataVersion(), version) << "nothing committed";
    }
    // Neither of the two opens may have rebuilt the indexes, so they are still missing until the
    // explicit restore.
    EXPECT_TRUE(Schema::missingDeferredIndexes(*writer));
    Schema::restoreDeferred(*writer);
    EXPECT_FALSE(Schema::missingDeferredIndexes(*writer));
    // The number 4 is the place of events_session in the list, so a change in the list's order has
    // to be followed here.
    EXPECT_EQ(definitionOf(*writer, "events_session"), withoutIfNotExists(Schema::deferrableIndexes()[4].definition));
}

}  // namespace
}  // namespace quendar::core
