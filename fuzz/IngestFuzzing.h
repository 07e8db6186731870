#pragma once
// The entry functions of the ingestion fuzz targets, shared with the test that replays their seed
// corpus. Each feeds arbitrary bytes through the log reading code and aborts when an invariant
// breaks; crashes, hangs and out-of-bounds reads are left to the sanitizers.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Unicode.h"
#include "Ingest/FileParseWorker.h"
#include "Ingest/ISOTimestamp.h"
#include "Ingest/LineReader.h"
#include "Ingest/LogLine.h"
#include "Ingest/ProjectName.h"
#include "Ingest/RecordDecoder.h"
#include "Ingest/ToolNames.h"

namespace quendar::fuzzing {

using namespace quendar::core;

#define QM_FUZZ_CHECK(condition)                                                               \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// 2026-01-01T00:00:00Z.
constexpr int64_t kFuzzNowMillis = 1767225600000;

inline void checkText(const std::optional<std::string>& text) {
    if (!text) return;
    QM_FUZZ_CHECK(!text->empty());
    QM_FUZZ_CHECK(unicode::isValidUtf8(*text));
    for (unsigned char byte : *text) QM_FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
}

inline void checkRecord(const RawRecord& raw) {
    for (const auto* text : {&raw.type, &raw.subtype, &raw.sessionId, &raw.timestamp, &raw.uuid, &raw.gitBranch,
                             &raw.agentId, &raw.customTitle, &raw.aiTitle, &raw.entrypoint, &raw.version, &raw.effort,
                             &raw.attributionSkill, &raw.attributionPlugin, &raw.attributionMcpServer,
                             &raw.attributionAgent})
        checkText(*text);
    if (raw.cwd) QM_FUZZ_CHECK(unicode::isValidUtf8(*raw.cwd));
    if (raw.message && raw.message->usage) {
        const RawUsage& usage = *raw.message->usage;
        for (int64_t count : {usage.input, usage.output, usage.cacheRead, usage.cacheCreation, usage.cacheCreation5m,
                              usage.cacheCreation1h})
            QM_FUZZ_CHECK(count >= 0 && count <= TokenLimits::maximumCount);
    }
}

inline void checkLogRecord(const LogRecord& record) {
    if (const auto* turn = std::get_if<TurnRecord>(&record)) {
        QM_FUZZ_CHECK(turn->tokens.total() > 0);
        QM_FUZZ_CHECK(turn->tokens.cacheWrite >= turn->tokens.cacheWrite5m);
        QM_FUZZ_CHECK(TimestampBounds::contains(turn->timestamp, kFuzzNowMillis));
        QM_FUZZ_CHECK(!turn->project.empty() && !turn->key.empty() && !turn->sessionId.empty());
        QM_FUZZ_CHECK(turn->model != "<synthetic>");
    } else if (const auto* title = std::get_if<TitleRecord>(&record)) {
        QM_FUZZ_CHECK(!title->title.empty() && unicode::isValidUtf8(title->title));
    } else if (const auto* event = std::get_if<EventRecord>(&record)) {
        QM_FUZZ_CHECK(TimestampBounds::contains(event->timestamp, kFuzzNowMillis));
    }
}

// One line, through every decoding step and the text helpers.
inline void fuzzLogLine(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    (void)RecordDecoder::mightMatter(line);
    auto raw = RecordDecoder::parse(line);

    // In place, as the parse workers decode the line reader's lines.
    std::vector<char> padded(size + LineBuffer::paddingBytes, '\n');
    if (size > 0) std::memcpy(padded.data(), data, size);
    auto inPlace = RecordDecoder::parseInPlace(std::string_view(padded.data(), size));
    QM_FUZZ_CHECK(raw == inPlace);

    if (raw) {
        checkRecord(*raw);
        for (bool subagent : {false, true}) {
            const RecordDecoder decoder{subagent, kFuzzNowMillis};
            if (auto record = decoder.records(*raw)) checkLogRecord(*record);
        }
    }

    if (auto instant = ISOTimestamp::parse(line)) QM_FUZZ_CHECK(ISOTimestamp::parse(line) == instant);
    QM_FUZZ_CHECK(!ProjectName::from(line).empty());
    if (auto server = ToolNames::mcpServer(line)) QM_FUZZ_CHECK(line.starts_with("mcp__"));
    for (size_t maximum : {size_t{1}, size_t{5}, LogText::maximumNameLength}) checkText(LogText::clean(line, maximum));
}

// A reusable in-memory file, read through its descriptor: a path to it under /proc is a link,
// which log reading never follows.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("qm-fuzz", MFD_CLOEXEC)) { QM_FUZZ_CHECK(fd_ >= 0); }
    ~MemoryFile() { ::close(fd_); }

