// The self-check's assertions: tolerances, non-finite values, and the texts of their details.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Diagnostics/CheckResult.h"

namespace quendar::app {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two values that are not finite never count as equal, not even infinity with itself, so a broken
// sum on both sides cannot pass. The detail is empty on success and otherwise shows the actual
// value before the expected one.
TEST(CheckTest, AmountsCompareWithinARelativeTolerance) {
    struct Case {
        double actual;
        double expected;
        bool passes;
        const char* detail;
    };
    const Case cases[] = {
        {1000.0, 1000.0005, true, ""},           // tolerance 0.001 above magnitude 1
        {0.5, 0.5000011, false, "0.5 \u2260 0.5000011"},  // absolute 1e-6 below it
        {0.5, 0.5000009, true, ""},
        {-1, 12.5, false, "-1.0 \u2260 12.5"},
        {kInf, 12.5, false, "inf \u2260 12.5"},  // an infinite tolerance must not let it through
        {12.5, -kInf, false, "12.5 \u2260 -inf"},
        {kInf, kInf, false, "inf \u2260 inf"},
        {kNaN, 0, false, "nan \u2260 0.0"},
        {0, -0.0, true, ""},
    };
    for (const Case& c : cases) {
        const CheckResult result = Check::equal("x", c.actual, c.expected);
        EXPECT_EQ(result.passed, c.passes) << c.actual << " vs " << c.expected;
        EXPECT_EQ(result.detail, c.detail) << c.actual << " vs " << c.expected;
        EXPECT_EQ(result.name, "x");
    }
}

// Whole numbers are shown without a fraction, as "23", where the amounts above read "-1.0".
TEST(CheckTest, CountsAndHeadlineCounts) {
    EXPECT_EQ(Check::equal("n", 23, 24), (CheckResult{"n", false, "23 \u2260 24"}));
    EXPECT_TRUE(Check::equal("n", int64_t{7}, int64_t{7}).passed);

    // A headline count held as a double: truncated when it fits, else a failure showing it.
    EXPECT_TRUE(Check::countEqual("h", 12.9, 12).passed);
    EXPECT_EQ(Check::countEqual("h", -1, 5).detail, "-1 \u2260 5");
    EXPECT_EQ(Check::countEqual("h", kNaN, 5).detail, "nan \u2260 5");
    EXPECT_EQ(Check::countEqual("h", kInf, 5).detail, "inf \u2260 5");
    EXPECT_EQ(Check::countEqual("h", 1e19, 5).detail, "1e+19 \u2260 5");
    // This double is 2^63, one more than the largest int64_t. Converting that maximum to double
    // rounds it up to 2^63, so comparing as doubles would wrongly pass, and casting the value down
    // is undefined. The range must be checked first.
    EXPECT_EQ(Check::countEqual("h", 9223372036854775808.0, std::numeric_limits<int64_t>::max()).passed, false);
}

// -1, infinity and NaN make the 3; only the 2 is accepted. Negative zero is not below zero and
// passes, as does an empty list.
TEST(CheckTest, NonNegativeCountsTheOffendingValues) {
    EXPECT_EQ(Check::nonNegative("v", {-1, kInf, kNaN, 2}),
              (CheckResult{"v", false, "3 negative or non-finite values"}));
    EXPECT_TRUE(Check::nonNegative("v", {0, -0.0, 3}).passed);
    EXPECT_TRUE(Check::nonNegative("v", {}).passed);
}

// A passing check drops the explanation, so a detail always belongs to a failure. Leaving it out
// gives an empty text.
TEST(CheckTest, ThatKeepsItsDetailOnlyWhenFailing) {
    EXPECT_EQ(Check::that("c", true, "why"), (CheckResult{"c", true, ""}));
    EXPECT_EQ(Check::that("c", false, "why"), (CheckResult{"c", false, "why"}));
    EXPECT_EQ(Check::that("c", false), (CheckResult{"c", false, ""}));
}

// Whole values get ".0" so they still read as amounts. Plain notation runs from 0.0001 to just
// below 2^53: 9007199254740991 is written out and the next integer takes an exponent. The sign of
// negative zero is kept.
TEST(CheckTest, NumbersAreTheShortestTextThatReadsBack) {
    const std::pair<double, const char*> cases[] = {
        {3, "3.0"},
        {-1, "-1.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123456.789, "123456.789"},
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9.007199254740992e+15"},
        {1e16, "1e+16"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNaN, "nan"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Check::number(value), text);
}

}  // namespace
}  // namespace quendar::app
