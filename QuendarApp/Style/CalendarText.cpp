#include "Style/CalendarText.h"

#include "Support/Fmt.h"
#include "Support/FmtLocale.h"

#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <limits>
#include <map>
#include <memory>

namespace quendar::app::CalendarText {

namespace {

// One formatter per skeleton and display locale, on the GUI thread that draws.
struct Formatters {
    std::string locale;
    std::unique_ptr<icu::DateTimePatternGenerator> patterns;
    std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> dates;
    std::unique_ptr<icu::DateFormatSymbols> symbols;
};

Formatters& formatters() {
    thread_local Formatters cache;
    const std::string current = Fmt::locale();
    if (cache.locale != current) {
        cache = Formatters{};
        cache.locale = current;
    }
    return cache;
}

icu::SimpleDateFormat* formatterFor(const char* skeleton) {
    Formatters& cache = formatters();
    auto found = cache.dates.find(skeleton);
    if (found != cache.dates.end()) return found->second.get();
    const icu::Locale locale = fmtdetail::icuLocale(cache.locale);
    UErrorCode status = U_ZERO_ERROR;
    if (!cache.patterns) {
        cache.patterns.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status)) {
            cache.patterns.reset();
            return nullptr;
        }
    }
    const icu::UnicodeString pattern = cache.patterns->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), locale, status);
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    if (U_FAILURE(status)) return nullptr;
    formatter->adoptCalendar(calendar.release());
    return cache.dates.emplace(skeleton, std::move(formatter)).first->second.get();
}

}  // namespace

QString day(const CalendarDay& day, const char* skeleton) {
    icu::SimpleDateFormat* formatter = formatterFor(skeleton);
    if (!formatter) return QString::fromStdString(day.description());
    // The day's midnight as a wall time, written in a GMT calendar.
    const double wallMillis = static_cast<double>(day.coreDate().daysSinceEpoch()) * core::ZoneClock::millisPerDay;
    icu::UnicodeString text;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    formatter->format(wallMillis, text, position, status);
    if (U_FAILURE(status)) return QString::fromStdString(day.description());
    return QString::fromStdString(fmtdetail::utf8(text));
}

QString weekdayName(int mondayBasedWeekday, WeekdayWidth width) {
    Formatters& cache = formatters();
    if (!cache.symbols) {
        UErrorCode status = U_ZERO_ERROR;
        cache.symbols = std::make_unique<icu::DateFormatSymbols>(fmtdetail::icuLocale(cache.locale), status);
        if (U_FAILURE(status)) cache.symbols.reset();
    }
    const int weekday = ((mondayBasedWeekday % 7) + 7) % 7;
    if (!cache.symbols) return QString();
    const auto icuWidth = width == WeekdayWidth::full          ? icu::DateFormatSymbols::WIDE
                          : width == WeekdayWidth::abbreviated ? icu::DateFormatSymbols::ABBREVIATED
                                                               : icu::DateFormatSymbols::NARROW;
    int32_t count = 0;
    // ICU's list starts at index 1 with Sunday.
    const icu::UnicodeString* names = cache.symbols->getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icuWidth);
    const int index = (weekday + 1) % 7 + 1;
    if (!names || index >= count) return QString();
    return QString::fromStdString(fmtdetail::utf8(names[index]));
}

}  // namespace quendar::app::CalendarText
