/*
 * Feeds small hand-built inputs to InsightFinder and checks which insights come back. spending()
 * builds a base input that triggers nothing when both periods cost the same; a test then sets the
 * fields its rule reads and calls either that rule alone or findings(), which gathers the results
 * of the rules into one ordered list. Costs and shares sit on or just beside a limit, so the
 * tables pin whether each limit is inclusive. The last test covers the id and JSON form of a
 * finished Insight.
 */
#include "Analyses/Insights.h"

#include <cmath>

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;
using json::Json;

namespace {

// Both ranges are seven days, ends included, and kPrevious ends the day before kRange starts. Only
// kRange is given to PeriodComparison, which works out the earlier range itself, so these two
// lines must be changed together or the baselineRange checks fail.
const DateRange kRange(day("2026-03-10"), day("2026-03-16"));
const DateRange kPrevious(day("2026-03-03"), day("2026-03-09"));

// Consecutive days from 2026-03-10, each a (cost, turns) pair.
std::vector<DailyUsage> dailyRows(const std::vector<std::pair<double, int64_t>>& costsAndTurns) {
    std::vector<DailyUsage> rows;
    for (auto [cost, turns] : costsAndTurns) {
        DailyUsage row;
        // The size is read before the push, so the first row is 2026-03-10 and the fourth is
        // 2026-03-13, the date several cases expect.
        row.date = day("2026-03-10").adding(static_cast<int64_t>(rows.size()));
        row.usage.cost = cost;
        row.usage.turns = turns;
        rows.push_back(row);
    }
    return rows;
}

// Gives each day one turn, so a day counts as active even at cost 0. The "median 0" case needs
// this: it must have enough active days to get as far as the median.
std::vector<DailyUsage> activeDays(std::initializer_list<double> costs) {
    std::vector<std::pair<double, int64_t>> withTurns;
    for (double cost : costs) withTurns.emplace_back(cost, 1);
    return dailyRows(withTurns);
}

// Leaves usage at its defaults, since the mix rule is exercised through tokenShare alone.
ModelUsage share(std::string model, double tokenShare) {
    ModelUsage row;
    row.model = std::move(model);
    row.tokenShare = tokenShare;
    return row;
}

// Spend of the two periods; the current one with some turns.
FindingsInput spending(double current, double previous, int64_t turns = 10) {
    FindingsInput input;
    UsageTotals now, before;
    now.usage.cost = current;
    now.usage.turns = turns;
    before.usage.cost = previous;
    // The comparison is built from real ranges because findings about a change carry the earlier
    // range as their baselineRange.
    input.comparison = PeriodComparison(kRange, now, before);
    input.peakTurnShare = 0.3;  // between the two peak-share thresholds
    return input;
}

// The id, title and project are fixed because the expected Insight in the expensive-session test
// spells them out again.
SessionSummary session(double cost) {
    SessionSummary s;
    s.id = "abc";
    s.title = "Fix the parser";
    s.project = "alpha";
    s.usage.cost = cost;
    return s;
}

}  // namespace

