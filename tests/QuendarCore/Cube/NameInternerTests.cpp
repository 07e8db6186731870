#include "Cube/NameInterner.h"

#include <string>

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

}  // namespace
}  // namespace quendar::core
