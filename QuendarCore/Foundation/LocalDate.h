#pragma once
// A calendar day without a time zone (proleptic Gregorian), counted in days since 1970-01-01.
// Always valid: it can only be made by the validating factories and derivations below.

#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/JsonFwd.h"

namespace quendar::core {

class LocalDate {
public:
    // 1970-01-01, so the type can sit in containers and be read from JSON.
    constexpr LocalDate() = default;

    // Absent unless 1 <= month <= 12 and 1 <= day <= the month's length; any year is accepted.
    static std::optional<LocalDate> make(int64_t year, int64_t month, int64_t day);
    // The day `count` days after 1970-01-01 (negative counts go back).
    static LocalDate fromDaysSinceEpoch(int64_t count);
    // Exactly "YYYY-MM-DD" (4, 2 and 2 digits); no whitespace is trimmed.
    static std::optional<LocalDate> parseIso(std::string_view text);

    static bool isLeapYear(int64_t year);
    // Length of a month; month must be 1 to 12.
    static int64_t daysInMonth(int64_t year, int64_t month);

    int64_t year() const { return year_; }
    int64_t month() const { return month_; }
    int64_t day() const { return day_; }

    // Days from 1970-01-01 (1969-12-31 is -1). Saturates for years so far out that the count
    // leaves the 64-bit range.
    int64_t daysSinceEpoch() const;
    LocalDate adding(int64_t days) const;
    // other.daysSinceEpoch() - daysSinceEpoch(): positive when `other` is later.
    int64_t daysUntil(const LocalDate& other) const;
    LocalDate firstOfMonth() const;
    LocalDate lastOfMonth() const;
    int64_t daysInMonth() const;
    // 1 = Monday ... 7 = Sunday.
    int isoWeekday() const;
    bool isWeekday() const;  // Monday to Friday

    // "%04d-%02d-%02d", e.g. 2026-03-08 and 0999-01-01.
    std::string description() const;

    friend bool operator==(const LocalDate&, const LocalDate&) = default;
    friend auto operator<=>(const LocalDate&, const LocalDate&) = default;

private:
    constexpr LocalDate(int64_t year, int64_t month, int64_t day) : year_(year), month_(month), day_(day) {}

    int64_t year_ = 1970;
    int64_t month_ = 1;
    int64_t day_ = 1;
};

std::ostream& operator<<(std::ostream& out, const LocalDate& date);

// JSON form: the "YYYY-MM-DD" string. Reading anything else throws json::DecodeError
// "Expected a YYYY-MM-DD date, got <text>".
void to_json(json::Json& out, const LocalDate& date);
void from_json(const json::Json& in, LocalDate& date);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::LocalDate> {
    size_t operator()(const quendar::core::LocalDate& date) const noexcept;
};