    int write(const uint8_t* data, size_t size) {
        QM_FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            QM_FUZZ_CHECK(n > 0);
            done += static_cast<size_t>(n);
        }
        return fd_;
    }

private:
    int fd_;
};

// The lines a reader must hand on, by a plain split. A line of exactly the limit that ends in
// CR may instead be counted as over-long, depending on where the reads fell; when one occurs
// only the totals are checked.
inline void checkLines(std::string_view file, size_t maxLineLength, int64_t from, int64_t limit,
                       const std::vector<std::string>& lines, const LineReader::ReadResult& result) {
    const int64_t fileSize = static_cast<int64_t>(file.size());
    size_t at = static_cast<size_t>(std::min(from, fileSize));
    const size_t end = static_cast<size_t>(std::max<int64_t>(std::min(limit, fileSize), 0));
    std::vector<std::string_view> expected;
    int64_t oversized = 0;
    int64_t edges = 0;
    int64_t consumed = from;
    while (at < end) {
        const size_t lf = file.find('\n', at);
        if (lf == std::string_view::npos || lf >= end) break;
        std::string_view line = file.substr(at, lf - at);
        const bool hadCr = !line.empty() && line.back() == '\r';
        if (hadCr) line.remove_suffix(1);
        if (line.size() > maxLineLength) {
            ++oversized;
        } else if (!line.empty()) {
            if (hadCr && line.size() == maxLineLength) ++edges;
            expected.push_back(line);
        }
        at = lf + 1;
        consumed = static_cast<int64_t>(at);
    }
    QM_FUZZ_CHECK(consumed == result.consumedOffset);
    if (edges == 0) {
        QM_FUZZ_CHECK(oversized == result.oversizedLines);
        QM_FUZZ_CHECK(lines.size() == expected.size());
        for (size_t i = 0; i < lines.size(); ++i) QM_FUZZ_CHECK(lines[i] == expected[i]);
    } else {
        QM_FUZZ_CHECK(result.oversizedLines >= oversized && result.oversizedLines <= oversized + edges);
        QM_FUZZ_CHECK(static_cast<int64_t>(lines.size()) + result.oversizedLines ==
                      static_cast<int64_t>(expected.size()) + oversized);
    }
}

// The bytes as a log file: read at a few chunk sizes, limits and start offsets chosen by the
// first bytes, checked against a plain split, then parsed whole by the file parser.
inline void fuzzLogFile(const uint8_t* data, size_t size) {
    static MemoryFile file;
    const int fd = file.write(data, size);
    const std::string path = "fuzz.jsonl";  // named in errors only
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
    const size_t maxLineLength = size > 1 ? 1 + data[1] % 127 : 8;
    const int64_t from = size > 2 ? data[2] % (size + 1) : 0;
    const int64_t limit = size > 3 ? data[3] % (size + 2) : static_cast<int64_t>(size);

    struct Read {
        int64_t from;
        std::optional<int64_t> limit;
    };
    for (const Read& read : {Read{0, std::nullopt}, Read{from, std::nullopt}, Read{from, limit}}) {
        std::vector<std::string> lines;
        LineBuffer buffer;  // fresh each time, as a reader that owns its buffer has
        LineReader reader{path, chunk, maxLineLength};
        auto result = reader.readLines(
            fd, read.from, read.limit,
            [&](std::string_view line) {
                QM_FUZZ_CHECK(!line.empty() && line.size() <= maxLineLength);
                QM_FUZZ_CHECK(line.find('\n') == std::string_view::npos);
                lines.emplace_back(line);
            },
            buffer, nullptr);
        checkLines(bytes, maxLineLength, read.from, read.limit.value_or(INT64_MAX), lines, result);
    }

    FileParser parser(path, chunk, [] { return kFuzzNowMillis; });
    FileParseResult result = parser.parse(fd, 0, static_cast<int64_t>(size), nullptr);
    QM_FUZZ_CHECK(result.consumedOffset >= 0 && result.consumedOffset <= static_cast<int64_t>(size));
    QM_FUZZ_CHECK(result.consumedOffset == 0 || bytes[static_cast<size_t>(result.consumedOffset) - 1] == '\n');
    QM_FUZZ_CHECK(result.undecodableLines >= 0 && result.invalidTurns >= 0 && result.oversizedLines == 0);
    for (const auto& turn : result.turns) checkLogRecord(turn);
}

}  // namespace quendar::fuzzing
