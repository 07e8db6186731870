// The pure rules behind the sessions screen and the session detail: tool names, turn buckets, the
// turn charts' figures, the detail's texts and the table's sort keys and project filter.
#include "Screens/SessionDetailTexts.h"
#include "Screens/SessionTableRules.h"
#include "Screens/TurnBuckets.h"
#include "Screens/TurnChartFigures.h"
#include "Support/Fmt.h"
#include "Support/ToolName.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendar::app;

namespace {

// Fixes the locale before each test, because expected texts such as "1,234" and "12:01 AM" depend
// on it.
class SessionRules : public ::testing::Test {
protected:
    void SetUp() override { Fmt::setLocale("en_US"); }
};

// By default a main session turn costing 0.01 with no context. An agent type makes it a subagent's
// turn; passing {} keeps it a main one, and a cost of nullopt means unpriced, which is different
// from a cost of 0. agentID stays unset, so tests of run scopes set it themselves.
TurnPoint turn(int64_t index, std::optional<std::string> agentType = std::nullopt, std::optional<double> cost = 0.01,
               int64_t context = 0) {
    TurnPoint point;
    point.index = index;
    point.timestamp = 1767225600000 + index * 60000;  // 2026-01-01T00:00Z plus a minute per turn
    // The five counts add up to 1116, which the hover box test below expects as "1.1K".
    point.tokens = TokenCounts{100, 10, 1000, 5, 1};
    point.cost = cost;
    point.contextTokens = context;
    point.agentType = std::move(agentType);
    return point;
}

// Numbered from 1, so the turn at position 41 is turn 42. A count of zero gives an empty list.
std::vector<TurnPoint> turns(int64_t count) {
    std::vector<TurnPoint> all;
    for (int64_t index = 1; index <= count; ++index) all.push_back(turn(index));
    return all;
}

}  // namespace

TEST_F(SessionRules, ToolNamesShowAnMcpServerAndToolAndLeaveEverythingElse) {
    // A name is split only when it starts with mcp__ in small letters and has exactly one more
    // double underscore after that. An empty server or tool still counts as a part, as in
    // mcp____tool. A third separator, as in mcp__a__b__c, makes the split ambiguous, so the name
    // stays whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mcp__github__create_issue", "github \u00B7 create_issue"},
        {"mcp____tool", " \u00B7 tool"},
        {"mcp__server__", "server \u00B7 "},
        {"mcp__a__b__c", "mcp__a__b__c"},
        {"mcp__solo", "mcp__solo"},
        {"mcp__", "mcp__"},
        {"Read", "Read"},
        {"MCP__github__x", "MCP__github__x"},
        {"", ""},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(ToolName::display(name), shown) << name;
}

