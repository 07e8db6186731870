/*
 * Copies the live database into a temporary file beside the destination, then gives the finished
 * copy its final name. write() runs the steps in a fixed order: refuse protected or occupied
 * destinations, create the temporary file, let SQLite fill it, flush it, name it, flush the
 * folder. The destination's name thus appears only once SQLite has finished the copy. Staying in
 * one folder matters because a hard link and a rename both need source and target in the same file
 * system.
 */
#include "Service/DatabaseBackup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Foundation/PrivateFiles.h"
#include "Store/StoreError.h"

namespace quendar::core::DatabaseBackup {

namespace {

std::string strerrorText(int errorNumber) { return std::strerror(errorNumber); }

std::string randomUUID() {
    uint8_t bytes[16] = {};
    size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so each round
    // goes on from what is filled.
    while (filled < sizeof bytes) {
        ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw StoreError::cannotOpen("getrandom", strerrorText(errno));
        }
        filled += static_cast<size_t>(got);
    }
    // Keeps the low four bits and fixes the high ones: 0xAB becomes 0x4B.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    std::string text;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Works on the path's text, so symbolic links stay unresolved; sameLocation() makes up for that by
// comparing folders through stat().
std::filesystem::path absoluteNormal(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

bool somethingAt(const std::filesystem::path& path) {
    struct stat info {};
    // lstat: a dangling symbolic link is still something that a copy must not replace.
    return ::lstat(path.c_str(), &info) == 0;
}

// Removes the temporary file on every way out.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    // After a hard link this drops only the extra name, and the data lives on under the
    // destination. After a rename the name is already gone and the failed unlink is ignored.
    ~TemporaryFile() { ::unlink(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Creates the empty temporary file owner-only before any byte of the copy exists, so no other
// user can open it while SQLite fills it.
void createPrivately(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PrivateFiles::fileMode);
    if (fd < 0) throw StoreError::cannotOpen(destination.string(), strerrorText(errno));
    // The umask can take bits from the mode given to open(), so it is set again here. The error is
    // saved before close() and unlink() can change errno.
    int error = ::fchmod(fd, PrivateFiles::fileMode) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw StoreError::cannotOpen(destination.string(), strerrorText(error));
    }
}

// Flushes the finished copy before it takes the destination's name.
void flush(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Best effort: a copy that cannot be opened for flushing is still put in place.
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

void flushFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path temporaryPath(const std::filesystem::path& destination) {
    std::string name = ".";  // appended piece by piece: g++ 12 warns wrongly about "." + std::string
    name += destination.filename().string();
    name += '.';
    name += randomUUID();
    name += ".partial";
    return folderOf(destination) / name;
}

bool sameLocation(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::filesystem::path left = absoluteNormal(a);
    const std::filesystem::path right = absoluteNormal(b);
    if (left == right) return true;
    if (left.filename() != right.filename()) return false;
    struct stat leftFolder {};
    struct stat rightFolder {};
    // stat() follows links, so two spellings of one folder agree on device and inode. If either
    // folder cannot be examined, the places count as different.
    if (::stat(folderOf(left).c_str(), &leftFolder) != 0 || ::stat(folderOf(right).c_str(), &rightFolder) != 0)
        return false;
    return leftFolder.st_dev == rightFolder.st_dev && leftFolder.st_ino == rightFolder.st_ino;
}

std::vector<std::filesystem::path> databaseFiles(const std::filesystem::path& database) {
    return {database, database.native() + "-wal", database.native() + "-shm", database.native() + "-journal"};
}

void placeWithoutReplacing(const std::filesystem::path& temporary, const std::filesystem::path& destination,
                           const LinkFunction& link) {
    const int linked = link ? link(temporary.c_str(), destination.c_str()) : ::link(temporary.c_str(), destination.c_str());
    if (linked == 0) return;
    // Kept now because a failing renameat2 overwrites errno.
    const std::string linkError = strerrorText(errno);
    // Where hard links are refused, a rename that will not replace an existing file; never a
    // plain rename, which would.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    throw StoreError::cannotOpen(destination.string(), linkError);
}

void write(SQLiteConnection& connection, const std::filesystem::path& destination,
           const std::vector<std::filesystem::path>& protectedPaths, const LinkFunction& link) {
    // Checked before existence, so the live database gets its own message and a companion name is
    // refused even while no such file exists.
    for (const auto& path : protectedPaths)
        if (sameLocation(destination, path)) throw StoreError::cannotOpen(destination.string(), protectedMessage);
    // An early refusal that spares a useless copy; a file that appears during the copy is still
    // caught by placeWithoutReplacing().
    if (somethingAt(destination)) throw StoreError::cannotOpen(destination.string(), existsMessage);

    const std::filesystem::path temporaryName = temporaryPath(destination);
    createPrivately(temporaryName, destination);
    // Takes charge only after creation succeeded, so if the name already belonged to another file,
    // that file is not removed.
    TemporaryFile temporary(temporaryName);

    // VACUUM INTO accepts an existing empty file and keeps its mode.
    connection.prepare("VACUUM INTO ?").bind(temporary.path().string()).run();
    if (::chmod(temporary.path().c_str(), PrivateFiles::fileMode) != 0)
        throw StoreError::cannotOpen(destination.string(), strerrorText(errno));
    flush(temporary.path());

    placeWithoutReplacing(temporary.path(), destination, link);
    flushFolder(folderOf(destination));
}

}  // namespace quendar::core::DatabaseBackup
