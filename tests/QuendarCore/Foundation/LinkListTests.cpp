/*
 * Pins down a comma-separated text form for lists of names. Encoding sorts the items by byte and
 * escapes percent signs and commas, while decoding splits at commas and undoes the escapes in text
 * order, so a round trip returns the names sorted, not in their first order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Foundation/LinkList.h"

using namespace quendar::core;
using Items = std::vector<std::string>;

TEST(LinkList, EncodesSortedAndEscapedAndDecodesInTextOrder) {
    const std::string encoded = LinkList::encode(std::set<std::string>{"b", "a,c", "50%"});
    EXPECT_EQ(encoded, "50%25,a%2Cc,b");
    EXPECT_EQ(LinkList::decode(encoded), (Items{"50%", "a,c", "b"}));
    EXPECT_EQ(LinkList::encode(Items{}), "");
    // Byte order: upper case before lower case, non-ASCII last.
    EXPECT_EQ(LinkList::encode({"\u00E9t\u00E9", "z", "B"}), "B,z,\u00E9t\u00E9");
}

TEST(LinkList, RoundTripsNamesHoldingEscapes) {
    // The percent sign has to be escaped as well as the comma: "%2C" is stored as "%252C" and so
    // comes back as itself instead of as ",".
    const Items names = {"%", "%25", "%2C", ",", "a,,b", "caf\u00E9 %2c", "feature/x,y"};
    Items sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(LinkList::decode(LinkList::encode(names)), sorted);
}

TEST(LinkList, DecodesLeniently) {
    // Empty pieces vanish but repeats stay.
    const std::vector<std::pair<std::string, Items>> cases = {
        {"", {}},
        {",,,", {}},
        {"a,,b,", {"a", "b"}},
        {"x,x", {"x", "x"}},
        {"%41", {"A"}},
        {"%2c%2C", {",,"}},
        {"100%", {"100%"}},              // lone percent sign
        {"%4", {"%4"}},                  // one hex digit
        {"%zz,ok", {"%zz", "ok"}},      // not hexadecimal
        {"%FF", {"%FF"}},                // not UTF-8 once decoded
        {"%C3%A9", {"\u00E9"}},
        {"%00", {std::string(1, '\0')}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(LinkList::decode(text), expected) << text;
}
