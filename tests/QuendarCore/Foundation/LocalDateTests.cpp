/*
 * Checks a calendar date that can be built from a day count, from separate year, month and day
 * numbers, or from YYYY-MM-DD text. The count is signed and starts at 0 on 1970-01-01, and
 * stepping, distances and weekdays are checked against it. Impossible dates give an empty optional
 * from the number and text routes, and a decode error from JSON. At the ends of the 64-bit range
 * results are clamped instead of wrapping.
 */
#include "Foundation/LocalDate.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;

TEST(LocalDate, DayCountsAndWeekdays) {
    struct Case {
        const char* date;
        int64_t count;
        // ISO numbering, Monday 1 to Sunday 7, so the epoch, a Thursday, is 4 and weekdays are the
        // values up to 5.
        int weekday;
    };
    // Expected values from an independent calendar (Python's datetime).
    const Case cases[] = {
        {"1970-01-01", 0, 4},       {"1969-12-31", -1, 3},      {"2026-11-01", 20758, 7},
        {"2000-02-29", 11016, 2},   {"1900-02-28", -25509, 3},  {"1900-03-01", -25508, 4},
        {"2026-03-08", 20520, 7},   {"0001-01-01", -719162, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const LocalDate date = day(c.date);
        EXPECT_EQ(date.daysSinceEpoch(), c.count);
        EXPECT_EQ(LocalDate::fromDaysSinceEpoch(c.count), date);
        EXPECT_EQ(date.isoWeekday(), c.weekday);
        EXPECT_EQ(date.isWeekday(), c.weekday <= 5);
    }
}

TEST(LocalDate, DayCountRoundTripsAndSteppingByOneDayWalksTheCalendar) {
    // Begins one day before the loop so the first date has a predecessor. The span is about 2190
    // years each side of 1970, so the walk also crosses year 0 and goes on into negative years.
    LocalDate previous = LocalDate::fromDaysSinceEpoch(-800'000);
    for (int64_t count = -799'999; count <= 800'000; ++count) {
        const LocalDate date = LocalDate::fromDaysSinceEpoch(count);
        // A fatal assertion ends the walk at the first bad day instead of reporting up to 1.6
        // million of them.
        ASSERT_EQ(date.daysSinceEpoch(), count);
        const bool nextInMonth = date.year() == previous.year() && date.month() == previous.month() &&
                                 date.day() == previous.day() + 1;
        // The other permitted step goes from the last day of a month to day 1, with December
        // leading to January of the following year.
        const bool firstOfNext = date.day() == 1 && previous.day() == previous.daysInMonth() &&
                                 (date.month() == previous.month() + 1 ||
                                  (date.month() == 1 && previous.month() == 12 && date.year() == previous.year() + 1));
        ASSERT_TRUE(nextInMonth || firstOfNext) << previous << " then " << date;
        ASSERT_LT(previous, date);
        previous = date;
    }
}

TEST(LocalDate, DayCountsAtTheEndsOfTheIntegerRangeStayExact) {
    for (int64_t count : {kInt64Max, kInt64Min, kInt64Max - 1, kInt64Min + 1}) {
        const LocalDate date = LocalDate::fromDaysSinceEpoch(count);
        EXPECT_EQ(date.daysSinceEpoch(), count);
        // In C++ the remainder of a negative number is zero or negative, so a weekday taken from a
        // plain % would leave the range 1 to 7 for dates before the epoch.
        EXPECT_GE(date.isoWeekday(), 1);
        EXPECT_LE(date.isoWeekday(), 7);
    }
    // Past the ends the arithmetic holds at the limits instead of overflowing.
    const LocalDate last = LocalDate::fromDaysSinceEpoch(kInt64Max);
    EXPECT_EQ(last.adding(10).daysSinceEpoch(), kInt64Max);
    // The true distance is 2^64 - 1 days, about twice what int64_t holds, so it is clamped.
    EXPECT_EQ(LocalDate::fromDaysSinceEpoch(kInt64Min).daysUntil(last), kInt64Max);
    // The year itself may be as large as int64_t allows. Such a date is valid, but its day count
    // lies far outside the range and is held at the limit.
    EXPECT_EQ(LocalDate::make(kInt64Max, 12, 31)->daysSinceEpoch(), kInt64Max);
    EXPECT_EQ(LocalDate::make(kInt64Min, 1, 1)->daysSinceEpoch(), kInt64Min);
}

TEST(LocalDate, MakeValidatesMonthAndDay) {
    struct Case {
        int64_t year, month, day;
        bool valid;
    };
    // Bad values are refused, not rolled over into the next month. 1900 is no leap year because it
    // divides by 100 but not by 400, 2000 is one, and the four-year rule carries on below zero, so
    // -4 has a February 29.
    const Case cases[] = {
        {2026, 0, 1, false},   {2026, 13, 1, false},  {2026, 1, 0, false},   {2026, 1, 32, false},
        {1900, 2, 29, false},  {2023, 2, 29, false},  {2000, 2, 29, true},   {2024, 2, 29, true},
        {2026, 4, 31, false},  {2026, 4, 30, true},   {2026, 12, 31, true},  {-4, 2, 29, true},
        {2026, -1, 1, false},  {2026, 1, -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalDate::make(c.year, c.month, c.day).has_value(), c.valid) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(LocalDate, MonthLengthsAndEnds) {
    EXPECT_EQ(day("1900-02-10").daysInMonth(), 28);
    EXPECT_EQ(day("2000-02-10").daysInMonth(), 29);
    EXPECT_EQ(day("2023-02-10").daysInMonth(), 28);
    EXPECT_EQ(day("2024-02-10").lastOfMonth(), day("2024-02-29"));
    EXPECT_EQ(day("2026-09-17").lastOfMonth(), day("2026-09-30"));
    EXPECT_EQ(day("2026-12-17").lastOfMonth(), day("2026-12-31"));
    EXPECT_EQ(day("2026-12-17").firstOfMonth(), day("2026-12-01"));
    // February 2026 has 28 days, so 28 steps from January 31 reach February 28 and the 29th
    // reaches March 1.
    EXPECT_EQ(day("2026-01-31").adding(29), day("2026-03-01"));
    EXPECT_EQ(day("2026-03-01").adding(-1), day("2026-02-28"));
    EXPECT_EQ(day("2026-03-01").daysUntil(day("2026-02-01")), -28);
}

TEST(LocalDate, OrderIsYearThenMonthThenDay) {
    // The earlier date has the larger day here and in the next pair, so comparing days before
    // months or years would fail.
    EXPECT_LT(day("2025-12-31"), day("2026-01-01"));
    EXPECT_LT(day("2026-01-31"), day("2026-02-01"));
    EXPECT_LE(day("2026-02-01"), day("2026-02-01"));
    EXPECT_GT(day("2026-02-02"), day("2026-02-01"));
    // Equal dates must also hash alike, or the repeated one would be stored twice.
    const std::unordered_set<LocalDate> set{day("2026-02-01"), day("2026-02-01"), day("2026-02-02")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(LocalDate, ParsesOnlyTheExactIsoForm) {
    EXPECT_EQ(LocalDate::parseIso("2024-02-29"), LocalDate::make(2024, 2, 29));
    EXPECT_EQ(LocalDate::parseIso("0999-01-01"), LocalDate::make(999, 1, 1));
    // Covers well-formed text for days that do not exist, missing padding, stray spaces, and signs
    // such as "+1" that a general number parser might accept.
    for (const char* bad : {"2023-02-29", "2026-1-05", "20260105", " 2026-01-05", "2026-01-05 ", "2026--01-05",
                            "2026-01-05-", "-2026-01-05", "+026-01-05", "2026-+1-05", "2026-01-0x", "2026-13-01",
                            "202a-01-01", "", "2026-01", "2026/01/05", "26-01-05"}) {
        EXPECT_FALSE(LocalDate::parseIso(bad).has_value()) << '"' << bad << '"';
    }
}

TEST(LocalDate, TextFormPadsToFourDigitYears) {
    EXPECT_EQ(day("2026-03-08").description(), "2026-03-08");
    EXPECT_EQ(LocalDate::make(999, 1, 1)->description(), "0999-01-01");
    EXPECT_EQ(LocalDate::make(7, 1, 1)->description(), "0007-01-01");
    // Four digits are a minimum width, so a longer year is written in full.
    EXPECT_EQ(LocalDate::make(12026, 11, 9)->description(), "12026-11-09");
}

TEST(LocalDate, JsonIsTheTextForm) {
    const json::Json encoded = day("2026-03-08");
    EXPECT_EQ(encoded, json::Json("2026-03-08"));
    EXPECT_EQ(encoded.get<LocalDate>(), day("2026-03-08"));

    // Caught by hand because the wording of the message is checked as well as its type.
    try {
        (void)json::Json("2026-02-30").get<LocalDate>();
        FAIL() << "expected a decode error";
    } catch (const json::DecodeError& error) {
        EXPECT_STREQ(error.what(), "Expected a YYYY-MM-DD date, got 2026-02-30");
    }
    // A number is refused even when its digits spell a date.
    EXPECT_THROW((void)json::Json(20260308).get<LocalDate>(), json::DecodeError);
    EXPECT_THROW((void)json::Json::object().get<LocalDate>(), json::DecodeError);
}
