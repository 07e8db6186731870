/*
 * Turns a failure into one exception that carries two texts: a sentence for the user, built at
 * construction by Describe, and a technical line, built on request by Detail. The factories fill
 * one alternative of the case variant, and both visitors draw on it. When a SQLite failure comes
 * with its connection, the factory also records the system error or the file that refuses access,
 * and sqliteMessage picks its advice from these.
 */
#include "Store/StoreError.h"

#include <cerrno>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quendar::core {
namespace {

// Shared by SQLite's own "full" code and by the I/O errors whose errno shows that no more could be
// written.
constexpr const char* fullDiskMessage =
    "The disk is full, so the usage database could not be updated. Free some space and try again.";

// The low byte of an extended result code is its primary code, so the variants count too: 526, a
// CANTOPEN for a directory, gives 526 & 0xff = 14.
bool isRefusal(int32_t code) {
    switch (code & 0xff) {
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

// A file that exists and that this process may not both read and write. A missing one is the
// folder's business; so is a read-only file system (EROFS), where no permission would help.
bool refusesThisProcess(const std::string& path) {
    struct stat info {};
    // A path that cannot be examined is not blamed, so the message falls back to the folder.
    if (::stat(path.c_str(), &info) != 0) return false;
    // AT_EACCESS tests the effective user and group, which decide whether an open succeeds; a
    // plain access test would use the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EPERM;
}

// The first of the connection's database, log and shared-memory files that refuses, or "".
std::string refusingFileOf(sqlite3* connection) {
    const char* name = sqlite3_db_filename(connection, "main");
    // In-memory and temporary databases have no file name, so there is nothing to probe.
    if (!name || !*name) return {};
    // The database itself is tried first, so it is the one named when several files refuse. The
    // log and shared-memory files may be absent, and then they are passed over.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::string path = std::string(name) + suffix;
        if (refusesThisProcess(path)) return path;
    }
    return {};
}

std::string sqliteMessage(const StoreError::Sqlite& e) {
    // The labels are primary codes, so an extended code must be masked first: 266, a failed read,
    // becomes 10.
    switch (e.code & 0xff) {
    case 3:   // permission denied
    case 8:   // read-only
    case 14:  // cannot open
    case 23:  // authorisation denied
        // Filled only when the failure was built with a connection and one of its files was found
        // to refuse; otherwise the folder is the likelier cause.
        if (!e.refusingFile.empty())
            return "QuendarMeter is not allowed to write to its usage database at " + e.refusingFile +
                   ". Check the file's permissions.";
        return "QuendarMeter is not allowed to write to its usage database. Check the folder's permissions.";
    case 5:  // busy
    case 6:  // locked
        return "The usage database is busy (another QuendarMeter window or command may be using it). Try again in a moment.";
    // 10 is the general I/O error, the one code for which systemErrno is recorded. An errno of 0
    // or one not tested below gets the plain disk message.
    case 10:
        // SQLite calls only ENOSPC on a write "full"; a write past the file-size limit, or an
        // ENOSPC from growing the shared-memory file, come as I/O errors.
        if (e.systemErrno == EFBIG || e.systemErrno == ENOSPC) return fullDiskMessage;
        return "The disk reported an error while reading or writing the usage database.";
    case 11:  // corrupt
    case 26:  // not a database
        return "The usage database is damaged. Make a backup copy, then delete it and scan again to rebuild it.";
    case 13:
        return fullDiskMessage;
    default:
        return "The usage database reported an unexpected problem. Try again; if it persists, scan again from scratch.";
    }
}

// One overload per alternative: a new case without its own overload here and in Detail does not
// compile. SQLite's message and the SQL text are left to Detail.
struct Describe {
    std::string operator()(const StoreError::CannotOpen& e) const {
        return "QuendarMeter could not open its usage database at " + e.path +
               ". Check that the folder exists and can be written to.";
    }
    std::string operator()(const StoreError::Sqlite& e) const { return sqliteMessage(e); }
    std::string operator()(const StoreError::SchemaTooNew& e) const {
        return fmt::format("The database was created by a newer version of QuendarMeter (schema {}, this build supports {}).",
                           e.found, e.supported);
    }
    std::string operator()(const StoreError::CannotCreateDirectory& e) const {
        return "Could not create the folder " + e.path + " for the database.";
    }
    std::string operator()(const StoreError::InvalidSetting& e) const {
        return "The saved " + e.key + " setting could not be read. Saving it again in Settings replaces it.";
    }
    std::string operator()(const StoreError::NotOurs& e) const { return e.path + " is not a QuendarMeter database."; }
    std::string operator()(const StoreError::Damaged& e) const {
        return "The usage database " + e.path + " is damaged. Make a backup copy, then delete it and scan again to rebuild it.";
    }
};

struct Detail {
    std::string operator()(const StoreError::CannotOpen& e) const { return "open " + e.path + ": " + e.message; }
    std::string operator()(const StoreError::Sqlite& e) const {
        return fmt::format("SQLite error {}: {} [{}]", e.code, e.message, e.sql);
    }
    std::string operator()(const StoreError::SchemaTooNew& e) const {
        return fmt::format("schema {} > supported {}", e.found, e.supported);
    }
    std::string operator()(const StoreError::CannotCreateDirectory& e) const { return "mkdir " + e.path; }
    std::string operator()(const StoreError::InvalidSetting& e) const { return "setting " + e.key + ": " + e.reason; }
    std::string operator()(const StoreError::NotOurs& e) const { return "foreign tables in " + e.path; }
    std::string operator()(const StoreError::Damaged& e) const { return "not a database: " + e.path; }
};

}  // namespace

// The parameter has been moved from by the time the text is built, so the visit reads case_.
// Members are initialised in declaration order, so case_ has to stay declared before message_.
StoreError::StoreError(Case errorCase) : case_(std::move(errorCase)), message_(std::visit(Describe{}, case_)) {}

StoreError StoreError::cannotOpen(std::string path, std::string message) {
    return StoreError(CannotOpen{std::move(path), std::move(message)});
}

// For failures where no file is in question, such as a bind error or a refused start after an
// interrupt: errno stays 0 and no file is probed.
StoreError StoreError::sqlite(int32_t code, std::string message, std::string sql) {
    return StoreError(Sqlite{code, std::move(message), std::move(sql), 0, {}});
}

StoreError StoreError::sqlite(int32_t code, std::string message, std::string sql, sqlite3* connection,
                              int callErrno) {
    Sqlite failure{code, std::move(message), std::move(sql), 0, {}};
    // The errno caught right after the call wins. When it is 0, SQLite's own record for the
    // connection is asked instead, and without a connection the 0 stays.
    if ((code & 0xff) == SQLITE_IOERR)
        failure.systemErrno = callErrno != 0 || !connection ? callErrno : sqlite3_system_errno(connection);
    // Probed now, while the connection is certainly open; the error keeps only the path and can
    // outlive the connection.
    if (connection && isRefusal(code)) failure.refusingFile = refusingFileOf(connection);
    return StoreError(std::move(failure));
}

StoreError StoreError::schemaTooNew(int32_t found, int32_t supported) { return StoreError(SchemaTooNew{found, supported}); }

StoreError StoreError::cannotCreateDirectory(std::string path) { return StoreError(CannotCreateDirectory{std::move(path)}); }

StoreError StoreError::invalidSetting(std::string key, std::string reason) {
    return StoreError(InvalidSetting{std::move(key), std::move(reason)});
}

StoreError StoreError::notOurs(std::string path) { return StoreError(NotOurs{std::move(path)}); }

StoreError StoreError::damaged(std::string path) { return StoreError(Damaged{std::move(path)}); }

std::optional<int> StoreError::sqlitePrimaryCode() const {
    // Callers compare with primary codes, so 261, a busy variant, is returned as 5. Failures that
    // did not come from a SQLite call have no code.
    if (const auto* e = as<Sqlite>()) return e->code & 0xff;
    return std::nullopt;
}

std::string StoreError::technicalDetail() const { return std::visit(Detail{}, case_); }

}  // namespace quendar::core
