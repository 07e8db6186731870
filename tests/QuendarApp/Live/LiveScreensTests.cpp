// The activity, agents, models, cache, projects, sessions, tools and filter-facet requests over a
// small database.

#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "LiveTestSupport.h"

namespace quendar::app {
namespace {

using test::customDays;
using test::filterOf;
using test::LiveProviderTest;
using test::Turn;
using test::utcMillis;

// Adds tool calls to the fixture's database and names the two filters the tests share. Both are
// set against the pinned clock, noon UTC on 18 March 2026, so the expected days and counts hold on
// whatever date the tests run.
class LiveScreensTest : public LiveProviderTest {
protected:
    // Takes the row id that add() returned. The detail tells apart calls of one tool, such as the
    // skill that a "Skill" call ran.
    void addTool(int64_t turnId, const std::string& name, const std::optional<std::string>& detail = std::nullopt) {
        writer()
            .prepare("INSERT INTO turn_tools(tool_use_id, turn_id, name, detail) VALUES (?, ?, ?, ?)")
            .bind("t" + std::to_string(++tools_), turnId, name, detail)
            .run();
        // Keeps the count stored on the turn in step with its turn_tools rows.
        writer().prepare("UPDATE turns SET tool_calls = tool_calls + 1 WHERE id = ?").bind(turnId).run();
        // The turn's own time is not known here, so the change is logged from 0, which is no later
        // than a turn in these tests.
        writer().prepare("INSERT INTO changes(min_ts) VALUES (0)").run();
    }

    UsageFilter today() { return filterOf(DateRangeSelection::preset(RangePreset::today)); }
    // Eighteen days ending on the pinned today, which is where the 18s expected below come from.
    UsageFilter march() { return customDays({2026, 3, 1}, {2026, 3, 18}); }

private:
    // Makes each tool_use_id distinct within a test: t1, t2 and so on.
    int64_t tools_ = 0;
};

TEST_F(LiveScreensTest, ActivityYearEndsOnTheRangesLastDay) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 18, 9), .output = 2});
    add({.ts = utcMillis(2026, 2, 10, 9), .model = "mystery-1", .output = 2});

    const ActivityData day = live.activity(today(), {});
    EXPECT_EQ(day.calendarDays, 1);
    // Hours without use are present too, so an hour can serve as the index. The same holds for the
    // 7 x 24 = 168 weekday cells.
    EXPECT_EQ(day.hourly.size(), 24u);
    EXPECT_EQ(day.hourly[9], (HourlyActivity{9, 1, 2}));
    // 371 days are 53 whole weeks. The size is asserted first because back() needs a filled list.
    ASSERT_EQ(day.year.size(), 371u);
    EXPECT_EQ(day.year.back().day, (CalendarDay{2026, 3, 18}));
    EXPECT_EQ(day.weekdayHour.size(), 168u);

    const ActivityData february = live.activity(customDays({2026, 2, 1}, {2026, 2, 28}), {});
    // The year ends with the chosen range, not with today.
    EXPECT_EQ(february.year.back().day, (CalendarDay{2026, 2, 28}));
    EXPECT_EQ(february.activeDays, 1);

    // The model filter narrows the year as well.
    UsageFilter opusOnly = today();
    opusOnly.models = NameSet{"claude-opus-4"};
    int64_t turns = 0;
    for (const DayActivity& entry : live.activity(opusOnly, {}).year) turns += entry.turns;
    // Both turns lie within the 371 days, so without the model filter the sum would be 2.
    EXPECT_EQ(turns, 1);
}

