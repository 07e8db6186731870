/*
 * Runs the query engine on a real database file while a second connection, the fixture's writer,
 * changes it. The engine notices such writes at the next currentCube() call and then reuses its
 * cube, refreshes it or loads it in full; its statistics and the traced SQL show which path was
 * taken. The backup tests cover the copy's content and permissions and the destinations that must
 * be refused. The last fixture test covers callers that give up while the engine's thread is busy,
 * and the final test places a finished copy without hard links.
 */
#include "Service/QueryEngine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <fstream>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuendarCore/Store/StoreTestSupport.h"
#include "Foundation/Cancellation.h"
#include "Service/DatabaseBackup.h"
#include "Store/Database.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

using testing::modeOf;
using testing::queryInt;
using testing::TempFolder;

// The engine's clock is fixed to this moment, so ages such as kNow - 3 * kDay mean the same on
// whatever day the tests run.
constexpr int64_t kNow = 1767225600000;  // 2026-01-01T00:00:00Z
constexpr int64_t kHour = 3600000;
constexpr int64_t kDay = 86400000;

class QueryEngineTest : public ::testing::Test {
public:
    QueryEngineTest()
        : database(folder / "usage.sqlite"),
          engine(database, [] { return kNow; }),
          writer(Database::open(database)) {}

    // Adds a turn and, unless told otherwise, a change-log row with the same time, which tells the
    // engine how far back the change reaches. The output is fixed at 7, so sums are easy to
    // predict.
    void addTurn(const std::string& key, int64_t ts, const std::string& session = "s1", bool logChange = true) {
        writer->prepare("INSERT INTO turns(message_key, session_id, ts, model, project, output) VALUES (?, ?, ?, 'm', 'p', 7)")
            .bind(key, session, ts)
            .run();
        if (logChange) writer->prepare("INSERT INTO changes(min_ts) VALUES (?)").bind(ts).run();
    }

    // Statements the engine's connection starts while `work` runs.
    template <typename F>
    std::vector<std::string> statementsDuring(F&& work) {
        std::vector<std::string> seen;
        engine.withConnection([&](SQLiteConnection& connection) {
            // The raw handle is reached through a statement that is prepared but never stepped. It
            // therefore does not show up in the trace itself.
            sqlite3* db = sqlite3_db_handle(connection.prepare("SELECT 1").handle());
            // SQLite keeps the address of the local vector, so tracing has to be switched off
            // before this function is left, by return or by exception.
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, recordStatement, &seen);
            return 0;
        });
        try {
            work();
        } catch (...) {
            stopTracing();
            throw;
        }
        stopTracing();
        return seen;
    }

    // The order of these members matters: the path is built from the folder, and the engine from
    // the path. Destruction runs the other way, so both database users are gone before the folder
    // object is.
    TempFolder folder;
    std::filesystem::path database;
    QueryEngine engine;
    std::unique_ptr<SQLiteConnection> writer;

private:
    static int recordStatement(unsigned, void* context, void*, void* text) {
        // The text is copied because SQLite guarantees it only for the duration of the callback.
        static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(text));
        return 0;
    }
    void stopTracing() {
        engine.withConnection([](SQLiteConnection& connection) {
            sqlite3_trace_v2(sqlite3_db_handle(connection.prepare("SELECT 1").handle()), 0, nullptr, nullptr);
            return 0;
        });
    }
};

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(QueryEngineTest, UnchangedDatabaseCostsOnlyTheDataVersion) {
    addTurn("a", kNow - kHour);
    // The version is checked first, then everything is read inside one deferred transaction, so
    // rows and titles come from the same state of the database.
    auto first = statementsDuring([&] { EXPECT_EQ(engine.currentCube().rows().size(), 1u); });
    EXPECT_EQ(first.front(), "PRAGMA data_version");
    EXPECT_TRUE(contains(first, "BEGIN DEFERRED"));
    EXPECT_EQ(first.back(), "COMMIT");

    auto second = statementsDuring([&] { EXPECT_EQ(engine.currentCube().rows().size(), 1u); });
    // Compares the whole list, so a single extra statement on the unchanged path fails the test.
    // The statistics below are full loads first, then refreshes.
    EXPECT_EQ(second, std::vector<std::string>{"PRAGMA data_version"});
    EXPECT_EQ(engine.statistics(), (QueryEngine::Statistics{1, 0}));
}