TEST(InsightCostSpike, NeedsFourActiveDaysAndTwiceTheMedianOrOneDollar) {
    struct Case {
        const char* what;
        std::vector<DailyUsage> daily;
        std::optional<LocalDate> spike;
        double metric;
    };
    // A spike must reach both twice the median and one dollar. Costs 1, 1, 1, 2 have median 1, so
    // 2 just qualifies and 1.99 does not. Costs 0.1, 0.1, 0.2, 0.3 have median 0.15, so 0.3
    // reaches the double but stays under a dollar. A median of 0 yields nothing, even with a day
    // of 5.
    const Case cases[] = {
        {"three active days", activeDays({1, 1, 50}), std::nullopt, 0},
        {"spike of 10 over median 1", activeDays({1, 1, 1, 10}), day("2026-03-13"), 10},
        {"small costs need one dollar", activeDays({0.1, 0.1, 0.2, 0.3}), std::nullopt, 0},
        {"exactly the threshold", activeDays({1, 1, 1, 2}), day("2026-03-13"), 2},
        {"just below it", activeDays({1, 1, 1, 1.99}), std::nullopt, 0},
        {"days without turns never count", dailyRows({{1, 1}, {1, 1}, {1, 1}, {50, 0}}), std::nullopt, 0},
        {"median 0", activeDays({0, 0, 0, 0, 5}), std::nullopt, 0},
        {"the later of two spikes", activeDays({10, 1, 1, 1, 12, 1}), day("2026-03-14"), 12},
    };
    for (const Case& c : cases) {
        FindingsInput input = spending(1, 1);
        input.daily = c.daily;
        const auto insight = InsightFinder::costSpike(input);
        ASSERT_EQ(insight.has_value(), c.spike.has_value()) << c.what;
        // The assertion above has established that absence was expected here, and the checks below
        // dereference the optional.
        if (!insight) continue;
        EXPECT_EQ(insight->date, c.spike) << c.what;
        EXPECT_EQ(insight->metric, c.metric) << c.what;
        EXPECT_EQ(insight->severity, InsightSeverity::warning);
        // A fixed 1 works only because the median is 1 in each case that has a spike; for 10, 1,
        // 1, 1, 12, 1 the two middle values are still 1 and 1. A new case with another median
        // needs its own baseline column.
        EXPECT_EQ(insight->baseline, 1);
        EXPECT_EQ(insight->amount, c.metric);
    }
    // A later spike given first in the input still wins.
    FindingsInput input = spending(1, 1);
    input.daily = activeDays({1, 1, 1, 10});
    std::reverse(input.daily.begin(), input.daily.end());
    EXPECT_EQ(InsightFinder::costSpike(input)->date, day("2026-03-13"));
}

// An empty list gives 0 instead of failing. An odd count takes the middle value after sorting, an
// even count the mean of the middle two: 0.1, 0.1, 0.2, 0.3 gives (0.1 + 0.2) / 2. That sum is not
// exact in binary, hence the tolerant comparison for this one line.
TEST(InsightMedian, SortsAndAveragesTheMiddle) {
    EXPECT_EQ(InsightFinder::median({}), 0);
    EXPECT_EQ(InsightFinder::median({3, 1, 2}), 2);
    EXPECT_DOUBLE_EQ(InsightFinder::median({0.3, 0.1, 0.2, 0.1}), 0.15);
    // NaN sorts last, deterministically.
    EXPECT_EQ(InsightFinder::median({std::nan(""), 5, 1}), 5);
}

// The limit is inclusive: 15 of 100 is reported and 14.99 is not. A range that cost nothing has no
// share to compute and gives no insight, and neither does an input without a top session.
TEST(InsightExpensiveSession, FromFifteenPercentOfTheRange) {
    FindingsInput input = spending(100, 100);
    input.topSession = session(15);
    const auto insight = InsightFinder::expensiveSession(input);
    ASSERT_TRUE(insight);
    // The initializer is positional, so reordering the fields of Insight would change what these
    // values mean, in places without a compile error. Here 0.15 is the metric, 15 the session's
    // cost as amount, and 100 the spend of the range as baseline.
    EXPECT_EQ(*insight, (Insight{InsightKind::expensiveSession, InsightSeverity::notice, 0.15, std::nullopt, "abc",
                                 std::nullopt, 15.0, 100.0, std::nullopt, "Fix the parser", "alpha"}));
    EXPECT_EQ(insight->id(), "expensive-session:abc");

    input.topSession = session(14.99);
    EXPECT_FALSE(InsightFinder::expensiveSession(input));
    FindingsInput free = spending(0, 100);
    free.topSession = session(15);
    EXPECT_FALSE(InsightFinder::expensiveSession(free));
    EXPECT_FALSE(InsightFinder::expensiveSession(spending(100, 100)));
}

