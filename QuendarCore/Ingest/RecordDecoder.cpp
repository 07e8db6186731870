/*
 * Picks out the log lines worth decoding and turns them into typed records. mightMatter looks for
 * markers in the raw bytes and can reject a line without parsing it; parse and parseInPlace
 * produce a RawRecord; `records` then chooses by its type between a turn, an agent result, a title
 * and an event. Judging moves texts out of the raw record, so each one can be judged only once.
 * Timestamps are held against nowMillis, and isSubagentFile marks all turns of a decoder as a
 * subagent's.
 */
#include "Ingest/RecordDecoder.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"
#include "Ingest/ISOTimestamp.h"
#include "Ingest/ProjectName.h"
#include "Ingest/ToolNames.h"

namespace quendar::core {

// ---- Prefilter ----
//
// Every marker begins with a quote and then 't', 'a' or 'c'. The scan looks for those two-byte
// starts (32 positions at a time with AVX2, 16 with SSE2) and compares the markers only there,
// so a rejected line costs one pass over its bytes.

namespace {

// Neither of these two markers is enough alone. A line passes once both bits are set, in whichever
// order the markers appear.
constexpr unsigned kSawToolResult = 1;
constexpr unsigned kSawAgentId = 2;

inline bool hasAt(const char* at, const char* end, std::string_view pattern) {
    // The length is compared first, so memcmp never reads past the end of the line.
    return static_cast<size_t>(end - at) >= pattern.size() && std::memcmp(at, pattern.data(), pattern.size()) == 0;
}

// These letters must agree with the cases in matchesAt and with the comparisons in both vector
// scans. A marker that starts with another letter would have to be added in all of them.
inline bool isMarkerStart(char c) { return c == 't' || c == 'a' || c == 'c'; }

// `at` points at a quote followed by a possible marker start; true when the line must be decoded.
inline bool matchesAt(const char* at, const char* end, unsigned& seen) {
    // Needs at + 1 < end, which the loop bounds of the three scans ensure.
    switch (at[1]) {
    case 't':
        // The indexes tie each case to the markers with its letter, so a change in the order of
        // interestingMarkers has to be followed here.
        if (hasAt(at, end, RecordDecoder::interestingMarkers[0]) || hasAt(at, end, RecordDecoder::interestingMarkers[1]))
            return true;
        if (hasAt(at, end, RecordDecoder::toolResultMarker)) seen |= kSawToolResult;
        break;
    case 'a':
        if (hasAt(at, end, RecordDecoder::interestingMarkers[3]) || hasAt(at, end, RecordDecoder::interestingMarkers[5]))
            return true;
        if (hasAt(at, end, RecordDecoder::agentIdMarker)) seen |= kSawAgentId;
        break;
    case 'c':
        if (hasAt(at, end, RecordDecoder::interestingMarkers[2]) || hasAt(at, end, RecordDecoder::interestingMarkers[4]))
            return true;
        break;
    default: break;
    }
    // `seen` lasts for the whole line, so this turns true at the second marker of the pair,
    // however far it is from the first.
    return seen == (kSawToolResult | kSawAgentId);
}

// Scans [begin + from, end) for quote-and-start pairs, 32 positions at a time; returns where it
// stopped (the byte-by-byte tail is left to the caller) or sets `matched`.
#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t scanWithAvx2(const char* begin, const char* end, size_t from, unsigned& seen,
                                                    bool& matched) {
    const size_t size = static_cast<size_t>(end - begin);
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i t = _mm256_set1_epi8('t');
    const __m256i a = _mm256_set1_epi8('a');
    const __m256i c = _mm256_set1_epi8('c');
    size_t i = from;
    // The bound is 33 rather than 32 because `next` is loaded one byte further on. A line of 40
    // bytes gets one round, and 32 is returned for the rest.
    for (; i + 33 <= size; i += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i + 1));
        const __m256i starts = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(next, t), _mm256_cmpeq_epi8(next, a)),
                                               _mm256_cmpeq_epi8(next, c));
        // Bit k is set when byte i + k is a quote and the byte after it is t, a or c.
        uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, quote), starts)));
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            // Clears the lowest set bit, so the candidates are visited from left to right and the
            // loop ends.
            mask &= mask - 1;
            if (matchesAt(begin + i + bit, end, seen)) {
                matched = true;
                return i;
            }
        }
    }
    return i;
}

