#pragma once
// Turns one line of a Claude Code session log into at most one record: a cheap byte prefilter,
// the lenient JSON decoding into a RawRecord, and the judging of that record by its type.
// Holds no state between lines; one value serves all lines of one file.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Foundation/LogRecords.h"
#include "Ingest/LogLine.h"

namespace quendar::core {

struct RecordDecoder {
    bool isSubagentFile = false;  // the file lies below a "/subagents/" folder
    int64_t nowMillis = 0;        // taken once before the file is read; bounds its timestamps

    static constexpr std::array<std::string_view, 6> interestingMarkers{
        "\"type\":\"assistant\"", "\"type\": \"assistant\"", "\"custom-title\"",
        "\"ai-title\"",           "\"compact_boundary\"",   "\"api_error\""};
    static constexpr std::string_view toolResultMarker = "\"toolUseResult\"";
    static constexpr std::string_view agentIdMarker = "\"agentId\"";

    // False when the raw bytes cannot yield a record: none of the markers occurs, and not both of
    // the tool-result and agent-id markers. A byte search, with no allocation and no JSON work.
    static bool mightMatter(std::string_view line);

    // The line's RawRecord; ill-formed UTF-8 is repaired first (U+FFFD per maximal subpart).
    // Nothing when the line is not a JSON object (the caller counts it as undecodable).
    static std::optional<RawRecord> parse(std::string_view line);
    // The same for a line followed by LineBuffer::paddingBytes readable bytes (as the line
    // reader's lines are), parsed where it lies when its UTF-8 is well-formed.
    static std::optional<RawRecord> parseInPlace(std::string_view line);

    // The record a decoded line carries, an InvalidTurn for a rejected assistant line, or nothing.
    // The record takes the line's texts over, so `raw` is left unspecified.
    std::optional<LogRecord> records(RawRecord&& raw) const;
    std::optional<LogRecord> records(const RawRecord& raw) const { return records(RawRecord(raw)); }
    // The TurnRecord of an assistant line that passed the checks for an InvalidTurn, or nothing.
    std::optional<LogRecord> turn(RawRecord&& raw) const;
    static std::vector<ToolCall> toolCalls(std::vector<RawContentBlock>&& content);

    // The instant of a timestamp text when it parses and lies within the bounds for nowMillis.
    std::optional<int64_t> boundedMillis(const std::optional<std::string>& timestamp) const;
};

}  // namespace quendar::core