TEST_F(SessionRules, ChunksCutIntoEqualSlicesNeverMoreThanTheLimit) {
    struct Case {
        int count;
        int64_t limit;
        size_t slices;
        size_t firstSize;
        size_t lastSize;
    };
    // The slice size is count divided by limit, rounded up. 361 over 360 gives slices of 2, so 181
    // of them with 1 left in the last; 1000 over 360 gives 3, so 334 slices, again ending with 1.
    // A limit of zero or less acts as 1 and puts everything in one slice.
    const std::vector<Case> cases = {
        {360, 360, 360, 1, 1}, {361, 360, 181, 2, 1}, {1000, 360, 334, 3, 1},
        {5, 0, 1, 5, 5},       {5, -3, 1, 5, 5},      {3, 10, 3, 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<int> values(static_cast<size_t>(c.count));
        // The slices point into values, so the vector has to outlive them and must not be resized
        // while they are in use.
        const auto slices = TurnBuckets::chunks(values, c.limit);
        ASSERT_EQ(slices.size(), c.slices) << c.count << "/" << c.limit;
        EXPECT_EQ(slices.front().size(), c.firstSize);
        EXPECT_EQ(slices.back().size(), c.lastSize);
        EXPECT_EQ(slices.front().data(), values.data());  // views, not copies
    }
    EXPECT_TRUE(TurnBuckets::chunks(std::vector<int>{}, 360).empty());
}

TEST_F(SessionRules, BucketsSumTheirTurnsAndKeepAnAgentTypeOnlyForASingleTurn) {
    std::vector<TurnPoint> all = turns(361);
    // All turns get the same type, so a bucket without one lacks it because of its size and not
    // because its turns disagree.
    for (TurnPoint& point : all) point.agentType = "Explore";
    const std::vector<TurnBucket> buckets = TurnBuckets::make(all, 360);
    ASSERT_EQ(buckets.size(), 181u);
    EXPECT_EQ(buckets.front().first, 1);
    EXPECT_EQ(buckets.front().last, 2);
    EXPECT_EQ(buckets.front().title(), "Turns 1\u20132");
    // Twice the counts of a single turn, field by field, as the first bucket covers turns 1 and 2.
    EXPECT_EQ(buckets.front().tokens, (TokenCounts{200, 20, 2000, 10, 2}));
    EXPECT_EQ(buckets.front().timestamp, all.front().timestamp);
    EXPECT_FALSE(buckets.front().agentType);
    EXPECT_TRUE(buckets.front().isMostlySubagent);
    EXPECT_EQ(buckets.back().title(), "Turn 361");
    EXPECT_EQ(buckets.back().agentType, "Explore");
    // The last bucket is left out, as it holds turn 361 alone and keeps its type. Writing the
    // bound as index + 1 avoids subtracting from an unsigned size.
    for (size_t index = 0; index + 1 < buckets.size(); ++index) EXPECT_FALSE(buckets[index].agentType);

    // Exactly at the limit nothing is grouped: 360 turns stay 360 buckets.
    const std::vector<TurnBucket> single = TurnBuckets::make(turns(360), 360);
    ASSERT_EQ(single.size(), 360u);
    EXPECT_EQ(single[41].title(), "Turn 42");

    EXPECT_TRUE(TurnBuckets::make({}, 360).empty());
    EXPECT_TRUE(TurnBuckets::context({}, 360).empty());
}

TEST_F(SessionRules, ABucketIsMostlySubagentOnlyByAStrictMajorityAndPricedByItsPricedTurns) {
    struct Case {
        std::vector<TurnPoint> turns;
        bool mostlySubagent;
        std::optional<double> cost;
    };
    // One subagent turn in two is not a majority, two in three are. The cost adds up the priced
    // turns and passes over the others, so 0.25 between two unpriced turns stays 0.25. The bucket
    // has no cost only when none of its turns has one.
    const std::vector<Case> cases = {
        {{turn(1), turn(2, "Explore")}, false, 0.02},
        {{turn(1), turn(2, "Explore"), turn(3, "Explore")}, true, 0.03},
        {{turn(1, {}, std::nullopt), turn(2, {}, std::nullopt)}, false, std::nullopt},
        {{turn(1, {}, std::nullopt), turn(2, {}, 0.25), turn(3, {}, std::nullopt)}, false, 0.25},
    };
    for (const Case& c : cases) {
        // A limit of 1 puts the whole case into a single bucket, whatever its number of turns.
        const auto buckets = TurnBuckets::make(c.turns, 1);
        ASSERT_EQ(buckets.size(), 1u);
        EXPECT_EQ(buckets[0].isMostlySubagent, c.mostlySubagent);
        ASSERT_EQ(buckets[0].cost.has_value(), c.cost.has_value());
        if (c.cost) {
            // Compared with a tolerance because adding 0.01 repeatedly need not give exactly the
            // double written as 0.03.
            EXPECT_NEAR(*buckets[0].cost, *c.cost, 1e-12);
        }
    }
}

TEST_F(SessionRules, ContextPointsTakeTheMainSessionsPeakTheEarliestOnATie) {
    // Turns 3 and 4 are a sub-agent's: one point over main turns 1, 2 and 5.
    const std::vector<TurnPoint> mixed = {turn(1, {}, 0, 10), turn(2, {}, 0, 30), turn(3, "Plan", 0, 99),
                                          turn(4, "Plan", 0, 99), turn(5, {}, 0, 30)};
    const auto points = TurnBuckets::context(mixed, 1);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].title(), "Turns 1\u20135");
    // The subagent's 99 is the larger number but belongs to another context, so it is passed over.
    // The title still runs from 1 to 5, as it names the first and last main turn.
    EXPECT_EQ(points[0].contextTokens, 30);
    EXPECT_EQ(points[0].timestamp, mixed[1].timestamp);  // turn 2 wins the tie with turn 5

    // With subagent turns alone there is no main context to draw, so the result is empty and not a
    // point at zero.
    EXPECT_TRUE(TurnBuckets::context({turn(1, "Plan"), turn(2, "Plan")}, 360).empty());
    // The slice size follows the main turns: 4 main turns under a limit of 2 are two points of 2.
    const auto halves = TurnBuckets::context({turn(1), turn(2, "Plan"), turn(3), turn(4), turn(5)}, 2);
    // The main turns are 1, 3, 4 and 5, cut into 1 with 3 and 4 with 5. Turn 2 takes no place in a
    // slice, though it lies inside the first title's range.
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[0].title(), "Turns 1\u20133");
    EXPECT_EQ(halves[1].title(), "Turns 4\u20135");
}

