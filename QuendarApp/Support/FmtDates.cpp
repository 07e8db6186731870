// The day, range and time texts of the display formatting. Every text is formatted from a wall
// time in a GMT calendar: the day or time written is the one the core's zone clock gives, and
// ICU's own zone data never moves it.

#include <limits>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "Foundation/Formatting.h"
#include "Support/Fmt.h"
#include "Support/FmtLocale.h"

namespace quendar::app {

namespace fmtdetail {

// The skeleton names only the wanted fields; ICU picks their order and punctuation for the locale.
// The finished formatter is cached under the skeleton, so the pattern is worked out once per
// thread and locale.
std::optional<std::string> formatWallTime(double wallMillis, std::string_view skeleton) {
    ThreadFormatters& cache = formatters();
    auto found = cache.dates.find(skeleton);
    if (found == cache.dates.end()) {
        UErrorCode status = U_ZERO_ERROR;
        // One generator serves all skeletons of the thread. After a failure it is reset, so the
        // next call tries again instead of using a broken one.
        if (!cache.patterns) {
            cache.patterns.reset(icu::DateTimePatternGenerator::createInstance(cache.locale, status));
            if (U_FAILURE(status)) {
                cache.patterns.reset();
                return std::nullopt;
            }
        }
        const icu::UnicodeString pattern =
            cache.patterns->getBestPattern(icu::UnicodeString::fromUTF8(std::string(skeleton)), status);
        auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, cache.locale, status);
        auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), cache.locale, status);
        // Proleptic: no switch to the Julian calendar in 1582.
        calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
        // One check covers the pattern, the formatter and the calendar, because ICU calls do
        // nothing once the status holds a failure. Nothing is cached then, and a later call starts
        // over.
        if (U_FAILURE(status)) return std::nullopt;
        // The formatter takes ownership of the calendar, hence release(). Without this calendar it
        // would use the default time zone and shift the wall time.
        formatter->adoptCalendar(calendar.release());
        found = cache.dates.emplace(std::string(skeleton), std::move(formatter)).first;
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    found->second->format(wallMillis, text, position, status);
    if (U_FAILURE(status)) return std::nullopt;
    return utf8(text);
}

// The pointer belongs to the thread's cache and ends with it when the locale changes, so callers
// should ask again rather than keep it.
const icu::DateFormatSymbols* dateSymbols() {
    ThreadFormatters& cache = formatters();
    if (!cache.dateSymbols) {
        UErrorCode status = U_ZERO_ERROR;
        auto symbols = std::make_unique<icu::DateFormatSymbols>(cache.locale, status);
        if (U_FAILURE(status)) return nullptr;
        cache.dateSymbols = std::move(symbols);
    }
    return cache.dateSymbols.get();
}

}  // namespace fmtdetail

namespace {

using fmtdetail::formatWallTime;

std::string formatDay(const CalendarDay& day, std::string_view skeleton) {
    // Midnight of the day as if local time were UTC: January 2, 1970 is day 1 and gives one day's
    // milliseconds, which the GMT calendar reads back as the same date.
    const double wallMillis = static_cast<double>(day.coreDate().daysSinceEpoch()) * core::ZoneClock::millisPerDay;
    return formatWallTime(wallMillis, skeleton).value_or(day.description());
}

std::string formatInstant(int64_t epochMillis, std::string_view skeleton) {
    const core::ZoneClock clock(core::TimeZone::system());
    // The instant is moved to the zone's wall time first, as the formatter works in GMT: at
    // UTC+01:00, epoch 0 becomes 3,600,000 and reads as 1 o'clock. The fallback below takes the
    // unmoved instant, because it is given the zone itself.
    const int64_t wallMillis = clock.wallMillis(epochMillis);
    return formatWallTime(static_cast<double>(wallMillis), skeleton)
        .value_or(core::Formatting::dateTime(epochMillis, clock.timeZone()));
}

}  // namespace

// The clock is not used, since the range already holds calendar days and needs no zone to find
// them.
std::string Fmt::range(const ResolvedRange& range, const core::ZoneClock&) {
    const core::LocalDate start = range.start.coreDate();
    const core::LocalDate end = range.end.coreDate();
    if (start == end) return formatDay(range.start, "EEEEMMMMdy");
    // Within one year the start leaves its year out, and the one after the end day stands for
    // both.
    if (start.year() == end.year())
        return formatDay(range.start, "MMMd") + std::string(rangeDash) + formatDay(range.end, "MMMdy");
    return formatDay(range.start, "MMMdy") + std::string(rangeDash) + formatDay(range.end, "MMMdy");
}

std::string Fmt::dayMonth(const CalendarDay& day, const core::ZoneClock&) { return formatDay(day, "MMMd"); }

std::string Fmt::weekdayMonthDay(const CalendarDay& day, const core::ZoneClock&) {
    return formatDay(day, "EEEEMMMMd");
}

// The "j" in a skeleton asks for the locale's preferred hour form, so the same skeleton gives
// 12-hour or 24-hour text.
std::string Fmt::dateTime(int64_t epochMillis) { return formatInstant(epochMillis, "MMMdjmm"); }

std::string Fmt::time(int64_t epochMillis) { return formatInstant(epochMillis, "jmm"); }

std::string Fmt::timeWithSeconds(int64_t epochMillis) { return formatInstant(epochMillis, "jmmss"); }

std::string Fmt::timeOnDayOf(int64_t epochMillis, int64_t nowMillis, bool withSeconds) {
    // One clock gives both dates, so they are compared in the same zone. Days count, not elapsed
    // time: 23:59 seen at 00:01 already gets its date.
    const core::ZoneClock clock(core::TimeZone::system());
    // A moment a little past the given now (a scan that ended after the model's catalog was
    // made) is still today's.
    if (clock.localDate(epochMillis) < clock.localDate(nowMillis))
        return withSeconds ? formatInstant(epochMillis, "MMMdjmmss") : dateTime(epochMillis);
    return withSeconds ? timeWithSeconds(epochMillis) : time(epochMillis);
}

std::string Fmt::zoneNote(int64_t epochMillis, TimeZoneChoice choice) {
    const core::TimeZone zone = timeZone(choice);
    std::string note = "Times in ";
    if (choice == TimeZoneChoice::utc) {
        note += "UTC";
    } else {
        // Abbreviation and offset are both asked for at the given instant, so they agree across a
        // change to summer time. A zone without an abbreviation shows its identifier in the
        // brackets.
        const std::string abbreviation = zone.abbreviation(epochMillis);
        note += "local time (" + (abbreviation.empty() ? zone.identifier() : abbreviation) + ")";
    }
    return note + ", " + core::Formatting::utcOffset(zone.secondsFromGmt(epochMillis));
}

}  // namespace quendar::app
