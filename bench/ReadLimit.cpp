/*
 * Times plain sequential reading of a list of files. One lambda makes every pass: it opens each
 * file in turn, reads it to the end and closes it, returns the elapsed seconds, and leaves the
 * byte and line totals in the result. Line counting is a switch, so its cost stays out of the
 * passes that set the time.
 */
#include "ReadLimit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace quendar::bench {

namespace {

constexpr std::size_t bufferSize = std::size_t{4} << 20;

uint64_t countNewlines(const char* data, std::size_t size) {
    uint64_t count = 0;
    for (std::size_t i = 0; i < size; ++i) count += data[i] == '\n';
    return count;
}

}  // namespace

ReadLimit measureReadLimit(const std::vector<LogFile>& files, int passes) {
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    ReadLimit limit;
    limit.passes = std::max(passes, 1);
    const auto pass = [&](bool counting) {
        uint64_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const LogFile& file : files) {
            const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.path);
            off_t offset = 0;
            for (;;) {
                const ssize_t n = ::pread(fd, buffer.get(), bufferSize, offset);
                if (n < 0) {
                    // An interrupted read moved nothing, so the same offset is tried again.
                    if (errno == EINTR) continue;
                    // Saved first, because close may overwrite errno.
                    const int error = errno;
                    ::close(fd);
                    throw std::system_error(error, std::generic_category(), "read " + file.path);
                }
                if (n == 0) break;
                offset += n;
                if (counting) limit.lines += countNewlines(buffer.get(), static_cast<std::size_t>(n));
            }
            ::close(fd);
            bytes += static_cast<uint64_t>(offset);
        }
        // Assigned, not added up, so the figure stays that of a single pass.
        limit.bytes = bytes;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    pass(true);
    limit.seconds = pass(false);
    // With `passes` at 3 this adds two bare passes to the one above.
    for (int i = 1; i < limit.passes; ++i) limit.seconds = std::min(limit.seconds, pass(false));
    return limit;
}

}  // namespace quendar::bench
