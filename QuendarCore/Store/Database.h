#pragma once
// The usage database's shape (schema version 4), its migrations from older versions, the
// per-connection pragmas, and the single entry that opens a configured, migrated connection.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Store/SQLiteConnection.h"

namespace quendar::core {

struct Schema {
    static constexpr int32_t currentVersion = 4;
    // What an earlier build of this system wrote: version 4 plus a table of write counts
    // (`table_writes`) kept by triggers. Recognised by that table, it is taken back to
    // currentVersion by the next writer, losing no row; readers read it as it is. Any other
    // version above currentVersion is refused untouched.
    static constexpr int32_t countedWritesVersion = 5;

    // A column a migration step adds before its script runs.
    struct AddedColumn {
        std::string table;
        std::string name;
        std::string definition;
        friend bool operator==(const AddedColumn&, const AddedColumn&) = default;
    };

    // Step n takes a file from version n to n + 1; an empty script is skipped.
    static const std::vector<std::string>& migrations();
    static std::span<const AddedColumn> addedColumns(int step);

    static constexpr int64_t newFilePageBytes = 16384;
    static constexpr int64_t walCheckpointBytes = int64_t{40} << 20;

    // synchronous = NORMAL, temp_store = MEMORY, a page size of newFilePageBytes for a file that
    // holds nothing yet, WAL (retried for up to 5 s while busy), and a checkpoint once the log
    // holds about walCheckpointBytes.
    static void configure(SQLiteConnection& connection);
    static void switchToWal(SQLiteConnection& connection);

    // Brings the file to `target` in one immediate transaction; a file newer than this build
    // (or with a negative version, written by another program) is refused untouched, but for an
    // earlier build's countedWritesVersion, which goes back to currentVersion first.
    static void migrate(SQLiteConnection& connection, int32_t target);

    // Refuses, reading only, a file that is not this system's: StoreError::damaged when SQLite
    // cannot read it as a database, schemaTooNew for a newer (or negative) version other than
    // this system's countedWritesVersion, notOurs for a
    // version-0 file holding tables, views or triggers of another program. An empty file, or one
    // holding only tables of ours, passes.
    static void refuseForeign(SQLiteConnection& connection, const std::string& path);

    // Adds the step's columns that the tables lack, so a step can rerun over a partial layout.
    static void addMissingColumns(int step, SQLiteConnection& connection);

    // The indexes that no write consults (only reads and the agent-type pass do). A first load
    // into an empty store drops those whose new rows land all over them and builds each once at
    // its end from sorted rows, which costs far less than inserting into them row by row. It
    // keeps the others: their rows come in order (calls by ascending turn id) or few and a file's
    // together (subagent turns, events), so each commit touches few of their pages, and building
    // them would only lengthen the load's serial end.
    struct DeferrableIndex {
        std::string_view name;
        std::string_view definition;  // CREATE INDEX IF NOT EXISTS, as the migrations create it
        bool droppedByFirstLoad = true;
    };
    static std::span<const DeferrableIndex> deferrableIndexes();
    // Whether any of them is absent (a first load deferred them and did not get to build them).
    static bool missingDeferredIndexes(SQLiteConnection& connection);
    // Builds the deferrable indexes that are missing (a load killed before its end leaves them
    // so), in one immediate transaction; no write when nothing is missing. Throws StoreError.
    static void restoreDeferred(SQLiteConnection& connection);
};

// Whether a process writes the store, or only reads it (the tool's report commands).
enum class StoreAccess { readWrite, readOnly };

struct Database {
    // Prepares the folder (0700; an existing one is narrowed only when it is named "QuendarMeter")
    // and the file, opens a read-write connection and, once the file is known to be new or ours,
    // narrows the permissions of the file and its companions to the owner, configures and
    // migrates it. Another program's file is refused untouched (see Schema::refuseForeign).
    // Indexes a stopped first load left unbuilt are not built here: the next scan builds them.
    //
    // readOnly: a file that can be read as it is (current version, or countedWritesVersion) is
    // not written at all, so a full disk or a store another process is loading never stops a
    // reader: no journal switch, no migration, no checkpoint at close. A missing or older file
    // is opened as for readWrite, since it cannot be read before it is made or migrated.
    static std::unique_ptr<SQLiteConnection> open(const std::filesystem::path& file,
                                                  StoreAccess access = StoreAccess::readWrite);
};

}  // namespace quendar::core
