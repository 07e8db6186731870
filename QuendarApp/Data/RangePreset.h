#pragma once
// The named date ranges of the filters panel, with the core's raw values and preset resolution.

#include <array>
#include <optional>
#include <string_view>

#include "Data/CalendarDay.h"
#include "Data/ResolvedRange.h"
#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"

namespace quendar::app {

enum class RangePreset { today, yesterday, thisWeek, thisMonth, lastMonth, last7, last30, last90, allTime };

inline constexpr std::array<RangePreset, 9> kAllRangePresets = {
    RangePreset::today,  RangePreset::yesterday, RangePreset::thisWeek, RangePreset::thisMonth, RangePreset::lastMonth,
    RangePreset::last7,  RangePreset::last30,    RangePreset::last90,   RangePreset::allTime};

// Raw values "today", "yesterday", "week", "month", "last-month", "7d", "30d", "90d", "all".
std::string_view toString(RangePreset preset);
// Exact, case-sensitive match of a raw value.
std::optional<RangePreset> parseRangePreset(std::string_view text);
// The picker's label: "Today", "This week", "Last 30 days", "All time".
std::string_view title(RangePreset preset);
core::RangePreset corePreset(RangePreset preset);

// The preset's days for today (in the filter's zone) and the first and last days with usage.
ResolvedRange resolve(RangePreset preset, const CalendarDay& today, const std::optional<CalendarDay>& earliest,
                      const std::optional<CalendarDay>& latest);

// JSON form: the raw value; any other text throws core::json::DecodeError.
void to_json(core::json::Json& out, const RangePreset& preset);
void from_json(const core::json::Json& in, RangePreset& preset);

}  // namespace quendar::app
