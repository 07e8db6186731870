/*
 * Formats counts, percentages and dollar amounts through ICU number formatters kept per thread. A
 * public function picks a cache key and a recipe, cached() finds or builds the formatter in this
 * thread's ThreadFormatters, and format() turns the result into UTF-8. The chosen locale is shared
 * by all threads under a mutex, and a generation counter tells each thread when its formatters are
 * out of date. Compact counts instead take the core's text and adapt its minus and decimal
 * separator.
 */
#include "Support/Fmt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

#include <QLocale>

#include <unicode/dcfmtsym.h>
#include <unicode/measunit.h>

#include "Foundation/Formatting.h"
#include "Foundation/Saturating.h"
#include "Support/FmtLocale.h"

namespace quendar::app {

namespace fmtdetail {

namespace {

std::mutex localeMutex;
std::optional<std::string> chosenLocale;
// Starts at 1 while a new ThreadFormatters has generation 0, so the first use on each thread fills
// the cache.
std::atomic<uint64_t> localeGeneration{1};

std::string normalizedLocaleId(std::string_view id) {
    if (id.empty() || id == "C" || id == "POSIX") return "en_US";
    std::string normalized(id);
    for (char& c : normalized)
        if (c == '-') c = '_';
    return normalized;
}

}  // namespace

std::string currentLocaleId() {
    std::lock_guard lock(localeMutex);
    // Filling in the system's locale needs no new generation, because formatters() gets its locale
    // through this function too and so cannot have used another one before.
    if (!chosenLocale) chosenLocale = normalizedLocaleId(QLocale::system().name().toStdString());
    return *chosenLocale;
}

void chooseLocale(std::string_view id) {
    std::lock_guard lock(localeMutex);
    chosenLocale = normalizedLocaleId(id);
    // Raised only after the new id is stored: a thread that sees the new generation must not build
    // its formatters for the old locale and keep them.
    localeGeneration.fetch_add(1);
}

icu::Locale icuLocale(std::string_view localeId) {
    icu::Locale locale(normalizedLocaleId(localeId).c_str());
    UErrorCode status = U_ZERO_ERROR;
    // Some locales default to another calendar, such as the Buddhist one for th_TH, which would
    // change the years shown.
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

ThreadFormatters& formatters() {
    thread_local ThreadFormatters cache;
    // Read before the locale id. If the locale changes in between, the cache holds the new locale
    // under the old number and is merely built once more at the next call.
    const uint64_t generation = localeGeneration.load();
    if (cache.generation != generation) {
        // This destroys the old formatters, so a reference from cached() or to the separator must
        // not be kept across a later call that may land here.
        cache = ThreadFormatters{};
        cache.generation = generation;
        cache.locale = icuLocale(currentLocaleId());
        UErrorCode status = U_ZERO_ERROR;
        const icu::DecimalFormatSymbols symbols(cache.locale, status);
        cache.decimalSeparator =
            U_SUCCESS(status) ? utf8(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)) : ".";
        // axisCompact() searches for the separator, and an empty one would match at position 0.
        if (cache.decimalSeparator.empty()) cache.decimalSeparator = ".";
    }
    return cache;
}

}  // namespace fmtdetail

namespace {

using icu::number::LocalizedNumberFormatter;
using icu::number::NumberFormatter;
using icu::number::Precision;

int clampedDigits(int digits) { return std::clamp(digits, 0, 30); }

// The narrow width gives a plain "$" even where a locale would write "US$". Ties go to the even
// digit: 0.125 with two digits becomes 0.12.
LocalizedNumberFormatter dollarFormatter(const icu::Locale& locale, int fractionDigits) {
    UErrorCode status = U_ZERO_ERROR;
    return NumberFormatter::withLocale(locale)
        .unit(icu::CurrencyUnit(u"USD", status))
        .unitWidth(UNUM_UNIT_WIDTH_NARROW)
        .precision(Precision::fixedFraction(fractionDigits))
        .roundingMode(UNUM_ROUND_HALFEVEN);
}

// The formatter cached under `key` for this thread's locale, made by `make` the first time.
template <typename Make>
const LocalizedNumberFormatter& cached(std::string_view key, Make make) {
    // On a hit `make` is not called, so the key must spell out everything the recipe depends on
    // apart from the thread's locale, such as the digit counts.
    fmtdetail::ThreadFormatters& cache = fmtdetail::formatters();
    auto found = cache.numbers.find(key);
    if (found == cache.numbers.end()) found = cache.numbers.emplace(std::string(key), make(cache.locale)).first;
    return found->second;
}

std::string format(const LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    // Negative zero equals 0.0 and is replaced by it, which keeps a minus sign off a zero amount.
    const icu::UnicodeString text = formatter.formatDouble(value == 0.0 ? 0.0 : value, status).toString(status);
    return U_SUCCESS(status) ? fmtdetail::utf8(text) : std::string(Fmt::noValue);
}

std::string dollars(double value, int fractionDigits) {
    if (!std::isfinite(value)) return std::string(Fmt::noValue);
    const LocalizedNumberFormatter& formatter = cached("usd" + std::to_string(fractionDigits), [&](const icu::Locale& l) {
        return dollarFormatter(l, fractionDigits);
    });
    return format(formatter, value);
}

// The search goes on after the inserted text. Replacing "." by "." in en_US would otherwise find
// the same place forever. `from` must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string Fmt::locale() { return fmtdetail::currentLocaleId(); }

void Fmt::setLocale(std::string_view localeId) { fmtdetail::chooseLocale(localeId); }

std::string Fmt::currency(double dollarsAmount) { return dollars(dollarsAmount, 2); }

std::string Fmt::currencyPrecise(double dollarsAmount) { return dollars(dollarsAmount, 4); }

std::string Fmt::currencyCompact(double value) {
    if (!std::isfinite(value)) return std::string(noValue);
    const double magnitude = std::fabs(value);
    if (magnitude >= 1000) {
        // The magnitude is formatted without its sign, so that the minus ends up before the
        // symbol: -12300 gives "12.3K", then "$12.3K", then "−$12.3K".
        const std::string placed = placingSymbol(axisCompact(magnitude), locale());
        return value < 0 ? std::string(minusSign) + placed : placed;
    }
    // The digits are chosen before rounding: 9.999 gives "$10.00", 12.75 gives "$13" and 999.6
    // gives "$1,000" rather than a K text.
    return dollars(value, value != 0 && magnitude < 10 ? 2 : 0);
}

std::string Fmt::placingSymbol(std::string_view text, std::string_view localeId) {
    // The locale id is part of the key because this formatter follows the argument, not the
    // thread's locale that cached() hands to the recipe.
    const LocalizedNumberFormatter& formatter = cached("usd0@" + std::string(localeId), [&](const icu::Locale&) {
        return dollarFormatter(fmtdetail::icuLocale(localeId), 0);
    });
    // A sample amount shows where the number goes: "$7" in en_US is split around the 7, and the
    // text takes its place. A locale that writes other digits has no ASCII 7 and gets the symbol
    // in front.
    const std::string seven = format(formatter, 7);
    const size_t at = seven.find('7');
    if (at == std::string::npos) return "$" + std::string(text);
    return seven.substr(0, at) + std::string(text) + seven.substr(at + 1);
}

std::string Fmt::decimal(double value, int maxDecimals, int minDecimals) {
    if (!std::isfinite(value)) return std::string(noValue);
    const int low = clampedDigits(minDecimals);
    // The minimum wins when the two conflict: a maximum of 1 with a minimum of 2 gives exactly two
    // digits.
    const int high = std::max(clampedDigits(maxDecimals), low);
    const LocalizedNumberFormatter& formatter =
        cached("dec" + std::to_string(low) + "-" + std::to_string(high), [&](const icu::Locale& l) {
            return NumberFormatter::withLocale(l)
                .grouping(UNUM_GROUPING_OFF)
                .precision(Precision::minMaxFraction(low, high))
                .roundingMode(UNUM_ROUND_HALFEVEN);
        });
    return format(formatter, value);
}

std::string Fmt::percent(double fraction, int decimals) {
    if (!std::isfinite(fraction)) return std::string(noValue);
    const int digits = clampedDigits(decimals);
    const LocalizedNumberFormatter& formatter = cached("pct" + std::to_string(digits), [&](const icu::Locale& l) {
        return NumberFormatter::withLocale(l)
            .unit(icu::MeasureUnit::getPercent())
            .scale(icu::number::Scale::powerOfTen(2))
            .precision(Precision::fixedFraction(digits))
            .roundingMode(UNUM_ROUND_HALFEVEN);
    });
    return format(formatter, fraction);
}

std::string Fmt::integer(int64_t value) {
    const LocalizedNumberFormatter& formatter = cached("int", [](const icu::Locale& l) {
        return NumberFormatter::withLocale(l).precision(Precision::integer());
    });
    UErrorCode status = U_ZERO_ERROR;
    // Formatted as an integer, since a double would lose digits beyond 2^53.
    const icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    return U_SUCCESS(status) ? fmtdetail::utf8(text) : core::Formatting::grouped(value);
}

std::string Fmt::compactCount(int64_t value) {
    std::string text = core::Formatting::compact(value);
    replaceAll(text, "-", minusSign);
    replaceAll(text, ".", fmtdetail::formatters().decimalSeparator);
    return text;
}

std::string Fmt::compact(double value) {
    if (!std::isfinite(value)) return std::string(noValue);
    return compactCount(core::clampingInt64(std::round(value)));
}

std::string Fmt::axisCompact(double value) {
    const std::string text = compact(value);
    const std::string& separator = fmtdetail::formatters().decimalSeparator;
    const size_t at = text.find(separator);
    if (at == std::string::npos) return text;
    // The separator is skipped by its length in bytes, as it may take more than one in UTF-8. The
    // digits after it are then split from the suffix: "1.0K" has the digits "0", which are dropped
    // with the separator, leaving "1K".
    size_t digitsEnd = at + separator.size();
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
    std::string digits = text.substr(at + separator.size(), digitsEnd - at - separator.size());
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    const std::string before = text.substr(0, at);
    const std::string rest = text.substr(digitsEnd);
    return digits.empty() ? before + rest : before + separator + digits + rest;
}

}  // namespace quendar::app
