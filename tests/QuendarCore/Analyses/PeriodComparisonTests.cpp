/*
 * Checks the arithmetic of Change, a pair of current and previous figures, and of
 * PeriodComparison, which sets two UsageTotals side by side. The comparison receives one range and
 * derives the equally long range before it; its getters then hand out one Change per figure.
 * Deltas, fractions and directions are computed on request, and the JSON of a Change holds just
 * the pair.
 */
#include "Analyses/PeriodComparison.h"

#include <cmath>

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::days;
using json::Json;
using Direction = Change::Direction;

TEST(Change, DerivesDeltaFractionAndDirection) {
    const double nan = std::nan("");
    struct Case {
        double current, previous;
        std::optional<double> fraction;
        Direction direction;
    };
    // The fraction is the delta over the size of the previous value: from -2 to -1 is +1 / 2 =
    // 0.5, where dividing by -2 itself would give the wrong sign. A previous value of 0 has no
    // fraction, even when both are 0. There is no tolerance, so a tiny rise already counts as up.
    const Case cases[] = {
        {5, 0, std::nullopt, Direction::up},  {0, 0, std::nullopt, Direction::flat},
        {30, 40, -0.25, Direction::down},     {-1, -2, 0.5, Direction::up},
        {1.0000001, 1, 1.0000001 - 1, Direction::up},
        {5, -0.0, std::nullopt, Direction::up},  // -0 is exactly 0
    };
    for (const Case& c : cases) {
        const Change change{c.current, c.previous};
        EXPECT_EQ(change.delta(), c.current - c.previous);
        EXPECT_EQ(change.fraction(), c.fraction) << c.current << " vs " << c.previous;
        EXPECT_EQ(change.direction(), c.direction) << c.current << " vs " << c.previous;
    }
    // NaN compares false both ways, so the direction falls to flat. The fraction still exists,
    // because NaN is not 0, and is itself NaN.
    EXPECT_EQ((Change{nan, 1}).direction(), Direction::flat);
    EXPECT_EQ((Change{1, nan}).direction(), Direction::flat);
    EXPECT_TRUE(std::isnan(*(Change{1, nan}).fraction()));
}

TEST(Change, JsonHoldsOnlyTheTwoFigures) {
    EXPECT_EQ(Json(Change{3, 4}), Json::parse(R"({"current":3,"previous":4})"));
    EXPECT_THROW(Json::parse(R"({"current":3})").get<Change>(), json::DecodeError);
    EXPECT_EQ(Json("down").get<Direction>(), Direction::down);
    // Direction texts are matched with their exact case, and a number is not accepted in their
    // place.
    for (const char* bad : {"\"Up\"", "\"sideways\"", "1"}) EXPECT_THROW(Json::parse(bad).get<Direction>(), json::DecodeError) << bad;
    // 0 and -0 are equal, so they hash alike.
    EXPECT_EQ(std::hash<Change>{}(Change{0.0, 1}), std::hash<Change>{}(Change{-0.0, 1}));
}

TEST(PeriodComparison, CompleteRangeComparesWithTheBlockJustBefore) {
    struct Case {
        DateRange range, previous;
    };
    // Seven days are compared with the seven before them. Lengths are counted in calendar days, so
    // two days from 2024-03-01 reach back over the leap day to 2024-02-28.
    const Case cases[] = {
        {days("2026-03-10", "2026-03-16"), days("2026-03-03", "2026-03-09")},
        {days("2026-03-01", "2026-03-01"), days("2026-02-28", "2026-02-28")},
        {days("2024-03-01", "2024-03-02"), days("2024-02-28", "2024-02-29")},
    };
    for (const Case& c : cases) {
        const PeriodComparison comparison(c.range, UsageTotals{}, UsageTotals{});
        EXPECT_EQ(comparison.comparedRange, c.range);
        EXPECT_EQ(comparison.previousRange, c.previous) << c.range;
    }
}

TEST(PeriodComparison, GettersPairTheTwoTotals) {
    UsageTotals now, before;
    now.usage.turns = 10;
    now.usage.cost = 2.5;
    now.usage.tokens = TokenCounts{kInt64Max, 1, 0, 0, 0, 0};  // total saturates
    now.subagentUsage.tokens.output = 7;
    now.sessions = 3;
    before.usage.turns = 4;
    // The four counts differ, so a getter that reads the wrong field shows up. Their sum is the 10
    // expected as the previous total.
    before.usage.tokens = TokenCounts{1, 2, 3, 4, 0, 0};
    before.sessions = 1;
    const PeriodComparison c(days("2026-03-10", "2026-03-16"), now, before);

    EXPECT_EQ(c.turns(), (Change{10, 4}));
    EXPECT_EQ(c.sessions(), (Change{3, 1}));
    // As a double the largest int64 rounds up to 2^63, and so does this literal, which makes exact
    // comparison possible.
    EXPECT_EQ(c.totalTokens(), (Change{9223372036854775807.0, 10}));
    EXPECT_EQ(c.inputTokens(), (Change{9223372036854775807.0, 1}));
    EXPECT_EQ(c.outputTokens(), (Change{1, 2}));
    EXPECT_EQ(c.cacheReadTokens(), (Change{0, 3}));
    EXPECT_EQ(c.cacheWriteTokens(), (Change{0, 4}));
    EXPECT_EQ(c.subagentTokens(), (Change{7, 0}));
    EXPECT_EQ(c.cost(), (Change{2.5, 0}));

    const Json encoded = c;
    EXPECT_EQ(encoded["previousRange"], Json::parse(R"({"start":"2026-03-03","end":"2026-03-09"})"));
    EXPECT_EQ(encoded.get<PeriodComparison>(), c);
    // The ranges are stored and required when decoding; a missing one is not rebuilt from the
    // other.
    Json missing = encoded;
    missing.erase("comparedRange");
    EXPECT_THROW(missing.get<PeriodComparison>(), json::DecodeError);
}
