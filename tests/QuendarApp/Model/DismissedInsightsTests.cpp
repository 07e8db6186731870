/*
 * Checks how a set of dismissed ids splits a list of insights, which rows a change of that set
 * moves, and how the set is coded as JSON. Split rows and moves follow the order of the given
 * list, not the order of the set, while the coded ids come out sorted. The insights differ in
 * nothing but their id and the title made from it, so comparing ids is enough to tell rows apart.
 */
#include "Model/DismissedInsights.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"

namespace quendar::app {
namespace {

Insight insight(const std::string& id) { return Insight{id, InsightSeverity::info, "Title " + id, "", {}, {}, {}}; }

std::vector<std::string> ids(const std::vector<Insight>& insights) {
    std::vector<std::string> result;
    for (const Insight& i : insights) result.push_back(i.id);
    return result;
}

TEST(DismissedInsightsTest, PartitionKeepsTheGivenOrderInBothLists) {
    const std::vector<Insight> list = {insight("d"), insight("a"), insight("c"), insight("b")};
    // No row has the id "elsewhere"; a dismissed id without a row must leave no trace in either
    // half.
    const DismissedInsights dismissed{{"c", "d", "elsewhere"}};
    const DismissedInsights::Partition split = dismissed.partition(list);
    EXPECT_EQ(ids(split.active), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(split.dismissed), (std::vector<std::string>{"d", "c"}));

    EXPECT_EQ(DismissedInsights::none().partition(list).active, list);
    EXPECT_TRUE(DismissedInsights::none().partition(list).dismissed.empty());
    EXPECT_EQ(dismissed.partition({}), DismissedInsights::Partition{});
}

TEST(DismissedInsightsTest, MovesAreTheShownRowsThatChangeListOverTheGivenTime) {
    using Move = DismissedInsights::Move;
    using Moves = DismissedInsights::Moves;
    // The id "a" stands in the first and the last row, so one changed id can move two rows.
    const std::vector<Insight> list = {insight("a"), insight("b"), insight("c"), insight("a")};
    struct Case {
        const char* name;
        DismissedInsights before, after;
        bool reduce;
        Moves expected;
    };
    const std::vector<Case> cases = {
        {"dismiss one", {{"c"}}, {{"b", "c"}}, false, {{Move{"b", true}}, 180}},
        {"restore one", {{"b", "c"}}, {{"c"}}, false, {{Move{"b", false}}, 180}},
        {"one id, two rows, both move", {}, {{"a"}}, false, {{Move{"a", true}, Move{"a", true}}, 180}},
        {"both ways at once, in list order", {{"c"}}, {{"b"}}, false, {{Move{"b", true}, Move{"c", false}}, 180}},
        {"reduced motion moves at once", {}, {{"b"}}, true, {{Move{"b", true}}, 0}},
        {"an id no row shows", {}, {{"elsewhere"}}, false, {{}, 0}},
        {"the same set", {{"b"}}, {{"b"}}, false, {{}, 0}},
    };
    // The new set is asked and the old one passed in. With {c} before and {b} after, row b gives
    // Move{"b", true} and row c gives Move{"c", false}. The 180 passed in comes back as the
    // duration, but 0 does under reduced motion or when no row moves.
    for (const Case& c : cases) EXPECT_EQ(c.after.movesFrom(c.before, list, 180, c.reduce), c.expected) << c.name;
}

TEST(DismissedInsightsTest, CodedAsAnObjectWhoseIdsAreRequired) {
    using core::json::Json;
    const DismissedInsights value{{"b", "a"}};
    const Json coded = value;
    EXPECT_EQ(coded, Json::parse(R"({"ids": ["a", "b"]})"));
    EXPECT_EQ(coded.get<DismissedInsights>(), value);
    EXPECT_EQ(Json::parse(R"({"ids": []})").get<DismissedInsights>(), DismissedInsights::none());
    EXPECT_THROW(Json::parse(R"({})").get<DismissedInsights>(), core::json::DecodeError);
    EXPECT_THROW(Json::parse(R"({"ids": [1]})").get<DismissedInsights>(), std::exception);
    EXPECT_THROW(Json::parse(R"(["a"])").get<DismissedInsights>(), core::json::DecodeError);
}

}  // namespace
}  // namespace quendar::app
