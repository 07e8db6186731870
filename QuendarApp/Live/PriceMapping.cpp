/*
 * Carries the price list to the editable rows and back, and words its effective date. Rows hold no
 * labels, so the way back takes the current list as well and recovers labels and date from it. The
 * date text goes through ICU and falls back to the plain date description when ICU reports a
 * failure.
 */
#include "Live/PriceMapping.h"

#include <memory>
#include <optional>
#include <unordered_map>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "Foundation/Unicode.h"
#include "Foundation/ZoneClock.h"
#include "Live/StableID.h"
#include "Support/Fmt.h"

namespace quendar::app {

PriceBook PriceMapping::book(const core::PriceBook& book) {
    PriceBook result;
    result.entries.reserve(book.entries.size());
    for (const core::PriceEntry& entry : book.entries) {
        // The id depends on the pattern alone, so entries with the same pattern get the same id.
        result.entries.push_back(PriceEntry{StableID::uuid(entry.pattern), entry.pattern, entry.rates.input,
                                            entry.rates.output, entry.rates.cacheRead, entry.rates.cacheWrite5m,
                                            entry.rates.cacheWrite1h});
    }
    result.defaultsDate = dateText(book.effectiveDate);
    return result;
}

core::PriceBook PriceMapping::coreBook(const std::vector<PriceEntry>& entries, const core::PriceBook& current) {
    std::unordered_map<std::string, std::optional<std::string>> labels;
    for (const core::PriceEntry& entry : current.entries) labels.try_emplace(entry.pattern, entry.label);

    core::PriceBook result;
    result.effectiveDate = current.effectiveDate;
    result.entries.reserve(entries.size());
    for (const PriceEntry& row : entries) {
        core::PriceEntry entry;
        // Trimmed before the label lookup, so " opus " still finds the label of "opus"; a renamed
        // pattern finds none and is saved without a label.
        entry.pattern = core::unicode::trimmedWhiteSpace(row.pattern);
        entry.rates = core::PriceRates{row.input, row.output, row.cacheRead, row.cacheWrite5m, row.cacheWrite1h};
        if (const auto found = labels.find(entry.pattern); found != labels.end()) entry.label = found->second;
        result.entries.push_back(std::move(entry));
    }
    return result;
}

std::string PriceMapping::dateText(const core::LocalDate& date) { return dateText(date, Fmt::locale()); }

std::string PriceMapping::dateText(const core::LocalDate& date, std::string_view localeId) {
    // Unlike the other display texts, the locale keeps its own calendar here.
    const icu::Locale locale(std::string(localeId).c_str());
    std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
    // ICU answers an id it cannot resolve with its unknown zone, not with null. GMT is cloned
    // because ICU owns the original.
    if (*utc == icu::TimeZone::getUnknown()) utc.reset(icu::TimeZone::getGMT()->clone());

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(icu::DateTimePatternGenerator::createInstance(locale, status));
    // Checked before the generator is dereferenced on the next line.
    if (U_FAILURE(status)) return date.description();
    const icu::UnicodeString pattern = patterns->getBestPattern(u"MMMMy", status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(utc->clone(), locale, status));
    // ICU calls do nothing once the status holds a failure, so one check covers the pattern, the
    // formatter and the calendar.
    if (U_FAILURE(status)) return date.description();
    // The formatter takes ownership, hence the release.
    formatter.adoptCalendar(calendar.release());
    formatter.setTimeZone(*utc);

    // Midnight UTC of the day, formatted in UTC: in a zone behind it, the first of a month would
    // show as the month before.
    const double startOfDay = static_cast<double>(date.daysSinceEpoch()) * core::ZoneClock::millisPerDay;
    icu::UnicodeString text;
    formatter.format(startOfDay, text, status);
    if (U_FAILURE(status)) return date.description();
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace quendar::app