// An empty session must still give readable texts, and looking up a turn has to return null where
// there is no bucket or point to return.
TEST_F(SessionRules, ChartFiguresOfNoTurns) {
    const TurnChartFigures figures({}, {});
    EXPECT_FALSE(figures.grouping());
    EXPECT_EQ(figures.costHeaderDetail(), "Subagent turns lighter");
    EXPECT_FALSE(figures.tokenHeaderDetail());
    EXPECT_EQ(figures.contextHeaderDetail(), "No compactions");
    EXPECT_EQ(figures.costAccessibilityValue(), "0 turns, highest $0.00");
    EXPECT_EQ(figures.contextAccessibilityValue(), "Peak 0 tokens");
    EXPECT_EQ(figures.bucket(5), nullptr);
    EXPECT_EQ(figures.hoveredContextPoint(5), nullptr);

    // Turns of unpriced models alone draw no cost bars, and the header says why.
    const TurnChartFigures unpriced({turn(1, std::nullopt, std::nullopt), turn(2, std::nullopt, std::nullopt)}, {});
    EXPECT_EQ(unpriced.costHeaderDetail(), "No price for this session's models");
    // One priced turn among unpriced ones is enough to bring back the usual header.
    EXPECT_EQ(TurnChartFigures({turn(1, std::nullopt, std::nullopt), turn(2)}, {}).costHeaderDetail(), "Subagent turns lighter");
}

TEST_F(SessionRules, ChartFiguresOfAThousandTurnsGroupThreeToABar) {
    std::vector<TurnPoint> all = turns(1000);
    all[500].cost = 4.5;  // shares a bar with two others; the highest single turn still shows
    const TurnChartFigures figures(all, {});
    // 1000 over a limit of 360 rounds up to 3 turns a bar, which leaves turn 1000 alone in bar
    // 334.
    EXPECT_EQ(figures.buckets().size(), 334u);
    EXPECT_EQ(figures.grouping(), "Each bar is 3 turns");
    EXPECT_EQ(figures.costHeaderDetail(), "Each bar is 3 turns \u00B7 subagent turns lighter");
    EXPECT_EQ(figures.tokenHeaderDetail(), "Each bar is 3 turns");
    EXPECT_EQ(figures.costAccessibilityValue(), "1000 turns, highest $4.50");
    // Position 500 is turn 501, which shares a bar with turns 499 and 500. That bar adds up to
    // 4.52, so 4.5 shows that the figure is taken over single turns.
    EXPECT_DOUBLE_EQ(figures.highestCost(), 4.5);
}

