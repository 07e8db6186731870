/*
 * Measures the database on disk, lists the files a backup must spare and writes the backup. backUp
 * does not consult that list itself, so its caller must compare the destination with
 * protectedFiles first, as LiveProvider::backupDatabase does.
 */
#include "Live/LiveFiles.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "Data/ProviderError.h"
#include "Foundation/PrivateFiles.h"
#include "Foundation/Saturating.h"
#include "Service/DatabaseBackup.h"
#include "Service/UsageService.h"
#include "Support/Uuid.h"

namespace quendar::app {

int64_t LiveFiles::databaseBytes(const std::filesystem::path& database) {
    int64_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(database.string() + suffix, error);
        // On failure size holds the largest uintmax_t, so it must not reach the sum.
        if (!error) total = core::saturatingAdd(total, static_cast<int64_t>(size));
    }
    return total;
}

std::vector<std::filesystem::path> LiveFiles::protectedFiles(const std::filesystem::path& database,
                                                             const std::filesystem::path& priceBook) {
    std::vector<std::filesystem::path> files = core::DatabaseBackup::databaseFiles(database);
    files.push_back(priceBook);
    return files;
}

void LiveFiles::backUp(core::UsageService& service, const std::filesystem::path& destination) {
    std::error_code error;
    // Does not follow links: a dangling link counts as an existing item and is itself replaced.
    const std::filesystem::file_status status = std::filesystem::symlink_status(destination, error);
    if (error || !std::filesystem::exists(status)) {
        service.backup(destination);
        return;
    }

    const std::string name = destination.filename().string();
    // The same folder keeps both names on one file system, which rename needs; the random part
    // avoids a clash with another file.
    const std::filesystem::path temporary = destination.parent_path() / ("." + name + "." + Uuid::random().text());
    service.backup(temporary);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        // Read before remove, which may overwrite errno.
        const std::string reason = std::error_code(errno, std::generic_category()).message();
        std::filesystem::remove(temporary, error);
        throw ProviderError::storage("The backup could not replace " + name + ": " + reason);
    }
    core::PrivateFiles::restrict(destination);
}

}  // namespace quendar::app
