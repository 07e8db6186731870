/*
 * Checks the value records of a session: derived texts, duration, cost sort key, turn filtering,
 * branch lists, equality and hashing. Small builders supply rows and turns with fixed defaults, so
 * a test sets just the fields it is about. Filter results are compared through their turn indexes,
 * which shows both which turns stay and in what order. The equality tests start from a copy and
 * change one field, so a failed comparison points at that field.
 */
#include "Data/SessionRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quendar::app;

namespace {

SessionRow session(std::string id) {
    SessionRow row;
    row.id = std::move(id);
    // Both times are the same instant, so a fresh row lasts zero seconds until a test moves one of
    // them.
    row.startedAt = 1'800'000'000'000;
    row.lastActive = row.startedAt;
    return row;
}

TurnPoint turn(int64_t index, std::optional<std::string> agentID, std::string branch = "") {
    TurnPoint point;
    point.index = index;
    point.agentID = std::move(agentID);
    point.branch = std::move(branch);
    return point;
}

std::vector<int64_t> indexes(const std::vector<TurnPoint>& turns) {
    std::vector<int64_t> result;
    for (const auto& t : turns) result.push_back(t.index);
    return result;
}

}  // namespace

TEST(SessionRow, DerivedTexts) {
    SessionRow row = session("E71FA219-8C2B-4D7E-9F00-0123456789AB");
    EXPECT_EQ(row.displayTitle(), "Untitled");
    // A title that is set but empty is shown as it is; the fallback text stands in for an unset
    // one.
    row.title = "";
    EXPECT_EQ(row.displayTitle(), "");
    EXPECT_EQ(row.shortID(), "E71FA219");
    EXPECT_EQ(session("abc").shortID(), "abc");
    // Eight user-perceived characters, never a split one: flags and combining accents stay whole.
    EXPECT_EQ(session("\U0001F1EB\U0001F1F7e\u0301abcdefgh").shortID(), "\U0001F1EB\U0001F1F7e\u0301abcdef");
}

TEST(SessionRow, DurationAndCostKey) {
    SessionRow row = session("s");
    EXPECT_EQ(row.duration(), 0);
    // Times are in milliseconds and the duration is in seconds with its sign kept: 90,500 gives
    // 90.5, and -2,000 gives -2.
    row.lastActive = row.startedAt + 90'500;
    EXPECT_DOUBLE_EQ(row.duration(), 90.5);
    row.lastActive = row.startedAt - 2'000;
    EXPECT_DOUBLE_EQ(row.duration(), -2);
    // The true difference does not fit in 64 bits. Subtracted with wraparound, min - max would
    // come out as 1, a positive duration.
    row.startedAt = std::numeric_limits<int64_t>::max();
    row.lastActive = std::numeric_limits<int64_t>::min();
    EXPECT_LT(row.duration(), 0);

    SessionRow unpriced = session("u"), free = session("f");
    free.cost = 0.0;
    std::vector<SessionRow> rows = {free, unpriced};
    // The unpriced row starts second and has to move ahead of the free one, because its key of -1
    // lies below 0.0.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.costSortKey() < b.costSortKey(); });
    EXPECT_EQ(rows[0].id, "u");
    EXPECT_EQ(unpriced.costSortKey(), -1);
}

TEST(TurnListScope, KeepsTheTurnsOfOneRun) {
    const std::vector<TurnPoint> turns = {turn(1, std::nullopt), turn(2, "x"), turn(3, "y"), turn(4, "x")};
    EXPECT_EQ(indexes(TurnListScope::agent("x").apply(turns)), (std::vector<int64_t>{2, 4}));
    EXPECT_EQ(indexes(TurnListScope::agent("X").apply(turns)), (std::vector<int64_t>{}));
    // The first turn has no agent at all, which is not the same as an agent with an empty name, so
    // nothing matches.
    EXPECT_EQ(indexes(TurnListScope::agent("").apply(turns)), (std::vector<int64_t>{}));
    EXPECT_EQ(indexes(TurnListScope::all().apply(turns)), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_NE(TurnListScope::all(), TurnListScope::agent(""));
    EXPECT_NE(TurnListScope::agent("x"), TurnListScope::agent("y"));
}

TEST(SessionDetail, BranchesInOrderOfFirstAppearance) {
    EXPECT_EQ(SessionDetail::branches(
                  {turn(1, {}, "main"), turn(2, {}, ""), turn(3, {}, "feature"), turn(4, {}, "main")}),
              (std::vector<std::string>{"main", "feature"}));
    EXPECT_TRUE(SessionDetail::branches({}).empty());
    EXPECT_TRUE(SessionDetail::branches({turn(1, {}, ""), turn(2, {}, "")}).empty());
}

TEST(SessionDetail, EveryTurnFieldCounts) {
    SessionDetail first;
    first.session = session("s");
    first.turns = {turn(1, std::nullopt), turn(2, "x")};
    SessionDetail second = first;
    second.turns[1].contextTokens = 1;
    EXPECT_NE(first, second);
    // Unequal values may share a hash in general; these two must differ, which shows that
    // contextTokens of a nested turn reaches the hash.
    EXPECT_NE(std::hash<SessionDetail>{}(first), std::hash<SessionDetail>{}(second));
}

TEST(SessionRow, SharedNamesCompareAndHashByValue) {
    SessionRow a = session("s");
    a.project = "acme/web";
    a.model = ModelInfo{"claude-x", "X", ModelProvider::anthropic, true};
    SessionRow b = a;
    // A copy holds the same texts; rows made apart hold equal ones.
    EXPECT_EQ(&a.project.get(), &b.project.get());
    b.project = std::string("acme/web");
    b.model = ModelInfo{"claude-x", "X", ModelProvider::anthropic, true};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<SessionRow>{}(a), std::hash<SessionRow>{}(b));

    // A shared value hashes as the value itself, so sharing changed no row's hash.
    EXPECT_EQ(RecordHasher().add(a.project, a.model).value(),
              RecordHasher().add(std::string("acme/web"), a.model.get()).value());

    b.model = ModelInfo{"claude-x", "X", ModelProvider::anthropic, false};
    EXPECT_NE(a, b);
    // Starting again from a leaves branch as the one difference between the rows.
    b = a;
    b.branch = "main";
    EXPECT_NE(a, b);
    EXPECT_EQ(b.branch, "main");
    // An unset name reads as the empty one, which a set empty name equals.
    EXPECT_EQ(a.branch.get(), "");
    b.branch = std::string();
    EXPECT_EQ(a, b);
}
