/*
 * Checks the SQLite wrapper at two levels. The error tests build StoreError values straight from
 * codes and compare user message, technical detail and equality, with no database involved. The
 * connection tests run real statements on files in a temporary folder and check that what SQLite
 * reports comes out as those same errors, and that a connection stays usable afterwards. Much of
 * the second part turns on statements being cached by their text: a failed, half-read or
 * interrupted statement must not leave a lock, snapshot or bound value behind for the next user of
 * it.
 */
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Store/SQLiteConnection.h"
#include "Store/StoreError.h"
#include "StoreTestSupport.h"

namespace quendar::core {
namespace {

using testing::TempFolder;
using ::testing::HasSubstr;

// The tests compare these texts whole, so a change of wording in StoreError has to be repeated
// here.
const char* const kPermission = "QuendarMeter is not allowed to write to its usage database. Check the folder's permissions.";
const char* const kBusy =
    "The usage database is busy (another QuendarMeter window or command may be using it). Try again in a moment.";
const char* const kDisk = "The disk reported an error while reading or writing the usage database.";
const char* const kDamaged =
    "The usage database is damaged. Make a backup copy, then delete it and scan again to rebuild it.";
const char* const kFull = "The disk is full, so the usage database could not be updated. Free some space and try again.";
const char* const kUnexpected =
    "The usage database reported an unexpected problem. Try again; if it persists, scan again from scratch.";

// An extended SQLite code holds the primary code in its low byte, and that byte picks the message:
// 517 is 2 * 256 + 5 and reads as busy like 5, 3850 is 15 * 256 + 10 and reads as a disk error
// like 10.
TEST(StoreErrorTest, SqliteMessageFollowsThePrimaryCode) {
    struct Case {
        int32_t code;
        const char* message;
    };
    // Codes without a message of their own, such as 1 and 19, get the general one. So does 0,
    // which a connection reports for a text holding no statement.
    const Case cases[] = {{3, kPermission}, {8, kPermission},  {14, kPermission}, {23, kPermission}, {5, kBusy},
                          {6, kBusy},       {517, kBusy},      {262, kBusy},      {10, kDisk},       {3850, kDisk},
                          {11, kDamaged},   {26, kDamaged},    {13, kFull},       {0, kUnexpected},  {1, kUnexpected},
                          {19, kUnexpected}, {2067, kUnexpected}};
    for (const Case& c : cases) {
        // SQLite's text is the same for every code here, so only the code can account for the
        // differing messages.
        StoreError error = StoreError::sqlite(c.code, "database is locked", "COMMIT");
        EXPECT_EQ(error.message(), c.message) << "code " << c.code;
        EXPECT_EQ(error.sqlitePrimaryCode(), c.code & 0xff);
    }
    // The technical detail keeps the full extended code, 517 and not 5, and ends with the SQL in
    // brackets.
    EXPECT_EQ(StoreError::sqlite(517, "database is locked", "BEGIN IMMEDIATE").technicalDetail(),
              "SQLite error 517: database is locked [BEGIN IMMEDIATE]");
}

// A write past the file-size limit fails with EFBIG, and one that finds no room for the shared
// memory with ENOSPC: SQLite reports both as I/O errors, and both are a full disk to the user.
TEST(StoreErrorTest, AnIOErrorForWantOfRoomReadsAsAFullDisk) {
    struct Case {
        int32_t code;
        int callErrno;
        const char* message;
    };
    // The errno counts only when the primary code is 10. 778 is 3 * 256 + 10, so with EFBIG it
    // reads as a full disk, but with EIO or no errno as a disk error. Codes 8 and 5 keep their own
    // messages even with EFBIG, and 13 needs no errno.
    const Case cases[] = {{778, EFBIG, kFull},  {4874, ENOSPC, kFull}, {10, EFBIG, kFull},
                          {778, EIO, kDisk},    {778, 0, kDisk},       {13, 0, kFull},
                          {8, EFBIG, kPermission}, {5, EFBIG, kBusy}};
    for (const Case& c : cases) {
        const StoreError error = StoreError::sqlite(c.code, "disk I/O error", "COMMIT", nullptr, c.callErrno);
        EXPECT_EQ(error.message(), c.message) << "code " << c.code << ", errno " << c.callErrno;
        // Only the wording changes: 778 with EFBIG tells the user of a full disk, yet its primary
        // code remains 10, not 13.
        EXPECT_EQ(error.sqlitePrimaryCode(), c.code & 0xff);
    }
}

// These errors come from the application's own checks, so each brings its message and detail from
// its arguments and has no SQLite code to report.
TEST(StoreErrorTest, OtherCasesHaveTheirMessagesAndDetails) {
    struct Case {
        StoreError error;
        const char* message;
        const char* detail;
    };
    const Case cases[] = {
        {StoreError::cannotOpen("/data/usage.sqlite", "unable to open database file"),
         "QuendarMeter could not open its usage database at /data/usage.sqlite. Check that the folder exists and can "
         "be written to.",
         "open /data/usage.sqlite: unable to open database file"},
        {StoreError::schemaTooNew(5, 4),
         "The database was created by a newer version of QuendarMeter (schema 5, this build supports 4).",
         "schema 5 > supported 4"},
        {StoreError::cannotCreateDirectory("/data/QuendarMeter"),
         "Could not create the folder /data/QuendarMeter for the database.", "mkdir /data/QuendarMeter"},
        {StoreError::invalidSetting("budgets", "syntax error"),
         "The saved budgets setting could not be read. Saving it again in Settings replaces it.",
         "setting budgets: syntax error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        // Code that catches a plain std::exception sees the same text as the user, not the
        // technical detail.
        EXPECT_STREQ(c.error.what(), c.message);
        EXPECT_EQ(c.error.technicalDetail(), c.detail);
        EXPECT_FALSE(c.error.sqlitePrimaryCode());
    }
    // Equality goes by content: two errors built apart are equal when their values match, and a
    // difference in the schema number or in the SQL alone is enough to make them unequal.
    EXPECT_EQ(StoreError::schemaTooNew(5, 4), StoreError::schemaTooNew(5, 4));
    EXPECT_NE(StoreError::schemaTooNew(5, 4), StoreError::schemaTooNew(6, 4));
    EXPECT_NE(StoreError::sqlite(5, "a", "x"), StoreError::sqlite(5, "a", "y"));
}

// Each test gets a new folder and connection. The order of the members matters: the connection's
// initializer reads the folder through databasePath(), and destruction in reverse order closes the
// database before the folder goes.
class ConnectionTest : public ::testing::Test {
protected:
    std::string databasePath() const { return (folder / "test.sqlite").string(); }
    TempFolder folder;
    SQLiteConnection connection{databasePath(), false};
};

TEST_F(ConnectionTest, FreshDatabaseHasVersionZeroAndKeepsTheVersionSet) {
    EXPECT_EQ(connection.userVersion(), 0);
    connection.setUserVersion(4);
    EXPECT_EQ(connection.userVersion(), 4);
    // In milliseconds: a statement that meets another connection's lock may wait up to five
    // seconds before it fails as busy.
    EXPECT_EQ(testing::queryInt(connection, "PRAGMA busy_timeout"), 5000);
}

// The cache is keyed by the exact SQL text, so two Statement objects for one text share a single
// sqlite3_stmt. Preparing a text again while an earlier Statement is still reading it restarts
// that reading.
TEST_F(ConnectionTest, PrepareReturnsTheCachedStatementResetAndUnbound) {
    // Two rows, so that one step leaves the statement in the middle of its result.
    const char* sql = "SELECT ?, 2 UNION ALL SELECT 3, 4";
    sqlite3_stmt* first = nullptr;
    {
        Statement statement = connection.prepare(sql).bind(int64_t{7});
        first = statement.handle();
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.int64(0), 7);
        // Prepared again mid-iteration: the same statement, reset and with its value cleared.
        Statement again = connection.prepare(sql);
        EXPECT_EQ(again.handle(), first);
        // The first row comes again, now with NULL where 7 was bound. sqlite3_reset keeps bound
        // values, so the bindings have to be cleared separately, or a value from an earlier use
        // would slip into this one.
        ASSERT_TRUE(again.step());
        EXPECT_TRUE(again.isNull(0));
    }
    // A leading space is enough to make another cache entry. The first statement is still cached
    // after both its Statement objects have gone.
    EXPECT_NE(connection.prepare(std::string(" ") + sql).handle(), first);
    EXPECT_EQ(connection.prepare(sql).handle(), first);
}

TEST_F(ConnectionTest, PrepareFailuresAreNotCached) {
    try {
        connection.prepare("SELEC 1");
        // FAIL() records the failure and returns from the test; it throws nothing, so the handler
        // below sees only what prepare threw.
        FAIL() << "expected a failure";
    } catch (const StoreError& error) {
        const auto* sqlite = error.as<StoreError::Sqlite>();
        ASSERT_TRUE(sqlite);
        EXPECT_EQ(sqlite->code, SQLITE_ERROR);
        EXPECT_THAT(sqlite->message, HasSubstr("syntax error"));
        EXPECT_EQ(sqlite->sql, "SELEC 1");
    }
    // A text without any statement compiles to nothing.
    try {
        connection.prepare("  ;  ");
        FAIL() << "expected a failure";
    } catch (const StoreError& error) {
        // SQLite reports success for such a text but gives no statement, so the error carries code
        // 0 and gets the general message.
        EXPECT_EQ(error.as<StoreError::Sqlite>()->code, 0);
        EXPECT_EQ(error.message(), kUnexpected);
    }
}

TEST_F(ConnectionTest, BoundValuesKeepTheirKinds) {
    // The columns have no declared type, so SQLite converts nothing on insert and typeof shows the
    // kind that was bound.
    connection.execute("CREATE TABLE v(n, x)");
    std::optional<std::string> noText;
    std::optional<int64_t> someInt = 5;
    // One statement serves eight inserts. SQLite refuses to bind to a statement that has been
    // stepped and not reset, so run() has to leave it reset each time.
    Statement insert = connection.prepare("INSERT INTO v VALUES (?, ?)");
    // Written as a subtraction because 9223372036854775808, before its sign is applied, does not
    // fit in int64_t.
    insert.bind(1, int64_t{-9223372036854775807 - 1}).run();
    insert.bind(2, 2.5).run();
    insert.bind(3, std::string("tëxt")).run();
    // A default string_view has a null data pointer, which sqlite3_bind_text would store as NULL
    // if it were handed over as it is.
    insert.bind(4, std::string_view()).run();  // empty, not NULL
    insert.bind(5, noText).run();
    insert.bind(6, someInt).run();
    insert.bind(7, true).run();
    insert.bind(8, std::nullopt).run();
    const std::vector<SQLValue> values = {SQLValue::integer(9), SQLValue::text("x"), SQLValue::integer(10),
                                          SQLValue::real(-0.5)};
    // The values fill the placeholders from left to right across both rows, giving (9, 'x') and
    // (10, -0.5).
    connection.prepare("INSERT INTO v VALUES (?, ?), (?, ?)").bindAll(values).run();

    Statement read = connection.prepare("SELECT typeof(x), quote(x) FROM v ORDER BY n");
    std::vector<std::string> seen;
    while (read.step()) seen.push_back(read.text(0) + " " + read.text(1));
    EXPECT_EQ(seen, (std::vector<std::string>{"integer -9223372036854775808", "real 2.5", "text 'tëxt'", "text ''",
                                              "null NULL", "integer 5", "integer 1", "null NULL", "text 'x'",
                                              "real -0.5"}));
}

TEST_F(ConnectionTest, TextColumnsAreRepairedAndNullReadsAsAbsentOrEmpty) {
    // The cast relabels the bytes as text without checking them, which puts FF, a byte that never
    // occurs in UTF-8, into a TEXT value.
    connection.execute("CREATE TABLE t(x); INSERT INTO t VALUES (CAST(X'61FF62' AS TEXT)), (NULL), ('')");
    Statement read = connection.prepare("SELECT x FROM t ORDER BY rowid");
    ASSERT_TRUE(read.step());
    // The bad byte becomes U+FFFD, EF BF BD in UTF-8, and its neighbours stay. The literal is
    // split because the b would otherwise be read as another hex digit of the last escape.
    EXPECT_EQ(read.text(0), "a\xEF\xBF\xBD" "b");
    ASSERT_TRUE(read.step());
    // text() gives an empty string for NULL as well, so only optionalText() tells this row from
    // the next, which holds a real empty string.
    EXPECT_EQ(read.text(0), "");
    EXPECT_EQ(read.optionalText(0), std::nullopt);
    EXPECT_EQ(read.optionalInt64(0), std::nullopt);
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.optionalText(0), std::optional<std::string>(""));
    EXPECT_FALSE(read.step());
}

TEST_F(ConnectionTest, BindingFailureNamesTheStatement) {
    try {
        // Two values for one placeholder: the second goes to index 2, which does not exist.
        connection.prepare("SELECT ?").bind(1, 2);
        FAIL() << "expected a failure";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.as<StoreError::Sqlite>()->code, SQLITE_RANGE);
        EXPECT_EQ(error.as<StoreError::Sqlite>()->sql, "SELECT ?");
    }
}

