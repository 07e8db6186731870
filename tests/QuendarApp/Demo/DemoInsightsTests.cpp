/*
 * Checks which insights DemoQuery derives from a small hand-built universe, how it orders them and
 * where their thresholds lie. DemoFixture collects sessions and turns, shared() hands the universe
 * to a query, and the filter's day range sets both the period judged and the earlier one it is
 * compared with. Turns go to the session added last, so the order of the fixture calls matters.
 * Findings are looked up by id and compared by severity, which leaves their wording free to
 * change.
 */
#include "Demo/DemoQuery.h"

#include <gtest/gtest.h>

#include "support/DemoFixture.h"

using namespace quendar::app;
using namespace quendar::app::test;

// kDemoNow is a Wednesday; peak hours in UTC are 13 to 18.

namespace {

// Returns a copy, so the result stays valid after a temporary list passed in is gone. nullopt
// means that the rule reported nothing.
std::optional<Insight> insightWith(const std::vector<Insight>& insights, const std::string& id) {
    for (const Insight& insight : insights)
        if (insight.id == id) return insight;
    return std::nullopt;
}

}  // namespace

TEST(DemoInsights, OrdersFindingsBySeverityThenByRule) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    fixture.turn(utcMillis(2026, 11, 10, 9), tokens(10000000, 0));  // the previous period: $10
    fixture.session("web", "main", sonnet);
    fixture.turn(utcMillis(2026, 11, 12, 9), tokens(1000000, 0));
    fixture.session("api", "main", sonnet);
    fixture.turn(utcMillis(2026, 11, 13, 9), tokens(1000000, 0));
    fixture.session("api", "main", sonnet, "Big one");
    fixture.turn(utcMillis(2026, 11, 14, 9), tokens(0, 0));
    fixture.turn(utcMillis(2026, 11, 14, 9), tokens(20000000, 0), haiku);
    // Makes the last turn added a sub-agent's run, which gives the subagents insight something to
    // report.
    fixture.run(1);
    const auto universe = fixture.shared();
    // Three days are judged, 12 to 14 November, against the three before them, so the turn of 10
    // November feeds only the comparison.
    const std::vector<Insight> insights =
        DemoQuery(universe, customFilter({2026, 11, 12}, {2026, 11, 14}), simplePrices()).insights();

    std::vector<std::string> ids;
    for (const Insight& insight : insights) ids.push_back(insight.id);
    // Severity decides first, and insights of equal severity keep the order of their rules.
    // Indexes 0, 3 and 6 below show it falling from warning through notice to info.
    EXPECT_EQ(ids, (std::vector<std::string>{"spike-2026-11-14", "session-session-3", "cache", "spend",
                                             "mix-claude-haiku-5-5", "subagents", "peak"}));
    EXPECT_EQ(insights[0].severity, InsightSeverity::warning);
    EXPECT_EQ(insights[3].severity, InsightSeverity::notice);
    EXPECT_EQ(insights[6].severity, InsightSeverity::info);
    for (const Insight& insight : insights) EXPECT_FALSE(insight.title.empty()) << insight.id;

    const OverviewData overview =
        DemoQuery(universe, customFilter({2026, 11, 12}, {2026, 11, 14}), simplePrices()).overview(BudgetSettings{});
    // The overview takes the first three of the same ordered list, so its last entry matches
    // insights[2].
    ASSERT_EQ(overview.topInsights.size(), 3u);
    EXPECT_EQ(overview.topInsights[2].id, "cache");

    // Without a comparison there is no mix or spend insight; without turns there is none at all.
    UsageFilter all = customFilter({}, {});
    // Replaces the empty custom days with a range that has no earlier period to compare with.
    all.range = DateRangeSelection::preset(RangePreset::allTime);
    const std::vector<Insight> allTime = DemoQuery(universe, all, simplePrices()).insights();
    EXPECT_FALSE(insightWith(allTime, "spend"));
    EXPECT_FALSE(insightWith(allTime, "mix-claude-haiku-5-5"));
    EXPECT_TRUE(DemoQuery(universe, customFilter({2026, 11, 1}, {2026, 11, 2}), simplePrices()).insights().empty());
}

TEST(DemoInsights, JudgesThePeakShareAndTheSpendChangeAtTheirEdges) {
    struct PeakCase {
        int turns;
        int inPeak;
        std::optional<InsightSeverity> expected;
    };
    // The ends belong to their bands: 9 of 20 is still info and 1 of 2 is already a notice, while
    // 0.47, between them, gives no insight.
    const PeakCase peakCases[] = {
        {20, 9, InsightSeverity::info},    // 0.45
        {100, 47, std::nullopt},           // 0.47
        {2, 1, InsightSeverity::notice},   // 0.5
    };
    for (const PeakCase& c : peakCases) {
        DemoFixture fixture(kDemoNow);
        fixture.session("web");
        for (int i = 0; i < c.turns; ++i) fixture.turn(utcMillis(2026, 11, 18, i < c.inPeak ? 14 : 8));
        fixture.turn(utcMillis(2026, 11, 15, 14));  // Sunday: outside the range anyway
        const std::optional<Insight> peak =
            insightWith(DemoQuery(fixture.shared(), customFilter({2026, 11, 18}, {2026, 11, 18}), simplePrices()).insights(), "peak");
        EXPECT_EQ(peak ? std::optional(peak->severity) : std::nullopt, c.expected) << c.inPeak << "/" << c.turns;
    }

    // A weekend turn in peak hours does not count.
    DemoFixture weekend(kDemoNow);
    weekend.session("web");
    weekend.turn(utcMillis(2026, 11, 15, 14));
    const std::optional<Insight> quiet =
        insightWith(DemoQuery(weekend.shared(), customFilter({2026, 11, 15}, {2026, 11, 15}), simplePrices()).insights(), "peak");
    // The only turn doesn't count as peak, so the share is 0 and the insight is present as info
    // rather than missing.
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->severity, InsightSeverity::info);

    struct SpendCase {
        int64_t now;
        std::optional<InsightSeverity> expected;
    };
    // The day before costs $10, so $11 is a rise of 10 percent and $9 a fall of 10 percent, and
    // both are enough. The zero case still has a turn, without tokens, because a range without
    // turns gives no insights at all.
    const SpendCase spendCases[] = {
        {11, InsightSeverity::notice}, {9, InsightSeverity::info}, {10, std::nullopt}, {0, InsightSeverity::info}};
    for (const SpendCase& c : spendCases) {
        DemoFixture fixture(kDemoNow);
        fixture.session("web");
        fixture.turn(utcMillis(2026, 11, 16, 9), tokens(10000000, 0));
        fixture.turn(utcMillis(2026, 11, 17, 9), tokens(c.now * 1000000, 0));
        const std::optional<Insight> spend =
            insightWith(DemoQuery(fixture.shared(), customFilter({2026, 11, 17}, {2026, 11, 17}), simplePrices()).insights(),
                 "spend");
        EXPECT_EQ(spend ? std::optional(spend->severity) : std::nullopt, c.expected) << c.now;
    }
}
