/*
 * Converts between the app's day ranges and the core's, lists a range's days and derives the two
 * periods of a comparison. Date rules stay in the core: a range goes over through coreRange(), is
 * worked on there and comes back through from().
 */
#include "Data/ResolvedRange.h"

#include <ostream>

#include "Support/ValueHash.h"

namespace quendar::app {

ResolvedRange ResolvedRange::from(const core::DateRange& range) {
    return ResolvedRange{CalendarDay::from(range.start()), CalendarDay::from(range.end())};
}

core::DateRange ResolvedRange::coreRange() const { return core::DateRange(start.coreDate(), end.coreDate()); }

std::vector<CalendarDay> ResolvedRange::days(const core::ZoneClock& clock) const {
    std::vector<CalendarDay> list;
    // Counts the steps between the days, not the days: from the 1st to the 3rd it is 2, and the
    // inclusive loop below yields 3 entries.
    const int64_t count = start.daysTo(end, clock);
    // Has to come before the reserve, where a count such as -5 cast to size_t would become an
    // enormous size.
    if (end < start || count < 0) return list;
    list.reserve(static_cast<size_t>(count) + 1);
    for (int64_t i = 0; i <= count; ++i) list.push_back(start.adding(i, clock));
    return list;
}

RangeComparison ResolvedRange::comparison(const CalendarDay& today) const {
    // coreRange() puts the two days in order, so a reversed range is compared like its ordered
    // twin.
    const core::DateRange whole = coreRange();
    const core::LocalDate day = today.coreDate();
    return RangeComparison{from(whole.clipped(day)), from(whole.toDatePrevious(day))};
}

std::ostream& operator<<(std::ostream& out, const ResolvedRange& range) {
    return out << range.start << ".." << range.end;
}

}  // namespace quendar::app

size_t std::hash<quendar::app::ResolvedRange>::operator()(const quendar::app::ResolvedRange& r) const noexcept {
    return quendar::app::ValueHash()
        .add(r.start.year).add(r.start.month).add(r.start.day)
        .add(r.end.year).add(r.end.month).add(r.end.day)
        .value();
}

size_t std::hash<quendar::app::RangeComparison>::operator()(const quendar::app::RangeComparison& c) const noexcept {
    const std::hash<quendar::app::ResolvedRange> range;
    return quendar::app::ValueHash().add(range(c.compared)).add(range(c.previous)).value();
}