// scanWithAvx2 is compiled in whatever the build's target flags are, so it may run only after this
// check. The processor is asked once and the answer is kept.
bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

// Does the same with 16 positions at a time, going on from where an earlier scan stopped. Without
// SSE2 it returns `from` unchanged, which leaves the whole line to the byte loop.
size_t scanWithSse2(const char* begin, const char* end, size_t from, unsigned& seen, bool& matched) {
    size_t i = from;
#if defined(__SSE2__)
    const size_t size = static_cast<size_t>(end - begin);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i t = _mm_set1_epi8('t');
    const __m128i a = _mm_set1_epi8('a');
    const __m128i c = _mm_set1_epi8('c');
    for (; i + 17 <= size; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i + 1));
        const __m128i starts =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, t), _mm_cmpeq_epi8(next, a)), _mm_cmpeq_epi8(next, c));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, quote), starts)));
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (matchesAt(begin + i + bit, end, seen)) {
                matched = true;
                return i;
            }
        }
    }
#else
    (void)begin, (void)end, (void)seen, (void)matched;
#endif
    return i;
}

}  // namespace

// Each scan takes over `i` and `seen` from the one before, so the two paired markers may be found
// by different scans. With AVX2, a line of 60 bytes is scanned from 0 to 31, then with SSE2 from
// 32 to 47, then byte by byte from 48.
bool RecordDecoder::mightMatter(std::string_view line) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    unsigned seen = 0;
    bool matched = false;
    size_t i = 0;
#if defined(__x86_64__)
    if (hasAvx2()) i = scanWithAvx2(begin, end, i, seen, matched);
#endif
    if (!matched) i = scanWithSse2(begin, end, i, seen, matched);
    if (matched) return true;
    // The last byte has no successor and cannot begin a marker; an empty line makes no round at
    // all.
    for (; i + 1 < line.size(); ++i)
        if (begin[i] == '"' && isMarkerStart(begin[i + 1]) && matchesAt(begin + i, end, seen)) return true;
    return false;
}

// ---- Decoding ----

std::optional<RawRecord> RecordDecoder::parse(std::string_view line) { return RawRecord::decode(line); }

// The caller must guarantee LineBuffer::paddingBytes readable bytes after the line. For other text
// use `parse`, which copies.
std::optional<RawRecord> RecordDecoder::parseInPlace(std::string_view line) { return RawRecord::decode(line, true); }

// ---- Judging ----

namespace {

// A message with this model gives no turn and is not reported as an invalid turn either.
constexpr std::string_view kSynthetic = "<synthetic>";

}  // namespace

// A missing, an unreadable and an out-of-bounds timestamp all give the same empty result.
// `records` parses the text itself where it has to tell them apart.
std::optional<int64_t> RecordDecoder::boundedMillis(const std::optional<std::string>& timestamp) const {
    if (!timestamp) return std::nullopt;
    auto instant = ISOTimestamp::parse(*timestamp);
    if (!instant || !TimestampBounds::contains(*instant, nowMillis)) return std::nullopt;
    return instant;
}

std::vector<ToolCall> RecordDecoder::toolCalls(std::vector<RawContentBlock>&& content) {
    std::vector<ToolCall> calls;
    for (RawContentBlock& block : content) {
        // An absent type also compares unequal to the text, so a block without one is skipped here
        // too.
        if (block.type != "tool_use" || !block.id || !block.name) continue;
        // The name has been moved out of the block by now, so the tests below have to read
        // call.name.
        ToolCall call{std::move(*block.id), std::move(*block.name), std::nullopt};
        if (ToolNames::isAgentLauncher(call.name))
            call.detail = std::move(block.subagentType);
        else if (call.name == ToolNames::skillTool)
            call.detail = std::move(block.skill);
        calls.push_back(std::move(call));
    }
    return calls;
}