TEST_F(SessionRules, APointerTurnSelectsTheBucketStartingAtOrBeforeIt) {
    const TurnChartFigures figures(turns(9), {});  // 9 one-turn buckets
    const TurnChartFigures grouped(turns(1000), {});
    struct Case {
        const TurnChartFigures* figures;
        std::optional<int64_t> turn;
        std::optional<int64_t> first;
    };
    // Grouped buckets start at 1, 4, 7 and so on up to 1000. Turn 5 falls in the one starting at
    // 4, and 999 in the one starting at 997. A turn past the end takes the last bucket, while 0
    // comes before the first and finds none.
    const std::vector<Case> cases = {
        {&figures, std::nullopt, std::nullopt}, {&figures, 0, std::nullopt}, {&figures, 1, 1},
        {&figures, 9, 9},                       {&figures, 500, 9},          {&grouped, 5, 4},
        {&grouped, 1000, 1000},                 {&grouped, 999, 997},
    };
    for (const Case& c : cases) {
        const TurnBucket* found = c.figures->bucket(c.turn);
        // Checks that both are present or both absent, so the dereferences below are reached only
        // with a value on each side.
        ASSERT_EQ(found != nullptr, c.first.has_value()) << c.turn.value_or(-1);
        if (found) {
            EXPECT_EQ(found->first, *c.first) << *c.turn;
        }
    }
}

TEST_F(SessionRules, TheHoveredContextPointIsTheNearestTheEarlierOnATie) {
    const TurnChartFigures figures({turn(1), turn(2, "Plan"), turn(3, "Plan"), turn(4, "Plan"), turn(5)}, {});
    ASSERT_EQ(figures.context().size(), 2u);  // main turns 1 and 5
    // Turn 2 is one away from point 1 and three from point 5. Turn 3 is two from both and goes to
    // the earlier, and turn 4 goes to 5. Unlike the cost bars, a position before the first point
    // still finds it, as -100 does.
    EXPECT_EQ(figures.hoveredContextPoint(2)->first, 1);
    EXPECT_EQ(figures.hoveredContextPoint(3)->first, 1);  // as near to 1 as to 5
    EXPECT_EQ(figures.hoveredContextPoint(4)->first, 5);
    EXPECT_EQ(figures.hoveredContextPoint(-100)->first, 1);
    EXPECT_EQ(figures.hoveredContextPoint(std::nullopt), nullptr);
}

TEST_F(SessionRules, CompactionsAreMarkedAtTheNextMainTurnAndCountedEvenWithoutOne) {
    const std::vector<TurnPoint> all = {turn(1), turn(2, "Plan"), turn(3), turn(4)};
    // Before turn 2 (a sub-agent's): marked at 3. Twice before 4. After the last turn: no mark.
    const std::vector<CompactionEvent> events = {{1, all[0].timestamp + 30000, 0},
                                                 {3, all[2].timestamp + 1, 0},
                                                 {3, all[3].timestamp, 0},
                                                 {9, all[3].timestamp + 1, 0}};
    const TurnChartFigures figures(all, events);
    // Marks are placed by time: the first main turn at or after the event. The third event has the
    // very time of turn 4 and is marked there. Two events at one turn give two entries, so the
    // list can repeat a number.
    EXPECT_EQ(figures.compactionTurns(), (std::vector<int64_t>{3, 4, 4}));
    EXPECT_EQ(figures.contextHeaderDetail(), "4 compactions marked");
    EXPECT_EQ(TurnChartFigures(all, {events.back()}).contextHeaderDetail(), "1 compaction marked");
    // The header counts an event after the last turn although there is no turn to mark it at, so
    // the count can be higher than the number of marks.
    EXPECT_TRUE(TurnChartFigures(all, {events.back()}).compactionTurns().empty());

    // A point whose range holds a mark says so.
    const ChartTooltip box = figures.contextTooltip(figures.context()[2]);
    // Two compactions are marked at turn 4, yet the box adds a single row for them.
    ASSERT_EQ(box.rows.size(), 2u);
    EXPECT_EQ(box.rows[1].label, "Compaction");
    EXPECT_EQ(box.rows[1].value, "just before");
    EXPECT_EQ(figures.contextTooltip(figures.context()[0]).rows.size(), 1u);
}

