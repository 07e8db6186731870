/*
 * Turns counts, ratios, money, durations and instants into short display texts. Integer texts are
 * built from an unsigned magnitude with the sign added last, so grouping and unit choice in
 * grouped() and compact() work on plain digits. Fractional values go through fixed(), which also
 * supplies the dash for non-finite input. Both instant formats read one shared breakdown into
 * local date, time of day and offset. The functions keep no state and can be called in any order.
 */
#include "Foundation/Formatting.h"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"

namespace quendar::core {

namespace {

struct CompactTier {
    double divisor;
    int decimals;
    std::string_view suffix;
};

// Largest unit first.
constexpr std::array<CompactTier, 3> compactTiers{{
    {1'000'000'000.0, 2, "B"},
    {1'000'000.0, 2, "M"},
    {1'000.0, 1, "K"},
}};

// The magnitude in unsigned arithmetic: negating the most negative int64 would overflow.
uint64_t magnitude(int64_t value) {
    // Unsigned subtraction wraps modulo 2^64, so even the lowest int64 gives its true size,
    // 9,223,372,036,854,775,808.
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// The text with a minus sign in front when the value is negative.
std::string withSign(int64_t value, std::string text) {
    if (value < 0) text.insert(text.begin(), '-');
    return text;
}

std::string decimalDigits(uint64_t value) {
    // The largest uint64 has 20 digits, so 24 characters suffice and to_chars cannot run out of
    // room.
    std::array<char, 24> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// "1234567" -> "1,234,567": groups of three counted from the end.
std::string groupDigits(std::string_view digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    size_t lead = digits.size() % 3;
    // A length divisible by three must start with a full group, or the text would begin with a
    // comma: "123456" takes "123" first, then ",456".
    if (lead == 0 && !digits.empty()) lead = 3;
    out.append(digits.substr(0, lead));
    for (size_t i = lead; i < digits.size(); i += 3) {
        out.push_back(',');
        out.append(digits.substr(i, 3));
    }
    return out;
}

// m / divisor, rounded half away from zero to the tier's decimals.
double scaled(uint64_t m, const CompactTier& tier) {
    // Rounding here settles halves before fixed() prints the value and lets compact() see when it
    // reaches 1000. For 1,250 in thousands: 1.25 * 10 = 12.5, rounded to 13, gives 1.3.
    double power = std::pow(10.0, tier.decimals);
    return std::round(static_cast<double>(m) / tier.divisor * power) / power;
}

struct LocalTime {
    std::string date;      // YYYY-MM-DD
    int64_t millisOfDay;   // 0 to 86,399,999
    int64_t offsetSeconds;
};

LocalTime localTime(int64_t epochMillis, const TimeZone& zone) {
    // The offset is asked for this very instant, because a zone with daylight saving time has more
    // than one.
    int64_t offsetSeconds = zone.secondsFromGmt(epochMillis);
    // Instants this close to the int64 limits are out of range; saturating keeps them defined.
    int64_t local = saturatingAdd(epochMillis, saturatingMultiply(offsetSeconds, ZoneClock::millisPerSecond));
    int64_t millisOfDay = local % ZoneClock::millisPerDay;
    // The remainder keeps the sign of the dividend, so times before 1970 can come out negative:
    // -1,000 becomes 86,399,000, which is 23:59:59 of the previous day.
    if (millisOfDay < 0) millisOfDay += ZoneClock::millisPerDay;
    return {ZoneClock(zone).localDate(epochMillis).description(), millisOfDay, offsetSeconds};
}

}  // namespace

std::string Formatting::grouped(int64_t value) {
    std::string digits = groupDigits(decimalDigits(magnitude(value)));
    return withSign(value, std::move(digits));
}

std::string Formatting::compact(int64_t value) {
    uint64_t m = magnitude(value);
    if (m <= 999) return withSign(value, decimalDigits(m));

    // Index into compactTiers, where a smaller index is a larger unit; moving up a unit therefore
    // means decrementing.
    size_t start = m > 999'999'999 ? 0 : (m > 999'999 ? 1 : 2);
    size_t tier = start;
    double v = scaled(m, compactTiers[tier]);
    // Rounding can reach 1000 of a unit (999,950 -> 1000.0K): show it in the next unit instead.
    if (start != 0 && v >= 1000) {
        // Scales again from the original magnitude, not from the rounded value: 999,950 becomes
        // 0.99995 million and shows as "1.00M". Billions have no larger unit, so 1,500,000,000,000
        // shows as "1500.00B".
        v = scaled(m, compactTiers[--tier]);
        if (start == 2 && v >= 1000) v = scaled(m, compactTiers[--tier]);
    }
    std::string text = fixed(v, compactTiers[tier].decimals);
    text += compactTiers[tier].suffix;
    return withSign(value, std::move(text));
}

std::string Formatting::fixed(double value, int decimals) {
    if (!std::isfinite(value)) return std::string(dash);
    // The count also sizes the buffer below, so a negative one must become 0 first.
    int precision = decimals < 0 ? 0 : decimals;
    // Sign, up to 309 integer digits, the point and the decimals.
    std::string buffer(static_cast<size_t>(precision) + 320, '\0');
    // to_chars writes no terminator; the end pointer it returns gives the length to which the
    // buffer is cut.
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
    buffer.resize(static_cast<size_t>(result.ptr - buffer.data()));
    return buffer;
}

std::string Formatting::percent(double fraction) {
    // The product is tested rather than the fraction, because a huge finite fraction can overflow
    // to infinity when multiplied by 100.
    double product = fraction * 100;
    if (!std::isfinite(product)) return std::string(dash);
    // The choice looks at the value before rounding, so 0.0996 gives 9.96, keeps one decimal and
    // shows as "10.0%".
    int decimals = product != 0 && std::fabs(product) < 10 ? 1 : 0;
    return fixed(product, decimals) + "%";
}

std::string Formatting::points(double fraction) {
    double product = fraction * 100;
    if (!std::isfinite(product)) return std::string(dash);
    return fixed(product, 0) + " points";
}

std::string Formatting::multiple(double factor) {
    if (!std::isfinite(factor)) return std::string(dash);
    return fixed(factor, 1) + "\u00D7";
}

std::string Formatting::bytes(int64_t count) {
    // Negative counts also end here and are shown in plain bytes, whatever their size.
    if (count < 1000) return fmt::format("{} B", count);
    struct Unit {
        int64_t size;
        int decimals;
        std::string_view name;
    };
    static constexpr std::array<Unit, 3> units{{
        {1'000'000'000, 2, "GB"},
        {1'000'000, 2, "MB"},
        {1'000, 1, "KB"},
    }};
    // The first unit that the count reaches wins, so the table must stay ordered from largest to
    // smallest.
    for (const Unit& unit : units) {
        if (count >= unit.size)
            return fixed(static_cast<double>(count) / static_cast<double>(unit.size), unit.decimals) + " " +
                   std::string(unit.name);
    }
    return {};  // unreachable: count >= 1000 matches "KB"
}

std::string Formatting::currency(double dollars, std::optional<int> decimals) {
    if (!std::isfinite(dollars)) return std::string(dash);
    double size = std::fabs(dollars);
    // An exact zero gets 2 places, not 4, and a caller's own number of decimals overrides both.
    int places = decimals.value_or(dollars != 0 && size < 0.01 ? 4 : 2);
    std::string text = fixed(size, places);

    size_t point = text.find('.');
    // With 0 places there is no point: find returns npos, and substr then takes the whole text as
    // the integer part.
    std::string integerPart = text.substr(0, point);
    std::string out = groupDigits(integerPart.empty() ? "0" : integerPart);
    if (point != std::string::npos) out += text.substr(point);

    // A negative amount that rounds to zero shows without a minus.
    bool nonZero = text.find_first_not_of("0.") != std::string::npos;
    // The test uses the rounded text, not the amount: -0.00001 prints as "0.0000" and so becomes
    // "$0.0000".
    return (dollars < 0 && nonZero ? "-$" : "$") + out;
}

std::string Formatting::cost(const UsageMeasure& measure, std::optional<int> decimals) {
    if (measure.isUncosted()) return std::string(dash);
    return currency(measure.cost, decimals);
}

std::string Formatting::isoInstant(int64_t epochMillis, const TimeZone& zone) {
    LocalTime local = localTime(epochMillis, zone);
    int64_t t = local.millisOfDay;
    // Dropping the first three characters removes "UTC" and leaves "+01:00".
    std::string offset = local.offsetSeconds == 0 ? "Z" : utcOffset(local.offsetSeconds).substr(3);
    // Integer division drops the milliseconds. For 48,896,000 the hour is 13, the minute 814 % 60
    // = 34 and the second 48,896 % 60 = 56.
    return fmt::format("{}T{:02}:{:02}:{:02}{}", local.date, t / 3'600'000, (t / 60'000) % 60, (t / 1000) % 60, offset);
}

std::string Formatting::dateTime(int64_t epochMillis, const TimeZone& zone) {
    LocalTime local = localTime(epochMillis, zone);
    int64_t t = local.millisOfDay;
    return fmt::format("{} {:02}:{:02}", local.date, t / 3'600'000, (t / 60'000) % 60);
}

std::string Formatting::duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 1 || seconds >= 1e12) return std::string(dash);
    // Rounds down so that a unit appears only once it is complete: 59.9 stays "59s".
    int64_t s = clampingInt64(std::floor(seconds));
    if (s < 60) return fmt::format("{}s", s);
    if (s < 3600) {
        int64_t rest = s % 60;
        return rest == 0 ? fmt::format("{}m", s / 60) : fmt::format("{}m {}s", s / 60, rest);
    }
    if (s < 86400) return fmt::format("{}h {}m", s / 3600, (s % 3600) / 60);
    // From a day on, minutes and seconds are dropped: 90,061 seconds is 1 day with 3,661 left,
    // shown as "1d 1h".
    return fmt::format("{}d {}h", s / 86400, (s % 86400) / 3600);
}

std::string Formatting::utcOffset(int64_t secondsEastOfUtc) {
    // Taking the magnitude first keeps the sign out of the division and the remainder: -12,600
    // gives 210 minutes, shown as "UTC-03:30".
    uint64_t minutes = magnitude(secondsEastOfUtc) / 60;
    return fmt::format("UTC{}{:02}:{:02}", secondsEastOfUtc < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string Formatting::shortId(std::string_view text) { return unicode::graphemePrefix(text, 8); }

}  // namespace quendar::core
