/*
 * Turns a window of file bytes into a short hex text, and such a text back into its number. The
 * path overload of compute opens the file and passes the descriptor to the other overload, which
 * has read fill one buffer with the whole window before hash runs over it. An IngestError from
 * opening, a refused window buffer and a read error all come back as a failed Outcome.
 */
#include "Ingest/Fingerprint.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include <unistd.h>

#include "Foundation/Saturating.h"
#include "Ingest/IngestError.h"
#include "Ingest/LineReader.h"

namespace quendar::core {

namespace {

constexpr uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t fnvPrime = 0x100000001b3ULL;

// The cast keeps a byte such as 0xff at 255; where char is signed it would otherwise widen to a
// negative number and flip the upper 56 bits of the hash too.
inline uint64_t fnvStep(uint64_t h, char byte) { return (h ^ static_cast<unsigned char>(byte)) * fnvPrime; }

std::string fnvText(uint64_t h) {
    static constexpr char digits[] = "0123456789abcdef";
    char text[16];
    int at = 16;
    // Digits are written from the end backwards: 0x1a0 stores '0', 'a', '1' and reads "1a0".
    // Testing after the first digit makes zero come out as "0", not as an empty text.
    do {
        text[--at] = digits[h & 0xf];
        h >>= 4;
    } while (h != 0);
    return std::string(text + at, text + 16);
}

}  // namespace

std::string Fingerprint::hash(std::string_view bytes) {
    uint64_t h = fnvOffsetBasis;
    for (const char b : bytes) h = fnvStep(h, b);
    return fnvText(h);
}

std::pair<std::string, std::string> Fingerprint::hashPair(std::string_view first, std::string_view second) {
    uint64_t a = fnvOffsetBasis;
    uint64_t b = fnvOffsetBasis;
    const size_t both = std::min(first.size(), second.size());
    for (size_t i = 0; i < both; ++i) {
        a = fnvStep(a, first[i]);
        b = fnvStep(b, second[i]);
    }
    // At most one of these two loops runs, finishing the longer input from where the shared loop
    // stopped.
    for (size_t i = both; i < first.size(); ++i) a = fnvStep(a, first[i]);
    for (size_t i = both; i < second.size(); ++i) b = fnvStep(b, second[i]);
    return {fnvText(a), fnvText(b)};
}

std::optional<uint64_t> Fingerprint::parse(std::string_view text) {
    // Sixteen digits fill 64 bits exactly, so the shifts below never push a bit out. A lone "0"
    // passes because fnvText writes zero that way.
    if (text.empty() || text.size() > 16 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

Fingerprint::Outcome Fingerprint::compute(const std::string& path, int64_t offset, int64_t length) {
    if (length <= 0) return Outcome::value({});
    // Comparing with kInt64Max - length avoids forming offset + length, which could overflow.
    if (offset < 0 || offset > kInt64Max - length) return Outcome::tooShort();
    int fd;
    try {
        fd = RegularFile::open(path);
    } catch (const IngestError& error) {
        return Outcome::failed(error.message());
    }
    const FileCloser closer(fd);
    return compute(fd, offset, length);
}

Fingerprint::Outcome Fingerprint::compute(int fd, int64_t offset, int64_t length) {
    if (length <= 0) return Outcome::value({});
    if (offset < 0) return Outcome::tooShort();
    // A window that would end past the largest offset cannot lie inside any file.
    if (offset > kInt64Max - length) return Outcome::tooShort();

    constexpr int64_t stackSize = 4096;
    char onStack[stackSize];
    std::unique_ptr<char[]> onHeap;
    char* buffer = onStack;
    // Windows of up to 4096 bytes need no heap allocation.
    if (length > stackSize) {
        try {
            onHeap = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            return Outcome::failed(systemErrorText(ENOMEM));
        }
        buffer = onHeap.get();
    }

    Outcome read = Fingerprint::read(fd, offset, length, buffer);
    if (read.kind != Outcome::Kind::value) return read;
    return Outcome::value(hash(std::string_view(buffer, static_cast<size_t>(length))));
}

Fingerprint::Outcome Fingerprint::read(int fd, int64_t offset, int64_t length, char* into) {
    if (length <= 0) return Outcome::value({});
    if (offset < 0 || offset > kInt64Max - length) return Outcome::tooShort();
    int64_t done = 0;
    while (done < length) {
        // pread may deliver fewer bytes than asked, so each round continues at offset + done. It
        // leaves the descriptor's own position alone.
        const ssize_t n = ::pread(fd, into + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Outcome::failed(systemErrorText(errno));
        }
        if (n == 0) return Outcome::tooShort();
        done += n;
    }
    return Outcome::value({});
}

}  // namespace quendar::core