TEST_F(SessionRules, HoverBoxesOfTheCostAndContextCharts) {
    std::vector<TurnPoint> all = {turn(1, "Explore", std::nullopt, 1500)};
    const TurnChartFigures figures(all, {});
    const ChartTooltip cost = figures.costTooltip(figures.buckets()[0]);
    // Turn 1 is one minute past midnight. The character before AM is a narrow no-break space, so
    // an ordinary space in the expected text would not match.
    EXPECT_EQ(cost.title, QString::fromUtf8("Turn 1 \u00B7 12:01\u202FAM"));
    ASSERT_EQ(cost.rows.size(), 3u);
    EXPECT_EQ(cost.rows[0].label, "Estimated cost");
    // A missing price shows as a dash and not as $0.00, which would read as free.
    EXPECT_EQ(cost.rows[0].value, QString::fromUtf8("\u2014"));
    EXPECT_EQ(cost.rows[1].value, "1.1K");
    EXPECT_EQ(cost.rows[2].label, "Agent");
    EXPECT_EQ(cost.rows[2].value, "Explore");

    // Without a type the turn becomes the main session's. The Agent row goes away and the turn now
    // has a context point, which it did not have as a subagent's.
    all[0].agentType.reset();
    all[0].cost = 0.0123;
    const TurnChartFigures main(all, {});
    EXPECT_EQ(main.costTooltip(main.buckets()[0]).rows[0].value, "$0.0123");
    EXPECT_EQ(main.costTooltip(main.buckets()[0]).rows.size(), 2u);
    EXPECT_EQ(main.contextTooltip(main.context()[0]).rows[0].label, "Context");
    EXPECT_EQ(main.contextTooltip(main.context()[0]).rows[0].value, "1.5K");
    const TurnChartFigures pair({turn(1), turn(2)}, {});
    // 800 turns over the limit of 360 give 3 to a point, so the label speaks of the largest
    // context and not of a single turn's.
    EXPECT_EQ(TurnChartFigures(turns(800), {}).contextTooltip(TurnChartFigures(turns(800), {}).context()[0]).rows[0].label,
              "Largest context");
    // The axis reaches half a turn past each end, from 0.5 to 2.5 for two turns, which leaves the
    // first and last bar room for their full width.
    EXPECT_EQ(pair.turnDomain(), (std::pair<double, double>{0.5, 2.5}));
}

TEST_F(SessionRules, ATurnsToolsLineCountsRepeatsAndNamesItsAgent) {
    TurnPoint point = turn(1);
    EXPECT_FALSE(SessionDetailTexts::toolsText(point));
    point.tools = {"Read", "Read", "mcp__github__create_issue", "Edit"};
    // Tools keep the order they first appear in. Repeats are folded into a count, and a tool
    // called once gets no count.
    EXPECT_EQ(SessionDetailTexts::toolsText(point), "Read \u00D72 \u00B7 github \u00B7 create_issue \u00B7 Edit");
    point.tools = {"mcp__a__b__c"};
    EXPECT_EQ(SessionDetailTexts::toolsText(point), "mcp__a__b__c");
    point.tools.clear();
    point.agentType = "Explore";
    // The agent comes first in the line, and its name alone is enough for a text when no tools
    // were called.
    EXPECT_EQ(SessionDetailTexts::toolsText(point), "Explore agent");
    point.tools = {"Grep", "Grep", "Grep"};
    EXPECT_EQ(SessionDetailTexts::toolsText(point), "Explore agent \u00B7 Grep \u00D73");
}

