#include "Ingest/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <atomic>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quendar::core {

namespace {

constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// -1 with errno ENOSYS where the kernel (before 5.6) or a sandbox offers no openat2.
int openat2WithoutLinks(const std::string& path) {
    struct open_how how {};
    how.flags = readFlags;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == EPERM || errno == E2BIG)) errno = ENOSYS;  // filtered out, or too old a struct
    return static_cast<int>(fd);
}

// The descriptor when it is a regular file; closes it and throws otherwise.
int keptIfRegular(int fd, const std::string& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        throw IngestError::cannotOpen(path, code);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw IngestError::notRegularFile(path);
    }
    return fd;
}

std::atomic<bool> openat2Missing{false};

}  // namespace

int RegularFile::open(const std::string& path) {
    if (openat2Missing.load(std::memory_order_relaxed)) return openStepwise(path);
    const int fd = openat2WithoutLinks(path);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOSYS) {
            openat2Missing.store(true, std::memory_order_relaxed);
            return openStepwise(path);
        }
        // A link anywhere on the way: what lies there is no regular file the walk would reach.
        if (code == ELOOP) throw IngestError::notRegularFile(path);
        throw IngestError::cannotOpen(path, code);
    }
    return keptIfRegular(fd, path);
}

int RegularFile::openStepwise(const std::string& path) {
    // Each folder is opened below the one before it without following a link, so a folder
    // swapped for a link after the walk saw it is refused like a linked file.
    int folder = AT_FDCWD;
    const auto closeFolder = [&] {
        if (folder != AT_FDCWD) ::close(folder);
    };
    size_t start = 0;
    if (path.starts_with('/')) {
        folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) throw IngestError::cannotOpen(path, errno);
        start = 1;
    }
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos) {
            const int fd = ::openat(folder, name.c_str(), readFlags | O_NOFOLLOW);
            const int code = errno;
            closeFolder();
            if (fd < 0) throw code == ELOOP ? IngestError::notRegularFile(path) : IngestError::cannotOpen(path, code);
            return keptIfRegular(fd, path);
        }
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        // O_PATH with O_NOFOLLOW opens a link itself, which fstat then tells.
        const int next = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const int code = errno;
        closeFolder();
        if (next < 0) throw IngestError::cannotOpen(path, code);
        folder = next;
        struct stat status {};
        if (::fstat(folder, &status) != 0) {
            const int failed = errno;
            closeFolder();
            throw IngestError::cannotOpen(path, failed);
        }
        if (S_ISLNK(status.st_mode)) {
            closeFolder();
            throw IngestError::notRegularFile(path);
        }
        if (!S_ISDIR(status.st_mode)) {
            closeFolder();
            throw IngestError::cannotOpen(path, ENOTDIR);
        }
    }
}

void LineBuffer::reserve(size_t capacity, size_t keep) {
    if (capacity <= capacity_) return;
    // Bytes past what a read filled are never looked at; a parser reading ahead of a line's end
    // may touch them, so only the slack is zeroed to keep the end of the allocation defined.
    auto grown = std::make_unique_for_overwrite<char[]>(capacity + paddingBytes);
    std::memset(grown.get() + capacity, 0, paddingBytes);
    if (keep > 0) std::memcpy(grown.get(), data_.get(), keep);
    data_ = std::move(grown);
    capacity_ = capacity;
}

void LineBuffer::shrinkIfAbove(size_t limit) {
    if (capacity_ > limit) {
        data_.reset();
        capacity_ = 0;
    }
}

FileCloser::~FileCloser() { ::close(fd_); }

LineReader::ReadResult LineReader::readLines(int64_t from, std::optional<int64_t> limit,
                                             const LineCallback& onLine) const {
    LineBuffer buffer;
    return readLines(from, limit, onLine, buffer);
}

std::optional<std::string_view> ReadEdges::before(int64_t end, size_t length) const {
    if (end != tailEnd || length > tailBytes) return std::nullopt;
    return std::string_view(tail.data() + tailBytes - length, length);
}

