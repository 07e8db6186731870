#include "Style/CalendarText.h"

#include "Support/FmtLocale.h"

#include <unicode/dtfmtsym.h>

namespace quendar::app::CalendarText {

// The formatters are the display formatting's own, one set per thread and display locale.

QString day(const CalendarDay& day, const char* skeleton) {
    // The day's midnight as a wall time, written in a GMT calendar.
    const double wallMillis = static_cast<double>(day.coreDate().daysSinceEpoch()) * core::ZoneClock::millisPerDay;
    return QString::fromStdString(fmtdetail::formatWallTime(wallMillis, skeleton).value_or(day.description()));
}

QString weekdayName(int mondayBasedWeekday, WeekdayWidth width) {
    const icu::DateFormatSymbols* symbols = fmtdetail::dateSymbols();
    if (!symbols) return QString();
    const int weekday = ((mondayBasedWeekday % 7) + 7) % 7;
    const auto icuWidth = width == WeekdayWidth::full          ? icu::DateFormatSymbols::WIDE
                          : width == WeekdayWidth::abbreviated ? icu::DateFormatSymbols::ABBREVIATED
                                                               : icu::DateFormatSymbols::NARROW;
    int32_t count = 0;
    // ICU's list starts at index 1 with Sunday.
    const icu::UnicodeString* names = symbols->getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icuWidth);
    const int index = (weekday + 1) % 7 + 1;
    if (!names || index >= count) return QString();
    return QString::fromStdString(fmtdetail::utf8(names[index]));
}

}  // namespace quendar::app::CalendarText