TEST_F(LiveScreensTest, AgentsShareOfTokensAndCost) {
    LiveProvider& live = start();
    // With no use at all the share is 0, not the result of dividing zero by zero.
    EXPECT_EQ(live.agents(march(), {}).tokenShare, 0);
    add({.ts = utcMillis(2026, 3, 10, 9), .output = 3});
    add({.ts = utcMillis(2026, 3, 10, 10), .output = 1, .subagent = true, .agentId = "agent-1"});

    const AgentsData data = live.agents(march(), {});
    EXPECT_EQ(data.totalTokens, 4);
    EXPECT_EQ(data.subagentTokens, 1);
    // One of four output tokens belongs to the subagent. At a dollar a token the cost share is the
    // same quarter.
    EXPECT_EQ(data.tokenShare, 0.25);
    EXPECT_EQ(data.costShare, 0.25);
    ASSERT_EQ(data.byType.size(), 1u);
    EXPECT_EQ(data.byType[0].turns, 1);
    ASSERT_EQ(data.runs.size(), 1u);
    EXPECT_EQ(data.runs[0].id, "agent-1");
    EXPECT_EQ(data.runs[0].cost, 1.0);
}

TEST_F(LiveScreensTest, ModelsRowsAndMix) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 2, 9), .model = "mystery-1", .input = 5, .output = 5});
    add({.ts = utcMillis(2026, 3, 3, 9), .model = "claude-opus-4", .input = 7, .output = 0});
    add({.ts = utcMillis(2026, 3, 4, 9), .model = "claude-opus-4-1", .output = 2});

    const ModelsData data = live.models(march(), {});
    ASSERT_EQ(data.rows.size(), 3u);
    // Cost decides the order, not tokens: this model has 2 tokens and costs $2, the next has 7
    // free input tokens, and the unpriced one comes last with 10.
    EXPECT_EQ(data.rows[0].model.id, "claude-opus-4-1");
    EXPECT_EQ(data.rows[1].model.id, "claude-opus-4");  // priced at $0, still before the unpriced one
    EXPECT_EQ(data.rows[1].cost, 0.0);
    EXPECT_EQ(data.rows[2].cost, std::nullopt);
    EXPECT_EQ(data.mixBucket, MixBucket::day);
    // One point for each model on each of the 18 days, days without use included.
    EXPECT_EQ(data.mix.size(), 3u * 18u);
    EXPECT_EQ(data.share.size(), 3u);

    // 1 February to 18 March is 46 days, long enough for the mix to go by week.
    EXPECT_EQ(live.models(customDays({2026, 2, 1}, {2026, 3, 18}), {}).mixBucket, MixBucket::week);
    const ModelsData empty = live.models(customDays({2025, 1, 1}, {2025, 1, 3}), {});
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.mix.empty());
}

TEST_F(LiveScreensTest, WhatIfMovesAClampedShareOfTurns) {
    LiveProvider& live = start();
    // Three turns at $2 each, hence the actual cost of 6 below.
    for (int i = 0; i < 3; ++i) add({.ts = utcMillis(2026, 3, 2, 9 + i), .model = "claude-opus-4", .output = 2});
    struct Case {
        double share;
        int64_t moved;
    };
    // Half of three turns is 1.5, which rounds to 2. A share of 1.7 is held to 1 and moves all
    // three; -0.2 is held to 0. NaN and infinity both move nothing, so infinity is not treated as
    // a very large share.
    for (const Case c : {Case{0.5, 2}, Case{1.7, 3}, Case{-0.2, 0}, Case{std::nan(""), 0},
                         Case{std::numeric_limits<double>::infinity(), 0}}) {
        SCOPED_TRACE(c.share);
        const WhatIfResult result = live.whatIf(march(), WhatIfScenario{"claude-opus-4", "mystery-1", c.share}, {});
        EXPECT_EQ(result.movedTurns, c.moved);
        // The actual cost describes what was used, so it stays the same whatever share is moved.
        EXPECT_EQ(result.actualCost, 6);
    }
    EXPECT_EQ(live.whatIf(march(), WhatIfScenario{"absent", "claude-opus-4", 1}, {}).movedTurns, 0);
}

