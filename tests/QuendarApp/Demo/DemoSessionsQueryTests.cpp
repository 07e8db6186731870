/*
 * Checks the session list, the detail of one session and the rows of agent runs. Most tests share
 * one hand-built universe of three sessions, whose ids number them in the order they are opened.
 * The list is built from the turns that pass the filter and is then searched, whereas a detail is
 * looked up by id and ignores the filter. The run rows need more runs than the fixture has, so
 * their test takes a generated universe.
 */
#include "Demo/DemoQuery.h"

#include <gtest/gtest.h>

#include "Data/ProviderError.h"
#include "Demo/DemoGenerator.h"
#include "support/DemoFixture.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// A fixed UTC zone keeps the day limits the same on each machine.
UsageFilter lastDays(RangePreset preset = RangePreset::last7) {
    UsageFilter filter;
    filter.range = DateRangeSelection::preset(preset);
    filter.timeZone = TimeZoneChoice::utc;
    return filter;
}

// Keeps the order of the rows, so a comparison checks the sorting as well as the selection.
std::vector<std::string> ids(const std::vector<SessionRow>& rows) {
    std::vector<std::string> list;
    for (const SessionRow& row : rows) list.push_back(row.id);
    return list;
}

// session-0: refunds on atlas, two Sonnet turns and one Haiku turn, no title search hit on "opus".
// session-1: untitled, on the beacon project, last active latest.
// session-2: titled "Add refund webhooks" but only active three weeks ago.
DemoFixture sessionsFixture() {
    // The times are offsets from the present, with session-0 spanning five to three hours ago. The
    // last session lies 21 days back, outside the default seven days.
    DemoFixture fixture(kDemoNow);
    fixture.session("studio/atlas-web", "feature/refunds", sonnet, "Add refund webhooks", "SDK");
    fixture.turn(kDemoNow - 5 * 3600000, tokens(100, 10));
    fixture.turn(kDemoNow - 4 * 3600000, tokens(50, 5), haiku, {"Read", "Read", "mcp__docs__query"});
    fixture.turn(kDemoNow - 3 * 3600000, tokens(10, 1), sonnet, {"Read"});
    fixture.session("infra/beacon", "main", opus5);
    fixture.turn(kDemoNow - 2 * 3600000);
    fixture.session("lab/tidepool", "main", sonnet, "Add refund webhooks");
    fixture.turn(kDemoNow - 21 * 86400000LL);
    return fixture;
}

}  // namespace

// The search text is trimmed and matched without regard to case anywhere in a field, and blank
// text keeps every row. Rows come most recently active first: session-1 two hours ago, then
// session-0 three hours ago.
TEST(DemoSessionsQuery, SearchesIdsTitlesProjectsAndBranchesAfterTheFilter) {
    const auto universe = sessionsFixture().shared();
    const DemoQuery query(universe, lastDays(), simplePrices());
    struct Case {
        std::string search;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {"session-1", "session-0"}},
        {" \t\n", {"session-1", "session-0"}},
        {" REFUND", {"session-0"}},          // title and branch; session-2 is out of range
        {"Beacon ", {"session-1"}},         // project
        {"SESSION-1", {"session-1"}},       // id of an untitled session
        {"opus", {}},                       // the model is not searched
        {"sdk", {}},                        // nor the entry point
        {"untitled", {}},                   // an absent title is the empty text
    };
    for (const Case& c : cases) EXPECT_EQ(ids(query.sessionRows(c.search)), c.expected) << '"' << c.search << '"';
}

// The haiku turn of 50 and 5 tokens is left out, so the sums are 100 + 10 and 10 + 1. session-1
// has no sonnet turn and gets no row at all.
TEST(DemoSessionsQuery, CountsOnlyTheTurnsThatPassTheFilter) {
    const auto universe = sessionsFixture().shared();
    UsageFilter filter = lastDays();
    filter.models = NameSet{"claude-sonnet-5-5"};
    const std::vector<SessionRow> rows = DemoQuery(universe, filter, simplePrices()).sessionRows("");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].turns, 2);
    EXPECT_EQ(rows[0].tokens, tokens(110, 11));
    EXPECT_EQ(rows[0].model->id, "claude-sonnet-5-5");
    // The first and last turns of session-0 are both sonnet, so they pass and give the times.
    EXPECT_EQ(rows[0].startedAt, kDemoNow - 5 * 3600000);
    EXPECT_EQ(rows[0].lastActive, kDemoNow - 3 * 3600000);

    filter.models = NameSet{"claude-haiku-5-5"};
    const std::vector<SessionRow> haikuRows = DemoQuery(universe, filter, simplePrices()).sessionRows("");
    ASSERT_EQ(haikuRows.size(), 1u);
    // The row's model describes the session and does not follow the filter, even when the one turn
    // counted ran on haiku.
    EXPECT_EQ(haikuRows[0].model->id, "claude-sonnet-5-5");  // still the session's main model
    EXPECT_EQ(haikuRows[0].turns, 1);

    const std::vector<SessionRow> unpriced = DemoQuery(universe, lastDays(), {}).sessionRows("");
    // Without prices the cost is absent, not 0.
    EXPECT_EQ(unpriced[0].cost, std::nullopt);
}

