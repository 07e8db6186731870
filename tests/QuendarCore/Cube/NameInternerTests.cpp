/*
 * Checks that a name table hands out ids from 0 in order of first occurrence, and that settling,
 * copying and growing it leave the ids already given unchanged. The tests intern texts, settle the
 * table, in some cases copy it, and then look names up both ways, by text and by id. Names added
 * to one copy must stay unseen by the others, even though the copies start from the same settled
 * names.
 */
#include "Cube/NameInterner.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quendar::core {
namespace {

TEST(NameInternerTest, IdsFollowFirstOccurrence) {
    NameInterner names;
    EXPECT_EQ(names.intern("b"), 0);
    EXPECT_EQ(names.intern("a"), 1);
    EXPECT_EQ(names.intern("b"), 0);
    EXPECT_EQ(names.intern(""), 2);
    EXPECT_EQ(names.count(), 3);
    EXPECT_EQ(names.find("a"), 1);
    EXPECT_EQ(names.find("c"), std::nullopt);
    EXPECT_EQ(names.name(1), "a");
    // An id that stands for no name reads as empty text, and so does id 2 here, so an empty result
    // alone does not tell an unknown id from the empty name.
    EXPECT_EQ(names.name(NameInterner::none), "");
    EXPECT_EQ(names.name(3), "");
}

TEST(NameInternerTest, CopiesOfASettledTableGrowApart) {
    NameInterner original;
    original.intern("a");
    original.intern("b");
    original.settle();
    original.intern("c");  // after the settled names, owned by this table alone

    NameInterner left = original;
    NameInterner right = original;
    // Each copy starts with three names, so both give 3 to their next new text: the same id means
    // different texts in the two tables.
    EXPECT_EQ(left.intern("left"), 3);
    EXPECT_EQ(right.intern("right"), 3);
    EXPECT_EQ(right.intern("c"), 2);
    EXPECT_EQ(original.count(), 3);
    EXPECT_EQ(original.find("left"), std::nullopt);
    EXPECT_EQ(left.find("right"), std::nullopt);
    EXPECT_EQ(left.name(3), "left");
    EXPECT_EQ(right.name(3), "right");
    EXPECT_EQ(left.name(0), "a");

    NameInterner assigned;
    assigned.intern("other");
    assigned = left;
    EXPECT_EQ(assigned, left);
    EXPECT_FALSE(assigned == right);
}

TEST(NameInternerTest, SettlingManyAddedNamesKeepsTheirIds) {
    NameInterner names;
    names.intern("first");
    names.settle();
    NameInterner grown = names;
    // "first" holds id 0, so "name i" gets i + 1: "name 4999" gets 5000 and the count ends at
    // 5001.
    for (int i = 0; i < 5000; ++i) grown.intern(std::string("name ") + std::to_string(i));
    grown.settle();
    const NameInterner copy = grown;
    EXPECT_EQ(copy.count(), 5001);
    EXPECT_EQ(copy.find("first"), 0);
    EXPECT_EQ(copy.find("name 4999"), 5000);
    EXPECT_EQ(copy.name(1), "name 0");
    EXPECT_EQ(copy, grown);
    EXPECT_EQ(names.count(), 1);
}

TEST(NameInternerTest, NamesSideBySideKeepTheirOwnTexts) {
    // Empty names and names that are the start or end of another lie next to each other in one block.
    const std::vector<std::string> texts{"", "ab", "a", "", "b", "abab", std::string("x\0y", 3), "ba"};
    NameInterner names;
    std::vector<int32_t> ids;
    for (const std::string& text : texts) ids.push_back(names.intern(text));
    // The second empty text finds id 0 again and uses up no id, so the eight texts yield seven ids
    // and "after" gets 7.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 0, 3, 4, 5, 6}));
    names.settle();
    names.intern("after");
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(names.name(ids[i]), texts[i]) << i;
        EXPECT_EQ(names.find(texts[i]), ids[i]) << i;
    }
    EXPECT_EQ(names.find("abb"), std::nullopt);
    EXPECT_EQ(names.name(7), "after");
}

}  // namespace
}  // namespace quendar::core
