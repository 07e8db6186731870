/*
 * Does calendar arithmetic by turning dates into a day count and back. parseIso, and from_json
 * through it, end in make, which checks the ranges. adding converts to a count and back, while
 * daysUntil and isoWeekday need the count alone. Both conversions pick 64-bit or 128-bit
 * arithmetic by the size of their input.
 */
#include "Foundation/LocalDate.h"

#include <charconv>
#include <ostream>

#include <fmt/format.h>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

using Wide = __int128;

// Pins a 128-bit count to the nearest 64-bit limit, where a plain cast could turn a far future day
// into a past one.
constexpr int64_t clampToInt64(Wide value) {
    if (value > kInt64Max) return kInt64Max;
    if (value < kInt64Min) return kInt64Min;
    return static_cast<int64_t>(value);
}

// Reads a field made only of ASCII digits; no signs, no spaces.
std::optional<int64_t> parseDigits(std::string_view field) {
    for (char c : field)
        if (c < '0' || c > '9') return std::nullopt;
    // An empty field passes the digit loop, but from_chars reports an error for it, as it does for
    // a number beyond 64 bits.
    int64_t value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

}  // namespace

bool LocalDate::isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t LocalDate::daysInMonth(int64_t year, int64_t month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return isLeapYear(year) ? 29 : 28;
        default:
            return 31;
    }
}

std::optional<LocalDate> LocalDate::make(int64_t year, int64_t month, int64_t day) {
    // The month is checked first because daysInMonth answers 31 for a month that does not exist.
    if (month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return LocalDate(year, month, day);
}

namespace {

// Days-from-civil on a year that starts on 1 March, in plain 64-bit arithmetic for ordinary
// years and 128-bit for years so far out that the intermediate products would overflow.
template <typename Int>
Int daysFromCivil(Int year, Int month, Int day) {
    // January and February become months 10 and 11 of the year before, so a leap day comes last
    // and shifts no later month.
    const Int y = year - (month <= 2 ? 1 : 0);
    // Integer division truncates toward zero, so negative years are moved down first to get the
    // floor: y = -1 gives -400 / 400 = -1, and yoe is then 399, never negative.
    const Int era = (y >= 0 ? y : y - 399) / 400;
    const Int yoe = y - era * 400;
    const Int mp = month > 2 ? month - 3 : month + 9;
    // The quotient is the number of days before month mp: 0, 31, 61 and 92 for March to June.
    const Int doy = (153 * mp + 2) / 5 + day - 1;
    const Int doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
    // 1970-01-01 itself, era is 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + doe - 719468;
}

template <typename Int>
void civilFromDays(Int count, Int& year, Int& month, Int& day) {
    const Int z = count + 719468;
    const Int era = (z >= 0 ? z : z - 146096) / 146097;
    const Int doe = z - era * 146097;
    // Removes the leap days before dividing by 365. The last term matters only on the era's final
    // day: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give year 400.
    const Int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const Int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const Int mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // Undoes the March start, so it needs the month already converted on the line before.
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Bounds the year in one direction and the day count in the other; below it the largest products,
// about 365 times the input, fit easily in 64 bits.
constexpr int64_t kPlainLimit = int64_t(1) << 40;

}  // namespace

int64_t LocalDate::daysSinceEpoch() const {
    if (year_ > -kPlainLimit && year_ < kPlainLimit) return daysFromCivil<int64_t>(year_, month_, day_);
    return clampToInt64(daysFromCivil<Wide>(year_, month_, day_));
}

LocalDate LocalDate::fromDaysSinceEpoch(int64_t count) {
    if (count > -kPlainLimit && count < kPlainLimit) {
        int64_t year = 0, month = 0, day = 0;
        civilFromDays<int64_t>(count, year, month, day);
        return LocalDate(year, month, day);
    }
    Wide year = 0, month = 0, day = 0;
    civilFromDays<Wide>(count, year, month, day);
    // |year| stays near count / 365, well inside the 64-bit range.
    return LocalDate(static_cast<int64_t>(year), static_cast<int64_t>(month), static_cast<int64_t>(day));
}

std::optional<LocalDate> LocalDate::parseIso(std::string_view text) {
    std::string_view fields[3];
    size_t count = 0;
    size_t from = 0;
    while (true) {
        const size_t dash = text.find('-', from);
        const std::string_view field = text.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from);
        // Tested before storing, so a third dash cannot write past the array.
        if (count == 3) return std::nullopt;
        fields[count++] = field;
        if (dash == std::string_view::npos) break;
        from = dash + 1;
    }
    if (count != 3 || fields[0].size() != 4 || fields[1].size() != 2 || fields[2].size() != 2) return std::nullopt;
    const auto year = parseDigits(fields[0]);
    const auto month = parseDigits(fields[1]);
    const auto day = parseDigits(fields[2]);
    if (!year || !month || !day) return std::nullopt;
    return make(*year, *month, *day);
}

LocalDate LocalDate::adding(int64_t days) const { return fromDaysSinceEpoch(saturatingAdd(daysSinceEpoch(), days)); }

int64_t LocalDate::daysUntil(const LocalDate& other) const {
    return saturatingSubtract(other.daysSinceEpoch(), daysSinceEpoch());
}

LocalDate LocalDate::firstOfMonth() const { return LocalDate(year_, month_, 1); }

LocalDate LocalDate::lastOfMonth() const { return LocalDate(year_, month_, daysInMonth()); }

int64_t LocalDate::daysInMonth() const { return daysInMonth(year_, month_); }

// Adding 7 offsets the negative remainder of days before 1970: for -1, (-1 + 3 + 7) % 7 is 2, so
// 1969-12-31 returns 3, a Wednesday.
int LocalDate::isoWeekday() const {
    // Day 0 (1970-01-01) was a Thursday: w = 3 with Monday as 0. The remainder is taken before
    // adding 3 so the count's limits cannot overflow.
    const int64_t w = (daysSinceEpoch() % 7 + 3 + 7) % 7;
    return static_cast<int>(w) + 1;
}

bool LocalDate::isWeekday() const { return isoWeekday() <= 5; }

std::string LocalDate::description() const { return fmt::format("{:04}-{:02}-{:02}", year_, month_, day_); }

std::ostream& operator<<(std::ostream& out, const LocalDate& date) { return out << date.description(); }

void to_json(json::Json& out, const LocalDate& date) { out = date.description(); }

void from_json(const json::Json& in, LocalDate& date) {
    const std::string text = in.is_string() ? in.get<std::string>() : in.dump();
    // A value that is not a string is dumped only for the error message. date is assigned after
    // the check, so a failed read leaves it unchanged.
    const auto parsed = in.is_string() ? LocalDate::parseIso(text) : std::nullopt;
    if (!parsed) throw json::DecodeError("Expected a YYYY-MM-DD date, got " + text);
    date = *parsed;
}

}  // namespace quendar::core

size_t std::hash<quendar::core::LocalDate>::operator()(const quendar::core::LocalDate& date) const noexcept {
    size_t h = 0;
    // Multiplying before each xor makes a field's position count, so swapping month and day
    // changes the mix.
    for (int64_t v : {date.year(), date.month(), date.day()}) h = h * 1000003u ^ std::hash<int64_t>{}(v);
    return h;
}
