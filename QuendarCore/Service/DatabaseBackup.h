#pragma once
// A complete, private copy of the usage database in a file of the user's choosing: written by
// SQLite's VACUUM INTO into a hidden owner-only file beside the destination, then given the
// destination's name without ever replacing a file there.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Store/SQLiteConnection.h"

namespace quendar::core {

namespace DatabaseBackup {

inline constexpr const char* existsMessage = "A file already exists there.";
inline constexpr const char* protectedMessage =
    "That file belongs to the usage database in use. Choose another name for the backup.";

// link(2) by default; tests stand in a file system without hard links.
using LinkFunction = std::function<int(const char* from, const char* to)>;

// "." + the destination's name + "." + a random upper-case UUID + ".partial", beside it.
std::filesystem::path temporaryPath(const std::filesystem::path& destination);

// Whether two paths name the same place: the same name in the same folder (folders compared by
// device and inode, so another spelling or a link to the folder is caught).
bool sameLocation(const std::filesystem::path& a, const std::filesystem::path& b);

// The live database's own files: the database, its "-wal" and "-shm" companions and the
// "-journal" that SQLite would take for a rollback journal to play back.
std::vector<std::filesystem::path> databaseFiles(const std::filesystem::path& database);

// Copies the database behind `connection` to `destination`. Refused with StoreError::cannotOpen
// when the destination is one of `protectedPaths` or something exists there; SQLite failures are
// StoreError::sqlite. No temporary file is left behind, whatever happens.
void write(SQLiteConnection& connection, const std::filesystem::path& destination,
           const std::vector<std::filesystem::path>& protectedPaths, const LinkFunction& link = {});

// Gives the finished temporary file the destination's name: a hard link (then the temporary name
// is removed), else a rename that refuses to replace. Throws StoreError::cannotOpen with the
// link's error text when neither works; the temporary file is then left for the caller.
void placeWithoutReplacing(const std::filesystem::path& temporary, const std::filesystem::path& destination,
                           const LinkFunction& link = {});

}  // namespace DatabaseBackup

}  // namespace quendar::core
