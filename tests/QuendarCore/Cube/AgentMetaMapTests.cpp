/*
 * Checks that AgentMetaMap behaves as a map from run id to AgentMeta: what is set is read back, a
 * second set replaces, and lookups of unknown ids fail in their own way. The metadata has optional
 * fields, so the cases look for absent values that turn into empty or zero ones, and for texts of
 * neighbouring runs that get mixed up. Equality between maps goes by content and not by the order
 * of insertion.
 */
#include "Cube/AgentMetaMap.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quendar::core {
namespace {

TEST(AgentMetaMapTest, EachRunReadsBackAsItWasSet) {
    // Absent and empty texts differ; neighbouring runs' texts must not run into each other.
    const std::vector<std::pair<std::string, AgentMeta>> runs{
        {"a1", AgentMeta{"Explore", "session-1", "completed", 1500, 3}},
        {"a2", AgentMeta{"unknown"}},
        {"", AgentMeta{"", "", "", 0, 0}},
        {"a3", AgentMeta{"plan", std::nullopt, "failed", std::nullopt, 7}},
        {"a", AgentMeta{"a1", "a", std::nullopt, -1, std::nullopt}},
    };
    AgentMetaMap map;
    for (const auto& [id, meta] : runs) map.insert_or_assign(id, meta);
    // Five thousand more runs make the map grow well past the first five, whose texts must survive
    // that growth. Their ids begin with "run ", so none of them replaces an entry from the list.
    for (int i = 0; i < 5000; ++i) map.insert_or_assign("run " + std::to_string(i), AgentMeta{std::to_string(i)});
    // Trimmed before the lookups, so the reads below also prove that trimming loses nothing.
    map.shrinkToFit();

    EXPECT_EQ(map.size(), runs.size() + 5000);
    for (const auto& [id, meta] : runs) {
        EXPECT_EQ(map.at(id), meta) << id;
        ASSERT_TRUE(map.find(id)) << id;
        // What find gives is turned into an AgentMeta by owned() to be compared; at must give the
        // same metadata.
        EXPECT_EQ(map.find(id)->owned(), meta) << id;
    }
    EXPECT_EQ(map.at("run 4999").type, "4999");
    EXPECT_FALSE(map.find("a4"));
    EXPECT_FALSE(AgentMetaMap().find("a1"));
    // An unknown id makes at throw, while find answers with something that tests false. The cast
    // to void drops the result on purpose.
    EXPECT_THROW((void)map.at("a4"), std::out_of_range);
}

TEST(AgentMetaMapTest, SettingARunAgainReplacesItsMetadata) {
    AgentMetaMap shares{{"a1", AgentMeta{"Explore", "p", "running"}}, {"a2", AgentMeta{"plan"}}};
    shares.insert_or_assign("a1", AgentMeta{"Explore", "p", "completed", 10, 1});
    EXPECT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares.at("a1"), (AgentMeta{"Explore", "p", "completed", 10, 1}));

    AgentMetaMap other{{"a2", AgentMeta{"plan", std::nullopt, "done"}}, {"a3", AgentMeta{"review"}}};
    // The entries of the other map win: a2 gains the status "done", a3 is new, and a1, which the
    // other map lacks, keeps its data.
    shares.insertAll(other);
    const AgentMetaMap expected{{"a3", AgentMeta{"review"}},
                                {"a2", AgentMeta{"plan", std::nullopt, "done"}},
                                {"a1", AgentMeta{"Explore", "p", "completed", 10, 1}}};
    EXPECT_EQ(shares, expected);  // in any order
    EXPECT_FALSE(shares == other);
    AgentMetaMap emptyStatus = expected;
    // The sole difference is an empty status in place of none, and that must be enough to make the
    // maps unequal.
    emptyStatus.insert_or_assign("a3", AgentMeta{"review", std::nullopt, ""});
    EXPECT_FALSE(emptyStatus == expected);
}

}  // namespace
}  // namespace quendar::core
