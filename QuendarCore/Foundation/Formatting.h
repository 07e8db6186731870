#pragma once
// Short display texts for counts, money, shares, durations, byte sizes and instants. Independent of
// the process locale: "." decimals, "," grouping, ASCII digits. Non-finite numbers show as "—".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/UsageMeasure.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

struct Formatting {
    Formatting() = delete;

    // The text shown in place of a non-finite number (U+2014).
    static constexpr std::string_view dash = "\u2014";

    // 1234567 -> "1,234,567"; -1000 -> "-1,000".
    static std::string grouped(int64_t value);
    // 999 -> "999"; 1234 -> "1.2K"; 1234567 -> "1.23M"; 2500000000 -> "2.50B".
    static std::string compact(int64_t value);
    // 0.053 -> "5.3%"; 0.153 -> "15%"; 0 -> "0%".
    static std::string percent(double fraction);
    // Correctly rounded fixed-point text with max(decimals, 0) decimals, never grouped.
    static std::string fixed(double value, int decimals);
    // Decimal units: 1500 -> "1.5 KB"; 1250000 -> "1.25 MB"; below 1000 "<n> B".
    static std::string bytes(int64_t count);
    // 1234.5 -> "$1,234.50"; 0.004 -> "$0.0040"; -12.3 -> "-$12.30". Without decimals: 4 for
    // amounts below a cent, else 2.
    static std::string currency(double dollars, std::optional<int> decimals = std::nullopt);
    // "—" when every one of at least one turn is uncosted, else currency() of the cost.
    static std::string cost(const UsageMeasure& measure, std::optional<int> decimals = std::nullopt);
    // Local time in the zone with its offset, to the second: "2026-03-01T13:34:56+01:00", "...Z" at
    // offset 0. Milliseconds are dropped.
    static std::string isoInstant(int64_t epochMillis, const TimeZone& zone);
    // Local time in the zone to the minute, 24-hour clock: "2026-03-01 13:34".
    static std::string dateTime(int64_t epochMillis, const TimeZone& zone);
    // 0.153 -> "15 points".
    static std::string points(double fraction);
    // 2.5 -> "2.5×".
    static std::string multiple(double factor);
    // 61 -> "1m 1s"; 3600 -> "1h 0m"; "—" below 1 s or from 10^12 s on.
    static std::string duration(double seconds);
    // 19800 -> "UTC+05:30"; -18000 -> "UTC-05:00".
    static std::string utcOffset(int64_t secondsEastOfUtc);
    // The first 8 user-perceived characters.
    static std::string shortId(std::string_view text);
};

}  // namespace quendar::core
