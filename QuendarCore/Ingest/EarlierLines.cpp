#include "Ingest/EarlierLines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Ingest/FileParseWorker.h"
#include "Ingest/Fingerprint.h"
#include "Ingest/LineReader.h"
#include "Ingest/RecordDecoder.h"

namespace quendar::core {
namespace {

constexpr size_t windowBytes = 65536;

// Printable ASCII but the quote and the backslash reads the same in a JSON string as it is.
bool writtenAsIs(std::string_view key) {
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

// The whole of [offset, offset + length); false when a read fails or the file ends first.
bool readWhole(int fd, char* into, size_t length, int64_t offset) {
    return Fingerprint::read(fd, offset, static_cast<int64_t>(length), into).kind == Fingerprint::Outcome::Kind::value;
}

// The offset of the last line feed in [from, to), or -1; nothing when a read fails.
std::optional<int64_t> lastLineFeed(int fd, int64_t from, int64_t to, std::vector<char>& buffer) {
    for (int64_t stop = to; stop > from;) {
        const int64_t start = std::max(from, stop - static_cast<int64_t>(windowBytes));
        const auto length = static_cast<size_t>(stop - start);
        if (!readWhole(fd, buffer.data(), length, start)) return std::nullopt;
        if (const void* found = ::memrchr(buffer.data(), '\n', length))
            return start + (static_cast<const char*>(found) - buffer.data());
        stop = start;
    }
    return -1;
}

// The first line feed in [from, to), or `to`; nothing when a read fails.
std::optional<int64_t> firstLineFeed(int fd, int64_t from, int64_t to, std::vector<char>& buffer) {
    for (int64_t start = from; start < to;) {
        const auto length = static_cast<size_t>(std::min(to - start, static_cast<int64_t>(windowBytes)));
        if (!readWhole(fd, buffer.data(), length, start)) return std::nullopt;
        if (const void* found = std::memchr(buffer.data(), '\n', length))
            return start + (static_cast<const char*>(found) - buffer.data());
        start += static_cast<int64_t>(length);
    }
    return to;
}

}  // namespace

std::optional<int64_t> EarlierLines::lastTurnTime(const std::string& path, int64_t end, std::string_view key,
                                                  int64_t nowMillis) {
    if (end <= 0 || key.empty() || !writtenAsIs(key)) return std::nullopt;
    std::string needle;
    needle.reserve(key.size() + 2);
    needle += '"';
    needle += key;
    needle += '"';
    int fd = -1;
    try {
        fd = RegularFile::open(path);
    } catch (const IngestError&) {
        return std::nullopt;
    }
    const FileCloser closer(fd);
    const RecordDecoder decoder{path.find(FileParser::subagentFolderMarker) != std::string::npos, nowMillis};

    // Windows from `stop` backwards; each is followed in the buffer by the first bytes of the
    // window after it, so a key across two windows is found too. A line that holds the key but
    // is no turn of it (a later line naming it as its parent, say) sends the search on from
    // that line's start.
    std::vector<char> buffer(windowBytes + needle.size());
    std::vector<char> scratch(windowBytes);
    int64_t stop = end;
    size_t carried = 0;
    while (stop > 0) {
        const int64_t start = std::max<int64_t>(0, stop - static_cast<int64_t>(windowBytes));
        const auto length = static_cast<size_t>(stop - start);
        std::memmove(buffer.data() + length, buffer.data(), carried);
        if (!readWhole(fd, buffer.data(), length, start)) return std::nullopt;
        const std::string_view window(buffer.data(), length + carried);
        std::optional<int64_t> lineStart;
        for (size_t at = window.rfind(needle); at != std::string_view::npos && !lineStart;
             at = at == 0 ? std::string_view::npos : window.rfind(needle, at - 1)) {
            // An escaped quote is inside another text (a prompt that quotes a log line, say).
            if (at > 0 && window[at - 1] == '\\') continue;
            const int64_t hit = start + static_cast<int64_t>(at);
            const std::optional<int64_t> before = lastLineFeed(fd, 0, hit, scratch);
            const std::optional<int64_t> after = firstLineFeed(fd, hit, end, scratch);
            if (!before || !after) return std::nullopt;
            lineStart = *before + 1;
            int64_t lineEnd = *after;
            if (lineEnd - *lineStart > static_cast<int64_t>(FileParser::maxLineLength) + 1) continue;
            std::string line(static_cast<size_t>(lineEnd - *lineStart), '\0');
            if (!readWhole(fd, line.data(), line.size(), *lineStart)) return std::nullopt;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!RecordDecoder::mightMatter(line)) continue;
            std::optional<RawRecord> raw = RecordDecoder::parse(line);
            if (!raw) continue;
            std::optional<LogRecord> record = decoder.records(std::move(*raw));
            const auto* turn = record ? std::get_if<TurnRecord>(&*record) : nullptr;
            if (turn && turn->key == key) return turn->timestamp;
        }
        if (lineStart) {
            stop = *lineStart;
            carried = 0;
        } else {
            carried = std::min(needle.size() - 1, length);
            stop = start;
        }
    }
    return std::nullopt;
}

}  // namespace quendar::core
