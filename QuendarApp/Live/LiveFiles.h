#pragma once
// The database's files as the data pane sees them: their size on disk, and a backup that may
// replace a file the user chose (never one of the live database's own files).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quendar::core {
class UsageService;
}

namespace quendar::app {

struct LiveFiles {
    LiveFiles() = delete;

    // The database with its "-wal" and "-shm" files; a missing or unreadable file adds 0.
    static int64_t databaseBytes(const std::filesystem::path& database);

    // The files a backup must never replace: the database, its "-wal" and "-shm" files and the
    // price list beside it.
    static std::vector<std::filesystem::path> protectedFiles(const std::filesystem::path& database,
                                                             const std::filesystem::path& priceBook);

    // A private copy of the database at the destination. Onto a new path the service writes it
    // directly; onto an existing item the copy goes to a hidden file beside it first, which then
    // replaces the item (rename(2)) and is removed when that fails. Failures of the copy are the
    // service's errors; a failed replace is ProviderError::storage.
    static void backUp(core::UsageService& service, const std::filesystem::path& destination);
};

}  // namespace quendar::app
