#pragma once
// Reads the complete lines of a growing log file from a byte offset, with positioned reads into
// one reusable buffer, skipping (and counting) lines above a length limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Ingest/IngestError.h"

namespace quendar::core {

// Opening for reading that refuses anything but a regular file.
struct RegularFile {
    // Read-only, non-blocking (a FIFO is refused at once, not waited on) and close-on-exec.
    // No symbolic link is followed, at the path's end or in any folder on the way: log paths lie
    // below a root whose links were resolved, so a link met here was put there after the walk
    // (notRegularFile, as the walk would skip it). Returns a descriptor the caller closes;
    // throws IngestError.
    static int open(const std::string& path);
    // The same one folder at a time, for kernels without openat2 (before 5.6).
    static int openStepwise(const std::string& path);
};

// Closes a descriptor when the scope that opened it ends, however it ends.
class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser();
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int fd_;
};

// Storage the line reader can keep between calls (one per worker thread). Its bytes are always
// followed by `paddingBytes` more readable bytes, so a line handed out by the reader can be
// parsed in place by a JSON parser that reads a little past the end.
class LineBuffer {
public:
    static constexpr size_t paddingBytes = 64;

    char* data() { return data_.get(); }
    size_t capacity() const { return capacity_; }

    // Grows to at least `capacity` bytes, keeping the first `keep` bytes.
    void reserve(size_t capacity, size_t keep);
    // Gives back the memory when it grew beyond `limit` bytes (after one very long line).
    void shrinkIfAbove(size_t limit);

private:
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
};

// What a read saw of a file's two fingerprint windows, so that they cost no read of their own:
// the file's first bytes (when reading started at offset 0) and the bytes just before the
// consumed offset of the last read that completed a line. Each holds at most `capacity` bytes.
struct ReadEdges {
    static constexpr size_t capacity = 1024;
    std::array<char, capacity> head{};
    size_t headBytes = 0;
    std::array<char, capacity> tail{};
    size_t tailBytes = 0;
    int64_t tailEnd = -1;  // file offset just past `tail`; -1 while no line was completed

    // The `length` bytes ending at `end`, when the read saw them all; else nothing.
    std::optional<std::string_view> before(int64_t end, size_t length) const;
    // The first `length` bytes, when the read began at offset 0 and saw them all.
    std::optional<std::string_view> first(size_t length) const;
};

struct LineReader {
    std::string path;
    size_t chunkSize = 131072;        // initial capacity, and the free space wanted before each read
    size_t maxLineLength = 67108864;  // longest line handed on, without its CR LF

    struct ReadResult {
        int64_t consumedOffset = 0;  // just past the last line handed on or skipped
        int64_t oversizedLines = 0;  // completed lines above maxLineLength, skipped

        friend bool operator==(const ReadResult&, const ReadResult&) = default;
    };

    // A line without its LF (and without the one CR before it); valid only during the call.
    // The bytes after it up to LineBuffer::paddingBytes are readable.
    using LineCallback = std::function<void(std::string_view line)>;

    // Reads from `from` up to `limit` (never reading at or past it; absent: to the end of the
    // file). A last line without its LF is left for the next read. Throws IngestError; lines
    // already handed on stay handed on.
    ReadResult readLines(int64_t from, std::optional<int64_t> limit, const LineCallback& onLine) const;
    // The same with caller-owned storage, reused across calls.
    ReadResult readLines(int64_t from, std::optional<int64_t> limit, const LineCallback& onLine,
                         LineBuffer& buffer) const;
    // The same on a descriptor the caller opened (RegularFile::open) and closes; `edges`, when
    // given, receives what the read saw of the fingerprint windows.
    ReadResult readLines(int fd, int64_t from, std::optional<int64_t> limit, const LineCallback& onLine,
                         LineBuffer& buffer, ReadEdges* edges) const;
};

}  // namespace quendar::core