// All checks come before the record is created, so each early return gives an empty result and
// leaves `raw` as it was.
std::optional<LogRecord> RecordDecoder::turn(RawRecord&& raw) const {
    // Built where the caller receives it: a turn is large, and each move of it moves every text.
    std::optional<LogRecord> record;
    if (!raw.message || !raw.message->usage || !raw.message->usage->isValid || !raw.sessionId) return record;
    RawMessage& message = *raw.message;
    RawUsage& usage = *message.usage;

    auto timestamp = boundedMillis(raw.timestamp);
    if (!timestamp) return record;
    // Lines with the same message id get the same key; the uuid of the line serves only when that
    // id is absent. Taken by reference, so the chosen text can be moved below.
    std::optional<std::string>& key = message.id ? message.id : raw.uuid;
    if (!key) return record;
    if (message.model == kSynthetic) return record;

    TokenCounts tokens;
    tokens.input = usage.input;
    tokens.output = usage.output;
    tokens.cacheRead = usage.cacheRead;
    tokens.cacheWrite5m = usage.cacheCreation5m;
    tokens.cacheWrite1h = usage.cacheCreation1h;
    // The total can be absent or smaller than its parts: 0 with parts of 300 and 200 gives 500,
    // while 600 with the same parts stays 600.
    tokens.cacheWrite = std::max(usage.cacheCreation, saturatingAdd(usage.cacheCreation5m, usage.cacheCreation1h));
    if (tokens.total() <= 0) return record;

    TurnRecord& turn = std::get<TurnRecord>(record.emplace(std::in_place_type<TurnRecord>));
    turn.tokens = tokens;
    turn.key = std::move(*key);
    turn.sessionId = std::move(*raw.sessionId);
    turn.timestamp = *timestamp;
    if (message.model) turn.model = std::move(*message.model);
    // The name is picked from the uncut path and cleaned afterwards, so a long path cannot lose
    // its last parts to the length limit. If cleaning leaves nothing, the name falls back to
    // `unknown`.
    const std::string project = ProjectName::from(raw.cwd);
    turn.project = LogText::clean(project, LogText::maximumProjectLength).value_or(std::string(ProjectName::unknown));
    // One sign is enough: the file, the flag on the line or an agent id.
    turn.isSubagent = isSubagentFile || raw.isSidechain || raw.agentId.has_value();
    turn.thinkingTokens = usage.thinkingTokens;
    turn.webSearches = usage.webSearches;
    turn.webFetches = usage.webFetches;
    turn.serviceTier = std::move(usage.serviceTier);
    turn.branch = std::move(raw.gitBranch);
    turn.agentId = std::move(raw.agentId);
    turn.agentAttribution = std::move(raw.attributionAgent);
    turn.stopReason = std::move(message.stopReason);
    turn.effort = std::move(raw.effort);
    turn.entrypoint = std::move(raw.entrypoint);
    turn.version = std::move(raw.version);
    turn.skill = std::move(raw.attributionSkill);
    turn.plugin = std::move(raw.attributionPlugin);
    turn.mcpServer = std::move(raw.attributionMcpServer);
    turn.isApiError = raw.isApiErrorMessage;
    turn.tools = toolCalls(std::move(message.content));
    return record;
}

