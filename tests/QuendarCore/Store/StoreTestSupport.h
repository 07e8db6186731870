#pragma once
// Shared helpers of the store tests: a private temporary folder and one-value queries.

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Store/SQLiteConnection.h"

namespace quendar::core::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-store-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// While it lives, no file of this process may grow past `bytes` (RLIMIT_FSIZE), and a write
// that would fails with EFBIG: SIGXFSZ, whose default ends the process, is ignored, as the
// programs ignore it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : previousHandler_(::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    sighandler_t previousHandler_;
    rlimit previous_{};
};

inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

inline int64_t queryInt(SQLiteConnection& connection, const std::string& sql) {
    Statement statement = connection.prepare(sql);
    EXPECT_TRUE(statement.step()) << sql;
    return statement.int64(0);
}

inline std::string queryText(SQLiteConnection& connection, const std::string& sql) {
    Statement statement = connection.prepare(sql);
    EXPECT_TRUE(statement.step()) << sql;
    return statement.isNull(0) ? std::string("<null>") : statement.text(0);
}

}  // namespace quendar::core::testing

namespace quendar::core::testing {

// Statements of the connection that are mid-step and so still hold a read snapshot or lock.
inline int busyStatements(SQLiteConnection& connection) {
    sqlite3* db = nullptr;
    {
        Statement probe = connection.prepare("SELECT 1");
        db = sqlite3_db_handle(probe.handle());
    }
    int busy = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) busy += sqlite3_stmt_busy(s) ? 1 : 0;
    return busy;
}

}  // namespace quendar::core::testing
