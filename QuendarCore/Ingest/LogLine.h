#pragma once
// The keys of a Claude Code log line that the system reads, and the lenient rules that turn one
// line's JSON into a RawRecord: wrong types become absent, counts out of range are remembered as
// invalid, and every text is cleaned and cut to a limit. Only a line that is not a JSON object
// fails as a whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::core {

struct TokenLimits {
    static constexpr int64_t maximumCount = 1000000000000;  // the largest count taken from a log line
};

// The outcome of reading one count: a value in 0...maximumCount, absent, or invalid.
struct CheckedCount {
    enum class Kind { value, absent, invalid };

    Kind kind = Kind::absent;
    int64_t value = 0;

    static CheckedCount of(int64_t count) { return {Kind::value, count}; }
    static CheckedCount absent() { return {Kind::absent, 0}; }
    static CheckedCount invalid() { return {Kind::invalid, 0}; }

    friend bool operator==(const CheckedCount&, const CheckedCount&) = default;
};

struct LogText {
    static constexpr size_t maximumTitleLength = 300;
    static constexpr size_t maximumNameLength = 200;
    static constexpr size_t maximumProjectLength = 200;

    // U+200E, U+200F, U+202A...U+202E, U+2066...U+2069.
    static bool isBidiControl(char32_t scalar);

    // TAB, LF and CR become spaces, other controls and bidi controls are dropped, the ends are
    // trimmed of spaces (category Zs) and TABs, and the rest is cut to `maximum` user-perceived
    // characters. Absent when nothing is left. Ill-formed UTF-8 reads as U+FFFD.
    static std::optional<std::string> clean(std::optional<std::string_view> text, size_t maximum);
};

struct RawContentBlock {
    std::optional<std::string> type;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> toolUseId;     // "tool_use_id"
    std::optional<std::string> subagentType;  // "input"."subagent_type"
    std::optional<std::string> skill;         // "input"."skill"

    friend bool operator==(const RawContentBlock&, const RawContentBlock&) = default;
};

struct RawUsage {
    bool isValid = true;  // false when any count read was invalid
    int64_t input = 0;
    int64_t output = 0;
    int64_t cacheRead = 0;
    int64_t cacheCreation = 0;
    int64_t cacheCreation5m = 0;  // "cache_creation"."ephemeral_5m_input_tokens"
    int64_t cacheCreation1h = 0;  // "cache_creation"."ephemeral_1h_input_tokens"
    std::optional<int64_t> webSearches;     // absent unless "server_tool_use" is an object
    std::optional<int64_t> webFetches;
    std::optional<int64_t> thinkingTokens;  // "output_tokens_details"."thinking_tokens", when usable
    std::optional<std::string> serviceTier;

    friend bool operator==(const RawUsage&, const RawUsage&) = default;
};

struct RawMessage {
    std::optional<std::string> id;
    std::optional<std::string> model;
    std::optional<std::string> stopReason;  // "stop_reason"
    std::optional<RawUsage> usage;
    std::vector<RawContentBlock> content;  // objects of the "content" array only

    friend bool operator==(const RawMessage&, const RawMessage&) = default;
};

struct RawToolUseResult {
    std::optional<std::string> agentId;
    std::optional<std::string> agentType;
    std::optional<std::string> status;
    std::optional<int64_t> totalTokens;
    std::optional<int64_t> totalDurationMs;
    std::optional<int64_t> totalToolUseCount;

    friend bool operator==(const RawToolUseResult&, const RawToolUseResult&) = default;
};

struct RawCompactMetadata {
    std::optional<std::string> trigger;
    std::optional<int64_t> preTokens;
    std::optional<int64_t> postTokens;

    friend bool operator==(const RawCompactMetadata&, const RawCompactMetadata&) = default;
};

struct RawError {
    std::optional<int64_t> status;

    friend bool operator==(const RawError&, const RawError&) = default;
};

struct RawRecord {
    std::optional<std::string> type;
    std::optional<std::string> subtype;
    std::optional<std::string> sessionId;
    std::optional<std::string> timestamp;
    std::optional<std::string> uuid;
    std::optional<std::string> cwd;  // exactly as written, even empty
    std::optional<std::string> gitBranch;
    bool isSidechain = false;
    std::optional<std::string> agentId;
    std::optional<RawMessage> message;
    std::optional<std::string> customTitle;
    std::optional<std::string> aiTitle;
    std::optional<RawToolUseResult> toolUseResult;
    std::optional<RawCompactMetadata> compactMetadata;
    std::optional<RawError> error;
    std::optional<std::string> entrypoint;
    std::optional<std::string> version;
    std::optional<std::string> effort;
    std::optional<std::string> attributionSkill;
    std::optional<std::string> attributionPlugin;
    std::optional<std::string> attributionMcpServer;
    std::optional<std::string> attributionAgent;
    bool isApiErrorMessage = false;

    // Decodes one line. Ill-formed UTF-8 is repaired first (U+FFFD per maximal subpart). Absent
    // when the bytes are not JSON or their top-level value is not an object. With
    // `paddedInPlace`, the bytes must be followed by LineBuffer::paddingBytes readable bytes and
    // are parsed where they lie; otherwise they are copied first. A key written twice takes its
    // last value. Values of keys that are not read are skipped, not checked.
    static std::optional<RawRecord> decode(std::string_view json, bool paddedInPlace = false);

    friend bool operator==(const RawRecord&, const RawRecord&) = default;
};

}  // namespace quendar::core
