/*
 * Checks the text Fmt produces for money, plain and compact numbers, days, instants and zone
 * notes. Two pieces of shared state shape the results: the display locale held by Fmt, and the TZ
 * environment variable, which sets the system zone. The fixture resets the locale around each
 * test, and tests that need a certain zone set TZ for their own scope. Values that are not finite
 * come out as a dash.
 */
#include "Support/Fmt.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quendar::app;
using quendar::app::test::ScopedEnvironment;
using quendar::core::TimeZone;
using quendar::core::ZoneClock;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class FmtTest : public ::testing::Test {
protected:
    void SetUp() override { Fmt::setLocale("en_US"); }
    // One test switches to German, so the locale is put back for whatever runs next in the
    // process.
    void TearDown() override { Fmt::setLocale("en_US"); }
    ZoneClock utc{TimeZone::utc()};
};

struct MoneyCase {
    double value;
    const char* currency;
    const char* compact;
};

}  // namespace

TEST_F(FmtTest, WritesDollars) {
    // The compact form keeps cents below 10 dollars, drops them from 10 and turns to K at 1000, so
    // 9.99 stays $9.99 and 12345 becomes $12.3K. Exact zero is $0, but 0.004 is $0.00. Negative
    // amounts in K take the true minus sign U+2212, while the full form uses a plain hyphen.
    const MoneyCase cases[] = {
        {1234.5, "$1,234.50", "$1.2K"},  {-5, "-$5.00", "-$5.00"},      {0, "$0.00", "$0"},
        {0.004, "$0.00", "$0.00"},        {4.254, "$4.25", "$4.25"},     {9.99, "$9.99", "$9.99"},
        {10, "$10.00", "$10"},            {999.4, "$999.40", "$999"},    {1000, "$1,000.00", "$1K"},
        {12345, "$12,345.00", "$12.3K"},  {-12345, "-$12,345.00", "\u2212$12.3K"},
        {0.125, "$0.12", "$0.12"},        {0.135, "$0.14", "$0.14"},  // ties to even
        {kNan, "\u2014", "\u2014"},        {-kInf, "\u2014", "\u2014"},
    };
    for (const MoneyCase& c : cases) {
        EXPECT_EQ(Fmt::currency(c.value), c.currency) << c.value;
        EXPECT_EQ(Fmt::currencyCompact(c.value), c.compact) << c.value;
    }
    EXPECT_EQ(Fmt::currencyPrecise(0.0123), "$0.0123");
    EXPECT_EQ(Fmt::currencyPrecise(kInf), "\u2014");
}

TEST_F(FmtTest, PlacesTheSymbolWhereTheLocaleDoes) {
    EXPECT_EQ(Fmt::placingSymbol("12.3K", "en_US"), "$12.3K");
    const std::string german = Fmt::placingSymbol("12,3K", "de_DE");
    // Only the start and the end are checked, which leaves the spacing before the symbol open.
    EXPECT_EQ(german.rfind("12,3K", 0), 0u) << german;
    EXPECT_EQ(german.back(), '$') << german;
}

TEST_F(FmtTest, WritesPlainNumbers) {
    // The second argument is the most fraction digits and the third the fewest: 3 with (2, 0) is
    // "3", while 0.04 with (1, 1) is "0.0".
    EXPECT_EQ(Fmt::decimal(3.14159, 2, 0), "3.14");
    EXPECT_EQ(Fmt::decimal(3, 2, 0), "3");
    EXPECT_EQ(Fmt::decimal(0.04, 1, 1), "0.0");
    EXPECT_EQ(Fmt::decimal(2.5, 0, 1), "2.5");  // the upper bound never falls below the lower
    // Unlike integer(), decimal() writes no thousands separator.
    EXPECT_EQ(Fmt::decimal(12345.5, 1, 0), "12345.5");
    EXPECT_EQ(Fmt::decimal(kNan, 1, 0), "\u2014");
    EXPECT_EQ(Fmt::percent(0.254, 0), "25%");
    EXPECT_EQ(Fmt::percent(0.254, 1), "25.4%");
    EXPECT_EQ(Fmt::percent(0.8, 0), "80%");
    EXPECT_EQ(Fmt::percent(kInf, 0), "\u2014");
    EXPECT_EQ(Fmt::integer(12345), "12,345");
    // The smallest int64_t has no positive counterpart, so formatting it by negating first would
    // overflow.
    EXPECT_EQ(Fmt::integer(std::numeric_limits<int64_t>::min()), "-9,223,372,036,854,775,808");
}

