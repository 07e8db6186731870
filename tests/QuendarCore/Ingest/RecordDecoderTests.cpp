/*
 * Takes log lines through the three steps of RecordDecoder: mightMatter screens the raw bytes,
 * parse builds a raw record, and records turns that into one LogRecord alternative or nothing. The
 * helper recordOf runs all three in that order, and recordAs also demands a certain alternative.
 * Separate tests cover the timestamp, time bound, tool name and project name functions. The
 * decoders take kNowMillis as the current time, so the date limits do not move with the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ingest/ISOTimestamp.h"
#include "Ingest/ProjectName.h"
#include "Ingest/RecordDecoder.h"
#include "Ingest/ToolNames.h"
#include "IngestTestSupport.h"

using namespace quendar::core;
using quendar::core::testing::kNowMillis;

namespace {

// The flag says whether the lines come from a subagent's file; with false, a turn is a subagent
// turn only if its own line says so.
const RecordDecoder kDecoder{false, kNowMillis};

// The whole road of one line, as the parse workers take it.
std::optional<LogRecord> recordOf(const std::string& line, const RecordDecoder& decoder = kDecoder) {
    // Every line given to this helper must hold a prefilter marker, even one expected to yield
    // nothing. That way an empty result comes from records and not from the prefilter or a failed
    // parse.
    EXPECT_TRUE(RecordDecoder::mightMatter(line)) << line;
    auto raw = RecordDecoder::parse(line);
    EXPECT_TRUE(raw.has_value()) << line;
    return raw ? decoder.records(*raw) : std::nullopt;
}

// On a mismatch this reports the line and returns a default T, so the caller's comparisons still
// run; T must therefore be default constructible.
template <typename T>
T recordAs(const std::string& line, const RecordDecoder& decoder = kDecoder) {
    auto record = recordOf(line, decoder);
    EXPECT_TRUE(record && std::holds_alternative<T>(*record)) << line;
    return record && std::holds_alternative<T>(*record) ? std::get<T>(*record) : T{};
}

// The extra text is placed after the message object, so it must start with a comma when it is not
// empty. The usage text goes in as raw JSON, last in the message.
std::string assistantJson(const std::string& extra, const std::string& usage = R"({"input_tokens":10,"output_tokens":5})",
                          const std::string& timestamp = "2025-06-01T12:00:00.000Z") {
    return R"({"type":"assistant","sessionId":"s1","uuid":"u1","timestamp":")" + timestamp +
           R"(","cwd":"/Users/a/code/app","message":{"id":"m1","model":"claude-sonnet-4","usage":)" + usage + "}" + extra +
           "}";
}

}  // namespace

TEST(RecordDecoder, PrefilterLooksForMarkerBytesOnly) {
    struct Case {
        std::string line;
        bool matters;
    };
    const std::string padding(100, 'x');
    // A marker is matched as quoted bytes anywhere in the line, whether key or value. One space
    // after the colon of "type" is accepted, but two spaces, or one before the colon, are not.
    // "toolUseResult" counts only together with "agentId", in either order. Escaped quotes do not
    // match, because a backslash then stands before the closing quote. A marker cut off by the end
    // of the line is no match.
    const std::vector<Case> cases{
        {"", false},
        {R"({"type":"assistant"})", true},
        {R"({"type": "assistant"})", true},
        {R"({"type":  "assistant"})", false},
        {R"({"type" : "assistant"})", false},
        {R"({"type":"user","customTitle":"x","x":"custom-title"})", true},
        {R"({"a":"ai-title"})", true},
        {R"({"subtype":"compact_boundary"})", true},
        {R"({"subtype":"api_error"})", true},
        {R"({"type":"user","toolUseResult":{"stdout":"x"}})", false},
        {R"({"type":"user","toolUseResult":{"agentId":"a"}})", true},
        {R"({"a":"toolUseResult","b":["agentId"]})", true},
        {R"({"text":"escaped \"agentId\" and \"toolUseResult\" are no markers"})", false},
        {R"({"type":"user","agentId":"a"})", false},
        {R"({"type":"file-history-snapshot"})", false},
        {padding + R"("type":"assistant")" + padding, true},
        {padding + R"("type":"assistan)", false},
        {R"("toolUseResult")" + padding + R"("agentId")", true},
        {R"("agentId")" + padding + padding + R"("toolUseResult")", true},
        {padding + "\"ai-title", false},
        {"\"c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordDecoder::mightMatter(c.line), c.matters) << c.line;
        // Every position of the SIMD blocks and of the byte-by-byte tail.
        for (size_t shift = 1; shift < 20 && !c.line.empty(); ++shift)
            EXPECT_EQ(RecordDecoder::mightMatter(std::string(shift, ' ') + c.line), c.matters) << shift << c.line;
    }
}

TEST(ISOTimestamp, ParsesTheLogsFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<int64_t> millis;
    };
    const int64_t base = 1748779200000;  // 2025-06-01T12:00:00Z
    // Fractions are read as decimals and cut to milliseconds, so .5 is 500, .05 is 50 and .123456
    // is 123. An offset is subtracted: 13:00 at +01:00 and 10:30 at -01:30 are both 12:00 UTC, and
    // a missing zone means UTC. Second 60 runs on into the next minute, so 11:59:60 equals the
    // base, but 61 is refused. Days are checked against the month and leap year, and times before
    // 1970 are negative.
    const std::vector<Case> cases{
        {"2025-06-01T12:00:00Z", base},
        {"2025-06-01T12:00:00.123Z", base + 123},
        {"2025-06-01T12:00:00.123456Z", base + 123},
        {"2025-06-01T12:00:00.5Z", base + 500},
        {"2025-06-01T12:00:00.05Z", base + 50},
        {"2025-06-01T12:00:00.Z", base},
        {"2025-06-01 12:00:00", base},
        {"2025-06-01T13:00:00+0100", base},
        {"2025-06-01T13:00:00+01:00", base},
        {"2025-06-01T10:30:00-01:30", base},
        {"2025-06-01T11:59:60Z", base},
        {"2024-02-29T00:00:00Z", 1709164800000},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2025-06-01T12:00:00+01", std::nullopt},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-06-01T24:00:00Z", std::nullopt},
        {"2025-06-01T12:60:00Z", std::nullopt},
        {"2025-06-01T12:00:61Z", std::nullopt},
        {"2025-06-01t12:00:00Z", std::nullopt},
        {"2025-06-01T12:00:00z", std::nullopt},
        {"2025-06-01T12:00:00Z ", std::nullopt},
        {" 2025-06-01T12:00:00Z", std::nullopt},
        {"2025-06-01T12:00", std::nullopt},
        {"2025-6-01T12:00:00Z", std::nullopt},
        {"2025-06-01T12:00:00+24:00", std::nullopt},
        {"2025-06-01T12:00:00+01:60", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ISOTimestamp::parse(c.text), c.millis) << c.text;
}

// Both ends are inclusive: 1577836800000 is 2020-01-01T00:00:00Z, and 86400000 is one day in
// milliseconds.
TEST(TimestampBounds, RunFromTwentyTwentyToOneDayAfterNow) {
    EXPECT_TRUE(TimestampBounds::contains(1577836800000, kNowMillis));
    EXPECT_FALSE(TimestampBounds::contains(1577836799999, kNowMillis));
    EXPECT_TRUE(TimestampBounds::contains(kNowMillis + 86400000, kNowMillis));
    EXPECT_FALSE(TimestampBounds::contains(kNowMillis + 86400001, kNowMillis));
    // Adding a day to this time would overflow int64_t, so the upper bound must be worked out
    // without letting the sum wrap around.
    EXPECT_TRUE(TimestampBounds::contains(INT64_MAX, INT64_MAX - 10));
}

TEST(ToolNames, McpServerIsTheTextBetweenThePrefixAndTheNextSeparator) {
    EXPECT_EQ(ToolNames::mcpServer("mcp__github__create_issue"), "github");
    EXPECT_EQ(ToolNames::mcpServer("mcp__github"), "github");
    // With nothing after the prefix the server is an empty string, but in the next case a
    // separator follows the prefix at once and there is no server. Single underscores belong to
    // the name, as in "a_b".
    EXPECT_EQ(ToolNames::mcpServer("mcp__"), "");
    EXPECT_EQ(ToolNames::mcpServer("mcp____tool"), std::nullopt);
    EXPECT_EQ(ToolNames::mcpServer("mcp__a_b__c__d"), "a_b");
    EXPECT_EQ(ToolNames::mcpServer("Bash"), std::nullopt);
    EXPECT_EQ(ToolNames::mcpServer("MCP__x"), std::nullopt);
}

// Both slash kinds separate parts and empty parts are skipped, so doubled or trailing slashes do
// not matter. A path with one part gives that part, and one with none gives "unknown".
TEST(ProjectName, IsTheLastTwoPartsOfTheWorkingDirectory) {
    EXPECT_EQ(ProjectName::from("/Users/a/code/app"), "code/app");
    EXPECT_EQ(ProjectName::from("C:\\Users\\a\\app"), "a/app");
    EXPECT_EQ(ProjectName::from("/app/"), "app");
    EXPECT_EQ(ProjectName::from("app"), "app");
    EXPECT_EQ(ProjectName::from("//a//b//"), "a/b");
    EXPECT_EQ(ProjectName::from("/"), "unknown");
    EXPECT_EQ(ProjectName::from(""), "unknown");
    EXPECT_EQ(ProjectName::from(std::nullopt), "unknown");
}

TEST(RecordDecoder, AssistantLineBecomesATurn) {
    // The usage argument closes its own object early and goes on with stop_reason and content.
    // These land inside the message, because assistantJson adds the message's closing brace only
    // after this text.
    const std::string line = assistantJson(
        R"(,"gitBranch":"main","agentId":"ag1","version":"2.0.1","effort":"high","entrypoint":"cli",)"
        R"("attributionSkill":"pdf","attributionPlugin":"p","attributionMcpServer":"gh","attributionAgent":"rev")",
        R"({"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,"cache_creation_input_tokens":100,)"
        R"("cache_creation":{"ephemeral_5m_input_tokens":30,"ephemeral_1h_input_tokens":50},)"
        R"("server_tool_use":{"web_search_requests":2},"output_tokens_details":{"thinking_tokens":4},)"
        R"("service_tier":"standard"},"stop_reason":"tool_use","content":[{"type":"tool_use","id":"t1","name":"Task",)"
        R"("input":{"subagent_type":"Explore"}},{"type":"tool_use","id":"t2","name":"Skill","input":{"skill":"pdf"}},)"
        R"({"type":"tool_use","id":"t3","name":"Read","input":{"skill":"x"}},{"type":"tool_use","name":"NoId"},)"
        R"({"type":"text","id":"t4","name":"Text"}])");
    TurnRecord turn = recordAs<TurnRecord>(line);
    TurnRecord expected;
    expected.key = "m1";
    expected.sessionId = "s1";
    expected.timestamp = 1748779200000;
    expected.model = "claude-sonnet-4";
    // The order is input, output, cache read, cache write, then the 5m and 1h parts. The parts add
    // up to 80, less than the total of 100, so the total stands.
    expected.tokens = {10, 5, 100, 100, 30, 50};
    expected.thinkingTokens = 4;
    expected.webSearches = 2;
    // The line has server_tool_use without a fetch count, which reads as 0.
    expected.webFetches = 0;
    expected.serviceTier = "standard";
    expected.project = "code/app";
    expected.branch = "main";
    expected.isSubagent = true;  // it names an agent
    expected.agentId = "ag1";
    expected.agentAttribution = "rev";
    expected.stopReason = "tool_use";
    expected.effort = "high";
    expected.entrypoint = "cli";
    expected.version = "2.0.1";
    expected.skill = "pdf";
    expected.plugin = "p";
    expected.mcpServer = "gh";
    // The detail depends on the tool: Task takes subagent_type, Skill takes skill, and Read gets
    // none although its input has a skill. The tool_use without an id and the text block are left
    // out.
    expected.tools = {{"t1", "Task", "Explore"}, {"t2", "Skill", "pdf"}, {"t3", "Read", std::nullopt}};
    // Comparing whole records also holds the fields not set above, such as isApiError, to their
    // defaults.
    EXPECT_EQ(turn, expected);
}

TEST(RecordDecoder, TurnFieldsFollowTheirFallbacks) {
    // Cache writes: the larger of the total and the sum of its parts.
    auto cacheWrite = [](const std::string& usage) { return recordAs<TurnRecord>(assistantJson("", usage)).tokens.cacheWrite; };
    // The parts sum to 80 here, below the total of 100; in the next case they sum to 130 and win
    // over it.
    EXPECT_EQ(cacheWrite(R"({"cache_creation_input_tokens":100,"cache_creation":{"ephemeral_5m_input_tokens":30,"ephemeral_1h_input_tokens":50}})"), 100);
    EXPECT_EQ(cacheWrite(R"({"cache_creation_input_tokens":100,"cache_creation":{"ephemeral_5m_input_tokens":80,"ephemeral_1h_input_tokens":50}})"), 130);

    // No message id: the uuid is the key; no model: "unknown"; a subagent file makes every turn a subagent turn.
    const std::string bare = R"({"type":"assistant","sessionId":"s","uuid":"u9","timestamp":"2025-06-01T12:00:00Z",)"
                             R"("message":{"usage":{"output_tokens":1}}})";
    TurnRecord turn = recordAs<TurnRecord>(bare);
    EXPECT_EQ(turn.key, "u9");
    EXPECT_EQ(turn.model, "unknown");
    EXPECT_EQ(turn.project, "unknown");
    EXPECT_FALSE(turn.isSubagent);
    EXPECT_TRUE(recordAs<TurnRecord>(bare, RecordDecoder{true, kNowMillis}).isSubagent);
    // The sidechain flag is enough by itself; this line names no agent and the decoder is not set
    // for a subagent file.
    EXPECT_EQ(recordAs<TurnRecord>(assistantJson(R"(,"isSidechain":true)")).isSubagent, true);

    // A project name is cleaned and cut like any name.
    const std::string longCwd = R"({"type":"assistant","sessionId":"s","uuid":"u","timestamp":"2025-06-01T12:00:00Z",)"
                                R"("cwd":"/x/)" + std::string(150, 'a') + "/" + std::string(150, 'b') +
                                R"(","message":{"usage":{"output_tokens":1}}})";
    // The last two parts joined are 301 characters long; the limit of 200 leaves 150, the slash
    // and 49.
    EXPECT_EQ(recordAs<TurnRecord>(longCwd).project, std::string(150, 'a') + "/" + std::string(49, 'b'));
}

// There are two ways to lose a turn: a bad count or a time out of bounds yields an InvalidTurn
// record, while a line that lacks what a turn needs yields nothing. A change that moves a case
// from one group to the other alters what the caller is told.
TEST(RecordDecoder, AssistantLinesThatAreRejectedOrDropped) {
    auto isInvalid = [](const std::optional<LogRecord>& r) { return r && std::holds_alternative<InvalidTurn>(*r); };

    EXPECT_TRUE(isInvalid(recordOf(assistantJson("", R"({"output_tokens":-5})"))));
    EXPECT_TRUE(isInvalid(recordOf(assistantJson("", R"({"input_tokens":99999999999999999999})"))));
    EXPECT_TRUE(isInvalid(recordOf(assistantJson("", R"({"output_tokens":5})", "2019-12-31T23:59:59Z"))));
    // One millisecond past the limit of now plus a day; the next line sits exactly on the limit
    // and is accepted.
    EXPECT_TRUE(isInvalid(recordOf(assistantJson("", R"({"output_tokens":5})", "2026-01-02T00:00:00.001Z"))));
    EXPECT_TRUE(recordOf(assistantJson("", R"({"output_tokens":5})", "2026-01-02T00:00:00.000Z")).has_value());

    // Silently dropped: synthetic model (even with a bad usage), zero tokens, no timestamp, no
    // session, no key.
    const std::string synthetic = R"({"type":"assistant","sessionId":"s","uuid":"u","timestamp":"2025-06-01T12:00:00Z",)"
                                  R"("message":{"model":"<synthetic>","usage":{"output_tokens":-1}}})";
    // The model has to be checked before the counts, or the -1 would turn this line into an
    // InvalidTurn.
    EXPECT_FALSE(recordOf(synthetic).has_value());
    EXPECT_FALSE(recordOf(assistantJson("", R"({"input_tokens":0})")).has_value());
    // A timestamp that cannot be parsed counts as missing, so the line is dropped, unlike a
    // readable one that is out of bounds.
    EXPECT_FALSE(recordOf(assistantJson("", R"({"output_tokens":5})", "not a time")).has_value());
    EXPECT_FALSE(recordOf(R"({"type":"assistant","uuid":"u","timestamp":"2025-06-01T12:00:00Z","message":{"usage":{"output_tokens":1}}})").has_value());
    // The key needs a message id or a uuid, and this line has neither.
    EXPECT_FALSE(recordOf(R"({"type":"assistant","sessionId":"s","timestamp":"2025-06-01T12:00:00Z","message":{"usage":{"output_tokens":1}}})").has_value());
    EXPECT_FALSE(recordOf(R"({"type":"assistant","sessionId":"s","uuid":"u","timestamp":"2025-06-01T12:00:00Z"})").has_value());
}

TEST(RecordDecoder, ApiErrorAssistantLineBecomesAFailedEvent) {
    EventRecord event = recordAs<EventRecord>(assistantJson(R"(,"isApiErrorMessage":true)"));
    // The event is keyed by the line's uuid "u1", not by the message id "m1" that a turn would
    // use, and the usage on the line yields no turn.
    EXPECT_EQ(event, (EventRecord{"u1", "s1", 1748779200000, SessionEventKind::apiError, "failed", std::nullopt, std::nullopt}));

    // Without its uuid the line goes on as an ordinary turn, flagged.
    const std::string noUuid = R"({"type":"assistant","sessionId":"s","isApiErrorMessage":true,"timestamp":"2025-06-01T12:00:00Z",)"
                               R"("message":{"id":"m","usage":{"output_tokens":1}}})";
    EXPECT_TRUE(recordAs<TurnRecord>(noUuid).isApiError);
}

TEST(RecordDecoder, UserLineWithAnAgentResult) {
    AgentResultRecord result = recordAs<AgentResultRecord>(
        R"({"type":"user","sessionId":"parent","timestamp":"2025-06-01T12:00:00Z","message":{"content":[)"
        R"({"type":"text"},{"type":"tool_result","tool_use_id":"toolu_1"},{"tool_use_id":"toolu_2"}]},)"
        R"("toolUseResult":{"agentId":"a1","agentType":"Explore","status":"completed","totalTokens":1200,)"
        R"("totalDurationMs":3400,"totalToolUseCount":7}})");
    // The call id comes from the first block whose type is tool_result: the text block is passed
    // over, and toolu_2 has no type and comes later.
    EXPECT_EQ(result, (AgentResultRecord{"a1", "parent", "toolu_1", "Explore", "completed", 1200, 3400, 7, 1748779200000}));

    // Without a timestamp it is still kept.
    AgentResultRecord undated = recordAs<AgentResultRecord>(R"({"type":"user","sessionId":"p","toolUseResult":{"agentId":"a1"}})");
    EXPECT_FALSE(undated.timestamp);
    EXPECT_FALSE(undated.toolUseId);

    // A result without a session is dropped, since there is no parent to attach the agent to.
    EXPECT_FALSE(recordOf(R"({"type":"user","toolUseResult":{"agentId":"a1"}})").has_value());
    // An empty agentId in the result reads as absent, and the agentId of the line itself does not
    // stand in for it.
    EXPECT_FALSE(recordOf(R"({"type":"user","sessionId":"p","toolUseResult":{"agentId":""},"agentId":"x"})").has_value());
}

TEST(RecordDecoder, TitleLines) {
    EXPECT_EQ(recordAs<TitleRecord>(R"({"type":"custom-title","sessionId":"s","customTitle":"  My work  "})"),
              (TitleRecord{"s", TitleKind::custom, "My work"}));
    // A trailing U+2028 is gone from the title, although LogText::clean by itself keeps that
    // character at the ends of a text.
    EXPECT_EQ(recordAs<TitleRecord>(R"({"type":"ai-title","sessionId":"s","aiTitle":"Fixing\u2028"})"),
              (TitleRecord{"s", TitleKind::generated, "Fixing"}));
    // A title of nothing but white space is absent after cleaning, so no record is made that could
    // blank out a session's title.
    EXPECT_FALSE(recordOf(R"({"type":"custom-title","sessionId":"s","customTitle":" \t "})").has_value());
    // Each title type reads only its own key; a custom-title line does not fall back to aiTitle.
    EXPECT_FALSE(recordOf(R"({"type":"custom-title","sessionId":"s","aiTitle":"wrong key"})").has_value());
    EXPECT_FALSE(recordOf(R"({"type":"ai-title","customTitle":"no session"})").has_value());
}

TEST(RecordDecoder, SystemLines) {
    // Ends in a comma, so each case must add at least one field and the closing brace.
    const std::string head = R"({"type":"system","uuid":"e1","sessionId":"s","timestamp":"2025-06-01T12:00:00Z",)";
    // The last two members have a meaning per kind: a compaction puts the token counts before and
    // after in them, while an api_error puts the status in the first and leaves the second empty.
    EXPECT_EQ(recordAs<EventRecord>(head + R"("subtype":"compact_boundary","compactMetadata":{"trigger":"auto","preTokens":150000,"postTokens":20000}})"),
              (EventRecord{"e1", "s", 1748779200000, SessionEventKind::compaction, "auto", 150000, 20000}));
    EXPECT_EQ(recordAs<EventRecord>(head + R"("subtype":"compact_boundary"})"),
              (EventRecord{"e1", "s", 1748779200000, SessionEventKind::compaction, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(recordAs<EventRecord>(head + R"("subtype":"api_error","error":{"status":529}})"),
              (EventRecord{"e1", "s", 1748779200000, SessionEventKind::apiError, "retry", 529, std::nullopt}));
    // The error object is optional; without it the event is still recorded, just with no status.
    // "retry" sets these events apart from the "failed" ones made from assistant lines.
    EXPECT_EQ(recordAs<EventRecord>(head + R"("subtype":"api_error"})"),
              (EventRecord{"e1", "s", 1748779200000, SessionEventKind::apiError, "retry", std::nullopt, std::nullopt}));
    // Events need a timestamp, unlike agent results, which are kept undated.
    EXPECT_FALSE(recordOf(R"({"type":"system","uuid":"e1","sessionId":"s","subtype":"api_error"})").has_value());
    // The quoted "api_error" in the text gets this line past the prefilter, but only the subtype
    // decides what a system line becomes.
    EXPECT_FALSE(recordOf(head + R"("subtype":"informational","text":"api_error"})").has_value());
}

TEST(RecordDecoder, OtherTypesCarryNothing) {
    EXPECT_FALSE(recordOf(R"({"type":"summary","subtype":"api_error","uuid":"u","sessionId":"s"})").has_value());
    // Types are compared with regard to case, so "Assistant" is unknown; the "ai-title" note is
    // there only to satisfy the prefilter check in recordOf.
    EXPECT_FALSE(recordOf(R"({"type":"Assistant","note":"ai-title","sessionId":"s","message":{"usage":{}}})").has_value());
    EXPECT_FALSE(recordOf(R"({"subtype":"compact_boundary","uuid":"u","sessionId":"s"})").has_value());
}

TEST(RecordDecoder, IllFormedUtf8IsRepairedBeforeDecoding) {
    // \xC3 lacks its second byte and \xE2\x82 its third; each broken sequence becomes a single
    // U+FFFD, so the two bytes of the latter do not give two.
    const std::string line = "{\"type\":\"custom-title\",\"sessionId\":\"s\",\"customTitle\":\"caf\xC3 \xE2\x82 x\"}";
    EXPECT_EQ(recordAs<TitleRecord>(line).title, "caf\uFFFD \uFFFD x");
    // Repairing the bytes does not mend the JSON: the object is never closed, so parse fails. It
    // is called directly because recordOf would report that as a test failure.
    EXPECT_FALSE(RecordDecoder::parse("{\"type\":\"assistant\"\xff").has_value());
}
