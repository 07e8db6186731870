/*
 * Checks a calendar day held as plain year, month and day numbers, which may name a day that does
 * not exist. Arithmetic and conversion to milliseconds since 1970 go through a clock for a time
 * zone, and the cases run in UTC and New York to show that days are counted as dates, not as spans
 * of 24 hours.
 */
#include "Data/CalendarDay.h"

#include <gtest/gtest.h>

#include <limits>

#include "Foundation/JsonSupport.h"

using quendar::app::CalendarDay;
using quendar::core::TimeZone;
using quendar::core::ZoneClock;
using Json = quendar::core::json::Json;

namespace {

ZoneClock utc() { return ZoneClock(TimeZone::utc()); }
ZoneClock newYork() { return ZoneClock(*TimeZone::named("America/New_York")); }

}  // namespace

TEST(CalendarDay, PrintsFourYearDigitsOrMore) {
    EXPECT_EQ((CalendarDay{2026, 3, 7}).description(), "2026-03-07");
    EXPECT_EQ((CalendarDay{987, 1, 1}).description(), "0987-01-01");
    EXPECT_EQ((CalendarDay{12345, 12, 31}).description(), "12345-12-31");
}

TEST(CalendarDay, OrdersByYearThenMonthThenDay) {
    EXPECT_LT((CalendarDay{2025, 12, 31}), (CalendarDay{2026, 1, 1}));
    // Comparing days before months would put these two the other way round.
    EXPECT_LT((CalendarDay{2026, 2, 10}), (CalendarDay{2026, 10, 2}));
    EXPECT_EQ((CalendarDay{2026, 2, 10}), (CalendarDay{2026, 2, 10}));
}

TEST(CalendarDay, AddsCalendarDaysAcrossMonthsLeapDaysAndDaylightSaving) {
    struct Case {
        CalendarDay from;
        int64_t days;
        CalendarDay expected;
    };
    // 2026-11-01 lasts 25 hours in New York, so adding 24 hours to its midnight would end at 23:00
    // on the same day.
    const Case cases[] = {
        {{2026, 2, 28}, 1, {2026, 3, 1}},
        {{2024, 3, 1}, -1, {2024, 2, 29}},
        {{2026, 3, 7}, 1, {2026, 3, 8}},  // New York springs forward on 2026-03-08
        {{2026, 3, 8}, 1, {2026, 3, 9}},
        {{2026, 11, 1}, 1, {2026, 11, 2}},  // and falls back on 2026-11-01
        {{2026, 1, 30}, 0, {2026, 1, 30}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.from.adding(c.days, newYork()), c.expected) << c.from << " + " << c.days;
        EXPECT_EQ(c.from.adding(c.days, utc()), c.expected) << c.from << " + " << c.days;
    }
    // These two midnights are only 47 hours apart in New York; dividing by 24 and rounding down
    // would give 1.
    EXPECT_EQ((CalendarDay{2026, 3, 7}).daysTo(CalendarDay{2026, 3, 9}, newYork()), 2);
    EXPECT_EQ((CalendarDay{2026, 3, 7}).daysTo(CalendarDay{2026, 3, 7}, newYork()), 0);
    EXPECT_EQ((CalendarDay{2026, 3, 7}).daysTo(CalendarDay{2026, 2, 27}, newYork()), -8);
}

TEST(CalendarDay, ConvertsInstantsInTheClocksZone) {
    const int64_t instant = 1772334000000;  // 2026-03-01T03:00:00Z
    EXPECT_EQ(CalendarDay::at(instant, utc()), (CalendarDay{2026, 3, 1}));
    // 03:00 UTC is 22:00 the evening before in New York, five hours behind in winter.
    EXPECT_EQ(CalendarDay::at(instant, newYork()), (CalendarDay{2026, 2, 28}));
    EXPECT_EQ((CalendarDay{2026, 3, 1}).start(utc()), 1772323200000);
    EXPECT_EQ((CalendarDay{2026, 3, 1}).start(newYork()), 1772323200000 + 5 * 3600000);
}

// A hand-edited saved day rolls over as a calendar would, never to the 1970 epoch.
TEST(CalendarDay, ImpossibleDaysRollOver) {
    struct Case {
        CalendarDay day;
        const char* rolled;
    };
    // Months roll over as well as days: month 0 is the December before, and month -11 is January
    // of the year before. Day 0 is the last day of the previous month, and day 400 of January
    // passes the 365 days of 2026 to become day 35 of 2027.
    const Case cases[] = {
        {{2026, 2, 30}, "2026-03-02"}, {{2025, 13, 5}, "2026-01-05"}, {{2026, 0, 15}, "2025-12-15"},
        {{2026, 3, 0}, "2026-02-28"},  {{2026, 1, 400}, "2027-02-04"}, {{2026, -11, 1}, "2025-01-01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.day.coreDate().description(), c.rolled) << c.day;
        // The start must be the same whether the day is rolled over first or converted as it
        // stands.
        EXPECT_EQ(c.day.start(newYork()), CalendarDay::from(c.day.coreDate()).start(newYork())) << c.day;
    }
    // February 30 first becomes March 2, and the added day then gives March 3.
    EXPECT_EQ((CalendarDay{2026, 2, 30}).adding(1, utc()), (CalendarDay{2026, 3, 3}));
    EXPECT_EQ((CalendarDay{2026, 2, 28}).daysTo(CalendarDay{2026, 2, 30}, utc()), 2);
}

TEST(CalendarDay, DaysNoInstantCanHoldFallBackToTheEpoch) {
    const CalendarDay far{std::numeric_limits<int>::max(), 1, 1};
    EXPECT_EQ(far.start(utc()), 0);
    EXPECT_EQ(far.coreDate().description(), "1970-01-01");
    // The distance is 0 as well, rather than a huge or overflowed count.
    EXPECT_EQ(far.daysTo(CalendarDay{2026, 1, 1}, utc()), 0);
    // An addition that would leave the representable days keeps the day.
    EXPECT_EQ((CalendarDay{2026, 1, 1}).adding(std::numeric_limits<int64_t>::max(), utc()), (CalendarDay{2026, 1, 1}));
}

TEST(CalendarDay, CodesAsAnObjectOfThreeIntegers) {
    const CalendarDay day{2026, 3, 7};
    const Json encoded = day;
    EXPECT_EQ(encoded, Json::parse(R"({"year": 2026, "month": 3, "day": 7})"));
    EXPECT_EQ(encoded.get<CalendarDay>(), day);

    // A missing field, a fraction and a text are refused, as are 2147483648 and -2147483649, each
    // one step outside a 32-bit int, which must fail rather than wrap.
    for (const char* bad : {R"({"year": 2026, "month": 3})", R"({"year": 2026, "month": 3, "day": 1.5})",
                            R"({"year": "2026", "month": 3, "day": 7})", R"({"year": 2147483648, "month": 3, "day": 7})",
                            R"({"year": 2026, "month": -2147483649, "day": 7})"}) {
        EXPECT_THROW(Json::parse(bad).get<CalendarDay>(), quendar::core::json::DecodeError) << bad;
    }
}
