#pragma once
// The display locale of the formatting (Fmt::locale()) as a QLocale, for Qt's own number and
// date fields.

#include <QLocale>

namespace quendar::app {

// "C" and "POSIX" read as en_US, as they do for Fmt.
QLocale displayLocale();

}  // namespace quendar::app