TEST(InsightModelMixShift, LargestChangeOfTokenShare) {
    FindingsInput input = spending(1, 1);
    input.models = {share("opus", 0.6), share("sonnet", 0.2), share("haiku", 0.2)};
    input.previousModels = {share("opus", 0.4), share("sonnet", 0.5), share("sonnet", 0.05)};
    const auto insight = InsightFinder::modelMixShift(input);
    ASSERT_TRUE(insight);
    // opus +0.2, sonnet -0.35 (shares of equal names added), haiku new at +0.2.
    EXPECT_EQ(insight->model, "sonnet");
    // The winner is picked by the size of the change, but the metric keeps its sign: 0.2 - 0.55 =
    // -0.35 beats the two rises of 0.2.
    EXPECT_DOUBLE_EQ(insight->metric, -0.35);
    EXPECT_EQ(insight->amount, 0.2);
    EXPECT_DOUBLE_EQ(*insight->baseline, 0.55);
    EXPECT_EQ(insight->baselineRange, kPrevious);
    EXPECT_EQ(insight->severity, InsightSeverity::info);
    EXPECT_EQ(insight->id(), "model-mix-shift:sonnet");

    // A new model: baseline 0. Equal shifts: the first listed.
    input.models = {share("opus", 0.4), share("fable", 0.2), share("mythos", 0.2)};
    // opus is unchanged at 0.4, so the contest is between two new models at +0.2 each, and list
    // order settles it.
    input.previousModels = {share("opus", 0.4)};
    EXPECT_EQ(InsightFinder::modelMixShift(input)->model, "fable");
    EXPECT_EQ(InsightFinder::modelMixShift(input)->baseline, 0);

    // A shift of 0.14 is too small to report, while the 0.2 above was enough.
    input.models = {share("opus", 0.54)};
    input.previousModels = {share("opus", 0.4)};
    EXPECT_FALSE(InsightFinder::modelMixShift(input));
    input.models = {share("opus", 1)};
    // Without earlier models there is nothing to compare with, so even a share of 1 is not treated
    // as a shift.
    input.previousModels = {};
    EXPECT_FALSE(InsightFinder::modelMixShift(input));
}

