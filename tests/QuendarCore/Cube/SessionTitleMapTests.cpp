/*
 * Checks a map from session id to two optional titles, where an absent title, an empty one and a
 * missing session are three different answers. The first test reads a small map through its
 * lookups and then overwrites one entry. The second fills two maps with the same sessions in
 * opposite orders, so that equality has to rest on content and not on insertion order.
 */
#include "Cube/SessionTitleMap.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace quendar::core {
namespace {

TEST(SessionTitleMap, KeepsAbsentEmptyAndSetTitlesApart) {
    SessionTitleMap map{{"a", SessionTitles{"", std::nullopt}},
                        {"b", SessionTitles{std::nullopt, "Generated"}},
                        {"", SessionTitles{"Custom", "Generated"}},
                        {"c", SessionTitles{}}};
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at("a"), (SessionTitles{"", std::nullopt}));
    EXPECT_EQ(map.at("b"), (SessionTitles{std::nullopt, "Generated"}));
    EXPECT_EQ(map.at(""), (SessionTitles{"Custom", "Generated"}));
    EXPECT_EQ(map.at("c"), SessionTitles{});
    // A missing session gives nullopt from find, none from indexOf and an exception from at, while
    // "c" is present with neither title set.
    EXPECT_EQ(map.find("d"), std::nullopt);
    EXPECT_EQ(map.indexOf("d"), SessionTitleMap::none);
    EXPECT_THROW(map.at("d"), std::out_of_range);
    EXPECT_EQ(map.id(map.indexOf("b")), "b");

    // Set again: the latest titles hold, the session counted once.
    map.insert_or_assign("a", std::nullopt, std::string_view("Later"));
    EXPECT_EQ(map.size(), 4u);
    // Setting replaces both titles together: the empty custom title "a" had before becomes absent
    // and is not kept.
    EXPECT_EQ(map.at("a"), (SessionTitles{std::nullopt, "Later"}));
    EXPECT_EQ(map.at("b"), (SessionTitles{std::nullopt, "Generated"}));
}

TEST(SessionTitleMap, FindsEverySessionAfterGrowingAndComparesWithoutOrder) {
    SessionTitleMap forward;
    SessionTitleMap backward;
    constexpr int sessions = 5000;
    for (int index = 0; index < sessions; ++index) {
        const std::string id = "session-" + std::to_string(index);
        forward.insert_or_assign(id, SessionTitles{std::nullopt, "Title " + std::to_string(index)});
        const std::string other = "session-" + std::to_string(sessions - 1 - index);
        backward.insert_or_assign(other, SessionTitles{std::nullopt, "Title " + std::to_string(sessions - 1 - index)});
    }
    // Only one of the maps is shrunk, so the lookups and the comparison below also cover a map
    // whose storage was cut down after growing.
    forward.shrinkToFit();
    for (int index = 0; index < sessions; ++index)
        ASSERT_EQ(forward.at("session-" + std::to_string(index)).generated, "Title " + std::to_string(index));
    EXPECT_EQ(forward, backward);
    // The generated title and the session count stay as they were, so this one custom title alone
    // must make the maps unequal.
    backward.insert_or_assign("session-7", SessionTitles{"Renamed", "Title 7"});
    EXPECT_NE(forward, backward);
    EXPECT_NE(forward, SessionTitleMap{});
}

}  // namespace
}  // namespace quendar::core
