/*
 * Checks how one session's stored turns, tool calls and events become a detail record, against a
 * store filled by each test. Rows go in through the store's add methods, come back through the
 * session queries, and are then joined, priced and summed by the builder. The tests fix the
 * ordering rules, the cost arithmetic, the absence of a detail when a session has no turns, and
 * the JSON form. Two tests call the queries directly, for a time span across sessions and for a
 * failing store.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "Analytics/SessionDetail.h"
#include "Analytics/SessionQueries.h"
#include "Foundation/JSONExport.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

using namespace testing;

// GoogleTest constructs a new fixture object for each test, so the store member is built anew and
// rows from one test are not carried over in it.
class SessionDetailTest : public ::testing::Test {
protected:
    // Runs the three queries for one session against the same reader and hands the results to the
    // builder with the opus price book. The result is empty when the session has no turns, so
    // callers assert has_value before they dereference it.
    std::optional<SessionDetail> detailOf(const std::string& session, const std::vector<AgentRun>& runs = {},
                                          std::optional<SessionTitles> titles = std::nullopt) {
        return SessionDetailBuilder::build(session, SessionQueries::turns(store.reader, session),
                                           SessionQueries::toolCalls(store.reader, session),
                                           SessionQueries::events(store.reader, session), titles, runs, opusBook());
    }

    UsageDatabase store;
};

TEST_F(SessionDetailTest, BuildsTurnsInTimeOrderEachPricedWithItsCacheWriteSplit) {
    // Added before the earlier turn, so insertion order and time order differ. Its split of 300 +
    // 200 exceeds the whole write of 400 on purpose, which exercises the case where the unsplit
    // remainder would otherwise be -100.
    const int64_t later = store.addTurn({.ts = 2000, .project = "second", .cacheWrite = 400, .cacheWrite5m = 300,
                                         .cacheWrite1h = 200});
    const int64_t first = store.addTurn({.ts = 1000, .project = "first", .branch = "feature", .stopReason = "end_turn",
                                         .effort = "high", .input = 10, .output = 7, .cacheRead = 5000,
                                         .cacheWrite = 1000, .cacheWrite5m = 300, .cacheWrite1h = 200, .thinking = 40});
    // Shares timestamp 2000 with the turn added first, so the two are told apart by insertion
    // order. The model has no price in the book, which makes this the uncosted turn.
    const int64_t sameTime = store.addTurn({.ts = 2000, .model = "mystery", .isSubagent = true, .agent = "a1",
                                            .input = 100});
    // Lies between the other turns in time but belongs to another session; if it leaked in, the
    // turn count would be 4 rather than 3.
    store.addTurn({.ts = 1500, .session = "other", .input = 1});

    AgentRun run;
    run.id = "a1";
    // The first title is absent, so the second one is used and the summary reports its kind as
    // generated.
    const auto detail = detailOf("s1", {run}, SessionTitles{std::nullopt, "Refactor"});
    ASSERT_TRUE(detail.has_value());
    ASSERT_EQ(detail->turns.size(), 3u);
    EXPECT_EQ(detail->turns[0].id, first);
    EXPECT_EQ(detail->turns[1].id, later);
    EXPECT_EQ(detail->turns[2].id, sameTime);

    const SessionTurn& turn = detail->turns[0];
    EXPECT_EQ(turn.timestamp, 1000);
    EXPECT_EQ(turn.branch, "feature");
    EXPECT_EQ(turn.stopReason, "end_turn");
    EXPECT_EQ(turn.effort, "high");
    EXPECT_EQ(turn.agentId, std::nullopt);
    EXPECT_EQ(turn.usage.turns, 1);
    EXPECT_EQ(turn.usage.thinkingTokens, 40);
    EXPECT_EQ(turn.contextTokens, 6010);  // input + cache read + cache write; output is not prompt
    // 10 x 10 + 7 x 50 + 5000 x 1 + (300 + 500 unsplit) x 12.5 + 200 x 20, per million.
    EXPECT_DOUBLE_EQ(turn.usage.cost, (100.0 + 350 + 5000 + 10000 + 4000) / 1e6);
    // The split covers more than the whole write: nothing is left unsplit.
    EXPECT_DOUBLE_EQ(detail->turns[1].usage.cost, (300 * 12.5 + 200 * 20) / 1e6);
    // An unpriced model gives a cost of zero and is counted in uncostedTurns, so a reader of the
    // totals can tell a missing price from free usage.
    EXPECT_EQ(detail->turns[2].usage.cost, 0);
    EXPECT_EQ(detail->turns[2].usage.uncostedTurns, 1);
    EXPECT_TRUE(detail->turns[2].isSubagent);
    EXPECT_EQ(detail->turns[2].agentId, "a1");

    const SessionSummary& summary = detail->summary;
    EXPECT_EQ(summary.project, "first");
    // The two later turns share the default branch, yet it is listed once.
    EXPECT_EQ(summary.branches, (std::vector<std::string>{"feature", "main"}));
    EXPECT_EQ(summary.primaryModel, "claude-opus-4");
    EXPECT_EQ(summary.title, "Refactor");
    EXPECT_EQ(summary.titleKind, TitleKind::generated);
    EXPECT_EQ(summary.firstActivity, 1000);
    EXPECT_EQ(summary.lastActivity, 2000);
    EXPECT_EQ(summary.usage.turns, 3);
    EXPECT_EQ(summary.usage.uncostedTurns, 1);
    // The unpriced turn adds nothing here but still counts among the three turns above.
    EXPECT_DOUBLE_EQ(summary.usage.cost, turn.usage.cost + detail->turns[1].usage.cost);
    EXPECT_EQ(summary.subagentUsage.turns, 1);
    EXPECT_EQ(summary.agentRuns, 1);
    ASSERT_EQ(detail->agentRuns.size(), 1u);
}

// Calls are added alternately for the two turns, so each turn must pick out its own calls while
// keeping the order in which they were stored.
TEST_F(SessionDetailTest, KeepsToolCallsInStoredOrderAndCountsThemByCallsThenName) {
    const int64_t one = store.addTurn({.ts = 1000});
    const int64_t two = store.addTurn({.ts = 2000});
    store.addTurn({.ts = 3000});
    store.addTool(two, "Read");
    store.addTool(one, "Read");
    store.addTool(one, "Task", "Explore");
    store.addTool(one, "Read");
    store.addTool(two, "Task");
    store.addTool(two, "Edit");
    store.addTool(two, "Task");

    const auto detail = detailOf("s1");
    ASSERT_TRUE(detail.has_value());
    const auto& calls = detail->turns[0].tools;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "Read");
    EXPECT_EQ(calls[1].name, "Task");
    EXPECT_EQ(calls[1].detail, "Explore");
    EXPECT_EQ(calls[2].name, "Read");
    EXPECT_EQ(detail->turns[1].tools.size(), 4u);
    EXPECT_TRUE(detail->turns[2].tools.empty());

    // Counts span the whole session: Read is 2 + 1 and Task is 1 + 2. That tie at 3 is settled by
    // name, and the Task call with a detail is counted together with those without one.
    const std::vector<ToolCount> expected = {{"Read", 3}, {"Task", 3}, {"Edit", 1}};
    EXPECT_EQ(detail->toolCounts, expected);
}

TEST_F(SessionDetailTest, ReadsEventsByTimeAndHasNoDetailWithoutTurns) {
    store.addTurn({.ts = 1000});
    store.addEvent("s1", 3000, "api_error", "retry", 529);
    store.addEvent("s1", 2000, "compaction", "auto");
    // A kind the reader does not know is kept and reported as apiError instead of being dropped or
    // raising an error.
    store.addEvent("s1", 4000, "something-new");
    store.addEvent("events-only", 1000, "compaction", "manual", 1000, 200);

    const auto detail = detailOf("s1");
    ASSERT_TRUE(detail.has_value());
    ASSERT_EQ(detail->events.size(), 3u);
    EXPECT_EQ(detail->events[0], (SessionEvent{SessionEventKind::compaction, 2000, "auto", std::nullopt, std::nullopt}));
    EXPECT_EQ(detail->events[1], (SessionEvent{SessionEventKind::apiError, 3000, "retry", 529, std::nullopt}));
    EXPECT_EQ(detail->events[2].kind, SessionEventKind::apiError);

    // Optional values that are not set leave their keys out of the JSON altogether rather than
    // being written as null.
    const json::Json compaction = detail->events[0];
    EXPECT_EQ(compaction["kind"], "compaction");
    EXPECT_FALSE(compaction.contains("value"));
    EXPECT_FALSE(compaction.contains("secondaryValue"));

    // The event itself can be read, which shows that the missing detail below comes from the lack
    // of turns and not from a lack of data.
    EXPECT_EQ(SessionQueries::events(store.reader, "events-only").size(), 1u);
    EXPECT_FALSE(detailOf("events-only").has_value());
    EXPECT_FALSE(detailOf("unknown").has_value());
}

// The span includes its start and excludes its end: 1000 and 1999 are returned, 999 and 2000 are
// not. No session is passed, so turns from sessions a and b both appear.
TEST_F(SessionDetailTest, TurnTimesCoverAHalfOpenSpanOfEverySession) {
    store.addTurn({.ts = 999, .input = 1});
    store.addTurn({.ts = 1000, .session = "a", .model = "m1", .input = 2, .cacheWrite = 5, .cacheWrite1h = 5});
    store.addTurn({.ts = 1999, .session = "b", .input = 3});
    store.addTurn({.ts = 2000, .input = 4});
    const auto times = SessionQueries::turnTimes(store.reader, 1000, 2000);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].millis, 1000);
    EXPECT_EQ(times[0].model, "m1");
    // The two fives describe the same write, once as the whole and once as its one-hour part.
    EXPECT_EQ(times[0].tokens, (TokenCounts{2, 0, 0, 5, 0, 5}));
    EXPECT_EQ(times[1].millis, 1999);
}

TEST_F(SessionDetailTest, StoreFailuresPassThrough) {
    // With its table gone the query cannot run, and the failure must surface as a StoreError
    // rather than as an empty list that would look like a session without events.
    store.db->execute("DROP TABLE events");
    EXPECT_THROW(SessionQueries::events(store.reader, "s1"), StoreError);
}

TEST_F(SessionDetailTest, EncodesTheDetailWithItsRecords) {
    const int64_t id = store.addTurn({.ts = 1700000000000, .input = 1});
    store.addTool(id, "Bash");
    const auto detail = detailOf("s1");
    ASSERT_TRUE(detail.has_value());
    const json::Json encoded = json::Json::parse(JSONExport::string(*detail));
    // The stored milliseconds are encoded as a UTC date and time in ISO form.
    EXPECT_EQ(encoded["turns"][0]["timestamp"], "2023-11-14T22:13:20Z");
    EXPECT_FALSE(encoded["turns"][0].contains("agentId"));
    EXPECT_EQ(encoded["toolCounts"], json::Json::parse(R"([{"calls": 1, "name": "Bash"}])"));
    // Decoding must restore an equal record, so a field that is written but not read back, or the
    // reverse, shows up here once it holds a value other than its default.
    EXPECT_EQ(encoded.get<SessionDetail>(), *detail);
}

}  // namespace
}  // namespace quendar::core