TEST_F(LiveScreensTest, CacheAgainstThePreviousPeriod) {
    LiveProvider& live = start();
    // The period before 1 to 18 March is 11 to 28 February. This turn falls outside it but makes
    // the data start earlier, which is what allows a comparison.
    add({.ts = utcMillis(2026, 2, 1, 9), .input = 10, .cacheRead = 10});
    add({.ts = utcMillis(2026, 3, 10, 9), .input = 10, .cacheRead = 30, .cacheWrite = 100, .cacheWrite1h = 130});

    const CacheData data = live.cache(march(), {});
    // 30 tokens read from the cache out of 10 + 30 read or sent as input. Cache writes do not
    // enter the rate.
    EXPECT_EQ(data.hitRate.current, 0.75);
    ASSERT_TRUE(data.hitRate.previous.has_value());  // February held no use in the compared days
    // The one-hour writes exceed the total, so the five-minute remainder is 0 and not -30.
    EXPECT_EQ(data.write5mTokens, 0);
    EXPECT_EQ(data.write1hTokens, 130);
    ASSERT_EQ(data.trend.size(), 18u);
    // Index 9 is 10 March, the day of the turn. A day without use, like index 0, has no rate at
    // all, which is different from a rate of 0.
    EXPECT_EQ(data.trend[9].hitRate, 0.75);
    EXPECT_EQ(data.trend[0].hitRate, std::nullopt);

    EXPECT_FALSE(live.cache(filterOf(DateRangeSelection::preset(RangePreset::allTime)), {}).hitRate.previous);
}

// Two ids with one short name: every record names them as the catalog does, once it was made.
TEST_F(LiveScreensTest, RecordsNameModelsAsTheCatalogDoes) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 10, 9), .session = "s1", .model = "claude-opus-4-8", .output = 3});
    add({.ts = utcMillis(2026, 3, 11, 9), .session = "s2", .model = "claude-opus-4-8-thinking", .output = 2});
    add({.ts = utcMillis(2026, 3, 11, 10), .session = "s2", .model = "claude-opus-4-8-thinking", .output = 1,
         .subagent = true, .agentId = "agent-1"});
    add({.ts = utcMillis(2026, 3, 12, 9), .session = "s3", .model = "claude-sonnet-5", .output = 1});

    // Before any catalog every id goes by its short name.
    EXPECT_EQ(live.models(march(), {}).rows[0].model.displayName, "Opus 4.8");

    // The order matters: the requests below are compared with the names this catalog settles. The
    // two ids that clash go by their full ids, while the Sonnet model keeps its short name.
    const Catalog catalog = live.catalog({});
    std::map<std::string, std::string> named;
    for (const ModelInfo& model : catalog.models) named[model.id] = model.displayName;
    EXPECT_EQ(named, (std::map<std::string, std::string>{{"claude-opus-4-8", "claude-opus-4-8"},
                                                          {"claude-opus-4-8-thinking", "claude-opus-4-8-thinking"},
                                                          {"claude-sonnet-5", "Sonnet 5"}}));
    // at() throws for an id that the catalog did not list, so an unknown model fails the test as
    // well.
    const auto expectNamed = [&](const ModelInfo& model) { EXPECT_EQ(model.displayName, named.at(model.id)) << model.id; };

    const ModelsData models = live.models(march(), {});
    for (const ModelUsageRow& row : models.rows) expectNamed(row.model);
    for (const ModelShareSlice& slice : models.share) expectNamed(slice.model);
    for (const ModelShareSlice& slice : live.overview(march(), {}).modelShare) expectNamed(slice.model);
    for (const SessionRow& row : live.sessions(march(), "", {})) expectNamed(*row.model);
    for (const AgentRunRow& run : live.agents(march(), {}).runs) expectNamed(run.model);
    // Session s2 holds the subagent turn, so its detail has both a session model and an agent run
    // to compare.
    const SessionDetail detail = live.sessionDetail("s2", {});
    expectNamed(*detail.session.model);
    for (const AgentRunRow& run : detail.agentRuns) expectNamed(run.model);
    const CacheData cache = live.cache(march(), {});
    ASSERT_EQ(cache.byModel.size(), 3u);
    for (const CacheBreakdownRow& row : cache.byModel) EXPECT_EQ(row.name, named.at(row.id)) << row.id;
    // Three rows and three slices: proof that the loops over them did not pass merely by being
    // empty.
    EXPECT_EQ(models.rows.size() + models.share.size(), 6u);
}

