#pragma once
// What a log file's lines before an offset say of a turn key: how a scan that reads a file on
// from where it stopped tells a stored turn that the file's own earlier lines gave (a message
// whose lines two reads split) from one that another file stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendar::core {

struct EarlierLines {
    // The time of the last turn line with `key` before `end`, decoded as a scan would decode it
    // at `nowMillis`; nothing when no such line lies there or the file cannot be read. Lines
    // are looked for from `end` backwards, so a message split at the last read's end costs one
    // small read. A key that JSON would escape is never found.
    static std::optional<int64_t> lastTurnTime(const std::string& path, int64_t end, std::string_view key,
                                               int64_t nowMillis);
};

}  // namespace quendar::core
