/*
 * Checks what a DemoQuery reports about tools: calls, turns and costs per name, effort levels, API
 * errors, and the projects and sessions behind one tool. toolsData works from the turns that pass
 * the filter and sorts tool names into built-in tools, MCP servers, skills and plugins. toolUsers
 * goes the other way, from one ToolRef to those who used it. Fixtures place their turns a few
 * hours before a fixed present, so they fall on today in UTC.
 */
#include "Demo/DemoQuery.h"

#include <gtest/gtest.h>

#include "support/DemoFixture.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

UsageFilter today() {
    UsageFilter filter;
    filter.range = DateRangeSelection::preset(RangePreset::today);
    filter.timeZone = TimeZoneChoice::utc;
    return filter;
}

// Returns a pointer into rows, or null when the name is absent. The list must therefore outlive
// the pointer, so callers keep the ToolsData in a variable.
const ToolUsage* toolNamed(const std::vector<ToolUsage>& rows, const std::string& name) {
    for (const ToolUsage& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

// Costs at the simple prices: a turn of 1,000,000 input tokens costs 1 dollar.
DemoFixture toolsFixture() {
    // The four turns hold 1, 2, 3 and 4 million input tokens, so each has its own cost and a sum
    // tells which turns went into it. The last runs on nova, which has no price, so it adds calls
    // and turns but no money.
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet, "Title", "SDK");
    fixture.turn(kDemoNow - 5 * kHourMillis, tokens(1000000, 0), sonnet,
                 {"mcp__tracker__search_issues", "mcp__tracker__search_issues", "mcp__tracker__create_issue"});
    fixture.turn(kDemoNow - 4 * kHourMillis, tokens(2000000, 0), sonnet, {"Read", "Read", "Read", "Bash"});
    // turn returns a reference to the stored turn, so fields it takes no argument for are set
    // here, before another turn is added.
    DemoTurn& skilled = fixture.turn(kDemoNow - 3 * kHourMillis, tokens(3000000, 0), sonnet, {"Skill", "mcp__browser__navigate"});
    skilled.skill = "review-pr";
    skilled.webSearches = 2;
    skilled.thinking = 7;
    fixture.session("api", "main", nova);
    fixture.turn(kDemoNow - 2 * kHourMillis, tokens(4000000, 9), nova, {"Read", "mcp__"});
    return fixture;
}

}  // namespace