TEST(DemoSessionsQuery, OpensAWholeSessionWhateverTheRange) {
    // A copy to extend: the turns and the run below go to session-2, the session opened last.
    DemoFixture fixture = sessionsFixture();
    fixture.universe().sessions[0].compactions = {CompactionEvent{2, kDemoNow - 3 * 3600000, 150001}};
    fixture.turn(kDemoNow - 21 * 86400000LL + 60000, tokens(5, 5), sonnet, {"Grep"});
    fixture.turn(kDemoNow - 21 * 86400000LL + 90000, tokens(5, 5), haiku, {"Read"});
    // The run takes two turns. They stay turns of the session too, so session-2 reports 3 turns
    // and its run 2.
    fixture.run(2, "Plan", "a123");
    const auto universe = fixture.shared();
    const DemoQuery query(universe, lastDays(RangePreset::today), simplePrices());

    const SessionDetail first = query.sessionDetail("session-0");
    ASSERT_EQ(first.turns.size(), 3u);
    // Turns are numbered from 1, while the vector holding them counts from 0.
    EXPECT_EQ(first.turns[0].index, 1);
    EXPECT_EQ(first.turns[1].modelID, "claude-haiku-5-5");
    EXPECT_EQ(first.turns[0].branch, "feature/refunds");
    EXPECT_EQ(first.turns[0].agentID, std::nullopt);
    // Calls are counted, not turns: two Read calls in the second turn and one in the third make 3.
    // The higher count comes first.
    EXPECT_EQ(first.tools, (std::vector<ToolCount>{{"Read", 3}, {"mcp__docs__query", 1}}));
    EXPECT_EQ(first.compactions.size(), 1u);
    EXPECT_EQ(first.session.turns, 3);

    const SessionDetail old = query.sessionDetail("session-2");  // outside the range
    EXPECT_EQ(old.session.turns, 3);
    ASSERT_EQ(old.agentRuns.size(), 1u);
    EXPECT_EQ(old.agentRuns[0].id, "a123");
    EXPECT_EQ(old.agentRuns[0].sessionID, "session-2");
    EXPECT_EQ(old.agentRuns[0].turns, 2);
    EXPECT_EQ(old.turns[2].agentType, "Plan");
    EXPECT_EQ(old.turns[2].agentID, "a123");

    // An id must match exactly, case included, unlike in the search. FAIL leaves the test at once,
    // so a call that does not throw is reported with the id that caused it.
    for (const std::string id : {"SESSION-0", "nobody"}) {
        try {
            query.sessionDetail(id);
            FAIL() << id;
        } catch (const ProviderError& error) {
            EXPECT_EQ(error, ProviderError::sessionNotFound(id));
        }
    }

    // With no turns to take times from, the detail falls back on the session's own startedAt and
    // lastActive. The values 11 and 22 are far from the present, so a time from anywhere else
    // would show.
    DemoFixture emptySession(kDemoNow);
    emptySession.session("a");
    emptySession.universe().sessions[0].startedAt = 11;
    emptySession.universe().sessions[0].lastActive = 22;
    const SessionDetail nothing = DemoQuery(emptySession.shared(), lastDays(), simplePrices()).sessionDetail("session-0");
    EXPECT_TRUE(nothing.turns.empty());
    EXPECT_EQ(nothing.session.cost, std::nullopt);
    EXPECT_EQ(nothing.session.startedAt, 11);
    EXPECT_EQ(nothing.session.lastActive, 22);
}

// Runs are counted from 0, so the 17th is index 16 and the 34th is index 33. The neighbours 15 and
// 17 guard against being off by one.
TEST(DemoSessionsQuery, MarksEverySeventeenthRunFailed) {
    const auto universe =
        std::make_shared<const DemoUniverse>(DemoGenerator(kDemoNow, quendar::core::ZoneClock()).make());
    const DemoQuery query(universe, lastDays(), simplePrices());
    EXPECT_EQ(query.agentRunRow(15).status, "completed");
    EXPECT_EQ(query.agentRunRow(16).status, "failed");
    EXPECT_EQ(query.agentRunRow(17).status, "completed");
    EXPECT_EQ(query.agentRunRow(33).status, "failed");
    const DemoAgentRun& run = universe->agentRuns[16];
    const AgentRunRow row = query.agentRunRow(16);
    EXPECT_EQ(row.turns, static_cast<int64_t>(run.turns.size()));
    // Run times are in milliseconds and the row's duration is in seconds. Dividing as double keeps
    // the fraction.
    EXPECT_DOUBLE_EQ(row.duration, static_cast<double>(run.endedAt - run.startedAt) / 1000);
    // run.session is an index into the universe's sessions, not an id.
    EXPECT_EQ(row.project, universe->sessions[run.session].project);
}
