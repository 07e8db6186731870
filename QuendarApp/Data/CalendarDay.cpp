/*
 * Turns year, month and day fields into a count of days since 1970-01-01 and back, so rollover of
 * invalid dates, day arithmetic and zone conversion share one number. dayNumber gives nothing for
 * a day out of range, and its callers each answer that with their own fallback instead of failing.
 */
#include "Data/CalendarDay.h"

#include <limits>
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "Foundation/JsonSupport.h"
#include "Support/ValueHash.h"

namespace quendar::app {

namespace {

using core::LocalDate;
using core::ZoneClock;

// Day numbers whose start, with a day's margin for the zone offset, still fits epoch milliseconds.
constexpr int64_t kLastDayNumber = std::numeric_limits<int64_t>::max() / ZoneClock::millisPerDay - 2;

// Rounds down where C++ division truncates toward zero: -1 / 12 gives -1, not 0, which is what
// carries month 0 into the year before. The divisor must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of the fields read leniently (days-from-civil after carrying the month
// into the year and the day into the month); nothing when beyond what an instant can hold.
std::optional<int64_t> dayNumber(const CalendarDay& day) {
    // Counting months from 0 lets whole years carry over: month 14 of 2025 is index 13, so
    // February 2026; month 0 is index -1, so December of the year before.
    const int64_t monthIndex = int64_t{day.month} - 1;
    const int64_t year = int64_t{day.year} + floorDiv(monthIndex, 12);
    const int64_t month = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
    const std::optional<LocalDate> first = LocalDate::make(year, month, 1);
    if (!first) return std::nullopt;
    // The day is added as an offset from the first of the month, so 2026-02-30 is February 1 plus
    // 29 days, March 2, and day 0 is the last day of the month before.
    const int64_t number = first->daysSinceEpoch() + (int64_t{day.day} - 1);
    if (number > kLastDayNumber || number < -kLastDayNumber) return std::nullopt;
    return number;
}

CalendarDay fromDayNumber(int64_t number) { return CalendarDay::from(LocalDate::fromDaysSinceEpoch(number)); }

}  // namespace

CalendarDay CalendarDay::at(int64_t epochMillis, const ZoneClock& clock) { return from(clock.localDate(epochMillis)); }

CalendarDay CalendarDay::from(const LocalDate& date) {
    // Dates made from epoch milliseconds stay within about 300 million years, well inside int.
    return CalendarDay{static_cast<int>(date.year()), static_cast<int>(date.month()), static_cast<int>(date.day())};
}

LocalDate CalendarDay::coreDate() const {
    const std::optional<int64_t> number = dayNumber(*this);
    return number ? LocalDate::fromDaysSinceEpoch(*number) : LocalDate();
}

int64_t CalendarDay::start(const ZoneClock& clock) const {
    const std::optional<int64_t> number = dayNumber(*this);
    return number ? clock.startOfDay(LocalDate::fromDaysSinceEpoch(*number)) : 0;
}

CalendarDay CalendarDay::adding(int64_t days, const ZoneClock& clock) const {
    const std::optional<int64_t> number = dayNumber(*this);
    // This fallback is the epoch instant's local day, so in a zone west of UTC it is 1969-12-31.
    if (!number) return at(0, clock);
    int64_t moved = 0;
    // The overflow test comes first, so a wrapped sum is never compared with the limits. A step
    // too far leaves the day where it was, though in its valid form, rather than stopping at the
    // limit.
    if (__builtin_add_overflow(*number, days, &moved) || moved > kLastDayNumber || moved < -kLastDayNumber)
        return fromDayNumber(*number);
    return fromDayNumber(moved);
}

// Both numbers lie within the day limits, so the subtraction cannot overflow. The clock is not
// needed, as day numbers do not depend on a zone.
int64_t CalendarDay::daysTo(const CalendarDay& other, const ZoneClock&) const {
    const std::optional<int64_t> from = dayNumber(*this);
    const std::optional<int64_t> to = dayNumber(other);
    return from && to ? *to - *from : 0;
}

std::string CalendarDay::description() const { return fmt::format("{:04}-{:02}-{:02}", year, month, day); }

std::ostream& operator<<(std::ostream& out, const CalendarDay& day) { return out << day.description(); }

void to_json(core::json::Json& out, const CalendarDay& day) {
    out = core::json::Json{{"year", day.year}, {"month", day.month}, {"day", day.day}};
}

void from_json(const core::json::Json& in, CalendarDay& day) {
    auto field = [&in](const char* key) {
        // Read at full width and checked before the cast, which would otherwise change a large
        // value silently.
        const int64_t value = core::json::requireInt64(in, key);
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            throw core::json::DecodeError(std::string("\"") + key + "\" is out of range");
        return static_cast<int>(value);
    };
    // The fields are read in this order, so the first bad one is reported, and the target stays
    // untouched when any of them throws.
    day = CalendarDay{field("year"), field("month"), field("day")};
}

}  // namespace quendar::app

// Hashes the fields as they stand, in line with equality: 2026-02-30 and 2026-03-02 are different
// keys although coreDate gives both the same date.
size_t std::hash<quendar::app::CalendarDay>::operator()(const quendar::app::CalendarDay& day) const noexcept {
    return quendar::app::ValueHash().add(day.year).add(day.month).add(day.day).value();
}
