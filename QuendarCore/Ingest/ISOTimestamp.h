#pragma once
// Reads the ISO 8601 instants of log lines straight from their bytes, and the span of instants a
// stored record may carry.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quendar::core {

struct ISOTimestamp {
    // "YYYY-MM-DD", "T" or a space, "hh:mm:ss" (second 60 runs into the next minute), an optional
    // "." with any number of digits (milliseconds truncated), and an optional zone: "Z", or a sign
    // with hh and mm, the ":" between them optional; no zone means UTC. Nothing may surround it.
    // Gives epoch milliseconds, or nothing when the text is not of this form or not a real date.
    static std::optional<int64_t> parse(std::string_view bytes);
};

struct TimestampBounds {
    static constexpr int64_t floor = 1577836800000;      // 2020-01-01T00:00:00Z
    static constexpr int64_t futureAllowance = 86400000;  // one day past now

    // floor <= instant <= now + one day; without an upper bound when that sum overflows.
    static bool contains(int64_t instant, int64_t now);
};

}  // namespace quendar::core
