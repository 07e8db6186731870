/*
 * Pins the wording of a comparison between two periods: the caption, the tooltip, the change
 * between two values and the signed figures inside it. Most checks are tables of inputs with
 * literal expected strings, passed to one ComparisonText function. The fixture fixes the display
 * locale and lends its UTC clock to the functions that write days.
 */
#include "Support/ComparisonText.h"
#include "Support/Fmt.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendar::app;
using quendar::core::TimeZone;
using quendar::core::ZoneClock;

namespace {

class ComparisonTextTest : public ::testing::Test {
protected:
    // The locale outlives a single test, so it is set before each one; the dollar sign, digit
    // grouping and month names below hold only for en_US.
    void SetUp() override { Fmt::setLocale("en_US"); }
    ZoneClock utc{TimeZone::utc()};
};

ResolvedRange days(CalendarDay start, CalendarDay end) { return ResolvedRange{start, end}; }

}  // namespace

TEST_F(ComparisonTextTest, CaptionsTheComparedPeriod) {
    struct Case {
        ResolvedRange range;
        ResolvedRange compared;
        const char* caption;
    };
    // The caption depends on the whole range and on how much of it is compared. All of December
    // against its first 15 days gives "same days last month", but against all 31 it gives
    // "previous 31 days". November 16 to 22, 2026 runs Monday to Sunday and counts as a week;
    // November 15 to 21 starts on a Sunday, so its 4 compared days are only counted.
    const Case cases[] = {
        {days({2025, 12, 1}, {2025, 12, 31}), days({2025, 12, 1}, {2025, 12, 15}), "vs same days last month"},
        {days({2025, 12, 1}, {2025, 12, 31}), days({2025, 12, 1}, {2025, 12, 31}), "vs previous 31 days"},
        {days({2026, 11, 16}, {2026, 11, 22}), days({2026, 11, 16}, {2026, 11, 18}), "vs same days last week"},
        {days({2026, 11, 15}, {2026, 11, 21}), days({2026, 11, 15}, {2026, 11, 18}), "vs previous 4 days"},
        {days({2026, 11, 18}, {2026, 11, 18}), days({2026, 11, 18}, {2026, 11, 18}), "vs previous day"},
        {days({2026, 11, 1}, {2026, 11, 30}), days({2026, 11, 1}, {2026, 11, 1}), "vs same days last month"},
    };
    for (const Case& c : cases) {
        // The earlier period is the same dummy day in each row, so the captions can follow only
        // from the range and its compared part.
        const RangeComparison comparison{c.compared, days({2000, 1, 1}, {2000, 1, 1})};
        EXPECT_EQ(ComparisonText::caption(c.range, comparison, utc), c.caption) << c.range;
    }
    EXPECT_EQ(ComparisonText::caption(days({2026, 1, 1}, {2026, 1, 7}), std::nullopt, utc), std::nullopt);
}

TEST_F(ComparisonTextTest, TooltipNamesBothRanges) {
    const RangeComparison comparison{days({2026, 1, 1}, {2026, 1, 15}), days({2025, 12, 1}, {2025, 12, 15})};
    EXPECT_EQ(ComparisonText::tooltip(comparison, utc),
              "Jan 1 \u2013 Jan 15, 2026 compared with Dec 1 \u2013 Dec 15, 2025");
    EXPECT_EQ(ComparisonText::tooltip(std::nullopt, utc), std::nullopt);
}

TEST_F(ComparisonTextTest, WritesTheChange) {
    struct Case {
        ComparedValue value;
        DeltaStyle style;
        std::optional<std::string> delta;
    };
    const double nan = std::nan("");
    // No previous value, or no difference, gives no text, while NaN or infinity gives a dash. A
    // percentage needs a previous value above zero: 5 against -2 is +7 and "new". 1003 against
    // 1000 is 0.3%, which rounds to an unsigned 0%. Points carry no percentage.
    const Case cases[] = {
        {{3, 0.0}, DeltaStyle::count, "+3 \u00B7 new"},
        {{0, 4.0}, DeltaStyle::count, "\u22124 \u00B7 \u2212100%"},
        {{3, std::nullopt}, DeltaStyle::count, std::nullopt},
        {{0, 0.0}, DeltaStyle::count, std::nullopt},
        {{1003, 1000.0}, DeltaStyle::count, "+3 \u00B7 0%"},
        {{115, 100.0}, DeltaStyle::currency, "+$15.00 \u00B7 +15%"},
        {{1200000, 0.0}, DeltaStyle::tokens, "+1.20M \u00B7 new"},
        {{5, -2.0}, DeltaStyle::count, "+7 \u00B7 new"},
        {{0.25, 0.225}, DeltaStyle::points, "+2.5 pts"},
        {{nan, 4.0}, DeltaStyle::currency, "\u2014"},
        {{1, std::numeric_limits<double>::infinity()}, DeltaStyle::tokens, "\u2014"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComparisonText::delta(c.value, c.style), c.delta) << c.value.current << " vs " << c.value.previous.value_or(-1);
}

TEST_F(ComparisonTextTest, SignsDifferencesAboveTheStylesThreshold) {
    struct Case {
        double difference;
        DeltaStyle style;
        const char* text;
    };
    // The sign follows the rounded figure: -0.004 dollars is written $0.00 without a minus, and a
    // count of 2.5 becomes +3.
    const Case cases[] = {
        {12.4, DeltaStyle::currency, "+$12.40"},  {-5, DeltaStyle::currency, "\u2212$5.00"},
        {-0.004, DeltaStyle::currency, "$0.00"},  {1234, DeltaStyle::count, "+1,234"},
        {0.4, DeltaStyle::count, "0"},            {2.5, DeltaStyle::count, "+3"},
        {-1500, DeltaStyle::tokens, "\u22121.5K"}, {0.4, DeltaStyle::tokens, "0"},
        {0.025, DeltaStyle::points, "+2.5 pts"},  {0.0004, DeltaStyle::points, "0.0 pts"},
        {std::nan(""), DeltaStyle::currency, "\u2014"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComparisonText::signedDifference(c.difference, c.style), c.text) << c.difference;

    EXPECT_EQ(ComparisonText::signedPercent(0.15), "+15%");
    EXPECT_EQ(ComparisonText::signedPercent(-0.08), "\u22128%");
    EXPECT_EQ(ComparisonText::signedPercent(0.004), "0%");
    EXPECT_EQ(ComparisonText::signedPercent(std::nan("")), "\u2014");
}
