/*
 * Tells one moment relative to another in words. Both moments are turned into wall time in the
 * system zone, largestDifference walks the units from years down to seconds and stops at the first
 * that is not zero, and ICU then words that unit and count in the display locale. When ICU reports
 * a failure while formatting, an English phrase built here is returned instead.
 */
#include "Support/RelativeTime.h"

#include "Foundation/ZoneClock.h"
#include "Support/Fmt.h"
#include "Support/FmtLocale.h"

#include <unicode/gregocal.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <array>
#include <limits>
#include <memory>

namespace quendar::app::RelativeTime {

namespace {

using Unit = Difference::Unit;

// Largest unit first, since the first non-zero one wins: 10 days apart gives 1 week, not 10 days.
constexpr std::array<std::pair<Unit, UCalendarDateFields>, 7> kFields = {{
    {Unit::year, UCAL_YEAR},
    {Unit::month, UCAL_MONTH},
    {Unit::week, UCAL_WEEK_OF_YEAR},
    {Unit::day, UCAL_DATE},
    {Unit::hour, UCAL_HOUR_OF_DAY},
    {Unit::minute, UCAL_MINUTE},
    {Unit::second, UCAL_SECOND},
}};

URelativeDateTimeUnit icuUnit(Unit unit) {
    switch (unit) {
    case Unit::year: return UDAT_REL_UNIT_YEAR;
    case Unit::month: return UDAT_REL_UNIT_MONTH;
    case Unit::week: return UDAT_REL_UNIT_WEEK;
    case Unit::day: return UDAT_REL_UNIT_DAY;
    case Unit::hour: return UDAT_REL_UNIT_HOUR;
    case Unit::minute: return UDAT_REL_UNIT_MINUTE;
    case Unit::second: return UDAT_REL_UNIT_SECOND;
    }
    return UDAT_REL_UNIT_SECOND;
}

// English fallback when ICU cannot format (never expected with the system's ICU data).
std::string plainPhrase(const Difference& difference) {
    // In the order of Unit's enumerators, whose value is the index.
    static constexpr std::array<const char*, 7> names = {"year", "month", "week", "day", "hour", "minute", "second"};
    if (difference.value == 0) return "now";
    const int64_t count = difference.value < 0 ? -difference.value : difference.value;
    std::string text = std::to_string(count) + " " + names[static_cast<size_t>(difference.unit)] + (count == 1 ? "" : "s");
    return difference.value < 0 ? text + " ago" : "in " + text;
}

}  // namespace

Difference largestDifference(int64_t wallMillis, int64_t referenceWallMillis) {
    UErrorCode status = U_ZERO_ERROR;
    // Wall times already include the zone's offset, so a GMT calendar reads them without shifting
    // them again.
    icu::GregorianCalendar calendar(icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(), status);
    // Gregorian rules for early dates too, with no switch to the Julian calendar.
    calendar.setGregorianChange(-std::numeric_limits<double>::max(), status);
    calendar.setTime(static_cast<UDate>(referenceWallMillis), status);
    if (U_FAILURE(status)) return {};
    for (const auto& [unit, field] : kFields) {
        // Counts whole units: 90 minutes before the reference gives 0 from years down to days,
        // then -1 hour.
        const int32_t value = calendar.fieldDifference(static_cast<UDate>(wallMillis), field, status);
        if (U_FAILURE(status)) return {};
        if (value != 0) return {unit, value};
    }
    return {};
}

std::string phrase(int64_t epochMillis, int64_t referenceMillis) {
    const core::ZoneClock clock(core::TimeZone::system());
    // Each moment is converted on its own, so noon to noon is one day even when a clock change
    // makes it 23 hours.
    const Difference difference = largestDifference(clock.wallMillis(epochMillis), clock.wallMillis(referenceMillis));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = fmtdetail::icuLocale(Fmt::locale());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return plainPhrase(difference);
    icu::UnicodeString text;
    formatter.format(static_cast<double>(difference.value), icuUnit(difference.unit), text, status);
    if (U_FAILURE(status)) return plainPhrase(difference);
    return fmtdetail::utf8(text);
}

}  // namespace quendar::app::RelativeTime