// A turn's whole cost goes once to each name it used, however many calls it made. Three Read calls
// in the 2 dollar turn give 2 dollars, not 6, and Bash gets the same 2 dollars. Costs of different
// tools therefore overlap and do not add up to the total spent.
TEST(DemoToolsQuery, CountsCallsTurnsAndTheWholeTurnCostPerName) {
    const auto universe = toolsFixture().shared();
    const ToolsData data = DemoQuery(universe, today(), simplePrices()).toolsData();

    const ToolUsage* read = toolNamed(data.tools, "Read");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->calls, 4);
    EXPECT_EQ(read->turns, 2);
    EXPECT_DOUBLE_EQ(read->turnCost, 2);  // the unpriced turn adds nothing
    EXPECT_DOUBLE_EQ(toolNamed(data.tools, "Bash")->turnCost, 2);
    // Names starting with mcp__ are left out of the built-in tools and gathered by server.
    EXPECT_FALSE(toolNamed(data.tools, "mcp__tracker__search_issues"));
    EXPECT_EQ(data.tools.front().name, "Read");

    const ToolUsage* tracker = toolNamed(data.mcpServers, "tracker");
    ASSERT_TRUE(tracker);
    // Two calls of one tool and one of another, all in a single turn, are summed under their
    // server.
    EXPECT_EQ(tracker->calls, 3);
    EXPECT_EQ(tracker->turns, 1);
    EXPECT_EQ(tracker->kind, ToolKind::mcp);
    EXPECT_TRUE(toolNamed(data.mcpServers, ""));  // "mcp__" alone names the empty server

    EXPECT_EQ(data.skills.size(), 1u);
    ASSERT_EQ(data.plugins.size(), 2u);
    // Alphabetical order would put browser-tools first, so this position does not come from the
    // name.
    EXPECT_EQ(data.plugins[0].name, "review-kit");  // the skill's plugin before the server's
    EXPECT_EQ(data.plugins[1].name, "browser-tools");

    EXPECT_EQ(data.webSearches, 2);
    EXPECT_EQ(data.webFetches, 0);
    EXPECT_EQ(data.thinkingTokens, 7);
    // Output tokens are counted even though their turn has no price.
    EXPECT_EQ(data.outputTokens, 9);
    EXPECT_EQ(data.totalTurns, 4);
    ASSERT_EQ(data.entryPoints.size(), 2u);
    // Entry points count turns, not sessions: three of the four turns are in the SDK session,
    // which gives 0.75.
    EXPECT_EQ(data.entryPoints[0], (Breakdown{"SDK", 3, 0.75}));

    // A day without turns gives empty lists and zeros, not an error.
    UsageFilter yesterday = today();
    yesterday.range = DateRangeSelection::preset(RangePreset::yesterday);
    const ToolsData empty = DemoQuery(universe, yesterday, simplePrices()).toolsData();
    EXPECT_TRUE(empty.tools.empty() && empty.mcpServers.empty() && empty.effort.empty() && empty.apiErrors.empty());
    EXPECT_EQ(empty.webSearches, 0);
    EXPECT_EQ(empty.thinkingTokens, 0);
    EXPECT_EQ(empty.totalTurns, 0);
}

// The expected order, Low, Medium, Max, matches neither the order of insertion nor the counts, so
// sorting by either would fail. Shares are of the 57 turns: 12 + 40 + 5.
TEST(DemoToolsQuery, ListsEffortsInRankOrder) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web");
    // Naming std::pair for the first element fixes the type that the plain braces after it are
    // converted to.
    for (auto [effort, count] : {std::pair{"Max", 12}, {"Medium", 40}, {"Low", 5}})
        for (int i = 0; i < count; ++i) fixture.turn(kDemoNow - kHourMillis).effort = effort;
    const ToolsData data = DemoQuery(fixture.shared(), today(), simplePrices()).toolsData();
    ASSERT_EQ(data.effort.size(), 3u);
    EXPECT_EQ(data.effort[0], (Breakdown{"Low", 5, 5.0 / 57}));
    EXPECT_EQ(data.effort[1], (Breakdown{"Medium", 40, 40.0 / 57}));
    EXPECT_EQ(data.effort[2], (Breakdown{"Max", 12, 12.0 / 57}));
}

// An error has to fall inside the range itself, and its session must have a turn that passes the
// filter. That is why both sessions get a turn today.
TEST(DemoToolsQuery, KeepsTheErrorsOfSessionsThatPassTheFilter) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    fixture.turn(kDemoNow - 10 * kHourMillis);
    for (int i = 0; i < 10; ++i) fixture.error(kDemoNow - 9 * kHourMillis + i, "Server error");
    for (int i = 0; i < 10; ++i) fixture.error(kDemoNow - 9 * kHourMillis + 100 + i, "Overloaded");
    fixture.error(kDemoNow - 30 * kHourMillis, "Rate limited");  // yesterday
    fixture.session("api", "main", haiku);
    fixture.turn(kDemoNow - 10 * kHourMillis);
    fixture.error(kDemoNow - kHourMillis, "Rate limited");

    const ToolsData all = DemoQuery(fixture.shared(), today(), simplePrices()).toolsData();
    ASSERT_EQ(all.apiErrors.size(), 3u);
    EXPECT_EQ(all.apiErrors[0].kind, "Overloaded");  // equal counts in order of kind
    // The ten errors of this kind sit at offsets 100 to 109, and the last one counts.
    EXPECT_EQ(all.apiErrors[0].lastSeen, kDemoNow - 9 * kHourMillis + 109);
    EXPECT_EQ(all.apiErrors[1].kind, "Server error");
    EXPECT_EQ(all.apiErrors[2], (ApiErrorRow{"Rate limited", 1, kDemoNow - kHourMillis}));
    // The range holds 21 errors, but the recent list stops at 8. It begins with the newest, the
    // one from an hour ago in session-1.
    ASSERT_EQ(all.recentErrors.size(), 8u);
    EXPECT_EQ(all.recentErrors[0].sessionID, "session-1");

    UsageFilter sonnetOnly = today();
    sonnetOnly.models = NameSet{"claude-sonnet-5-5"};
    const ToolsData narrowed = DemoQuery(fixture.shared(), sonnetOnly, simplePrices()).toolsData();
    // The haiku session no longer passes, so its rate limit error goes with it. The one in the
    // sonnet session was yesterday and stays out as before.
    EXPECT_EQ(narrowed.apiErrors.size(), 2u);
}

