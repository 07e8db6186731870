#include "Foundation/PrivateFiles.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendar::core {

namespace {

std::string errnoText(int errorNumber) { return std::generic_category().message(errorNumber); }

bool somethingExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Takes group and other permissions (and the special bits) away, never adds any: a file or
// folder the user made stricter, read-only say, stays that way. 0 or the errno.
int narrowToOwner(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    const mode_t current = info.st_mode & 07777;
    const mode_t narrowed = current & 0700;
    if (narrowed == current) return 0;
    return ::chmod(path.c_str(), narrowed) == 0 ? 0 : errno;
}

// Sets exactly 0600 on a regular file of this user's, reached without following a link: the
// checks and the change are made on one descriptor, so a file swapped in between is not
// touched. Whether the file now has that mode.
bool makeOwnFilePrivate(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool done = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        // A descriptor opened for its path alone takes no fchmod; its /proc entry names that
        // very file.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        done = (info.st_mode & 07777) == PrivateFiles::fileMode || ::chmod(self.c_str(), PrivateFiles::fileMode) == 0;
    }
    ::close(fd);
    return done;
}

// Writes every byte, resuming after short writes and interruptions; 0 or the errno.
int writeFully(int fd, std::string_view data) {
    const char* next = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
    return 0;
}

void createFolderChain(const std::filesystem::path& folder) {
    if (folder.empty() || somethingExists(folder)) return;
    std::filesystem::path parent = folder.parent_path();
    if (parent != folder) createFolderChain(parent);
    if (::mkdir(folder.c_str(), PrivateFiles::folderMode) != 0) {
        int error = errno;
        // Another process may have made it meanwhile; anything that is now a folder will do.
        struct stat info {};
        if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
        throw FileError(folder, error);
    }
    // The umask may have narrowed the mode given to mkdir; set it exactly.
    if (::chmod(folder.c_str(), PrivateFiles::folderMode) != 0) throw FileError(folder, errno);
}

}  // namespace

FileError::FileError(std::filesystem::path path, int errorNumber)
    : std::runtime_error(errnoText(errorNumber)), path_(std::move(path)), errorNumber_(errorNumber) {}

namespace PrivateFiles {

void ensureFolder(const std::filesystem::path& folder, bool tighten) {
    if (somethingExists(folder)) {
        if (!tighten) return;
        if (const int error = narrowToOwner(folder); error != 0) throw FileError(folder, error);
        return;
    }
    createFolderChain(folder);
}

void createExclusively(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (fd < 0) throw FileExistsError(file, errno);
    ::close(fd);
}

void restrict(const std::filesystem::path& file) noexcept { (void)narrowToOwner(file); }

void restrictDatabase(const std::filesystem::path& database) noexcept {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::filesystem::path file(database.native() + suffix);
        if (!makeOwnFilePrivate(file)) restrict(file);
    }
}

void write(std::string_view data, const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + file.filename().native() + ".XXXXXX")).native();

    // mkostemp creates the file with 0600 (less under a strict umask) before any byte is written.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw FileError(file, errno);
    const std::filesystem::path temporary = pattern;

    int error = 0;
    if (::fchmod(fd, fileMode) != 0) error = errno;
    if (error == 0) error = writeFully(fd, data);
    if (error == 0) {
        while (::fsync(fd) != 0) {
            if (errno != EINTR) {
                error = errno;
                break;
            }
        }
    }
    // close() is not retried on EINTR on Linux: the descriptor is gone either way.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw FileError(file, error);
    }

    // Make the rename itself durable; the content is already safe, so a refusal here is not fatal.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace PrivateFiles

}  // namespace quendar::core
