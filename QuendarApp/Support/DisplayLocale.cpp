/*
 * Turns the formatting's current locale id into a QLocale afresh at each call, so nothing goes
 * stale.
 */
#include "Support/DisplayLocale.h"

#include "Support/Fmt.h"

namespace quendar::app {

QLocale displayLocale() {
    const std::string id = Fmt::locale();
    if (id.empty() || id == "C" || id == "POSIX") return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale(QString::fromStdString(id));
}

}  // namespace quendar::app
