#pragma once
// Inside the display formatting: the display locale and each thread's ICU formatters for it,
// made again when the locale changes (ICU date formatters are not thread-safe).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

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
};

// This thread's formatters for the current display locale.
ThreadFormatters& formatters();

// An ICU locale for an id ("de_DE", "de-DE"), with the Gregorian calendar.
icu::Locale icuLocale(std::string_view localeId);

std::string utf8(const icu::UnicodeString& text);

}  // namespace quendar::app::fmtdetail
