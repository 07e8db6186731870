#pragma once
// An inclusive span of calendar days, and the named spans users pick ("7d", "last-month", "all")
// resolved against a given today. Plain values: no clock, zone or locale enters them.

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"

namespace quendar::core {

class DateRange {
public:
    // The one-day range of 1970-01-01.
    constexpr DateRange() = default;
    // The two days, swapped when `end` precedes `start`.
    DateRange(const LocalDate& start, const LocalDate& end);
    explicit DateRange(const LocalDate& day) : start_(day), end_(day) {}

    // "YYYY-MM-DD..YYYY-MM-DD" (either order) or a single "YYYY-MM-DD"; anything else gives nothing.
    static std::optional<DateRange> parseIso(std::string_view text);

    static DateRange monthContaining(const LocalDate& day);
    // Monday on or before the day to the Sunday after that Monday.
    static DateRange weekContaining(const LocalDate& day);
    // The n days ending on `endingOn`; n below 1 counts as 1.
    static DateRange lastDays(int64_t n, const LocalDate& endingOn);
    // The whole calendar month before the day's month.
    static DateRange previousMonthBefore(const LocalDate& day);

    const LocalDate& start() const { return start_; }
    const LocalDate& end() const { return end_; }

    // Every day from start to end, ascending.
    std::vector<LocalDate> days() const;
    int64_t dayCount() const;
    bool contains(const LocalDate& day) const { return start_ <= day && day <= end_; }
    // The dayCount() days just before start.
    DateRange previous() const;
    // start..day when start <= day < end; otherwise the range unchanged.
    DateRange clipped(const LocalDate& day) const;
    bool isWholeMonth() const;
    // The period this range is compared with while part of it may still lie after `today`.
    DateRange toDatePrevious(const LocalDate& today) const;

    // "start..end", e.g. 2026-03-01..2026-03-31.
    std::string description() const;

    friend bool operator==(const DateRange&, const DateRange&) = default;

private:
    LocalDate start_;
    LocalDate end_;
};

std::ostream& operator<<(std::ostream& out, const DateRange& range);

// JSON form: {"start": "YYYY-MM-DD", "end": "YYYY-MM-DD"}; both keys required. A stored range
// whose end precedes its start is read ordered.
void to_json(json::Json& out, const DateRange& range);
void from_json(const json::Json& in, DateRange& range);

// Named spans, in declaration order.
enum class RangePreset { today, yesterday, thisWeek, thisMonth, previousMonth, last7Days, last30Days, last90Days, allTime };

inline constexpr std::array<RangePreset, 9> kAllRangePresets = {
    RangePreset::today,     RangePreset::yesterday,  RangePreset::thisWeek,
    RangePreset::thisMonth, RangePreset::previousMonth, RangePreset::last7Days,
    RangePreset::last30Days, RangePreset::last90Days, RangePreset::allTime};

// Raw values: "today", "yesterday", "week", "month", "last-month", "7d", "30d", "90d", "all".
std::string_view toString(RangePreset preset);
// Exact, case-sensitive match of a raw value.
std::optional<RangePreset> parseRangePreset(std::string_view text);

// The preset's range for `today`. The data dates are the first and last local days holding any
// usage (absent when nothing is stored); only allTime reads them.
DateRange resolve(RangePreset preset, const LocalDate& today, const std::optional<LocalDate>& firstDataDate = {},
                  const std::optional<LocalDate>& lastDataDate = {});

std::ostream& operator<<(std::ostream& out, RangePreset preset);

// JSON form: the raw value string; any other string throws json::DecodeError.
void to_json(json::Json& out, const RangePreset& preset);
void from_json(const json::Json& in, RangePreset& preset);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::DateRange> {
    size_t operator()(const quendar::core::DateRange& range) const noexcept;
};
