/*
 * Pins the exact display texts for numbers, money, sizes, durations, offsets, ids and instants.
 * Many tests walk a table of inputs and expected texts, with values on both sides of a threshold
 * so that a shifted rule fails. Numbers without a meaningful text give one shared dash. The last
 * tests repeat a set of checks under a changed locale, which is process-wide state and has to be
 * restored afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "Foundation/Formatting.h"
#include "Foundation/Saturating.h"

using namespace quendar::core;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kDash = "\u2014";

template <typename Input>
struct Case {
    Input input;
    std::string expected;
};

// 2026-03-01T12:34:56.789Z
constexpr int64_t kInstant = 1772368496789;

TimeZone fixedZone(int64_t seconds) {
    auto zone = TimeZone::fixed(seconds);
    // ASSERT needs a void function, so the failure is recorded here and UTC stands in to let the
    // caller go on.
    EXPECT_TRUE(zone.has_value());
    return zone.value_or(TimeZone::utc());
}

}  // namespace

TEST(Formatting, Grouped) {
    std::vector<Case<int64_t>> cases{
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-1000, "-1,000"},
        {1234567, "1,234,567"},
        {kInt64Max, "9,223,372,036,854,775,807"},
        {kInt64Min, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(Formatting::grouped(c.input), c.expected) << c.input;
}

TEST(Formatting, CompactScalesAndMovesUpWhenRoundingReachesTheNextUnit) {
    // K carries one decimal, M and B two. The unit is settled after rounding: 999949 gives 999.9K,
    // but 999950 would read 1000.0K and becomes 1.00M. B is the last unit, so larger values just
    // grow, without grouping.
    std::vector<Case<int64_t>> cases{
        {0, "0"},
        {999, "999"},
        {-999, "-999"},
        {1000, "1.0K"},
        {1234, "1.2K"},
        {-1500, "-1.5K"},
        {9999, "10.0K"},
        {99950, "100.0K"},
        {999949, "999.9K"},
        {999950, "1.00M"},
        {1234567, "1.23M"},
        {999994999, "999.99M"},
        {999995000, "1.00B"},
        {2500000000, "2.50B"},
        // The smallest int64 has no signed magnitude; it must still scale like its neighbour.
        {kInt64Min, "-9223372036.85B"},
        {kInt64Max, "9223372036.85B"},
    };
    for (const auto& c : cases) EXPECT_EQ(Formatting::compact(c.input), c.expected) << c.input;
}

TEST(Formatting, FixedRoundsTheExactBinaryValue) {
    struct FixedCase {
        double value;
        int decimals;
        std::string expected;
    };
    // A negative value keeps its minus even when it rounds to zero, unlike in currency.
    std::vector<FixedCase> cases{
        {2, 2, "2.00"},
        {2.5, -1, "2"},      // negative counts mean 0
        {1.005, 2, "1.00"},  // 1.005 is stored just below 1.005
        {0.125, 2, "0.12"},  // an exact tie goes to even, as printf does
        {-0.0, 2, "-0.00"},
        {-0.001, 2, "-0.00"},
        {1e21, 0, "1000000000000000000000"},
        {1234567.5, 1, "1234567.5"},  // never grouped
        {kInf, 2, kDash},
        {-kInf, 2, kDash},
        {kNaN, 0, kDash},
    };
    for (const auto& c : cases) EXPECT_EQ(Formatting::fixed(c.value, c.decimals), c.expected) << c.value;
}

TEST(Formatting, PercentPointsAndMultiple) {
    // Shares below 10% get one decimal, others none, and zero is plain. The choice is made before
    // rounding, so 0.0999 reads 10.0% while 0.1 reads 10%. 1e307 is finite but overflows when
    // multiplied by 100, hence the dash.
    std::vector<Case<double>> percents{
        {0.053, "5.3%"}, {0.153, "15%"},  {0, "0%"},     {0.0999, "10.0%"}, {0.1, "10%"},
        {0.0001, "0.0%"}, {-0.05, "-5.0%"}, {kNaN, kDash}, {kInf, kDash},     {1e307, kDash},
    };
    for (const auto& c : percents) EXPECT_EQ(Formatting::percent(c.input), c.expected) << c.input;

    EXPECT_EQ(Formatting::points(0.153), "15 points");
    EXPECT_EQ(Formatting::points(-0.5), "-50 points");
    EXPECT_EQ(Formatting::points(kNaN), kDash);
    EXPECT_EQ(Formatting::multiple(2.5), "2.5\u00D7");
    EXPECT_EQ(Formatting::multiple(0.04), "0.0\u00D7");
    EXPECT_EQ(Formatting::multiple(-kInf), kDash);
}

TEST(Formatting, BytesUseDecimalUnitsWithoutMovingUp) {
    // The unit follows the unrounded count, so 999999 stays in KB and reads 1000.0, where compact
    // would move up. Negative counts are not scaled.
    std::vector<Case<int64_t>> cases{
        {0, "0 B"},
        {999, "999 B"},
        {-5000, "-5000 B"},
        {kInt64Min, "-9223372036854775808 B"},
        {1000, "1.0 KB"},
        {1500, "1.5 KB"},
        {999999, "1000.0 KB"},
        {1250000, "1.25 MB"},
        {999999999, "1000.00 MB"},
        {2500000000, "2.50 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(Formatting::bytes(c.input), c.expected) << c.input;
}

TEST(Formatting, Currency) {
    struct CurrencyCase {
        double dollars;
        // Empty lets the formatter choose: two decimals, or four for small non-zero amounts, so
        // 0.004 does not read as $0.00. A negative count acts as 0.
        std::optional<int> decimals;
        std::string expected;
    };
    // The minus goes before the dollar sign. Grouping works on the rounded value: 999.999 becomes
    // 1,000.00.
    std::vector<CurrencyCase> cases{
        {1234.5, {}, "$1,234.50"},
        {0.004, {}, "$0.0040"},
        {-12.3, {}, "-$12.30"},
        {1234567.891, {}, "$1,234,567.89"},
        {-0.001, {}, "-$0.0010"},
        {999.999, {}, "$1,000.00"},
        {1234.56, 0, "$1,235"},
        {0, {}, "$0.00"},
        {-0.0, {}, "$0.00"},
        {0.0123, {}, "$0.01"},
        {0.00005, {}, "$0.0001"},
        {-0.00001, {}, "$0.0000"},  // rounds to zero: no minus
        {5, 3, "$5.000"},
        {5, -2, "$5"},
        {kInf, {}, kDash},
        {kNaN, 2, kDash},
    };
    for (const auto& c : cases) EXPECT_EQ(Formatting::currency(c.dollars, c.decimals), c.expected) << c.dollars;
}

TEST(Formatting, CostIsADashOnlyWhenEveryTurnIsUncosted) {
    auto measure = [](int64_t turns, double cost, int64_t uncosted) {
        UsageMeasure m;
        m.turns = turns;
        m.cost = cost;
        m.uncostedTurns = uncosted;
        return m;
    };
    // With some turns costed the known part is shown. An empty measure has nothing uncosted and
    // reads $0.00, not a dash.
    EXPECT_EQ(Formatting::cost(measure(3, 0, 3)), kDash);
    EXPECT_EQ(Formatting::cost(measure(3, 1.5, 1)), "$1.50");
    EXPECT_EQ(Formatting::cost(measure(3, 1.5, 1), 0), "$2");
    EXPECT_EQ(Formatting::cost(UsageMeasure::zero()), "$0.00");
}

TEST(Formatting, Duration) {
    // Fractions are cut and at most two units are shown: 90061 is 1 day, 1 hour, 1 minute and 1
    // second, and the text ends at the hour. Zero seconds are left out after minutes, while zero
    // minutes and hours stay.
    std::vector<Case<double>> cases{
        {0.5, kDash},
        {-5, kDash},
        {1, "1s"},
        {59, "59s"},
        {59.9, "59s"},
        {60, "1m"},
        {61, "1m 1s"},
        {3599, "59m 59s"},
        {3600, "1h 0m"},
        {86399, "23h 59m"},
        {86400, "1d 0h"},
        {90061, "1d 1h"},
        {172800, "2d 0h"},
        {999999999999, "11574074d 1h"},
        {1e12, kDash},
        {kInf, kDash},
        {kNaN, kDash},
    };
    for (const auto& c : cases) EXPECT_EQ(Formatting::duration(c.input), c.expected) << c.input;
}

TEST(Formatting, UtcOffset) {
    // The sign comes from the whole offset, not from the hours, so -1800 keeps its minus although
    // the hours are 00.
    std::vector<Case<int64_t>> cases{
        {0, "UTC+00:00"},
        {19800, "UTC+05:30"},
        {-18000, "UTC-05:00"},
        {20700, "UTC+05:45"},
        {-1800, "UTC-00:30"},
        {3659, "UTC+01:00"},  // seconds beyond the minute are dropped
        {-59, "UTC-00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Formatting::utcOffset(c.input), c.expected) << c.input;
    EXPECT_EQ(Formatting::utcOffset(kInt64Min).substr(0, 4), "UTC-");
}

TEST(Formatting, ShortIdKeepsEightCharacters) {
    EXPECT_EQ(Formatting::shortId("3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f"), "3f2a9c1e");
    EXPECT_EQ(Formatting::shortId("abc"), "abc");
    EXPECT_EQ(Formatting::shortId(""), "");
    // A letter with its combining accent is one character and is never split.
    std::string accented;
    // In UTF-8 the letter takes one byte and the accent two, so eight characters are 24 of the 27
    // bytes.
    for (int i = 0; i < 9; ++i) accented += "e\u0301";
    EXPECT_EQ(Formatting::shortId(accented), accented.substr(0, 8 * 3));
}

TEST(Formatting, InstantsInAZone) {
    TimeZone plusOne = fixedZone(3600);
    EXPECT_EQ(Formatting::isoInstant(kInstant, TimeZone::utc()), "2026-03-01T12:34:56Z");
    EXPECT_EQ(Formatting::isoInstant(kInstant, plusOne), "2026-03-01T13:34:56+01:00");
    EXPECT_EQ(Formatting::isoInstant(kInstant, fixedZone(-19800)), "2026-03-01T07:04:56-05:30");
    EXPECT_EQ(Formatting::dateTime(kInstant, plusOne), "2026-03-01 13:34");
    EXPECT_EQ(Formatting::dateTime(kInstant, TimeZone::utc()), "2026-03-01 12:34");

    // 23:59:59.999 local stays on its day; one millisecond later is the next day.
    constexpr int64_t lastMillisLocal = 1772409599999 - 3600000;
    EXPECT_EQ(Formatting::isoInstant(lastMillisLocal, plusOne), "2026-03-01T23:59:59+01:00");
    EXPECT_EQ(Formatting::dateTime(lastMillisLocal + 1, plusOne), "2026-03-02 00:00");

    // Seconds round down, not toward zero, which would give 1970-01-01T00:00:00Z.
    EXPECT_EQ(Formatting::isoInstant(-1, TimeZone::utc()), "1969-12-31T23:59:59Z");
}

TEST(Formatting, InstantsTakeTheOffsetInForceAtTheInstant) {
    auto berlin = TimeZone::named("Europe/Berlin");
    if (!berlin) GTEST_SKIP() << "no Europe/Berlin in the time zone database";
    constexpr int64_t beforeChange = 1774745999000;  // 2026-03-29T00:59:59Z, clocks go forward at 01:00Z
    EXPECT_EQ(Formatting::isoInstant(beforeChange, *berlin), "2026-03-29T01:59:59+01:00");
    // One second later the local clock jumps from 01:59:59 to 03:00:00.
    EXPECT_EQ(Formatting::isoInstant(beforeChange + 1000, *berlin), "2026-03-29T03:00:00+02:00");
}

TEST(Formatting, InstantsNearTheLimitsStayDefined) {
    // The offsets push outward: adding 14 hours to the largest instant, or taking 12 from the
    // smallest, does not fit in int64. The exact text is left open.
    TimeZone farEast = fixedZone(14 * 3600);
    TimeZone farWest = fixedZone(-12 * 3600);
    EXPECT_FALSE(Formatting::isoInstant(kInt64Max, farEast).empty());
    EXPECT_FALSE(Formatting::dateTime(kInt64Min, farWest).empty());
}

namespace {

// A locale that writes "1.234,5": what a German user's settings would give.
struct GermanPunctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // A character of value 3, not the digit: groups of three, repeated.
    std::string do_grouping() const override { return "\3"; }
};

// Shared by both locale tests, since streams follow the C++ global locale and printf follows the C
// one.
void expectLocaleFreeTexts() {
    EXPECT_EQ(Formatting::fixed(1234.5, 2), "1234.50");
    EXPECT_EQ(Formatting::currency(1234567.891), "$1,234,567.89");
    EXPECT_EQ(Formatting::grouped(1234567), "1,234,567");
    EXPECT_EQ(Formatting::compact(1234567), "1.23M");
    EXPECT_EQ(Formatting::percent(0.053), "5.3%");
    EXPECT_EQ(Formatting::bytes(1250000), "1.25 MB");
    EXPECT_EQ(Formatting::multiple(2.5), "2.5\u00D7");
    EXPECT_EQ(Formatting::duration(90061), "1d 1h");
    EXPECT_EQ(Formatting::isoInstant(kInstant, TimeZone::utc()), "2026-03-01T12:34:56Z");
}

}  // namespace

TEST(Formatting, IgnoresTheGlobalCppLocale) {
    // The locale owns the facet and deletes it, so the plain new needs no matching delete.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GermanPunctuation));
    expectLocaleFreeTexts();
    std::locale::global(previous);
}

TEST(Formatting, IgnoresAGermanProcessLocale) {
    // Copied because a later setlocale call may overwrite the returned text.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* german = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        // A refused name changes nothing, so skipping after the loop leaves the locale as it was.
        if (std::setlocale(LC_ALL, name)) {
            german = name;
            break;
        }
    }
    if (!german) GTEST_SKIP() << "no German locale installed";
    std::locale previousGlobal = std::locale::global(std::locale(german));
    expectLocaleFreeTexts();
    // Making a named C++ locale global also sets the C locale, so the C one is put back last.
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());
}
