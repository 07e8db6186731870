/*
 * Parses a timestamp in one forward pass of a Cursor over the bytes, then turns the date and time
 * fields into epoch milliseconds by integer arithmetic. Each step takes its characters only if
 * they fit, and the first mismatch ends the parse with no value. TimestampBounds separately tests
 * whether an instant lies in the accepted span.
 */
#include "Ingest/ISOTimestamp.h"

namespace quendar::core {

namespace {

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t daysInMonth(int64_t year, int64_t month) {
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return isLeapYear(year) ? 29 : 28;
    default: return 31;
    }
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysSinceEpoch(int64_t year, int64_t month, int64_t day) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // leaves the other months' starting days fixed.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and yearOfEra 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Months are numbered from March as 0, and the fraction gives the days before each: April is
    // 1, (153 + 2) / 5 = 31.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the first two terms are 584388 + 135080
    // = 719468, so the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return at_ == bytes_.size(); }

    // Moves on only when the character matches, so a caller can try alternatives one after
    // another.
    bool take(char c) {
        if (at_ < bytes_.size() && bytes_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool peek(char c) const { return at_ < bytes_.size() && bytes_[at_] == c; }

    // Exactly `count` ASCII digits.
    std::optional<int64_t> digits(int count) {
        int64_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= bytes_.size() || !isDigit(bytes_[at_])) return std::nullopt;
            value = value * 10 + (bytes_[at_++] - '0');
        }
        return value;
    }

    // After a ".": any number of digits; the first `maxDigits` give milliseconds, scaled up when
    // fewer are written, the rest are read and dropped.
    int64_t fractionMillis(int maxDigits) {
        int64_t value = 0;
        int used = 0;
        while (at_ < bytes_.size() && isDigit(bytes_[at_])) {
            if (used < maxDigits) {
                value = value * 10 + (bytes_[at_] - '0');
                ++used;
            }
            ++at_;
        }
        // ".5" becomes 500 and ".1239" becomes 123; a "." without digits gives 0.
        for (; used < 3; ++used) value *= 10;
        return value;
    }

    // "+hh:mm", "+hhmm", "-hh:mm" or "-hhmm": signed minutes east of UTC.
    std::optional<int64_t> offsetMinutes() {
        int64_t sign;
        if (take('+'))
            sign = 1;
        else if (take('-'))
            sign = -1;
        else
            return std::nullopt;
        auto hours = digits(2);
        if (!hours || *hours > 23) return std::nullopt;
        // The result is ignored because the colon is optional: "+05:30" and "+0530" both give 330.
        take(':');
        auto minutes = digits(2);
        if (!minutes || *minutes > 59) return std::nullopt;
        return sign * (*hours * 60 + *minutes);
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view bytes_;
    size_t at_ = 0;
};

}  // namespace

std::optional<int64_t> ISOTimestamp::parse(std::string_view bytes) {
    if (bytes.size() < 19) return std::nullopt;
    Cursor cursor(bytes);
    auto year = cursor.digits(4);
    if (!year || !cursor.take('-')) return std::nullopt;
    auto month = cursor.digits(2);
    if (!month || !cursor.take('-')) return std::nullopt;
    auto day = cursor.digits(2);
    if (!day) return std::nullopt;
    // The month is checked before daysInMonth is asked, since that answers 31 for any number it
    // does not list.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
    if (!cursor.take('T') && !cursor.take(' ')) return std::nullopt;
    auto hour = cursor.digits(2);
    if (!hour || *hour > 23 || !cursor.take(':')) return std::nullopt;
    auto minute = cursor.digits(2);
    if (!minute || *minute > 59 || !cursor.take(':')) return std::nullopt;
    auto second = cursor.digits(2);
    if (!second || *second > 60) return std::nullopt;

    int64_t millis = 0;
    if (cursor.take('.')) millis = cursor.fractionMillis(3);

    int64_t offset = 0;
    if (!cursor.take('Z') && !cursor.atEnd()) {
        auto minutes = cursor.offsetMinutes();
        if (!minutes) return std::nullopt;
        offset = *minutes;
    }
    if (!cursor.atEnd()) return std::nullopt;

    // Local time is ahead of UTC for a positive offset, so the offset is subtracted: 02:00 at
    // +02:00 is 00:00 UTC.
    const int64_t seconds =
        daysSinceEpoch(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset * 60;
    // The fraction counts forward even before 1970: 1969-12-31T23:59:59.5Z is -1 * 1000 + 500 =
    // -500.
    return seconds * 1000 + millis;
}

bool TimestampBounds::contains(int64_t instant, int64_t now) {
    if (instant < floor) return false;
    int64_t latest = 0;
    // The allowance is positive, so the sum can only overflow upward, and no instant could then
    // lie above it.
    if (__builtin_add_overflow(now, futureAllowance, &latest)) return true;
    return instant <= latest;
}

}  // namespace quendar::core