namespace {

// Trims the title once more and gives nothing for an empty one. The session id is moved out only
// when a record results.
std::optional<LogRecord> titleRecord(const std::optional<std::string>& title, std::optional<std::string>& sessionId,
                                     TitleKind kind) {
    if (!title || !sessionId) return std::nullopt;
    std::string text = unicode::trimmedWhiteSpace(*title);
    if (text.empty()) return std::nullopt;
    return TitleRecord{std::move(*sessionId), kind, std::move(text)};
}

// An absent timestamp is passed on as absent, whereas a turn without one is rejected. User lines
// without an agent id in their tool result give no record.
std::optional<LogRecord> agentResult(RawRecord& raw, std::optional<int64_t> timestamp) {
    if (!raw.toolUseResult || !raw.toolUseResult->agentId || !raw.sessionId) return std::nullopt;
    RawToolUseResult& result = *raw.toolUseResult;
    AgentResultRecord record;
    record.agentId = std::move(*result.agentId);
    record.parentSessionId = std::move(*raw.sessionId);
    if (raw.message) {
        for (RawContentBlock& block : raw.message->content) {
            // The first block with a tool_use_id supplies the id; later ones are ignored.
            if (block.toolUseId) {
                record.toolUseId = std::move(block.toolUseId);
                break;
            }
        }
    }
    record.agentType = std::move(result.agentType);
    record.status = std::move(result.status);
    record.totalTokens = result.totalTokens;
    record.durationMs = result.totalDurationMs;
    record.toolUseCount = result.totalToolUseCount;
    record.timestamp = timestamp;
    return record;
}

}  // namespace

std::optional<LogRecord> RecordDecoder::records(RawRecord&& raw) const {
    if (!raw.type) return std::nullopt;
    // This refers into `raw`, which stays valid below because the branches move other fields but
    // never the type.
    const std::string& type = *raw.type;

    if (type == "assistant") {
        // An error message becomes an event only if it has a uuid, a session and a usable
        // timestamp. Otherwise it goes on and can still count as a turn, with isApiError set.
        if (raw.isApiErrorMessage && raw.uuid && raw.sessionId) {
            if (auto instant = boundedMillis(raw.timestamp))
                return EventRecord{std::move(*raw.uuid), std::move(*raw.sessionId), *instant, SessionEventKind::apiError,
                                   "failed", std::nullopt, std::nullopt};
        }
        // Separates a bad turn from a line without one: a count of -1 or a readable timestamp out
        // of bounds gives InvalidTurn, while a missing or unreadable timestamp reaches `turn` and
        // gives nothing.
        if (raw.message && raw.message->usage && raw.message->model != kSynthetic) {
            if (!raw.message->usage->isValid) return InvalidTurn{};
            if (raw.timestamp) {
                auto instant = ISOTimestamp::parse(*raw.timestamp);
                if (instant && !TimestampBounds::contains(*instant, nowMillis)) return InvalidTurn{};
            }
        }
        return turn(std::move(raw));
    }
    if (type == "user") return agentResult(raw, boundedMillis(raw.timestamp));
    if (type == "custom-title") return titleRecord(raw.customTitle, raw.sessionId, TitleKind::custom);
    if (type == "ai-title") return titleRecord(raw.aiTitle, raw.sessionId, TitleKind::generated);
    if (type == "system") {
        const bool compaction = raw.subtype == "compact_boundary";
        if (!compaction && raw.subtype != "api_error") return std::nullopt;
        if (!raw.uuid || !raw.sessionId) return std::nullopt;
        auto instant = boundedMillis(raw.timestamp);
        if (!instant) return std::nullopt;
        // The event starts as a compaction, and the other branch below changes its kind. A
        // compaction without metadata is still reported, with its detail and both values absent.
        EventRecord event{std::move(*raw.uuid), std::move(*raw.sessionId), *instant, SessionEventKind::compaction,
                          std::nullopt, std::nullopt, std::nullopt};
        if (compaction) {
            if (raw.compactMetadata) {
                event.detail = std::move(raw.compactMetadata->trigger);
                event.value = raw.compactMetadata->preTokens;
                event.secondaryValue = raw.compactMetadata->postTokens;
            }
        } else {
            event.kind = SessionEventKind::apiError;
            // Tells this event from the `failed` one made from an assistant line, which has the
            // same kind.
            event.detail = "retry";
            if (raw.error) event.value = raw.error->status;
        }
        return event;
    }
    return std::nullopt;
}

}  // namespace quendar::core
