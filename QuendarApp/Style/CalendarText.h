#pragma once
// Date texts of the charts beyond the shared display formatting: a day by a date skeleton of the
// display locale, and the locale's standalone weekday names. Days are written as the days they
// are, from their fields, never moved by a time zone.

#include "Data/CalendarDay.h"

#include <QString>

namespace quendar::app::CalendarText {

// The day written with an ICU date skeleton ("EEEEMMMMdy": Monday, March 3, 2025; "MMM": Mar;
// "MMMy": Nov 2026) in the display locale; its "YYYY-MM-DD" form if ICU cannot write it.
QString day(const CalendarDay& day, const char* skeleton);

enum class WeekdayWidth { full, abbreviated, narrow };
// The standalone name of a weekday counted from 0 = Monday to 6 = Sunday ("Monday", "Mon", "M").
QString weekdayName(int mondayBasedWeekday, WeekdayWidth width);

}  // namespace quendar::app::CalendarText
