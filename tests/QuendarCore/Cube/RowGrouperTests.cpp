#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cube/RowGrouper.h"

namespace quendar::core::cubeload {
namespace {

// Texts of one length whose first eight bytes agree differ only where the column compares them
// word by word: a difference in the first word after the head, in the last byte, or in a last
// word that overlaps the one before, must each give the text an id of its own.
TEST(TextColumnTest, TextsAlikeInLengthAndHeadKeepTheirOwnIds) {
    const std::vector<std::vector<std::string>> cases{
        {"abcdefgh1", "abcdefgh2"},
        {"abcdefgh12345678", "abcdefgh12345679", "abcdefgh02345678"},
        {"abcdefgh123456789", "abcdefgh123456780", "abcdefgh023456789", "abcdefgh123456689"},
        {"session-0000-0000-0000-000000000001", "session-0000-0000-0000-000000000002",
         "session-0000-0000-1000-000000000001"},
        {"", "a", "ab", "abcdefgh", "abcdefgi"},
    };
    for (const std::vector<std::string>& texts : cases) {
        SCOPED_TRACE(texts.front());
        TextColumn<2> column;  // fewer entries than texts, so some are interned again after making way
        std::map<std::string, int32_t> interned;
        auto intern = [&](std::string_view text) {
            return interned.try_emplace(std::string(text), static_cast<int32_t>(interned.size())).first->second;
        };
        for (int round = 0; round < 3; ++round)
            for (const std::string& text : texts) {
                const int32_t id = column.id(text, intern);
                EXPECT_EQ(id, interned.at(text)) << text;
            }
        EXPECT_EQ(interned.size(), texts.size());
    }
}

}  // namespace
}  // namespace quendar::core::cubeload
