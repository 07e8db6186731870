#pragma once
// The application's filter: which days (a preset resolved when used, or two fixed days), which
// models, projects and branches, and in which time zone days and hours are counted. It is part of
// every screen's load key and is persisted with the view state, so its JSON form is fixed.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "Data/CalendarDay.h"
#include "Data/RangePreset.h"
#include "Data/ResolvedRange.h"
#include "Data/TimeZoneChoice.h"
#include "Foundation/JsonFwd.h"

namespace quendar::app {

using NameSet = std::set<std::string>;

// Two fixed days, kept as given (not reordered).
struct CustomRange {
    CalendarDay start;
    CalendarDay end;

    friend bool operator==(const CustomRange&, const CustomRange&) = default;
};

struct DateRangeSelection {
    std::variant<RangePreset, CustomRange> value{RangePreset::last30};

    static DateRangeSelection preset(RangePreset preset) { return DateRangeSelection{preset}; }
    static DateRangeSelection custom(const CalendarDay& start, const CalendarDay& end) {
        return DateRangeSelection{CustomRange{start, end}};
    }

    const RangePreset* presetValue() const { return std::get_if<RangePreset>(&value); }
    const CustomRange* customRange() const { return std::get_if<CustomRange>(&value); }

    // A custom selection from the earlier of its days to the later; a preset resolved for today
    // (in the filter's zone) and the first and last days with usage.
    ResolvedRange resolved(const CalendarDay& today, const std::optional<CalendarDay>& earliest,
                           const std::optional<CalendarDay>& latest) const;

    friend bool operator==(const DateRangeSelection&, const DateRangeSelection&) = default;
};

// The bounds every custom range in the application obeys: from 2000-01-01, to tomorrow at the
// latest, and at most 3660 days counting both ends.
struct RangeBounds {
    RangeBounds() = delete;

    static constexpr int64_t longestSpanDays = 3660;

    // Presets unchanged; custom ranges ordered and bounded; nothing when no day is left.
    static std::optional<DateRangeSelection> clamp(const DateRangeSelection& selection, const CalendarDay& today);
};

struct UsageFilter {
    DateRangeSelection range;
    std::optional<NameSet> models;  // absent: every model; present and empty: none
    NameSet projects;               // empty: every project
    NameSet branches;               // empty: every branch
    TimeZoneChoice timeZone = TimeZoneChoice::local;

    // The last 30 days, every model, project and branch, local time.
    static const UsageFilter& standard();

    core::ZoneClock clock() const { return zoneClock(timeZone); }
    // Today in the filter's zone at the instant (epoch milliseconds).
    CalendarDay today(int64_t nowMillis) const { return CalendarDay::at(nowMillis, clock()); }

    // A copy fit to use when the filter comes from outside the running application: a bounded
    // range (the standard range when nothing is left of it) and clean name sets (at most 200
    // names, control and format characters removed, blanks trimmed, at most 256 characters,
    // no empty names).
    UsageFilter validated(const CalendarDay& today) const;

    friend bool operator==(const UsageFilter&, const UsageFilter&) = default;
};

// Text from outside the process (links, restored view state) made safe to show and to query
// with: control and format characters removed, space separators trimmed from both ends, then the
// first `limit` user-perceived characters.
std::string cleanedText(std::string_view text, size_t limit);

// JSON forms. A selection is {"preset": {"_0": "30d"}} or {"custom": {"start": day, "end": day}};
// a selection object with no or both of those keys throws core::json::DecodeError "Invalid
// number of keys found, expected one.". A filter is {"range", "models" (only when present),
// "projects", "branches", "timeZone"}; "models" may be missing or null, the rest are required.
void to_json(core::json::Json& out, const DateRangeSelection& selection);
void from_json(const core::json::Json& in, DateRangeSelection& selection);
void to_json(core::json::Json& out, const UsageFilter& filter);
void from_json(const core::json::Json& in, UsageFilter& filter);

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::DateRangeSelection> {
    size_t operator()(const quendar::app::DateRangeSelection& selection) const noexcept;
};

template <>
struct std::hash<quendar::app::UsageFilter> {
    size_t operator()(const quendar::app::UsageFilter& filter) const noexcept;
};