TEST_F(QueryEngineTest, RecentWriteFromAnotherConnectionIsRefreshedIn) {
    addTurn("a", kNow - 3 * kDay);
    addTurn("b", kNow - kHour);
    FactCube before = engine.currentCube();
    // Recent and logged, so the engine can bring it in with a refresh and needs no second full
    // load.
    addTurn("c", kNow - kHour / 2);
    FactCube after = engine.currentCube();
    EXPECT_EQ(after.rows().size(), 3u);
    EXPECT_EQ(before.rows().size(), 2u);  // values handed out earlier stay as they were
    EXPECT_EQ(engine.statistics(), (QueryEngine::Statistics{1, 1}));
}

TEST_F(QueryEngineTest, WriteWithoutChangedTimeKeepsRowsAndReloadsTitles) {
    addTurn("a", kNow - kHour);
    FactCube before = engine.currentCube();
    // Neither write names a changed time, so the turn rows are carried over and only the titles
    // are read anew. This still counts as a refresh.
    writer->execute("INSERT INTO settings(key, value) VALUES ('plan', '{}')");
    writer->execute("INSERT INTO sessions(session_id, custom_title) VALUES ('s1', 'Named')");
    FactCube after = engine.currentCube();
    EXPECT_EQ(after.sharedRows(), before.sharedRows());
    ASSERT_EQ(after.titles().count("s1"), 1u);
    EXPECT_EQ(after.titles().at("s1").custom, "Named");
    EXPECT_EQ(engine.statistics(), (QueryEngine::Statistics{1, 1}));
}

