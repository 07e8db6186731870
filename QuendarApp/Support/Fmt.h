#pragma once
// Display texts of figures, money, days, ranges, times and time-zone notes, in the display locale
// (numbers, dates) and always in US dollars (money). A figure that is not a finite number is "—".
// Pure apart from the display locale, which is read from the system once and can be set for tests.

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "Data/CalendarDay.h"
#include "Data/ResolvedRange.h"
#include "Data/TimeZoneChoice.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

struct Fmt {
    Fmt() = delete;

    static constexpr std::string_view noValue = "\u2014";        // —
    static constexpr std::string_view minusSign = "\u2212";      // −
    static constexpr std::string_view rangeDash = " \u2013 ";    // " – "
    static constexpr std::string_view middleDot = " \u00B7 ";    // " · "

    // The display locale, an ICU locale id such as "en_US" or "de_DE". Until set, the system's
    // locale as Qt reports it ("C" and "POSIX" mean en_US).
    static std::string locale();
    static void setLocale(std::string_view localeId);

    // Money in US dollars, narrow symbol, exactly 2 (Precise: 4) fraction digits, ties to even;
    // a negative amount carries the locale's own minus: -$5.00.
    static std::string currency(double dollars);
    static std::string currencyPrecise(double dollars);
    // Tight dollar text: $0, $4.25, $950, $12.3K, −$12.3K.
    static std::string currencyCompact(double dollars);
    // `text` where the locale puts the number in a dollar amount: $text in en_US.
    static std::string placingSymbol(std::string_view text, std::string_view localeId);

    // Without grouping, between minDecimals and max(maxDecimals, minDecimals) fraction digits.
    static std::string decimal(double value, int maxDecimals, int minDecimals = 0);
    // A fraction as a percentage with exactly `decimals` fraction digits: 0.254, 1 -> 25.4%.
    static std::string percent(double fraction, int decimals);
    // Grouped whole number: 12,345.
    static std::string integer(int64_t value);

    // The core's compact count with "−" for a minus and the locale's decimal separator: 1.5K,
    // 2.35M, −1.0K; a real is rounded half away from zero first (clamped to 64 bits).
    static std::string compact(double value);
    template <std::integral T>
    static std::string compact(T value) {
        if constexpr (std::is_unsigned_v<T>) {
            if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return compactCount(std::numeric_limits<int64_t>::max());
        }
        return compactCount(static_cast<int64_t>(value));
    }
    // As compact() without trailing fraction zeros: 1K, 1.5K, 2M.
    static std::string axisCompact(double value);

    // The range's days themselves, whatever the system's zone: "Monday, January 5, 2026",
    // "Jan 5 – Jan 11, 2026", "Dec 29, 2025 – Jan 4, 2026".
    static std::string range(const ResolvedRange& range, const core::ZoneClock& clock);
    // "Jan 5".
    static std::string dayMonth(const CalendarDay& day, const core::ZoneClock& clock);
    // "Tuesday, March 4": the full weekday and month names and the day, without the year.
    static std::string weekdayMonthDay(const CalendarDay& day, const core::ZoneClock& clock);

    // An instant in the system's time zone: "Jan 5, 3:07 PM", "3:07 PM", "3:07:09 PM" (ICU puts
    // U+202F before the marker); a 24-hour locale gives 15:07.
    static std::string dateTime(int64_t epochMillis);
    static std::string time(int64_t epochMillis);
    static std::string timeWithSeconds(int64_t epochMillis);
    // time() or timeWithSeconds(), with the date before it ("Jan 5, 3:07 PM") for a moment of a
    // day before that of `nowMillis` in the system's zone, which would otherwise pass for today's.
    static std::string timeOnDayOf(int64_t epochMillis, int64_t nowMillis, bool withSeconds = false);

    // "Times in UTC, UTC+00:00" or "Times in local time (CET), UTC+01:00".
    static std::string zoneNote(int64_t epochMillis, TimeZoneChoice choice);

private:
    static std::string compactCount(int64_t value);
};

}  // namespace quendar::app
