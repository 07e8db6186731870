/*
 * Converts between Gregorian dates and day counts, and writes the timestamps and random ids of a
 * JSON line. timestamp splits a millisecond count into day and time and gets the date from
 * civilFromDays. writeUuid and randomId take their randomness from the caller's generator, so the
 * same generator state gives the same text.
 */
#include "loggen/JsonLine.h"

namespace quendar::loggen {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr char base62Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Fills from the right with leading zeros, needs a non-negative value and drops digits beyond
// `width`; no terminator is written.
void putDigits(char* out, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so a leap day falls at the end, and January and February
    // belong to the year before. For 2026-03-01: era 5, year 26 of the era, day 0 of the year,
    // hence 5 * 146097 + 9496 - 719468 = 20513.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    // Division truncates toward zero, so negative counts are shifted first to keep dayOfEra within
    // 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

JsonLine& JsonLine::timestamp(int64_t epochMillis) {
    // Rounds down before 1970 too: -1 gives day -1 and 86399999 ms into it, which is
    // 1969-12-31T23:59:59.999Z.
    int64_t days = epochMillis >= 0 ? epochMillis / 86400000 : (epochMillis - 86399999) / 86400000;
    int64_t millisOfDay = epochMillis - days * 86400000;
    int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char text[24];  // YYYY-MM-DDTHH:MM:SS.mmmZ
    putDigits(text, year, 4);
    text[4] = '-';
    putDigits(text + 5, month, 2);
    text[7] = '-';
    putDigits(text + 8, day, 2);
    text[10] = 'T';
    putDigits(text + 11, millisOfDay / 3600000, 2);
    text[13] = ':';
    putDigits(text + 14, millisOfDay / 60000 % 60, 2);
    text[16] = ':';
    putDigits(text + 17, millisOfDay / 1000 % 60, 2);
    text[19] = '.';
    putDigits(text + 20, millisOfDay % 1000, 3);
    text[23] = 'Z';
    return str({text, sizeof text});
}

void JsonLine::writeUuid(SplitMix64& rng, char (&out)[36]) {
    uint64_t high = rng.next();
    uint64_t low = rng.next();
    high = (high & ~0xF000ull) | 0x4000ull;                          // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;     // RFC 4122 variant
    int position = 0;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out[position++] = '-';
        uint64_t word = i < 16 ? high : low;
        // Digits come from the top of each word down, so the bits set above land on digits 12 and
        // 16, right after the second and third dashes.
        out[position++] = hexDigits[(word >> (60 - 4 * (i % 16))) & 0xF];
    }
}

JsonLine& JsonLine::randomId(SplitMix64& rng, std::string_view prefix, int count) {
    separate();
    text_ += '"';
    text_ += prefix;
    for (int i = 0; i < count; ++i) text_ += base62Digits[rng.below(62)];
    text_ += '"';
    return *this;
}

}  // namespace quendar::loggen
