#pragma once
// A filter's date range once resolved to days (both ends included, start never after end), and
// the part of it up to today together with the period it is compared with.

#include <functional>
#include <iosfwd>
#include <vector>

#include "Data/CalendarDay.h"
#include "Foundation/DateRange.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

struct RangeComparison;

struct ResolvedRange {
    CalendarDay start;
    CalendarDay end;

    static ResolvedRange from(const core::DateRange& range);
    // The core's range of the two days (rolled over where they are no valid dates, ordered).
    core::DateRange coreRange() const;

    bool contains(const CalendarDay& day) const { return start <= day && day <= end; }
    // Every day from start through end; empty when end is before start.
    std::vector<CalendarDay> days(const core::ZoneClock& clock) const;
    // `compared` is the range cut off at today when today lies inside it; `previous` is the
    // period it is set against (the core's rule: the same days of the month before for a whole
    // month, else the first days of the equally long period before).
    RangeComparison comparison(const CalendarDay& today) const;

    friend bool operator==(const ResolvedRange&, const ResolvedRange&) = default;
};

struct RangeComparison {
    ResolvedRange compared;
    ResolvedRange previous;

    friend bool operator==(const RangeComparison&, const RangeComparison&) = default;
};

std::ostream& operator<<(std::ostream& out, const ResolvedRange& range);

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::ResolvedRange> {
    size_t operator()(const quendar::app::ResolvedRange& range) const noexcept;
};

template <>
struct std::hash<quendar::app::RangeComparison> {
    size_t operator()(const quendar::app::RangeComparison& comparison) const noexcept;
};
