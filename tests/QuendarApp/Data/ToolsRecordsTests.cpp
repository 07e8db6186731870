/*
 * Covers how tool usage is ranked and identified, and how API errors are cut to a recent list and
 * given an id. Ranking goes through a table of cases whose results are compared by tool name. The
 * error tests build their items from whole seconds, which are stored as milliseconds. Both
 * orderings must be stable, so entries with equal keys are checked to stay in input order.
 */
#include "Data/ToolsRecords.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendar::app;

namespace {

ToolUsage tool(std::string name, int64_t calls, double cost, ToolKind kind = ToolKind::builtIn) {
    // One number fills both integer counts, so a ranking by calls cannot depend here on which of
    // them is read.
    return ToolUsage{std::move(name), kind, calls, calls, cost, std::nullopt, std::nullopt};
}

std::vector<std::string> names(const std::vector<ToolUsage>& tools) {
    std::vector<std::string> result;
    for (const auto& t : tools) result.push_back(t.name);
    return result;
}

ApiErrorItem error(int64_t seconds, std::string session) { return {std::move(session), seconds * 1000, "HTTP 529"}; }

}  // namespace

TEST(ToolRanking, RanksByOneFigureThenTheOtherThenName) {
    // The first row of each ranking ties on the leading figure and is settled by the other one: at
    // 10 calls each, the cost of 5 beats the cost of 2. With both figures equal, the name decides.
    const struct {
        ToolRanking ranking;
        std::vector<ToolUsage> tools;
        std::vector<std::string> expected;
    } cases[] = {
        {ToolRanking::calls, {tool("cheap", 10, 2), tool("dear", 10, 5)}, {"dear", "cheap"}},
        {ToolRanking::calls, {tool("Read", 10, 2), tool("Bash", 10, 2)}, {"Bash", "Read"}},
        {ToolRanking::calls, {tool("b", 1, 9), tool("a", 3, 0)}, {"a", "b"}},
        {ToolRanking::cost, {tool("few", 4, 3), tool("many", 9, 3)}, {"many", "few"}},
        {ToolRanking::cost, {tool("a", 9, 1), tool("b", 1, 2)}, {"b", "a"}},
        // Plain text order: capitals before lower case.
        {ToolRanking::cost, {tool("bash", 1, 1), tool("Read", 1, 1)}, {"Read", "bash"}},
        // A NaN cost never breaks the sort: it counts below every number.
        {ToolRanking::cost,
         {tool("nan", 1, std::nan("")), tool("one", 1, 1), tool("zero", 1, 0)},
         {"one", "zero", "nan"}},
    };
    // The first expected name labels a failure, since the cases have no titles of their own.
    for (const auto& c : cases) EXPECT_EQ(names(ranked(c.ranking, c.tools)), c.expected) << c.expected.front();

    // Entries equal in every key keep their order.
    std::vector<ToolUsage> same = {tool("Bash", 1, 1, ToolKind::skill), tool("Bash", 1, 1, ToolKind::mcp)};
    const auto kept = ranked(ToolRanking::calls, same);
    // Kind is not a sorting key. The skill entry stays first because it was first in the input.
    EXPECT_EQ(kept[0].kind, ToolKind::skill);
}

TEST(ToolUsage, IdentifiedByKindAndName) {
    EXPECT_EQ(tool("github", 1, 0, ToolKind::mcp).id(), "mcp|github");
    // The kind is part of the id, so a built-in tool and a skill may share a name without
    // clashing.
    EXPECT_NE(tool("x", 1, 0, ToolKind::builtIn).id(), tool("x", 1, 0, ToolKind::skill).id());
    EXPECT_EQ(parseToolKind("builtIn"), ToolKind::builtIn);
    EXPECT_EQ(parseToolKind("builtin"), std::nullopt);
    EXPECT_EQ(parseToolRanking("cost"), ToolRanking::cost);
    EXPECT_EQ(parseToolRanking("Cost"), std::nullopt);
}

TEST(ApiErrorItem, RecentKeepsTheEightNewest) {
    std::vector<ApiErrorItem> twelve;
    // 7 and 12 have no common factor, so i * 7 % 12 gives each second from 0 to 11 once, out of
    // order: 0, 7, 2, 9, 4, 11 and so on.
    for (int64_t i = 0; i < 12; ++i) twelve.push_back(error((i * 7) % 12, "s" + std::to_string(i)));
    const auto recent = ApiErrorItem::recent(twelve);
    ASSERT_EQ(recent.size(), 8u);
    // Newest first, the eight kept items run from 11,000 down to 4,000 ms; seconds 0 to 3 are
    // dropped.
    for (size_t i = 0; i < recent.size(); ++i) EXPECT_EQ(recent[i].timestamp, (11 - int64_t(i)) * 1000);

    const auto three = ApiErrorItem::recent({error(1, "a"), error(3, "b"), error(2, "c")});
    EXPECT_EQ(three[0].sessionID, "b");
    EXPECT_EQ(three[2].sessionID, "a");
    EXPECT_TRUE(ApiErrorItem::recent({}).empty());

    // Equal times keep their order.
    const auto tied = ApiErrorItem::recent({error(5, "first"), error(5, "second"), error(9, "newest")});
    // The newest item moves to the front, and the two at 5 seconds follow in the order they were
    // given.
    EXPECT_EQ(tied[1].sessionID, "first");
    EXPECT_EQ(tied[2].sessionID, "second");
}

TEST(ApiErrorItem, IdWritesSecondsInFullWithAFraction) {
    // Whole seconds still get ".0", and trailing zeros are dropped otherwise: 12,500 ms gives
    // 12.5. Large times must not turn into exponent form or lose their milliseconds, or ids of
    // different errors could become equal.
    const struct {
        int64_t millis;
        std::string expected;
    } cases[] = {
        {12'000, "s|12.0|HTTP 529"},
        {12'500, "s|12.5|HTTP 529"},
        {1'700'000'000'000, "s|1700000000.0|HTTP 529"},
        {1'700'000'000'123, "s|1700000000.123|HTTP 529"},
        {-1'500, "s|-1.5|HTTP 529"},
    };
    for (const auto& c : cases) EXPECT_EQ((ApiErrorItem{"s", c.millis, "HTTP 529"}).id(), c.expected);
}