TEST_F(LiveScreensTest, ProjectsAndBranches) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 2, 9), .project = "app", .branch = "main", .output = 3});
    add({.ts = utcMillis(2026, 3, 2, 10), .model = "mystery-1", .project = "web", .output = 9});

    const ProjectsData data = live.projects(march(), {});
    ASSERT_EQ(data.projects.size(), 2u);
    EXPECT_EQ(data.projects[0].name, "app");
    // The last-active time is copied from the row under test, so it is not checked here. The
    // unpriced use shows as cost 0 with the flag set, and the project comes second in spite of its
    // 9 tokens.
    EXPECT_EQ(data.projects[1], (ProjectRow{"web", 1, 1, TokenCounts{0, 9, 0, 0, 0}, 0, data.projects[1].lastActive, true}));
    EXPECT_FALSE(data.projects[0].unpriced);
    EXPECT_EQ(data.branches[0], (BranchRow{"app", "main", 1, 1, TokenCounts{0, 3, 0, 0, 0}, 3}));
    // Turns without a branch keep a row of their own, under an empty name.
    EXPECT_EQ(data.branches[1], (BranchRow{"web", "", 1, 1, TokenCounts{0, 9, 0, 0, 0}, 0, true}));
    EXPECT_TRUE(live.projects(customDays({2025, 1, 1}, {2025, 1, 2}), {}).projects.empty());
}

TEST_F(LiveScreensTest, SessionsSearchAndDetail) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 17, 10, 0), .session = "sess-alpha-0001", .project = "app", .branch = "main", .output = 1});
    add({.ts = utcMillis(2026, 3, 18, 10, 5), .session = "sess-alpha-0001", .project = "app", .output = 2});
    add({.ts = utcMillis(2026, 3, 18, 10, 10), .session = "sess-alpha-0001", .project = "app", .output = 4});
    add({.ts = utcMillis(2026, 3, 18, 9), .session = "sess-beta", .model = "mystery-1", .project = "web"});
    addEvent("sess-alpha-0001", utcMillis(2026, 3, 18, 10, 6), "compaction", "auto", 1200);
    addEvent("sess-alpha-0001", utcMillis(2026, 3, 18, 10, 7), "compaction", "auto");

    EXPECT_EQ(live.sessions(march(), "", {}).size(), 2u);
    // Text made only of white space counts as no search.
    EXPECT_EQ(live.sessions(march(), " \n\t", {}).size(), 2u);
    EXPECT_TRUE(live.sessions(march(), "nothing like it", {}).empty());
    // The search ignores outer spaces and letter case, and here it matches the project, since the
    // session id does not contain "web".
    const std::vector<SessionRow> found = live.sessions(march(), "  WEB ", {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "sess-beta");
    EXPECT_EQ(found[0].branch, "\u2014");
    // The session's only model has no price, so its cost is missing, not 0.
    EXPECT_EQ(found[0].cost, std::nullopt);

    // Today's row counts today's turns; the detail has every turn whatever the filter.
    const std::vector<SessionRow> todays = live.sessions(today(), "alpha", {});
    ASSERT_EQ(todays.size(), 1u);
    EXPECT_EQ(todays[0].turns, 2);
    const SessionDetail detail = live.sessionDetail("sess-alpha-0001", {});
    EXPECT_EQ(detail.turns.size(), 3u);
    EXPECT_EQ(detail.session.turns, 3);
    // The second compaction was stored without a value and reads as 0.
    EXPECT_EQ(detail.compactions, (std::vector<CompactionEvent>{{2, utcMillis(2026, 3, 18, 10, 6), 1200},
                                                                {3, utcMillis(2026, 3, 18, 10, 7), 0}}));

    try {
        live.sessionDetail("sess-gone-123456789", {});
        ADD_FAILURE() << "found";
    } catch (const ProviderError& error) {
        // The error carries the whole id that was asked for, not a shortened one.
        EXPECT_EQ(error, ProviderError::sessionNotFound("sess-gone-123456789"));
        EXPECT_EQ(error.payload(), "sess-gone-123456789");
    }
}