TEST(InsightThresholds, CacheSubagentPeakAndSpend) {
    struct Case {
        const char* what;
        FindingsInput input;
        std::vector<std::pair<InsightKind, InsightSeverity>> expected;
    };
    // Each case starts from a fresh input with equal spend of 10, so only the rule whose fields
    // the lambda changes can fire.
    const auto with = [](auto change) {
        FindingsInput input = spending(10, 10);
        change(input);
        return input;
    };
    using K = InsightKind;
    using S = InsightSeverity;
    // Low cache use needs at least 100000 prompt tokens and a rate strictly below 0.5, whereas the
    // subagent limit of 0.4 is inclusive. The peak rule fires at both ends, 0.5 and up as notice,
    // 0.2 and down as info, and needs turns. Spend must move by half: 10 to 5 counts, 10 to 5.01
    // does not. The rise from 0.4 to 0.9 more than doubles yet stays silent, as does a rise from
    // 0.
    const Case cases[] = {
        {"few prompt tokens", with([](auto& i) { i.promptTokens = 99999, i.cacheHitRate = 0.1; }), {}},
        {"low hit rate", with([](auto& i) { i.promptTokens = 100000, i.cacheHitRate = 0.49; }), {{K::lowCacheHitRate, S::notice}}},
        {"hit rate exactly 0.5", with([](auto& i) { i.promptTokens = 100000, i.cacheHitRate = 0.5; }), {}},
        {"subagent share 0.4", with([](auto& i) { i.subagentTokenShare = 0.4; }), {{K::heavySubagentShare, S::info}}},
        {"subagent share below", with([](auto& i) { i.subagentTokenShare = 0.39; }), {}},
        {"peak share 0.5", with([](auto& i) { i.peakTurnShare = 0.5; }), {{K::peakShare, S::notice}}},
        {"peak share 0.2", with([](auto& i) { i.peakTurnShare = 0.2; }), {{K::peakShare, S::info}}},
        {"peak share without turns", [] { auto i = spending(10, 10, 0); i.peakTurnShare = 0.9; return i; }(), {}},
        {"spend 10 to 15", spending(15, 10), {{K::spendChange, S::notice}}},
        {"spend 10 to 5", spending(5, 10), {{K::spendChange, S::info}}},
        {"spend 10 to 5.01", spending(5.01, 10), {}},
        {"spend 0.4 to 0.9", spending(0.9, 0.4), {}},
        {"spend from 0", spending(50, 0), {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<InsightKind, InsightSeverity>> got;
        // Kinds and severities are compared as a list, so an unexpected extra finding fails the
        // case as well as a missing one.
        for (const Insight& insight : InsightFinder::findings(c.input)) got.emplace_back(insight.kind, insight.severity);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // The metric is the relative change, (15 - 10) / 10 = 0.5, with both amounts kept beside it.
    const auto rise = InsightFinder::spendChange(spending(15, 10));
    EXPECT_EQ(*rise, (Insight{InsightKind::spendChange, InsightSeverity::notice, 0.5, std::nullopt, std::nullopt,
                              std::nullopt, 15.0, 10.0, kPrevious, std::nullopt, std::nullopt}));
}

TEST(InsightFindings, OrderedBySeverityThenRule) {
    // Four rules fire at once. The spike of 10 is a warning; the session at 20 of 40 and the hit
    // rate of 0.2 are notices; the fall of 0.6 is only info, because falling spend is milder than
    // rising spend. The two notices keep the order of their rules.
    FindingsInput input = spending(40, 100);  // a fall of 60 %
    input.daily = activeDays({1, 1, 1, 10});
    input.topSession = session(20);
    input.promptTokens = 200000;
    input.cacheHitRate = 0.2;
    std::vector<InsightKind> kinds;
    for (const Insight& insight : InsightFinder::findings(input)) kinds.push_back(insight.kind);
    EXPECT_EQ(kinds, (std::vector<InsightKind>{InsightKind::costSpike, InsightKind::expensiveSession,
                                               InsightKind::lowCacheHitRate, InsightKind::spendChange}));
}

TEST(Insight, IdsAndJson) {
    Insight spike{InsightKind::costSpike, InsightSeverity::warning, 10, day("2026-03-05"), std::nullopt, std::nullopt,
                  10.0, 1.0, std::nullopt, std::nullopt, std::nullopt};
    // The id is the kind's text followed by what the finding is about, here the date. A kind
    // without a subject, as in the next check, is just its text.
    EXPECT_EQ(spike.id(), "cost-spike:2026-03-05");
    EXPECT_EQ((Insight{InsightKind::lowCacheHitRate, InsightSeverity::notice, 0.2}).id(), "low-cache-hit-rate");
    Insight emptyModel;
    emptyModel.kind = InsightKind::modelMixShift;
    emptyModel.model = "";
    EXPECT_EQ(emptyModel.id(), "model-mix-shift:");

    // Optionals without a value are left out of the JSON entirely, so the comparison also fails if
    // a null key appears.
    EXPECT_EQ(Json(spike), Json::parse(R"({"kind":"cost-spike","severity":"warning","metric":10,"date":"2026-03-05",
                                          "amount":10,"baseline":1})"));
    EXPECT_EQ(Json(spike).get<Insight>(), spike);
    // In turn: the metric is missing, the kind is unknown, the severity is unknown. Decoding has
    // to throw instead of falling back to a default.
    for (const char* bad : {R"({"kind":"cost-spike","severity":"warning"})", R"({"kind":"spike","severity":"warning","metric":1})",
                            R"({"kind":"cost-spike","severity":"loud","metric":1})"})
        EXPECT_THROW(Json::parse(bad).get<Insight>(), json::DecodeError) << bad;
    // Walks the full list of kinds, so a kind whose text cannot be parsed back is caught here.
    for (InsightKind kind : kAllInsightKinds) EXPECT_EQ(parseInsightKind(toString(kind)), kind);
}