TEST_F(QueryEngineTest, ChangesTheLogCannotVouchForCauseAFullLoad) {
    struct Case {
        const char* name;
        std::function<void(QueryEngineTest&)> change;
    };
    // In the first case the turn is 30 days old while the cube was loaded with one an hour old. In
    // the second, two changes are logged and the earlier one is deleted, leaving a gap in seq just
    // before the newest entry.
    const Case cases[] = {
        {"rewrite of an old log", [](QueryEngineTest& t) { t.addTurn("old", kNow - 30 * kDay); }},
        {"change log pruned past the cube",
         [](QueryEngineTest& t) {
             t.addTurn("x", kNow - kHour / 4);
             t.addTurn("y", kNow - kHour / 5);
             t.writer->execute("DELETE FROM changes WHERE seq = (SELECT MAX(seq) - 1 FROM changes)");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one engine and database. The key therefore carries the case's name, and
        // the statistics are compared with those taken just before the change.
        addTurn(std::string("base-") + c.name, kNow - kHour);
        engine.currentCube();
        const auto before = engine.statistics();
        c.change(*this);
        int64_t turns = 0;
        // A row may stand for several turns, so their turn counts are added up instead of counting
        // rows.
        for (const auto& row : engine.currentCube().rows()) turns += row.measure.turns();
        EXPECT_EQ(turns, queryInt(*writer, "SELECT COUNT(*) FROM turns"));
        EXPECT_EQ(engine.statistics(), (QueryEngine::Statistics{before.fullLoads + 1, before.refreshes}));
    }
}

TEST_F(QueryEngineTest, FailedLoadRollsBackAndIsRetriedNotAnsweredFromTheOldCube) {
    addTurn("a", kNow - kHour);
    engine.currentCube();
    // Takes away a table the load needs, so it fails after its transaction has begun.
    writer->execute("ALTER TABLE sessions RENAME TO sessions_away");
    auto failed = statementsDuring([&] { EXPECT_THROW(engine.currentCube(), StoreError); });
    EXPECT_EQ(failed.back(), "ROLLBACK");
    // The failed load must not leave its data version marked as seen. Otherwise this call would
    // find nothing changed and answer from the old cube.
    EXPECT_THROW(engine.currentCube(), StoreError);  // no write between: still tried, still failing

    writer->execute("ALTER TABLE sessions_away RENAME TO sessions");
    addTurn("b", kNow - kHour / 2);
    EXPECT_EQ(engine.currentCube().rows().size(), 2u);
}

// ---- Backups ----

std::string schemaOf(const std::filesystem::path& file) {
    SQLiteConnection connection(file.string(), true);
    std::string schema;
    // Sorted by name, so two files compare equal even if their objects were created in a different
    // order.
    Statement statement = connection.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    while (statement.step()) schema += statement.text(0) + " " + statement.text(1) + " " + statement.text(2) + "\n";
    return schema;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the error's details by value, because the caught exception is gone once the handler
// ends. With no error, or one of another kind, it records a failure and returns empty details, so
// the caller's own checks can still run.
StoreError::CannotOpen cannotOpenOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const StoreError& error) {
        if (const auto* found = error.as<StoreError::CannotOpen>()) return *found;
        ADD_FAILURE() << "other store error: " << error.technicalDetail();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST_F(QueryEngineTest, BackupIsAPrivateCompleteCopyWithNoTemporaryLeft) {
    addTurn("a", kNow - kHour);
    addTurn("b", kNow - kHour / 2);
    writer->execute("INSERT INTO settings(key, value) VALUES ('plan', '{\"name\":\"x\",\"monthlyPrice\":5}')");
    const auto target = folder / "copies";
    std::filesystem::create_directory(target);
    ::umask(0);  // even a permissive umask leaves the copy owner-only
    engine.backup(target / "backup.sqlite");
    ::umask(022);

    // Listing the whole folder also catches leftovers whose names the test does not know.
    EXPECT_EQ(namesIn(target), std::vector<std::string>{"backup.sqlite"});
    EXPECT_EQ(modeOf(target / "backup.sqlite"), 0600u);
    EXPECT_EQ(schemaOf(target / "backup.sqlite"), schemaOf(database));
    SQLiteConnection copy((target / "backup.sqlite").string(), true);
    EXPECT_EQ(queryInt(copy, "SELECT COUNT(*) FROM turns"), 2);
    // Two turns of 7 each.
    EXPECT_EQ(queryInt(copy, "SELECT SUM(output) FROM turns"), 14);
    EXPECT_EQ(queryInt(copy, "SELECT COUNT(*) FROM settings"), 1);
}

TEST_F(QueryEngineTest, TemporaryFileIsOwnerOnlyBeforeItTakesTheName) {
    unsigned modeWhileUnnamed = 0;
    std::string temporaryName;
    // The link step is replaced to look at the temporary file at the last moment before it gets
    // its final name. It then makes the real link, so the backup completes normally.
    DatabaseBackup::write(*writer, folder / "b.sqlite", {}, [&](const char* from, const char* to) {
        modeWhileUnnamed = modeOf(from);
        temporaryName = std::filesystem::path(from).filename();
        return ::link(from, to);
    });
    EXPECT_EQ(modeWhileUnnamed, 0600u);
    EXPECT_EQ(temporaryName.rfind(".b.sqlite.", 0), 0u);
    // 10 characters of prefix, 36 that vary and 8 of suffix make 54 in all.
    EXPECT_EQ(temporaryName.size(), std::string(".b.sqlite.").size() + 36 + std::string(".partial").size());
    EXPECT_FALSE(std::filesystem::exists(folder / temporaryName));
}

TEST_F(QueryEngineTest, BackupNeverReplacesAnything) {
    const auto file = folder / "empty.sqlite";
    std::ofstream(file).close();
    const auto directory = folder / "a-folder";
    std::filesystem::create_directory(directory);
    // A name can be taken although its target is missing. std::filesystem::exists() follows the
    // link and would report false here.
    const auto danglingLink = folder / "dangling";
    std::filesystem::create_symlink(folder / "nowhere", danglingLink);

    for (const auto& destination : {file, directory, danglingLink}) {
        SCOPED_TRACE(destination);
        auto error = cannotOpenOf([&] { engine.backup(destination); });
        EXPECT_EQ(error.path, destination.string());
        EXPECT_EQ(error.message, "A file already exists there.");
    }
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_TRUE(std::filesystem::is_symlink(danglingLink));
}

TEST_F(QueryEngineTest, BackupOntoTheLiveDatabaseFilesIsRefused) {
    engine.currentCube();
    // Links back to the same folder, so the last path below reaches the live file under another
    // spelling.
    std::filesystem::create_directory_symlink(folder.path(), folder / "alias");
    // The database's -wal and -shm companions are refused as well as the file itself. The "." and
    // alias spellings show that comparing the path text alone would not be enough.
    const std::filesystem::path refused[] = {database, database.native() + "-wal", folder / "." / "usage.sqlite-shm",
                                             folder / "alias" / "usage.sqlite"};
    for (const auto& destination : refused) {
        SCOPED_TRACE(destination);
        EXPECT_EQ(cannotOpenOf([&] { engine.backup(destination); }).message, DatabaseBackup::protectedMessage);
    }
    EXPECT_EQ(engine.currentCube().rows().size(), 0u);
}

TEST_F(QueryEngineTest, BackupIntoAMissingFolderLeavesNothing) {
    auto error = cannotOpenOf([&] { engine.backup(folder / "missing" / "b.sqlite"); });
    // The system's own reason is passed on, and the missing folder is not created along the way.
    EXPECT_EQ(error.message, std::string(std::strerror(ENOENT)));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// A caller that gives up leaves at once, whatever is ahead of it on the engine's one thread: work
// still waiting is skipped, a statement running stops. The engine answers the next caller as ever.
TEST_F(QueryEngineTest, ACallerThatGivesUpNeitherWaitsForTheQueueNorForItsOwnStatement) {
    addTurn("a", kNow - kHour);
    using namespace std::chrono_literals;
    // The thread refers to the caller's stop source, so each block below joins it before the
    // source goes out of scope.
    const auto stoppedAfter = [](std::stop_source& stop, std::chrono::milliseconds delay) {
        return std::thread([&stop, delay] {
            std::this_thread::sleep_for(delay);
            stop.request_stop();
        });
    };

    // Queued behind a long piece of work.
    std::promise<void> holding;
    // One promise reports that the engine's thread is occupied, the other lets it go again.
    std::promise<void> release;
    std::thread holder([&, released = release.get_future()] {
        engine.withConnection([&](SQLiteConnection&) {
            holding.set_value();
            released.wait_for(5s);  // a caller that cannot leave fails the test instead of hanging it
            return 0;
        });
    });
    // Without this wait the caller's work could get in ahead of the holder and run.
    holding.get_future().wait();
    bool ran = false;
    {
        std::stop_source stop;
        // withConnection() takes no token as an argument; the stop applies through this object,
        // whose block ends before the later calls that should run normally.
        const QueryEngine::CallerStop callerStop(stop.get_token());
        std::thread stopper = stoppedAfter(stop, 20ms);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(engine.withConnection([&](SQLiteConnection&) { return ran = true; }), OperationCancelled);
        // Far below the holder's 5 seconds, so only the stop can explain such an early return.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        stopper.join();
    }
    // Released only now, which means the caller above left while the thread was still occupied.
    release.set_value();
    holder.join();
    EXPECT_FALSE(ran);

    // Its own statement, which would run for seconds.
    {
        std::stop_source stop;
        const QueryEngine::CallerStop callerStop(stop.get_token());
        std::thread stopper = stoppedAfter(stop, 50ms);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(engine.withConnection([](SQLiteConnection& connection) {
            Statement count = connection.prepare(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000000) "
                "SELECT count(*) FROM n");
            // The recursive count of 100 million rows happens inside this single step, so the stop
            // has to break into a running statement and not just be noticed between two of them.
            count.step();
            return count.int64(0);
        }),
                     OperationCancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        stopper.join();
    }
    // The interruption ends with that statement: the same engine still answers with the one turn
    // added at the start.
    EXPECT_EQ(engine.currentCube().rows().size(), 1u);
}

TEST(DatabaseBackupTest, WithoutHardLinksTheCopyIsMovedButNeverOverAFile) {
    TempFolder folder;
    // Fails with EPERM, the way link() does on a file system without hard links, which forces the
    // fallback to a move.
    auto refuseLinks = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    std::ofstream(folder / ".t1").put('1');
    DatabaseBackup::placeWithoutReplacing(folder / ".t1", folder / "dest", refuseLinks);
    EXPECT_FALSE(std::filesystem::exists(folder / ".t1"));
    EXPECT_EQ(std::filesystem::file_size(folder / "dest"), 1u);

    // A file that appeared at the destination meanwhile survives; the link's reason is reported.
    std::ofstream(folder / ".t2").write("22", 2);
    try {
        DatabaseBackup::placeWithoutReplacing(folder / ".t2", folder / "dest", refuseLinks);
        ADD_FAILURE() << "replaced the destination";
    } catch (const StoreError& error) {
        // Stops here if the error is of another kind, since the next line dereferences the result.
        ASSERT_NE(error.as<StoreError::CannotOpen>(), nullptr);
        EXPECT_EQ(error.as<StoreError::CannotOpen>()->message, std::string(std::strerror(EPERM)));
    }
    // The sizes tell the files apart: the first copy has one byte, .t2 has two.
    EXPECT_EQ(std::filesystem::file_size(folder / "dest"), 1u);

    // With links, a destination that appeared meanwhile is not replaced either.
    EXPECT_THROW(DatabaseBackup::placeWithoutReplacing(folder / ".t2", folder / "dest"), StoreError);
    // This time the default link step was used, and link() refuses a name that is already taken.
    EXPECT_EQ(std::filesystem::file_size(folder / "dest"), 1u);
}

}  // namespace
}  // namespace quendar::core
