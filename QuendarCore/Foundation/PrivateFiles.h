#pragma once
// Owner-only folders (0700) and files (0600), and atomic private writes: every file the system
// writes (database, prices, exports, backups) goes through these.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendar::core {

// A failed file-system call: the path concerned and its errno. what() is the C library's text
// for the errno (strerror), which is the user-facing reason.
class FileError : public std::runtime_error {
public:
    FileError(std::filesystem::path path, int errorNumber);

    const std::filesystem::path& path() const { return path_; }
    int errorNumber() const { return errorNumber_; }

private:
    std::filesystem::path path_;
    int errorNumber_;
};

// createExclusively's failure, whatever errno says (the database opening treats a file that
// appeared in the meantime as fine); what() still tells the actual cause.
class FileExistsError : public FileError {
public:
    using FileError::FileError;
};

namespace PrivateFiles {

inline constexpr unsigned folderMode = 0700;
inline constexpr unsigned fileMode = 0600;

// When something exists at the path: when asked, takes its group and other permissions away
// (0755 becomes 0700, 0555 becomes 0500), else leaves it alone. Otherwise creates it and every
// missing folder above it, each with 0700. Throws FileError.
void ensureFolder(const std::filesystem::path& folder, bool tighten);

// Creates an empty file that must not exist yet, mode 0600. Throws FileExistsError.
void createExclusively(const std::filesystem::path& file);

// Takes group and other permissions away from an existing file (0644 becomes 0600) without
// adding any (0400 stays 0400); a missing path or a refused change is ignored.
void restrict(const std::filesystem::path& file) noexcept;

// A SQLite database and its "-wal" and "-shm" companions: each that is a regular file of this
// user's (not a link) gets exactly 0600, since a read-only one refuses every writer (SQLite
// makes the companions with the database's mode, so a reader of a read-only database leaves
// them read-only too). Another user's files and links get restrict().
void restrictDatabase(const std::filesystem::path& database) noexcept;

// Replaces the file's content atomically. The bytes go to a 0600 temporary file in the same
// folder, are flushed to disk and renamed into place, so neither a reader nor another user ever
// sees a partial or readable file. Throws FileError; the old file is then untouched.
void write(std::string_view data, const std::filesystem::path& file);

}  // namespace PrivateFiles

}  // namespace quendar::core
