#pragma once
// The application's calendar day: plain year, month and day fields as built or decoded, with no
// time zone of its own. Every conversion to or from an instant, and all day arithmetic, takes the
// zone clock of the filter's time zone.

#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

struct CalendarDay {
    int year = 1970;
    int month = 1;
    int day = 1;

    // The local day of an instant (epoch milliseconds) in the clock's zone.
    static CalendarDay at(int64_t epochMillis, const core::ZoneClock& clock);
    static CalendarDay from(const core::LocalDate& date);

    // The core's date for these fields. A day that is no valid date rolls over as a calendar does
    // (2026-02-30 is 2026-03-02, month 13 is January of the next year), so a hand-edited value
    // never turns into the 1970 epoch and a range over every stored day. Only days beyond what
    // an instant can hold (hundreds of millions of years out) become 1970-01-01.
    core::LocalDate coreDate() const;

    // First instant of the day in the clock's zone (epoch milliseconds); 0 for a day beyond what
    // an instant can hold.
    int64_t start(const core::ZoneClock& clock) const;
    // The day `days` calendar days later (earlier when negative). Counted on day numbers, so a
    // daylight-saving change never skips or repeats a day; the result is a valid date.
    CalendarDay adding(int64_t days, const core::ZoneClock& clock) const;
    // Whole days from this day to `other` (negative when `other` is earlier).
    int64_t daysTo(const CalendarDay& other, const core::ZoneClock& clock) const;

    // "%04d-%02d-%02d": 2026-03-07, 0987-01-01, 12345-01-01.
    std::string description() const;

    friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
    // Year, then month, then day.
    friend auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

std::ostream& operator<<(std::ostream& out, const CalendarDay& day);

// JSON form: {"year": 2026, "month": 3, "day": 7}. All three keys are required and must be
// integers that fit a 32-bit int; anything else throws core::json::DecodeError.
void to_json(core::json::Json& out, const CalendarDay& day);
void from_json(const core::json::Json& in, CalendarDay& day);

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::CalendarDay> {
    size_t operator()(const quendar::app::CalendarDay& day) const noexcept;
};
