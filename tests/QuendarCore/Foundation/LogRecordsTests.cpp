/*
 * Checks the records that hold logged usage: token counts, tool calls, turns and the kinds of
 * titles and session events. Token counts add field by field and stop at the 64-bit limits. Two
 * records of one turn merge so that the later one wins while tool calls found only in the earlier
 * one are kept. Reading from JSON is strict and throws on missing keys or unknown texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/JsonSupport.h"
#include "Foundation/LogRecords.h"
#include "Foundation/Saturating.h"

using namespace quendar::core;

TEST(TokenCounts, SumsSaturateLeftToRight) {
    TokenCounts c{.input = kInt64Max, .output = 1};
    EXPECT_EQ(c.total(), kInt64Max);
    // Clamping happens after each addition, so the order of the fields matters: the first two
    // already give kInt64Max, and taking off 5 gives kInt64Max - 5, where the exact sum would be
    // kInt64Max - 4.
    c.cacheRead = -5;
    EXPECT_EQ(c.total(), kInt64Max - 5);  // lowered from the bound, not from the true sum

    TokenCounts a{.output = 7, .cacheWrite5m = kInt64Max};
    TokenCounts sum = a + TokenCounts{.output = 3, .cacheWrite5m = kInt64Max};
    EXPECT_EQ(sum.cacheWrite5m, kInt64Max);
    EXPECT_EQ(sum.output, 10);
    EXPECT_EQ(TokenCounts::zero() + a, a);
    EXPECT_EQ((TokenCounts{.input = kInt64Min} + TokenCounts{.input = -1}).input, kInt64Min);
}

TEST(TokenCounts, JsonRequiresAllSixIntegerKeys) {
    TokenCounts c{1, 2, 3, 4, 1, 2};
    json::Json j = c;
    EXPECT_EQ(j.get<TokenCounts>(), c);
    j.erase("cacheWrite1h");
    EXPECT_THROW(j.get<TokenCounts>(), json::DecodeError);
    // A fraction must fail, not be cut down to 1.
    j["cacheWrite1h"] = 1.5;
    EXPECT_THROW(j.get<TokenCounts>(), json::DecodeError);
}

TEST(ToolCall, AbsentDetailIsOmitted) {
    json::Json j = ToolCall{"t1", "Read", std::nullopt};
    EXPECT_EQ(j, json::Json::parse(R"({"id":"t1","name":"Read"})"));
    EXPECT_EQ(json::Json(ToolCall{"t2", "Task", "explorer"})["detail"], "explorer");
}

TEST(TurnRecord, MergingToolsKeepsEarlierCallsMissingFromLater) {
    auto turn = [](std::vector<ToolCall> tools, int64_t ts) {
        TurnRecord r;
        r.key = "m1";
        r.timestamp = ts;
        r.tools = std::move(tools);
        return r;
    };
    // The merge in place gives what the copying merge gives.
    const auto merge = [](const TurnRecord& earlier, const TurnRecord& later) {
        TurnRecord merged = later.mergingTools(earlier);
        TurnRecord held = earlier;
        // takeLater gets its own copy, so the caller's record can serve in further cases.
        held.takeLater(TurnRecord(later));
        EXPECT_EQ(held, merged);
        return merged;
    };
    // Both records hold b. Calls kept from the earlier record come first, then the later record's
    // own, giving a, b, c.
    TurnRecord earlier = turn({{"a", "Read", {}}, {"b", "Bash", {}}}, 1);
    TurnRecord later = turn({{"b", "Edit", {}}, {"c", "Grep", {}}}, 2);
    TurnRecord merged = merge(earlier, later);
    ASSERT_EQ(merged.tools.size(), 3u);
    EXPECT_EQ(merged.tools[0].id, "a");
    EXPECT_EQ(merged.tools[1].name, "Edit");  // b comes from the later record
    EXPECT_EQ(merged.tools[2].id, "c");
    EXPECT_EQ(merged.timestamp, 2);

    EXPECT_EQ(merge(turn({}, 0), later).tools, later.tools);
    EXPECT_EQ(merge(earlier, turn({}, 3)).tools, earlier.tools);

    // Repeats within the earlier record both pass when the later record lacks that id.
    TurnRecord dup = turn({{"x", "Read", {}}, {"x", "Read", {}}}, 0);
    // Two x calls plus b and c.
    EXPECT_EQ(merge(dup, later).tools.size(), 4u);

    // A later record with many calls: the same rule.
    std::vector<ToolCall> many;
    for (int i = 0; i < 12; ++i) many.push_back({"m" + std::to_string(i), "Read", {}});
    many.push_back({"b", "Grep", {}});
    const TurnRecord busy = merge(earlier, turn(many, 4));
    // The later record has 13 calls, and of the earlier ones only a is missing there: 1 + 13 = 14.
    ASSERT_EQ(busy.tools.size(), 14u);
    EXPECT_EQ(busy.tools.front().id, "a");
    EXPECT_EQ(busy.tools.back().name, "Grep");
}

TEST(RecordKinds, ParseExactTextsOnly) {
    EXPECT_EQ(parseTitleKind("custom"), TitleKind::custom);
    EXPECT_EQ(parseTitleKind("Custom"), std::nullopt);
    // The stored text has an underscore, unlike the enumerator's name.
    EXPECT_EQ(parseSessionEventKind("api_error"), SessionEventKind::apiError);
    EXPECT_EQ(parseSessionEventKind("apiError"), std::nullopt);
    // Unknown text is an empty optional from the parse functions but an exception through JSON.
    EXPECT_THROW(json::Json("x").get<TitleKind>(), json::DecodeError);
}