std::optional<std::string_view> ReadEdges::first(size_t length) const {
    if (length > headBytes) return std::nullopt;
    return std::string_view(head.data(), length);
}

LineReader::ReadResult LineReader::readLines(int64_t from, std::optional<int64_t> limit, const LineCallback& onLine,
                                             LineBuffer& buffer) const {
    const int fd = RegularFile::open(path);
    FileCloser closer(fd);
    return readLines(fd, from, limit, onLine, buffer, nullptr);
}

LineReader::ReadResult LineReader::readLines(int fd, int64_t from, std::optional<int64_t> limit,
                                             const LineCallback& onLine, LineBuffer& buffer, ReadEdges* edges) const {
    const size_t chunk = std::max<size_t>(chunkSize, 1);
    buffer.reserve(chunk, 0);

    size_t held = 0;
    int64_t readAt = from;
    int64_t lineStart = from;  // file offset of the buffer's first byte
    bool skipping = false;
    int64_t skipStart = from;
    int64_t oversized = 0;

    while (true) {
        size_t want = SIZE_MAX;
        if (limit) {
            if (*limit <= readAt) break;
            want = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(*limit - readAt), SIZE_MAX));
        }
        if (buffer.capacity() - held < chunk) buffer.reserve(std::max(2 * buffer.capacity(), held + chunk), held);
        want = std::min(want, buffer.capacity() - held);

        ssize_t n;
        do {
            n = ::pread(fd, buffer.data() + held, want, static_cast<off_t>(readAt));
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw IngestError::readFailed(path, errno);
        if (n == 0) break;
        // Reads from the start follow one another, so the head fills from their first bytes.
        if (edges != nullptr && readAt == static_cast<int64_t>(edges->headBytes) && edges->headBytes < ReadEdges::capacity &&
            (readAt > 0 || from == 0)) {
            const size_t taken = std::min(static_cast<size_t>(n), ReadEdges::capacity - edges->headBytes);
            std::memcpy(edges->head.data() + edges->headBytes, buffer.data() + held, taken);
            edges->headBytes += taken;
        }
        held += static_cast<size_t>(n);
        readAt += n;

        char* data = buffer.data();
        size_t p = 0;
        if (skipping) {
            auto* lf = static_cast<char*>(std::memchr(data, '\n', held));
            if (lf == nullptr) {
                lineStart += static_cast<int64_t>(held);
                held = 0;
                continue;
            }
            p = static_cast<size_t>(lf - data) + 1;
            ++oversized;
        }

        while (p < held) {
            auto* lf = static_cast<char*>(std::memchr(data + p, '\n', held - p));
            if (lf == nullptr) break;
            const size_t nl = static_cast<size_t>(lf - data);
            size_t end = nl;
            if (nl > p && data[nl - 1] == '\r') --end;
            const size_t length = end - p;
            if (length > maxLineLength)
                ++oversized;
            else if (length > 0)
                onLine(std::string_view(data + p, length));
            p = nl + 1;
        }

        if (p > 0) {
            // The lines leave the bytes untouched: the ones before the consumed offset are the tail.
            if (edges != nullptr) {
                edges->tailBytes = std::min(p, ReadEdges::capacity);
                std::memcpy(edges->tail.data(), data + p - edges->tailBytes, edges->tailBytes);
                edges->tailEnd = lineStart + static_cast<int64_t>(p);
            }
            if (p < held) std::memmove(data, data + p, held - p);
            lineStart += static_cast<int64_t>(p);
            held -= p;
        }
        if (held > maxLineLength) {
            skipping = true;
            skipStart = lineStart;
            lineStart += static_cast<int64_t>(held);
            held = 0;
        } else {
            skipping = false;
        }
    }
    return {skipping ? skipStart : lineStart, oversized};
}

}  // namespace quendar::core
