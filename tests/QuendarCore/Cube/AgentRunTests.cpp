/*
 * Checks how the rows of a cube are gathered into agent runs and how runs are counted per agent
 * type. The tests build a small cube, pass it through runsOf and look at the fields of each run:
 * recorded metadata comes first, and the rows fill in what it lacks. The order of runs, models and
 * projects goes by tokens, with a rule of its own for ties. The last test leaves the cube out and
 * calls AgentAggregator::types with ready-made usages and runs.
 */
#include <gtest/gtest.h>

#include "Cube/AgentRun.h"
#include "Cube/CubeAggregator.h"
#include "CubeTestSupport.h"
#include "Foundation/JSONExport.h"

namespace quendar::core {
namespace {

using namespace testing;

// Makes a view over the first five days of March 2026 with the default clock and prices, and
// returns its runs. Rows outside those days would not show up.
std::vector<AgentRun> runsOf(const FactCube& cube) {
    return CubeAggregator(cube, filterFor(DateRange(day(2026, 3, 1), day(2026, 3, 5))), ZoneClock(),
                          PriceBook::defaults())
        .agentRuns();
}

// The morning of 2 March, inside the days that runsOf asks for; the rows in these tests are placed
// at this instant or a little later.
const int64_t t = utcMillis(2026, 3, 2, 9);

TEST(AgentRuns, RunWithoutMetadataFallsBackToItsRows) {
    const FactCube cube = CubeBuilder()
                              .add({.millis = t, .session = "parent", .isSubagent = true, .agent = "a1", .turns = 2,
                                    .input = 100, .toolCalls = 3, .firstMillis = t + 1000, .lastMillis = t + 61000})
                              .add({.millis = t + kQuarter, .session = "parent", .isSubagent = true, .agent = "a1",
                                    .turns = 1, .input = 50, .toolCalls = 4, .firstMillis = t + kQuarter,
                                    .lastMillis = t + kQuarter + 500})
                              .add({.millis = t, .session = "parent", .turns = 9})  // no agent: no run
                              .build();
    const auto runs = runsOf(cube);
    ASSERT_EQ(runs.size(), 1u);
    // The two rows of a1 become one run, with the session of its rows as the parent session and
    // "unknown" as the type.
    const AgentRun& run = runs[0];
    EXPECT_EQ(run.id, "a1");
    EXPECT_EQ(run.agentType, "unknown");
    EXPECT_EQ(run.parentSessionId, "parent");
    EXPECT_EQ(run.status, std::nullopt);
    EXPECT_EQ(run.recordedToolUses, std::nullopt);
    // Start and end are the earliest first and the latest last instant of the rows, not the
    // quarter hours the rows lie in.
    EXPECT_EQ(run.start, t + 1000);
    EXPECT_EQ(run.end, t + kQuarter + 500);
    // From t + 1000 to t + kQuarter + 500 is a quarter hour less 500 ms, or 899.5 seconds.
    EXPECT_DOUBLE_EQ(run.duration, (kQuarter - 500) / 1000.0);
    // 2 + 1 turns; the 9 turns of the row without an agent belong to no run.
    EXPECT_EQ(run.usage.turns, 3);
    EXPECT_EQ(run.toolCalls, 7);
    // Nothing was recorded, so the number of tool uses falls back to the calls counted in the
    // rows, 3 + 4.
    EXPECT_EQ(run.toolUses(), 7);
    EXPECT_EQ(run.project, "alpha");

    const json::Json encoded = json::Json::parse(JSONExport::encode(run));
    // Absent values are left out of the JSON and not written as null, and reading the JSON back
    // below must make them absent again.
    EXPECT_FALSE(encoded.contains("status"));
    EXPECT_FALSE(encoded.contains("recordedToolUses"));
    EXPECT_EQ(encoded["parentSessionId"], "parent");
    EXPECT_EQ(json::Json(run).get<AgentRun>(), run);
}

TEST(AgentRuns, MetadataWinsOverTheRows) {
    const FactCube cube = CubeBuilder()
                              .add({.millis = t, .session = "s", .isSubagent = true, .agent = "a1", .toolCalls = 5})
                              .agentMeta("a1", {.type = "Explore", .parentSession = "p", .status = "completed",
                                                .durationMs = 90500, .toolUses = 0})
                              .build();
    // The run takes its type, parent, status and duration from the metadata: 90500 ms become 90.5
    // seconds, and the parent is "p" although the row's session is "s".
    const AgentRun run = runsOf(cube).at(0);
    EXPECT_EQ(run.agentType, "Explore");
    EXPECT_EQ(run.parentSessionId, "p");
    EXPECT_EQ(run.status, "completed");
    EXPECT_DOUBLE_EQ(run.duration, 90.5);
    EXPECT_EQ(run.toolCalls, 5);
    // A recorded zero is a value and not a gap, so it wins over the 5 calls counted in the rows.
    EXPECT_EQ(run.toolUses(), 0);
}

TEST(AgentRuns, ModelsByTokensAndProjectByTokensWithNameTieBreaks) {
    const FactCube cube = CubeBuilder()
                              .add({.millis = t, .model = "A", .project = "zeta", .agent = "r", .input = 300})
                              .add({.millis = t, .model = "B", .project = "alpha", .agent = "r", .input = 500})
                              .add({.millis = t, .model = "C", .project = "zeta", .agent = "r", .input = 300})
                              .add({.millis = t, .model = "A", .project = "beta", .agent = "q", .input = 10})
                              .add({.millis = t, .model = "A", .project = "alpha", .agent = "q", .input = 10})
                              .build();
    const auto runs = runsOf(cube);
    ASSERT_EQ(runs.size(), 2u);
    // The run with more tokens comes first: 1100 for r against 20 for q.
    EXPECT_EQ(runs[0].id, "r");
    // B leads with 500 tokens; A and C have 300 each and follow by name.
    EXPECT_EQ(runs[0].models, (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(runs[0].project, "zeta");  // 600 against 500
    EXPECT_EQ(runs[1].project, "alpha");  // 10 each: the name that sorts first
}

TEST(AgentRuns, EqualTotalsPutTheLaterIdFirst) {
    const FactCube cube = CubeBuilder()
                              .add({.millis = t, .agent = "a", .input = 10})
                              .add({.millis = t, .agent = "b", .input = 10})
                              .add({.millis = t, .agent = "c", .input = 5})
                              .build();
    const auto runs = runsOf(cube);
    ASSERT_EQ(runs.size(), 3u);
    // Runs with equal tokens come in descending id order, the other way round from the name ties
    // of models and projects above.
    EXPECT_EQ(runs[0].id, "b");
    EXPECT_EQ(runs[1].id, "a");
    EXPECT_EQ(runs[2].id, "c");
}

TEST(AgentTypes, RowsCarryRunCountsAndTokenShares) {
    auto pair = [](const char* name, int64_t tokens) {
        NamedUsage usage{name, UsageMeasure::zero()};
        usage.usage.tokens.input = tokens;
        return usage;
    };
    // A run that carries just its type, which is what the run counts are matched by.
    auto runOfType = [](const char* type) {
        AgentRun run;
        run.agentType = type;
        return run;
    };
    const std::vector<AgentRun> runs = {runOfType("second"), runOfType("second"), runOfType("second"),
                                        runOfType("orphan")};
    // The tokens add up to 1000, which gives the shares 0.2 and 0.8. The rows come back with the
    // larger usage first, whatever the order they went in.
    const auto rows = AgentAggregator::types({pair("first", 200), pair("second", 800)}, runs);
    ASSERT_EQ(rows.size(), 2u);  // a type with runs but no usage gets no row
    EXPECT_EQ(rows[0].agentType, "second");
    EXPECT_EQ(rows[0].runs, 3);
    EXPECT_DOUBLE_EQ(rows[0].tokenShare, 0.8);
    EXPECT_EQ(rows[1].agentType, "first");
    EXPECT_EQ(rows[1].runs, 0);
    EXPECT_DOUBLE_EQ(rows[1].tokenShare, 0.2);

    // With no tokens at all the shares are 0 and not the result of dividing zero by zero, and the
    // equal rows are ordered by name.
    const auto zero = AgentAggregator::types({pair("b", 0), pair("a", 0)}, {});
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_EQ(zero[0].agentType, "a");
    EXPECT_EQ(zero[0].tokenShare, 0);
    EXPECT_EQ(zero[1].tokenShare, 0);
}

}  // namespace
}  // namespace quendar::core