TEST_F(SessionRules, DetailFiguresAndTexts) {
    SessionDetail detail;
    detail.session.id = "0123abcd-ffff";
    detail.session.startedAt = 1767225600000;
    detail.session.lastActive = 1767225600000 + 3 * 3600000 + 12 * 60000;
    detail.session.turns = 1234;
    // The five counts add up to 1,002,000, shown as "1.00M".
    detail.session.tokens = TokenCounts{1000, 500, 1'000'000, 200, 300};
    detail.session.model = ModelInfo{.displayName = "Sonnet 4.5"};
    // Only the number of compactions matters here, so two default ones will do.
    detail.compactions.resize(2);
    const std::vector<SessionDetailTexts::Figure> expected = {
        {"Cost", "\u2014"},   {"Turns", "1,234"},       {"Duration", "3h 12m"},
        {"Tokens", "1.00M"}, {"Model", "Sonnet 4.5"}, {"Compactions", "2"},
    };
    EXPECT_EQ(SessionDetailTexts::stats(detail), expected);
    detail.session.cost = 12.5;
    EXPECT_EQ(SessionDetailTexts::stats(detail)[0].value, "$12.50");

    EXPECT_EQ(SessionDetailTexts::branchLine({}), "No branch");
    EXPECT_EQ(SessionDetailTexts::branchHelp({}), "Branch");
    // With a single branch the help adds nothing to the line itself; the names are listed once
    // there are several.
    EXPECT_EQ(SessionDetailTexts::branchHelp({"main"}), "Branch");
    EXPECT_EQ(SessionDetailTexts::branchLine({"a", "b", "c"}), "a, b, c");
    EXPECT_EQ(SessionDetailTexts::branchHelp({"a", "b", "c"}), "Branches used in this session: a, b, c");
    // Ending on a later day still shows only the end's time.
    detail.session.lastActive = detail.session.startedAt + 26 * 3600000;
    EXPECT_EQ(SessionDetailTexts::timeLine(detail.session), "Jan 1, 12:00\u202FAM \u2013 2:00\u202FAM");

    Catalog catalog;
    catalog.models.push_back(ModelInfo{"claude-x", "X", ModelProvider::anthropic, true});
    EXPECT_EQ(SessionDetailTexts::modelName("claude-x", catalog), "X");
    // An id the catalog does not know is shown as it is, so a model without a catalog entry still
    // has a name.
    EXPECT_EQ(SessionDetailTexts::modelName("unknown-model-7", catalog), "unknown-model-7");
}

TEST_F(SessionRules, TheToolsSectionListsEightAndCountsAll) {
    std::vector<ToolCount> tools;
    for (int index = 0; index < 12; ++index) tools.push_back({"T" + std::to_string(index), 20 - index});
    const auto rows = SessionDetailTexts::toolRows(tools);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_DOUBLE_EQ(rows[0].fraction, 1.0);
    // Measured against the first tool's 20 calls and not against the total of 174, so the fifth
    // tool's 16 calls fill four fifths of the bar.
    EXPECT_DOUBLE_EQ(rows[4].fraction, 16.0 / 20.0);
    // Adds up all twelve, 20 down to 9, and not just the eight that are listed.
    EXPECT_EQ(SessionDetailTexts::callsDetail(tools), "174 calls");
    EXPECT_TRUE(SessionDetailTexts::toolRows({}).empty());
    EXPECT_EQ(SessionDetailTexts::callsDetail({}), "0 calls");
    // Plain digits, and plural for one.
    EXPECT_EQ(SessionDetailTexts::callsDetail({{"Read", 1}}), "1 calls");
    EXPECT_EQ(SessionDetailTexts::callsDetail({{"Read", 1200}, {"Bash", 34}}), "1234 calls");
    // A first tool of no calls gives no division by zero.
    EXPECT_DOUBLE_EQ(SessionDetailTexts::toolRows({{"A", 0}})[0].fraction, 0.0);
}

TEST_F(SessionRules, AgentRunStatusScopeAndChoosing) {
    EXPECT_EQ(SessionDetailTexts::runStatus(std::nullopt), "Status unknown");
    // An empty status is treated like a missing one.
    EXPECT_EQ(SessionDetailTexts::runStatus(std::string()), "Status unknown");
    EXPECT_EQ(SessionDetailTexts::runStatus(std::string("completed early")), "Completed early");
    // The first letter takes two bytes in UTF-8, so capitalising has to work on characters and not
    // on bytes. The letters after it are left alone.
    EXPECT_EQ(SessionDetailTexts::runStatus(std::string("éTAT")), "ÉTAT");

    AgentRunRow run;
    run.id = "a1";
    run.type = "Explore";
    run.turns = 12;
    run.duration = 249;
    // 249 seconds are 4 minutes and 9 seconds.
    EXPECT_EQ(SessionDetailTexts::runSummary(run), "12 turns \u00B7 4m 9s");
    run.turns = 1;
    EXPECT_EQ(SessionDetailTexts::runSummary(run), "1 turns \u00B7 4m 9s");
    run.turns = 12;

    const TurnListScope first = SessionDetailTexts::choosing(TurnListScope::all(), "a1");
    EXPECT_EQ(first, TurnListScope::agent("a1"));
    // Choosing works as a toggle: the run already in scope goes back to all turns, while another
    // run replaces it directly.
    EXPECT_EQ(SessionDetailTexts::choosing(first, "a1"), TurnListScope::all());
    EXPECT_EQ(SessionDetailTexts::choosing(first, "a2"), TurnListScope::agent("a2"));

    EXPECT_FALSE(SessionDetailTexts::scopeTitle(TurnListScope::all(), {run}));
    EXPECT_EQ(SessionDetailTexts::scopeTitle(first, {run}), "Explore run");
    // A scope can outlast its run, for example when the list of runs changes, so a general title
    // stands in for the missing type.
    EXPECT_EQ(SessionDetailTexts::scopeTitle(TurnListScope::agent("gone"), {run}), "Agent run");

    std::vector<TurnPoint> all = turns(3);
    // Scopes match on the turn's run id, not on its agent type, so one turn of the three counts.
    all[1].agentID = "a1";
    EXPECT_EQ(SessionDetailTexts::turnsDetail(all, first), "1 of 3");
    EXPECT_EQ(SessionDetailTexts::turnsDetail(all, TurnListScope::agent("none")), "0 of 3");
    EXPECT_EQ(SessionDetailTexts::turnsDetail({}, TurnListScope::all()), "0 of 0");
}