TEST_F(FmtTest, WritesCompactCounts) {
    struct Case {
        double value;
        const char* compact;
        const char* axis;
    };
    // Compact keeps fixed digits, one for K and two for M, while the axis form drops trailing
    // zeros. The unit is chosen after rounding: 999950 would read 1000.0K, so it moves up to
    // 1.00M, and 999.6 rounds to 1000 and becomes 1.0K.
    const Case cases[] = {
        {999, "999", "999"},          {1000, "1.0K", "1K"},      {1500, "1.5K", "1.5K"},
        {1050, "1.1K", "1.1K"},       {999950, "1.00M", "1M"},   {999999, "1.00M", "1M"},
        {1200000, "1.20M", "1.2M"},   {2000000, "2.00M", "2M"},  {2345678, "2.35M", "2.35M"},
        {999.6, "1.0K", "1K"},        {42, "42", "42"},          {-1500, "\u22121.5K", "\u22121.5K"},
        {-2500, "\u22122.5K", "\u22122.5K"}, {kNan, "\u2014", "\u2014"}, {kInf, "\u2014", "\u2014"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fmt::compact(c.value), c.compact) << c.value;
        EXPECT_EQ(Fmt::axisCompact(c.value), c.axis) << c.value;
    }
    EXPECT_EQ(Fmt::compact(int64_t{999950}), "1.00M");
    EXPECT_EQ(Fmt::compact(-1500), "\u22121.5K");
    // Values beyond the int64_t range are held at its maximum, both for unsigned integers and for
    // doubles such as 1e300.
    EXPECT_EQ(Fmt::compact(std::numeric_limits<uint64_t>::max()), Fmt::compact(std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(Fmt::compact(1e300), Fmt::compact(std::numeric_limits<int64_t>::max()));
}

TEST_F(FmtTest, FollowsTheDisplayLocale) {
    Fmt::setLocale("de_DE");
    EXPECT_EQ(Fmt::compact(1500), "1,5K");
    EXPECT_EQ(Fmt::axisCompact(2000), "2K");
    EXPECT_EQ(Fmt::integer(12345), "12.345");
    EXPECT_EQ(Fmt::currency(1234.5), "1.234,50\u00A0$");
    EXPECT_EQ(Fmt::time(1767654429000), "23:07");  // 2026-01-05T23:07:09Z, TZ=UTC
    // The "C" locale has no display conventions to follow and is replaced by en_US.
    Fmt::setLocale("C");
    EXPECT_EQ(Fmt::locale(), "en_US");
    EXPECT_EQ(Fmt::compact(1500), "1.5K");
}

TEST_F(FmtTest, NamesTheDaysOfARange) {
    // One day is written in full with its weekday. A range within one year names the year once, at
    // the end; a range across New Year names it on both sides.
    EXPECT_EQ(Fmt::range({{2026, 1, 5}, {2026, 1, 5}}, utc), "Monday, January 5, 2026");
    EXPECT_EQ(Fmt::range({{2026, 1, 5}, {2026, 1, 11}}, utc), "Jan 5 \u2013 Jan 11, 2026");
    EXPECT_EQ(Fmt::range({{2025, 12, 29}, {2026, 1, 4}}, utc), "Dec 29, 2025 \u2013 Jan 4, 2026");
    EXPECT_EQ(Fmt::dayMonth({2026, 1, 5}, utc), "Jan 5");
    EXPECT_EQ(Fmt::dayMonth({1500, 3, 1}, utc), "Mar 1");  // proleptic, no Julian switch

    // The day written is the day given, also on a system behind UTC.
    ScopedEnvironment zone("TZ", "America/Los_Angeles");
    EXPECT_EQ(Fmt::range({{2026, 1, 5}, {2026, 1, 5}}, utc), "Monday, January 5, 2026");
}

TEST_F(FmtTest, WritesInstantsInTheSystemZone) {
    ScopedEnvironment zone("TZ", "America/Los_Angeles");
    const int64_t instant = 1767654429000;  // 2026-01-05T23:07:09Z, 15:07:09 in Los Angeles
    // The space before PM is the narrow no-break space U+202F, not an ordinary one.
    EXPECT_EQ(Fmt::dateTime(instant), "Jan 5, 3:07\u202FPM");
    EXPECT_EQ(Fmt::time(instant), "3:07\u202FPM");
    EXPECT_EQ(Fmt::timeWithSeconds(instant), "3:07:09\u202FPM");
}

TEST_F(FmtTest, AMomentOfAnEarlierDayThanNowIsDated) {
    ScopedEnvironment zone("TZ", "America/Los_Angeles");
    const int64_t instant = 1767654429000;  // 2026-01-05 15:07:09 in Los Angeles
    const int64_t hour = 3'600'000;
    struct Case {
        const char* name;
        int64_t now;
        const char* expected;
    };
    // The moment is 15:07:09 local time. Eight hours later it is 23:07:09 on the same local day,
    // though already January 6 in UTC, so no date is added; nine hours later it is 00:07:09 on
    // January 6 and the date appears. A "now" on an earlier day adds none.
    const Case cases[] = {
        {"later the same local day, the next in UTC", instant + 8 * hour, "3:07\u202FPM"},
        {"just past the local midnight", instant + 9 * hour, "Jan 5, 3:07\u202FPM"},
        {"days later", instant + 72 * hour, "Jan 5, 3:07\u202FPM"},
        {"a now made before the moment, the day before", instant - 16 * hour, "3:07\u202FPM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fmt::timeOnDayOf(instant, c.now), c.expected);
    }
    // The third argument adds seconds, with or without the date.
    EXPECT_EQ(Fmt::timeOnDayOf(instant, instant, true), "3:07:09\u202FPM");
    EXPECT_EQ(Fmt::timeOnDayOf(instant, instant + 9 * hour, true), "Jan 5, 3:07:09\u202FPM");
}

TEST_F(FmtTest, SaysWhichZoneTimesAreIn) {
    const int64_t winter = 1767654429000;  // January 2026
    EXPECT_EQ(Fmt::zoneNote(winter, TimeZoneChoice::utc), "Times in UTC, UTC+00:00");
    ScopedEnvironment zone("TZ", "Europe/Berlin");
    // The zone name and offset are those in force at the given instant, here Berlin's winter time.
    EXPECT_EQ(Fmt::zoneNote(winter, TimeZoneChoice::local), "Times in local time (CET), UTC+01:00");
    EXPECT_EQ(Fmt::zoneNote(winter, TimeZoneChoice::utc), "Times in UTC, UTC+00:00");
}
