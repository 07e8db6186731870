#pragma once
// The time-of-day reports of the cube aggregator: usage per local day, the average day by local
// hour with peak-time marks, and usage per weekday and hour.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

struct DailyUsage {
    LocalDate date;
    UsageMeasure usage;

    friend bool operator==(const DailyUsage&, const DailyUsage&) = default;
};

// What the hourly averages are divided by: every day of the elapsed range, or only the days with turns.
enum class HourlyAveraging { calendarDays, activeDays };

inline constexpr std::array<HourlyAveraging, 2> kAllHourlyAveragings = {HourlyAveraging::calendarDays,
                                                                        HourlyAveraging::activeDays};

// "calendar" and "active".
std::string_view toString(HourlyAveraging averaging);
std::optional<HourlyAveraging> parseHourlyAveraging(std::string_view text);

// One local hour of the average day; the averages are the total divided by the profile's divisor.
struct HourlyBucket {
    int hour = 0;
    double averageTurns = 0;
    double averageOutputTokens = 0;
    double averageTokens = 0;
    double averageCost = 0;
    UsageMeasure total;
    double peakShare = 0;  // share of the elapsed days on which this hour starts in peak time
    bool isPeak = false;   // peakShare >= 0.5

    friend bool operator==(const HourlyBucket&, const HourlyBucket&) = default;
};

struct HourlyProfile {
    std::vector<HourlyBucket> buckets;  // 24, hour 0 to 23
    HourlyAveraging averaging = HourlyAveraging::calendarDays;
    int64_t dayCount = 0;  // as counted, before the divisor's floor of 1
    std::string timeZoneIdentifier;
    double peakTurnShare = 0;
    double peakCostShare = 0;

    friend bool operator==(const HourlyProfile&, const HourlyProfile&) = default;
};

struct WeekdayHourCell {
    int weekday = 1;  // 1 = Monday ... 7 = Sunday
    int hour = 0;
    UsageMeasure usage;

    friend bool operator==(const WeekdayHourCell&, const WeekdayHourCell&) = default;
};

void to_json(json::Json& out, const DailyUsage& value);
void from_json(const json::Json& in, DailyUsage& value);
void to_json(json::Json& out, const HourlyAveraging& value);
void from_json(const json::Json& in, HourlyAveraging& value);
void to_json(json::Json& out, const HourlyBucket& value);
void from_json(const json::Json& in, HourlyBucket& value);
void to_json(json::Json& out, const HourlyProfile& value);
void from_json(const json::Json& in, HourlyProfile& value);
void to_json(json::Json& out, const WeekdayHourCell& value);
void from_json(const json::Json& in, WeekdayHourCell& value);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::DailyUsage> {
    size_t operator()(const quendar::core::DailyUsage& value) const noexcept;
};
template <>
struct std::hash<quendar::core::HourlyBucket> {
    size_t operator()(const quendar::core::HourlyBucket& value) const noexcept;
};
template <>
struct std::hash<quendar::core::HourlyProfile> {
    size_t operator()(const quendar::core::HourlyProfile& value) const noexcept;
};
template <>
struct std::hash<quendar::core::WeekdayHourCell> {
    size_t operator()(const quendar::core::WeekdayHourCell& value) const noexcept;
};