namespace {

// A session that lasted one minute and used 1200 tokens in total. A cost of nullopt is unpriced,
// 0.0 is free.
SessionRow row(std::string id, std::string project, int64_t lastActive, std::optional<double> cost,
               std::optional<std::string> title = std::nullopt) {
    SessionRow session;
    session.id = std::move(id);
    session.project = std::move(project);
    session.lastActive = lastActive;
    session.startedAt = lastActive - 60000;
    session.cost = cost;
    session.title = std::move(title);
    session.tokens = TokenCounts{1000, 200, 0, 0, 0};
    return session;
}

}  // namespace

TEST_F(SessionRules, SessionTableSortsStablyWithUnpricedRowsBelowFreeOnes) {
    using SessionTableRules::Column;
    // Sorts rows the way a table order asks: the column names in the order are turned into
    // columns, one list of values is built per key, and the sort returns row positions, which are
    // mapped back to ids. The value lists and the directions have to stay in the same key order.
    const auto sorted = [](const std::vector<SessionRow>& rows, const SortOrder& order) {
        std::vector<std::vector<SortValue>> values;
        std::vector<bool> descending;
        for (const SortKey& key : order.keys) {
            // Stays at id when no column has the key's name, so a misspelt column in a case would
            // sort by id and not fail outright.
            Column column = Column::id;
            for (const Column candidate : SessionTableRules::kColumns)
                if (QString::fromUtf8(SessionTableRules::layout(candidate).identifier) == key.column) column = candidate;
            std::vector<SortValue> keyValues;
            for (const SessionRow& session : rows) keyValues.push_back(SessionTableRules::sortValue(session, column));
            values.push_back(std::move(keyValues));
            descending.push_back(key.descending);
        }
        std::vector<std::string> found;
        for (const size_t index : TableSort::order(values, descending, rows.size())) found.push_back(rows[index].id);
        return found;
    };
    const std::vector<SessionRow> rows = {row("a", "api", 3, std::nullopt), row("b", "api", 1, 0.0),
                                          row("c", "web", 2, 5.0), row("d", "web", 3, std::nullopt)};
    struct Case {
        SortOrder order;
        std::vector<std::string> expected;
    };
    // Rows a and d tie on last activity and on cost, and a stays before d in both directions, so
    // descending must not simply reverse an ascending sort. Unpriced ranks below 0.0: those rows
    // come last when cost descends and first when it ascends.
    const std::vector<Case> cases = {
        {SessionTableRules::initialOrder(), {"a", "d", "c", "b"}},
        {SortOrder{{SortKey{"cost", true}}}, {"c", "b", "a", "d"}},
        {SortOrder{{SortKey{"cost", false}}}, {"a", "d", "b", "c"}},
        {SortOrder{{SortKey{"project", false}}}, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(rows, c.order), c.expected);
    // Text keys by code point: capitals before small letters, no locale.
    const std::vector<SessionRow> titled = {row("x", "p", 1, 1, "beta"), row("y", "p", 1, 1, "Zeta"), row("z", "p", 1, 1)};
    // The row without a title sorts before both titled ones.
    EXPECT_EQ(sorted(titled, SortOrder{{SortKey{"title", false}}}), (std::vector<std::string>{"z", "y", "x"}));
}

TEST_F(SessionRules, SessionSummaryAndEmptyTexts) {
    const std::vector<SessionRow> rows = {row("a", "api", 3, std::nullopt), row("b", "api", 1, 1.25)};
    EXPECT_EQ(SessionTableRules::countText(rows), "2 sessions");
    // Two rows of 1200 tokens each.
    EXPECT_EQ(SessionTableRules::tokensText(rows), "2.4K tokens");
    // The unpriced row is left out of the sum and does not make the total unknown.
    EXPECT_EQ(SessionTableRules::costText(rows), "$1.25");
    // The noun stays plural for one; a cost nobody priced is unknown, never $0.00.
    const std::vector<SessionRow> unpriced = {row("u", "api", 3, std::nullopt)};
    EXPECT_EQ(SessionTableRules::countText(unpriced), "1 sessions");
    EXPECT_EQ(SessionTableRules::costText(unpriced), "\u2014");
    // No sessions at all cost nothing, which is not the same as sessions whose cost is unknown.
    EXPECT_EQ(SessionTableRules::costText(std::vector<SessionRow>{}), "$0.00");
    EXPECT_EQ(SessionTableRules::noMatchTitle("abc"), "No sessions match \u201Cabc\u201D");
    // The search text is quoted exactly as typed, spaces included.
    EXPECT_EQ(SessionTableRules::noMatchTitle("  "), "No sessions match \u201C  \u201D");
    // The ampersand comes through single and unescaped, so code that hands this text to a widget
    // has to allow for it.
    EXPECT_EQ(SessionTableRules::matchingPill("R&D"), "Matching \u201CR&D\u201D");
    EXPECT_TRUE(SessionTableRules::layout(SessionTableRules::Column::total).hiddenByDefault);
    EXPECT_EQ(SessionTableRules::cellText(rows[0], SessionTableRules::Column::cost, TimeZoneChoice::utc), "\u2014");
    // Cells show four decimals where the summary shows two: the same 1.25 reads "$1.2500" here and
    // "$1.25" there.
    EXPECT_EQ(SessionTableRules::cellText(rows[1], SessionTableRules::Column::cost, TimeZoneChoice::utc), "$1.2500");
}

TEST_F(SessionRules, TheProjectFilterNamesOneProjectAndKeepsBranchesOnlyWhenProjectsStay) {
    const std::vector<SessionRow> rows = {row("a", "api", 3, 1), row("b", "api", 1, 1), row("c", "R&D", 2, 1)};
    // Sessions a and b share one project, so two selected rows give one name, and the title can
    // quote it.
    const auto one = SessionTableRules::projects(rows, {"a", "b"});
    EXPECT_EQ(SessionTableRules::projectFilterTitle(one), "Filter by project \u201Capi\u201D");
    EXPECT_EQ(SessionTableRules::projectFilterTitle(SessionTableRules::projects(rows, {"a", "c"})), "Filter by these projects");
    // Ids that match no row give no projects, and with them no title, so there is nothing to
    // offer.
    EXPECT_FALSE(SessionTableRules::projectFilterTitle(SessionTableRules::projects(rows, {"gone"})));

    UsageFilter filter;
    filter.projects = {"api"};
    filter.branches = {"main"};
    filter.timeZone = TimeZoneChoice::utc;
    // The filter already holds exactly this project, so its branches still apply. Adding R&D below
    // changes the set and clears them, while the time zone is kept either way.
    EXPECT_EQ(SessionTableRules::projectFilter(filter, one).branches, NameSet{"main"});
    const UsageFilter widened = SessionTableRules::projectFilter(filter, {"api", "R&D"});
    EXPECT_EQ(widened.projects, (NameSet{"R&D", "api"}));
    EXPECT_TRUE(widened.branches.empty());
    EXPECT_EQ(widened.timeZone, TimeZoneChoice::utc);

    EXPECT_EQ(SessionTableRules::keys(rows, {"c", "a"}), (std::vector<std::string>{"a", "c"}));
}
