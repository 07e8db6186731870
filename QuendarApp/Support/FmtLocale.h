#pragma once
// Inside the display formatting: the display locale and each thread's ICU formatters for it,
// made again when the locale changes (ICU date formatters are not thread-safe).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace quendar::app::fmtdetail {

struct ThreadFormatters {
    uint64_t generation = 0;
    icu::Locale locale;
    std::string decimalSeparator;
    std::map<std::string, icu::number::LocalizedNumberFormatter, std::less<>> numbers;
    std::unique_ptr<icu::DateTimePatternGenerator> patterns;
    std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> dates;
    std::unique_ptr<icu::DateFormatSymbols> dateSymbols;  // weekday names
};

// This thread's formatters for the current display locale.
ThreadFormatters& formatters();

// Text of a wall time (milliseconds counted as if local time were UTC) for a date skeleton of
// the display locale, in a proleptic Gregorian GMT calendar; nothing when ICU cannot format it.
std::optional<std::string> formatWallTime(double wallMillis, std::string_view skeleton);

// This thread's date symbols of the display locale; null when ICU has none.
const icu::DateFormatSymbols* dateSymbols();

// An ICU locale for an id ("de_DE", "de-DE"), with the Gregorian calendar.
icu::Locale icuLocale(std::string_view localeId);

std::string utf8(const icu::UnicodeString& text);

}  // namespace quendar::app::fmtdetail