TEST_F(ConnectionTest, RunSkipsRowsAndAFailedRunLeavesTheStatementReusable) {
    connection.execute("CREATE TABLE t(k TEXT PRIMARY KEY); INSERT INTO t VALUES ('a'), ('b')");
    connection.prepare("SELECT k FROM t").run();

    const char* insert = "INSERT INTO t VALUES (?)";
    sqlite3_stmt* handle = nullptr;
    try {
        Statement statement = connection.prepare(insert).bind("a");
        // Kept outside the try block because the exception destroys the Statement, while the
        // cached sqlite3_stmt lives on and can still be examined.
        handle = statement.handle();
        statement.run();
        FAIL() << "expected a constraint failure";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.sqlitePrimaryCode(), SQLITE_CONSTRAINT);
        EXPECT_EQ(error.as<StoreError::Sqlite>()->sql, insert);
    }
    // A statement left busy after a failure could keep its transaction open and block later work
    // on the connection.
    EXPECT_FALSE(sqlite3_stmt_busy(handle));
    connection.prepare(insert).bind("c").run();
    EXPECT_EQ(testing::queryInt(connection, "SELECT COUNT(*) FROM t"), 3);
}

TEST_F(ConnectionTest, ExecuteRunsScriptsAndReportsTheFailingText) {
    connection.execute("CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO a VALUES (1);");
    try {
        connection.execute("INSERT INTO a VALUES (2); INSERT INTO missing VALUES (3);");
        FAIL() << "expected a failure";
    } catch (const StoreError& error) {
        const auto* sqlite = error.as<StoreError::Sqlite>();
        EXPECT_EQ(sqlite->code, SQLITE_ERROR);
        EXPECT_EQ(sqlite->message, "no such table: missing");
        // The error names the whole script, not just the statement that failed; SQLite's message
        // is what points to the culprit.
        EXPECT_EQ(sqlite->sql, "INSERT INTO a VALUES (2); INSERT INTO missing VALUES (3);");
    }
}