TEST(DemoToolsQuery, RanksTheProjectsAndSessionsThatUsedOneTool) {
    const auto universe = toolsFixture().shared();
    const DemoQuery query(universe, today(), simplePrices());

    // A server name matches the calls to any of its tools: two searches and one creation make 3
    // calls in 1 turn. A project is its own id, while a session entry carries its project as name
    // and its title besides.
    const ToolUsersData tracker = query.toolUsers(ToolRef{ToolKind::mcp, "tracker", std::nullopt}, 10);
    ASSERT_EQ(tracker.projects.size(), 1u);
    EXPECT_EQ(tracker.projects[0], (ToolUserEntry{"web", "web", std::nullopt, 3, 1, 1.0}));
    ASSERT_EQ(tracker.sessions.size(), 1u);
    EXPECT_EQ(tracker.sessions[0], (ToolUserEntry{"session-0", "web", "Title", 3, 1, 1.0}));

    // Two projects with one call each: the priced one first, the unpriced one counted as 0.
    const ToolUsersData read = query.toolUsers(ToolRef{ToolKind::builtIn, "Read", std::nullopt}, 10);
    // web made three Read calls in one turn and api made one, and both are listed.
    ASSERT_EQ(read.projects.size(), 2u);
    EXPECT_EQ(read.projects[0].name, "web");
    EXPECT_EQ(read.projects[1].cost, std::nullopt);

    // The kind decides how the name is read, so a full MCP tool name finds nothing among the
    // built-in tools.
    EXPECT_TRUE(query.toolUsers(ToolRef{ToolKind::builtIn, "mcp__tracker__search_issues", std::nullopt}, 10)
                    .projects.empty());
    // A limit of 0 gives empty lists, but the tool asked for is still returned with them.
    const ToolUsersData none = query.toolUsers(ToolRef{ToolKind::plugin, "review-kit", std::nullopt}, 0);
    EXPECT_TRUE(none.projects.empty() && none.sessions.empty());
    EXPECT_EQ(none.tool.name, "review-kit");

    // Equal calls and cost order by name.
    DemoFixture ties(kDemoNow);
    for (const char* project : {"b", "c", "a"}) {
        ties.session(project);
        ties.turn(kDemoNow - kHourMillis, tokens(1, 1), sonnet, {"Edit"});
    }
    const ToolUsersData edit =
        DemoQuery(ties.shared(), today(), simplePrices()).toolUsers(ToolRef{ToolKind::builtIn, "Edit", {}}, 2);
    // The limit cuts after sorting: b, c and a are added in that order, yet a and b remain and c
    // is dropped.
    ASSERT_EQ(edit.projects.size(), 2u);
    EXPECT_EQ(edit.projects[0].name, "a");
    EXPECT_EQ(edit.projects[1].name, "b");
}