TEST_F(LiveScreensTest, ToolsAndTheirUsers) {
    LiveProvider& live = start();
    const int64_t first = add({.ts = utcMillis(2026, 3, 2, 9), .session = "s1", .project = "app", .output = 1});
    const int64_t second = add({.ts = utcMillis(2026, 3, 3, 9), .session = "s2", .project = "web", .output = 2});
    addTool(first, "Read");
    addTool(second, "Read");
    // A skill is listed under the call's detail, so "pdf" is the name expected among the skills.
    addTool(second, "Skill", "pdf");
    addEvent("s1", utcMillis(2026, 3, 2, 9, 1), "api_error", "failed", 529);

    const ToolsData data = live.tools(march(), {});
    ASSERT_FALSE(data.tools.empty());
    EXPECT_EQ(data.tools[0].name, "Read");
    EXPECT_EQ(data.tools[0].calls, 2);
    ASSERT_EQ(data.skills.size(), 1u);
    EXPECT_EQ(data.skills[0].name, "pdf");
    // Turns are counted once each, although the two turns made three tool calls between them.
    EXPECT_EQ(data.totalTurns, 2);
    EXPECT_EQ(data.outputTokens, 3);
    ASSERT_EQ(data.apiErrors.size(), 1u);
    // The event's value becomes the HTTP status in the label.
    EXPECT_EQ(data.apiErrors[0].kind, "Failed response (HTTP 529)");

    const ToolRef read{ToolKind::builtIn, "Read", std::nullopt};
    const ToolUsersData users = live.toolUsers(read, march(), {});
    EXPECT_EQ(users.tool, read);
    // The two Read calls came from different projects and sessions, so each list has two entries.
    EXPECT_EQ(users.projects.size(), 2u);
    EXPECT_EQ(users.sessions.size(), 2u);
}

TEST_F(LiveScreensTest, EachFacetLeavesItsOwnChoiceOpen) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 2, 9), .model = "claude-opus-4", .project = "app", .branch = "main", .output = 1});
    add({.ts = utcMillis(2026, 3, 2, 10), .model = "claude-opus-4", .project = "app", .branch = "dev", .output = 2});
    add({.ts = utcMillis(2026, 3, 2, 11), .model = "mystery-1", .project = "web", .output = 4});

    UsageFilter filter = march();
    filter.models = NameSet{"claude-opus-4"};
    FilterFacets facets = live.filterFacets(filter, {});
    EXPECT_EQ(facets.models.size(), 2u);  // the unchosen model too
    EXPECT_EQ(facets.models.at("mystery-1"), (FilterFacets::Amount{std::nullopt, 4}));
    EXPECT_EQ(facets.projects.size(), 1u);  // only the chosen model's projects
    // The main and dev turns together: 1 + 2 output tokens, $3.
    EXPECT_EQ(facets.projects.at("app"), (FilterFacets::Amount{3.0, 3}));
    // Branches are offered only while one project is chosen. None is chosen here, and the last
    // check, with two, gets an empty list again.
    EXPECT_TRUE(facets.branches.empty());

    filter.projects = {"app"};
    filter.branches = {"main"};
    facets = live.filterFacets(filter, {});
    // The filter now allows only the main branch, so dev's 2 tokens drop out of the 3 counted
    // before.
    EXPECT_EQ(facets.models.at("claude-opus-4"), (FilterFacets::Amount{1.0, 1}));  // narrowed by the branch
    EXPECT_EQ(facets.branches.size(), 2u);                                          // not by itself
    EXPECT_EQ(facets.branches.at("dev"), (FilterFacets::Amount{2.0, 2}));

    filter.projects = {"app", "web"};
    EXPECT_TRUE(live.filterFacets(filter, {}).branches.empty());
}

}  // namespace
}  // namespace quendar::app
