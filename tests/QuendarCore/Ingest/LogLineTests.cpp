/*
 * Feeds literal JSON text to RawRecord::decode and compares the raw structs that come out, then
 * checks LogText::clean on its own. Most cases go through two helpers: decoded turns one line into
 * a record, and usageOf wraps a bare usage object in a message and passes it to decoded. A failed
 * decode is recorded as a test failure and replaced by a blank value, so the rest of a test can
 * still run. Many expectations compare with a default-constructed struct, which is how an absent
 * field looks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ingest/LogLine.h"

using namespace quendar::core;

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function that returns void; value_or then keeps
// the caller from reading an empty optional.
RawRecord decoded(const std::string& json) {
    auto raw = RawRecord::decode(json);
    EXPECT_TRUE(raw.has_value()) << json;
    return raw.value_or(RawRecord{});
}

RawUsage usageOf(const std::string& usageJson) {
    // The closing "}}" ends the message and the record, so usageJson must be one complete JSON
    // value: "{}" gives {"message":{"usage":{}}}.
    RawRecord raw = decoded(R"({"message":{"usage":)" + usageJson + "}}");
    EXPECT_TRUE(raw.message && raw.message->usage) << usageJson;
    return raw.message && raw.message->usage ? *raw.message->usage : RawUsage{};
}

}  // namespace

TEST(LogLine, OnlyAJsonObjectDecodes) {
    // Several of these faults sit under a key such as "a" that no field here reads, or after the
    // closing brace, so the whole line has to be well formed and not just the parts that are used.
    for (const char* line : {"[1,2]", "\"text\"", "null", "42", "true", "{", "{\"a\":1", "{\"a\":1}}", "{\"a\":1} x",
                             "{\"a\" 1}", "{\"a\":{\"b\":[1,2}}", "{\"message\":{\"usage\":{\"input_tokens\":01}}}", "{\"input\":1}{}", "",
                             "{\"type\":\"user\",\"message\":{\"id\":\"x\"}", "{\"a\":{\"b\":{}}"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(RawRecord::decode(line).has_value());
    }
    RawRecord empty = decoded("{}");
    EXPECT_EQ(empty, RawRecord{});
    EXPECT_FALSE(empty.isSidechain);
    EXPECT_FALSE(empty.isApiErrorMessage);
    // White space around the object is allowed, including the carriage return that a CRLF line
    // ending leaves behind.
    EXPECT_EQ(decoded("  {\"type\":\"user\"}  \r").type, "user");
}

TEST(LogLine, FieldsOfTheWrongKindAreAbsent) {
    RawRecord raw = decoded(R"({"type":"assistant","sessionId":42,"uuid":"","cwd":"","isSidechain":"yes",
        "isApiErrorMessage":1,"agentId":null,"message":"text","toolUseResult":[],"error":{"status":"500"},
        "timestamp":"  2025-01-01T00:00:00Z  ","gitBranch":"main"})");
    EXPECT_EQ(raw.type, "assistant");
    EXPECT_FALSE(raw.sessionId);
    EXPECT_FALSE(raw.uuid);  // an empty string is absent
    EXPECT_EQ(raw.cwd, "");  // except for the working directory
    EXPECT_FALSE(raw.isSidechain);
    EXPECT_FALSE(raw.isApiErrorMessage);
    EXPECT_FALSE(raw.agentId);
    EXPECT_FALSE(raw.message);
    EXPECT_FALSE(raw.toolUseResult);
    // A nested object counts as present even when its fields are unusable: error is kept while its
    // text status is dropped.
    ASSERT_TRUE(raw.error);
    EXPECT_FALSE(raw.error->status);
    // The padding has to go at this stage, because ISOTimestamp::parse refuses a leading or
    // trailing space.
    EXPECT_EQ(raw.timestamp, "2025-01-01T00:00:00Z");
    EXPECT_EQ(raw.gitBranch, "main");
    EXPECT_TRUE(decoded(R"({"isSidechain":true,"isApiErrorMessage":true})").isSidechain);
}

// Each value has one of three outcomes: a usable number is cut to a whole one, a number out of
// range reads as 0 and clears isValid, and a value that is no number reads as 0 but leaves the
// usage valid.
TEST(LogLine, CountsAreCheckedAndInvalidOnesMarkTheUsage) {
    struct Case {
        const char* value;
        int64_t input;
        bool valid;
    };
    // The upper limit of 1000000000000 is itself allowed. The sign is judged before the fraction
    // is cut: -0.5 would become 0 but is invalid, while -0.0 passes.
    const std::vector<Case> cases{
        {"5", 5, true},
        {"0", 0, true},
        {"-0", 0, true},
        {"-0.0", 0, true},
        {"12.7", 12, true},
        {"1e3", 1000, true},
        {"1000000000000", 1000000000000, true},
        {"1000000000001", 0, false},
        {"1e13", 0, false},
        {"-5", 0, false},
        {"-0.5", 0, false},
        {"99999999999999999999", 0, false},  // beyond 64 bits
        {"-99999999999999999999", 0, false},
        {"1e400", 0, false},  // beyond a double
        {"\"12\"", 0, true},
        {"null", 0, true},
        {"true", 0, true},
        {"[1]", 0, true},
        {"{\"n\":1}", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The fixed output_tokens after the tested value shows that a bad count does not stop the
        // fields behind it from being read.
        RawUsage usage = usageOf(std::string(R"({"input_tokens":)") + c.value + R"(,"output_tokens":7})");
        EXPECT_EQ(usage.input, c.input);
        EXPECT_EQ(usage.output, 7);
        EXPECT_EQ(usage.isValid, c.valid);
    }
}

TEST(LogLine, UsageReadsItsNestedParts) {
    RawUsage full = usageOf(R"({"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,
        "cache_creation_input_tokens":4,"cache_creation":{"ephemeral_5m_input_tokens":5,"ephemeral_1h_input_tokens":6},
        "server_tool_use":{"web_search_requests":7,"web_fetch_requests":8},
        "output_tokens_details":{"thinking_tokens":9},"service_tier":"standard"})");
    // Aggregate initialization follows the declaration order of RawUsage, with the validity flag
    // first, so reordering its members silently changes what this line means.
    RawUsage expected{true, 1, 2, 3, 4, 5, 6, 7, 8, 9, "standard"};
    EXPECT_EQ(full, expected);

    EXPECT_EQ(usageOf("{}"), RawUsage{});

    RawUsage emptyServer = usageOf(R"({"server_tool_use":{}})");
    EXPECT_EQ(emptyServer.webSearches, 0);
    EXPECT_EQ(emptyServer.webFetches, 0);
    EXPECT_TRUE(emptyServer.isValid);

    RawUsage badSearch = usageOf(R"({"server_tool_use":{"web_search_requests":-1}})");
    EXPECT_FALSE(badSearch.isValid);
    EXPECT_EQ(badSearch.webSearches, 0);

    // An invalid thinking count stays absent, unlike the invalid search count above, which reads
    // as 0; both clear isValid.
    RawUsage badThinking = usageOf(R"({"output_tokens_details":{"thinking_tokens":-3}})");
    EXPECT_FALSE(badThinking.isValid);
    EXPECT_FALSE(badThinking.thinkingTokens);

    RawUsage notObjects = usageOf(R"({"cache_creation":5,"server_tool_use":null,"output_tokens_details":[]})");
    EXPECT_EQ(notObjects, RawUsage{});

    // A key written twice takes its last value, nested objects included.
    RawUsage twice = usageOf(R"({"input_tokens":-1,"input_tokens":4,"cache_creation":{"ephemeral_5m_input_tokens":-1},
        "cache_creation":{"ephemeral_1h_input_tokens":2}})");
    // Replaced values leave no trace: neither -1 clears the flag, and the second cache_creation
    // replaces the first as a whole instead of merging with it, so the 5m count is 0.
    EXPECT_TRUE(twice.isValid);
    EXPECT_EQ(twice.input, 4);
    EXPECT_EQ(twice.cacheCreation5m, 0);
    EXPECT_EQ(twice.cacheCreation1h, 2);

    // Goes through decoded directly, since usageOf would report the missing usage as a failure.
    RawRecord nonObjectUsage = decoded(R"({"message":{"usage":[1]}})");
    ASSERT_TRUE(nonObjectUsage.message);
    EXPECT_FALSE(nonObjectUsage.message->usage);
}

TEST(LogLine, OptionalCountsKeepOnlyUsableValues) {
    RawRecord raw = decoded(R"({"toolUseResult":{"agentId":"a1","totalTokens":-1,"totalDurationMs":12.9,
        "totalToolUseCount":"3"},"compactMetadata":{"trigger":"auto","preTokens":1e13,"postTokens":5},
        "error":{"status":529}})");
    ASSERT_TRUE(raw.toolUseResult && raw.compactMetadata && raw.error);
    // Unusable counts become nullopt rather than 0: -1 is negative and "3" is text, while 12.9 is
    // cut to 12.
    EXPECT_EQ(*raw.toolUseResult, (RawToolUseResult{"a1", std::nullopt, std::nullopt, std::nullopt, 12, std::nullopt}));
    EXPECT_EQ(*raw.compactMetadata, (RawCompactMetadata{"auto", std::nullopt, 5}));
    EXPECT_EQ(raw.error->status, 529);
}

TEST(LogLine, ContentKeepsObjectBlocksInOrder) {
    RawRecord raw = decoded(R"({"message":{"id":"m1","model":"claude","stop_reason":"end_turn","content":[1,
        {"type":"tool_use","id":"t1","name":"Task","input":{"subagent_type":"Explore","skill":7}},"text",
        {"type":"tool_result","tool_use_id":"t0","input":"not an object"}]}})");
    ASSERT_TRUE(raw.message);
    EXPECT_EQ(raw.message->id, "m1");
    EXPECT_EQ(raw.message->stopReason, "end_turn");
    // Four array elements leave two blocks, because the number and the bare string are skipped
    // without failing the message.
    ASSERT_EQ(raw.message->content.size(), 2u);
    // The last nullopt is the skill, which was the number 7 and so of the wrong kind.
    EXPECT_EQ(raw.message->content[0], (RawContentBlock{"tool_use", "t1", "Task", std::nullopt, "Explore", std::nullopt}));
    EXPECT_EQ(raw.message->content[1].toolUseId, "t0");
    EXPECT_FALSE(raw.message->content[1].subagentType);

    for (const char* content : {"\"a string\"", "null", "{}", "5"}) {
        RawRecord other = decoded(std::string(R"({"message":{"content":)") + content + "}}");
        ASSERT_TRUE(other.message);
        EXPECT_TRUE(other.message->content.empty()) << content;
    }
}

TEST(LogLine, TextsAreCleanedAndCut) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const std::string ascii200(200, 'n');
    // Tabs and line breaks each become one space, so "\r\n" gives two; other control characters
    // and bidi controls vanish, and both ends are trimmed. Text with nothing left is nullopt, not
    // an empty string.
    const std::vector<Case> names{
        {"plain", "plain"},
        {ascii200, ascii200},
        {ascii200 + "x", ascii200},
        {" \ttwo\nwords ", "two words"},
        {"a\r\nb", "a  b"},
        {"   ", std::nullopt},
        {"\x01\x7f\u200e\u202e", std::nullopt},
        {"ab\u202Ecd", "abcd"},
        {"zero\u200Bwidth", "zero\u200Bwidth"},  // category Cf that is no bidi control stays
        {"\u00A0\u3000x\u2003", "x"},
        {"caf\u00e9\u0085", "caf\u00e9"},
        {"\u2028line\u2028", "\u2028line\u2028"},  // no space, no control
        {"bad \xff byte", "bad \uFFFD byte"},
        // Long names are checked eight bytes at a time; a byte to clean anywhere in them counts.
        {"0123456789\x1f" "abcdef", "0123456789abcdef"},
        {"01234567\x7f" "89abcdef", "0123456789abcdef"},
        {"0123456789abcde\t", "0123456789abcde"},
        {"msg_0123456789\u00e9", "msg_0123456789\u00e9"},
        {"\x20" "0123456789abcdef", "0123456789abcdef"},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(LogText::clean(c.in, LogText::maximumNameLength), c.out);
    }
    EXPECT_FALSE(LogText::clean(std::nullopt, 10));

    // The cut counts user-perceived characters, not bytes or scalars, and is not trimmed again.
    std::string accented;
    // Each "e" with U+0301 is three bytes and two scalars but one perceived character, so 301 of
    // them are cut to 300 characters, or 900 bytes.
    for (int i = 0; i < 301; ++i) accented += "e\u0301";
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "e\u0301";
    EXPECT_EQ(LogText::clean(accented, LogText::maximumTitleLength), expected);
    EXPECT_EQ(LogText::clean("ab cd", 3), "ab ");

    // Decoding itself applies the cleaning and the title limit, so 301 letters arrive as 300.
    RawRecord raw = decoded(R"({"customTitle":" \tFirst\nSecond ","aiTitle":")" + std::string(301, 't') + R"("})");
    EXPECT_EQ(raw.customTitle, "First Second");
    EXPECT_EQ(raw.aiTitle, std::string(300, 't'));
}

TEST(LogLine, EscapedAndDuplicatedKeysReadLikeAnyOther) {
    RawRecord raw = decoded(R"({"\u0074ype":"user","sessionId":"a","sessionId":"b","uuid":"\ud800"})");
    EXPECT_EQ(raw.type, "user");
    EXPECT_EQ(raw.sessionId, "b");
    EXPECT_FALSE(raw.uuid);  // a lone surrogate escape is no text
}
