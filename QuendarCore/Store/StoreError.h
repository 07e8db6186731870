#pragma once
// The usage store's error: opening, SQLite, schema-version, folder and setting failures, and a
// file that is not this system's database, each with a user-facing message and a technical
// detail line carrying SQLite's own text.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

struct sqlite3;

namespace quendar::core {

class StoreError : public std::exception {
public:
    struct CannotOpen {
        std::string path;
        std::string message;
        friend bool operator==(const CannotOpen&, const CannotOpen&) = default;
    };
    struct Sqlite {
        int32_t code = 0;  // the result code as SQLite returned it (possibly extended)
        std::string message;
        std::string sql;
        // The errno behind an I/O error: a write past the file-size limit (EFBIG) is no disk
        // fault but a full one, as far as the user can act on it.
        int32_t systemErrno = 0;
        // The database file (or companion) that refused a write, when the file rather than its
        // folder is what refuses: another user's, or read-only and not ours to change.
        std::string refusingFile;
        friend bool operator==(const Sqlite&, const Sqlite&) = default;
    };
    struct SchemaTooNew {
        int32_t found = 0;
        int32_t supported = 0;
        friend bool operator==(const SchemaTooNew&, const SchemaTooNew&) = default;
    };
    struct CannotCreateDirectory {
        std::string path;
        friend bool operator==(const CannotCreateDirectory&, const CannotCreateDirectory&) = default;
    };
    struct InvalidSetting {
        std::string key;
        std::string reason;
        friend bool operator==(const InvalidSetting&, const InvalidSetting&) = default;
    };
    // A SQLite file that another program made: left exactly as it is.
    struct NotOurs {
        std::string path;
        friend bool operator==(const NotOurs&, const NotOurs&) = default;
    };
    // A file that SQLite cannot read as a database at all.
    struct Damaged {
        std::string path;
        friend bool operator==(const Damaged&, const Damaged&) = default;
    };
    using Case = std::variant<CannotOpen, Sqlite, SchemaTooNew, CannotCreateDirectory, InvalidSetting, NotOurs, Damaged>;

    explicit StoreError(Case errorCase);

    static StoreError cannotOpen(std::string path, std::string message);
    static StoreError sqlite(int32_t code, std::string message, std::string sql);
    // A failure on an open connection: also takes what the system said (`callErrno`, errno as
    // the failed call left it, since SQLite does not keep it for a failed COMMIT) and, for a
    // refused write, which of the database's files refused it.
    static StoreError sqlite(int32_t code, std::string message, std::string sql, sqlite3* connection, int callErrno);
    static StoreError schemaTooNew(int32_t found, int32_t supported);
    static StoreError cannotCreateDirectory(std::string path);
    static StoreError invalidSetting(std::string key, std::string reason);
    static StoreError notOurs(std::string path);
    static StoreError damaged(std::string path);

    const Case& errorCase() const { return case_; }
    template <typename C>
    const C* as() const { return std::get_if<C>(&case_); }

    // The low 8 bits of a SQLite failure's code (517, a busy snapshot, counts as 5); absent for
    // the other cases.
    std::optional<int> sqlitePrimaryCode() const;

    // The user-facing text.
    const std::string& message() const { return message_; }
    std::string technicalDetail() const;
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const StoreError& a, const StoreError& b) { return a.case_ == b.case_; }

private:
    Case case_;
    std::string message_;
};

}  // namespace quendar::core