TEST_F(ConnectionTest, ImmediateTransactionCommitsOrRollsBackWhole) {
    connection.execute("CREATE TABLE t(x INTEGER)");
    // The body's return value is handed through after the commit; a body that returns nothing
    // works too, as further down.
    int64_t result = connection.immediateTransaction([&] {
        connection.prepare("INSERT INTO t VALUES (?)").bind(1).run();
        return int64_t{42};
    });
    EXPECT_EQ(result, 42);

    // An exception of any kind from the body undoes the transaction and reaches the caller with
    // its own type, not wrapped in a StoreError.
    EXPECT_THROW(connection.immediateTransaction([&] {
        connection.prepare("INSERT INTO t VALUES (?)").bind(2).run();
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(testing::queryInt(connection, "SELECT group_concat(x) FROM t"), 1);

    // A BEGIN that fails is thrown on its own: the transaction already open is left alone.
    connection.execute("BEGIN");
    connection.prepare("INSERT INTO t VALUES (?)").bind(3).run();
    EXPECT_THROW(connection.immediateTransaction([] {}), StoreError);
    connection.execute("COMMIT");
    // Rows 1 and 3. Had the refused BEGIN led to a rollback, row 3 would be lost and the COMMIT
    // above would have failed with no transaction open.
    EXPECT_EQ(testing::queryInt(connection, "SELECT COUNT(*) FROM t"), 2);
}

// SQLite keeps no errno for a failed COMMIT, and the rows a statement spills from a small cache
// fail inside the statement: both ways a write past the file-size limit reads as a full disk,
// and what was committed before stays.
TEST_F(ConnectionTest, AWritePastTheFileSizeLimitFailsAsAFullDiskAndKeepsWhatWasCommitted) {
    connection.execute("PRAGMA journal_mode = WAL; CREATE TABLE t(x BLOB); INSERT INTO t VALUES (1);");
    // 100 rows of 10000 random bytes make about a million bytes, nearly four times the limit of
    // 262144 set below.
    const std::string megabyte =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
        "INSERT INTO t SELECT randomblob(10000) FROM n";
    // With 2000 pages the cache holds all the new rows until COMMIT writes them; with 10 it
    // overflows, and the write fails while the INSERT is still running.
    for (const int64_t cachePages : {2000, 10}) {
        SCOPED_TRACE(cachePages);
        connection.execute("PRAGMA cache_size = " + std::to_string(cachePages));
        {
            // The limit covers only this block, so the count below and the next round run without
            // it.
            testing::FileSizeLimit limit(256 * 1024);
            try {
                connection.immediateTransaction([&] { connection.prepare(megabyte).run(); });
                FAIL() << "expected a failure";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.sqlitePrimaryCode(), SQLITE_IOERR);
                EXPECT_EQ(error.message(), kFull) << error.technicalDetail();
            }
        }
        EXPECT_EQ(testing::queryInt(connection, "SELECT COUNT(*) FROM t"), 1);
    }
    // The same cached statement that failed twice now succeeds: one row from the start plus 100.
    connection.prepare(megabyte).run();
    EXPECT_EQ(testing::queryInt(connection, "SELECT COUNT(*) FROM t"), 101);
}

// An interrupt from another thread stops the statement running in a transaction, refuses the
// statements after it until cleared, and the transaction is rolled back whole.
TEST_F(ConnectionTest, AnInterruptFromAnotherThreadRollsTheTransactionBackWhole) {
    connection.execute("CREATE TABLE t(x INTEGER)");
    // Holds the other thread back until the first insert is done, so that there is something to
    // roll back.
    std::atomic<bool> inserted = false;
    std::thread stopper([&] {
        while (!inserted) std::this_thread::yield();
        connection.interrupt();
    });
    try {
        connection.immediateTransaction([&] {
            connection.prepare("INSERT INTO t VALUES (?)").bind(1).run();
            inserted = true;
            // Runs for hours unless interrupted (or refused, when the interrupt came first).
            connection.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM n")
                .run();
            connection.prepare("INSERT INTO t VALUES (?)").bind(2).run();
        });
        // FAIL() would return here with the thread not yet joined, and destroying a joinable
        // std::thread ends the whole program. ADD_FAILURE() lets the test go on to the join.
        ADD_FAILURE() << "the transaction was not interrupted";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.sqlitePrimaryCode(), SQLITE_INTERRUPT);
    }
    // Joined before the state is checked, so that interrupt() has fully returned and cannot take
    // effect after clearInterrupt().
    stopper.join();
    EXPECT_TRUE(connection.isInterrupted());
    EXPECT_THROW(connection.prepare("SELECT 1").step(), StoreError);
    EXPECT_THROW(connection.execute("INSERT INTO t VALUES (3)"), StoreError);

    // The interrupted state lasts until it is cleared here, yet the rollback had to get through
    // while it was set: the new transaction below could not begin with the old one still open.
    connection.clearInterrupt();
    EXPECT_EQ(testing::queryInt(connection, "SELECT COUNT(*) FROM t"), 0) << "the insert before the interrupt is gone";
    connection.immediateTransaction([&] { connection.prepare("INSERT INTO t VALUES (?)").bind(4).run(); });
    EXPECT_EQ(testing::queryInt(connection, "SELECT group_concat(x) FROM t"), 4);
}

// A read that stops after its first row must not keep its snapshot: otherwise the other
// connection's commits stay invisible and this connection's writes fail.
TEST_F(ConnectionTest, ReadsStoppedEarlyDoNotHoldTheirSnapshot) {
    connection.execute("PRAGMA journal_mode = WAL; CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2);");
    SQLiteConnection other(databasePath(), false);

    {
        // Only one of two rows is read. Leaving the scope has to reset the cached statement, since
        // it is not finalized and would otherwise stay active.
        Statement first = connection.prepare("SELECT x FROM t ORDER BY x");
        ASSERT_TRUE(first.step());
        EXPECT_EQ(first.int64(0), 1);
    }
    // Only a difference between two readings means anything: it shows that another connection has
    // committed in between.
    int64_t before = connection.dataVersion();
    other.execute("INSERT INTO t VALUES (3)");
    EXPECT_NE(connection.dataVersion(), before);
    EXPECT_EQ(testing::queryInt(connection, "SELECT MAX(x) FROM t"), 3);

    // In WAL mode a connection still reading a snapshot older than the latest commit cannot start
    // writing; SQLite refuses it as busy.
    connection.immediateTransaction([&] { connection.prepare("INSERT INTO t VALUES (?)").bind(4).run(); });
    // VACUUM fails while another statement on the connection is active, so this also shows that
    // none of the reads above was left open.
    connection.prepare("VACUUM INTO ?").bind((folder / "copy.sqlite").string()).run();
    EXPECT_TRUE(std::filesystem::exists(folder / "copy.sqlite"));
}

// A Statement has to keep alive what it needs from SQLite, because its first step here comes after
// the connection object is destroyed.
TEST_F(ConnectionTest, StatementMayOutliveItsConnection) {
    auto temporary = std::make_unique<SQLiteConnection>((folder / "other.sqlite").string(), false);
    Statement kept = temporary->prepare("SELECT 1");
    temporary.reset();
    ASSERT_TRUE(kept.step());
    EXPECT_EQ(kept.int64(0), 1);
}

TEST(ConnectionOpenTest, FailureGivesCannotOpenWithThePath) {
    TempFolder folder;
    // SQLite can create a database file but not the folder it belongs in, so the open fails.
    std::string path = (folder / "missing" / "usage.sqlite").string();
    try {
        SQLiteConnection connection(path, true);
        FAIL() << "expected a failure";
    } catch (const StoreError& error) {
        const auto* open = error.as<StoreError::CannotOpen>();
        ASSERT_TRUE(open);
        EXPECT_EQ(open->path, path);
        // The wording comes from below the wrapper, so the test asks only that there is some.
        EXPECT_FALSE(open->message.empty());
    }
}

}  // namespace
}  // namespace quendar::core
