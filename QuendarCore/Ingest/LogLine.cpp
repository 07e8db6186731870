/*
 * Turns the bytes of one JSON log line into a RawRecord and cleans the texts it keeps.
 * RawRecord::decode passes the line to decodeOnce, which picks a parser and a padded buffer;
 * decodePadded then walks the document once, front to back, and decodeTopLevel hands known keys to
 * a Reader function or to the decoder of a nested object. Two outcomes are kept apart: a value of
 * the wrong kind leaves its field empty, while a false return travels up through the nested
 * callbacks and discards the whole record. The resulting record owns its strings, so it outlives
 * the line, the parser and the buffers.
 */
#include "Ingest/LogLine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include <simdjson.h>

#include "Foundation/Unicode.h"
#include "Ingest/LineReader.h"

namespace quendar::core {

namespace od = simdjson::ondemand;

// decodePadded tells the parser that SIMDJSON_PADDING readable bytes follow the line. For a line
// parsed in place those bytes come from the line buffer, so a smaller padding there would let the
// parser read past its end.
static_assert(LineBuffer::paddingBytes >= simdjson::SIMDJSON_PADDING, "lines must be parseable where they lie");

// ---- Text cleaning ----

namespace {

// One scalar of `text` at `at`; ill-formed bytes read as one U+FFFD each (sizes are then 1).
struct Scalar {
    char32_t value;
    // The number of bytes to advance by, from 1 to 4. It is never 0, so a loop that steps by it
    // ends.
    size_t size;
    // Tells a U+FFFD that stands in the text (size 3, true) from one that replaces a bad byte
    // (size 1, false).
    bool wellFormed;
};

// `at` must be below text.size(), as the lead byte is read unchecked. For E2 82 AC the lead leaves
// 0x02, the second byte makes it 0x82 and the third 0x20AC, with size 3.
Scalar scalarAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    size_t size;
    char32_t value;
    char32_t minimum;
    // C0 and C1 could only begin overlong forms of ASCII, and F5 and up would pass U+10FFFF. They
    // fall to the last branch, together with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {0xFFFD, 1, false};
    }
    // A sequence cut off by the end of the text gives up its lead byte only; the bytes after it
    // are then read on their own.
    if (at + size > text.size()) return {0xFFFD, 1, false};
    for (size_t i = 1; i < size; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1, false};
        value = (value << 6) | (next & 0x3F);
    }
    // The bit patterns alone let these through: E0 80 80 gives 0, below the minimum of 0x800 for
    // three bytes; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0xFFFD, 1, false};
    return {value, size, true};
}

// Encodes without checking, so `c` must be a valid scalar value, which is all that scalarAt
// returns. U+FFFD becomes EF BF BD.
void appendScalarUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Category Zs, plus TAB.
bool isSpaceOrTab(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Tells whether clean would hand the text back unchanged, so such a text costs one scan and one
// copy. Bytes can be compared with `maximum` because each is one character here. A TAB at either
// end needs no test of its own, since the scan refuses it as a control. An empty text is refused
// because clean must make it absent.
bool isCleanAscii(std::string_view text, size_t maximum) {
    if (text.empty() || text.size() > maximum || text.front() == ' ' || text.back() == ' ') return false;
    // Eight bytes at a time: a byte from 0x7F up sets its top bit in the word or in the word plus
    // one per byte, and one below 0x20 in the word less 0x20 per byte (the borrows such a byte
    // passes upwards only add marks where a byte already failed).
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t tops = 0x8080808080808080ULL;
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word;
        // Copying the bytes out avoids an unaligned read through a cast pointer. The byte order
        // does not matter, as all eight are tested alike.
        std::memcpy(&word, text.data() + at, sizeof word);
        // 0x7F + 1 = 0x80 and 0x1F - 0x20 = 0xFF set the top bit, while 0x7E + 1 = 0x7F and 0x20 -
        // 0x20 = 0 do not. The addition carries into the next byte only from 0xFF, which `word`
        // itself already marks.
        if (((word | (word + ones) | (word - 0x20 * ones)) & tops) != 0) return false;
    }
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

// These characters are invisible themselves but can change the order in which the text around them
// is shown.
bool LogText::isBidiControl(char32_t c) {
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Builds the result in one pass and cuts the end afterwards. A space, a TAB, `a`, LF, `b` and two
// spaces become `a b`: the first two are skipped, the LF turns into a space, and the last two are
// cut off. Runs of spaces inside the text are kept as they are.
std::optional<std::string> LogText::clean(std::optional<std::string_view> text, size_t maximum) {
    if (!text) return std::nullopt;
    if (isCleanAscii(*text, maximum)) return std::string(*text);

    const std::string_view in = *text;
    std::string out;
    // This is only a starting size: an ill-formed byte grows from one byte to the three of U+FFFD.
    out.reserve(in.size());
    // Where the text ends once trailing spaces are cut, and whether anything but spaces was seen.
    size_t keptEnd = 0;
    bool started = false;
    for (size_t at = 0; at < in.size();) {
        const Scalar s = scalarAt(in, at);
        char32_t c = s.value;
        // This must come before the control test, which would otherwise drop these characters and
        // join the words on both sides: `a`, LF, `b` has to give `a b`, not `ab`.
        if (c == 0x09 || c == 0x0A || c == 0x0D) c = ' ';
        const bool dropped = (c < 0x20) || (c >= 0x7F && c <= 0x9F) || isBidiControl(c);
        if (!dropped) {
            const bool space = isSpaceOrTab(c);
            // Spaces are skipped until the first other character is kept. A dropped control does
            // not set `started`, so spaces behind it still count as leading.
            if (started || !space) {
                started = true;
                // The source bytes can be copied only when they still spell `c`. A TAB turned into
                // a space and a replaced bad byte have to be encoded.
                if (s.wellFormed && c == s.value)
                    out.append(in.substr(at, s.size));
                else
                    appendScalarUtf8(out, c);
                if (!space) keptEnd = out.size();
            }
        }
        at += s.size;
    }
    // Spaces were appended as they came, since only later text shows whether a space is an inner
    // one. Those after the last other character go here.
    out.resize(keptEnd);
    if (out.empty()) return std::nullopt;
    // Characters never outnumber bytes, so only a long text needs counting.
    if (out.size() > maximum && unicode::graphemeCount(out) > maximum) out = unicode::graphemePrefix(out, maximum);
    return out;
}

// ---- JSON decoding ----

namespace {

using simdjson::error_code;

// A JSON number token that simdjson cannot hold as a double (beyond its range) is a number still.
bool isJsonNumber(std::string_view token) {
    // The raw token that simdjson gives can include the white space that follows it, so the four
    // JSON white space characters are cut first.
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    size_t i = 0;
    const auto digitAt = [&](size_t at) { return at < token.size() && token[at] >= '0' && token[at] <= '9'; };
    if (i < token.size() && token[i] == '-') ++i;
    if (!digitAt(i)) return false;
    // A leading zero ends the integer part, as JSON requires: in 01 the index stops after the 0,
    // and the final comparison refuses the token.
    if (token[i] == '0') {
        ++i;
    } else {
        while (digitAt(i)) ++i;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digitAt(i)) return false;
        while (digitAt(i)) ++i;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digitAt(i)) return false;
        while (digitAt(i)) ++i;
    }
    // The number has to fill the whole token: 1e999 passes, 1e999x does not.
    return i == token.size();
}

// The readers return false only when the document turns out not to be valid JSON; a value of the
// wrong kind just leaves its field absent.
class Reader {
public:
    // An empty string counts as absent, and so does one with nothing left after cleaning. The view
    // points into memory of the parser, so the result has to be a copy.
    static std::optional<std::string> name(od::value& value, size_t maximum = LogText::maximumNameLength) {
        std::string_view text;
        if (value.get_string().get(text) != simdjson::SUCCESS || text.empty()) return std::nullopt;
        return LogText::clean(text, maximum);
    }

    // Unlike `name`, this neither cleans nor cuts the text and keeps an empty string as present.
    // The working directory needs that, because its last parts are picked before any limit is
    // applied.
    static std::optional<std::string> raw(od::value& value) {
        std::string_view text;
        if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
        return std::string(text);
    }

    // Only a JSON true gives true; the string "true", the number 1 and null all read as false.
    static bool flag(od::value& value) {
        bool result = false;
        return value.get_bool().get(result) == simdjson::SUCCESS && result;
    }

    // Examples: 1200 gives the value 1200, 12.7 gives 12, -1 and 1e999 are invalid, and the string
    // "5" is absent. `out` is reset first, so a repeated key whose last value has the wrong kind
    // does not keep the earlier count.
    static bool count(od::value& value, CheckedCount& out) {
        out = CheckedCount::absent();
        od::json_type type;
        if (value.type().get(type) != simdjson::SUCCESS) return false;
        if (type != od::json_type::number) return true;
        int64_t integer = 0;
        // Numbers with a fraction or an exponent and integers beyond int64_t fail here and are
        // tried as a double, so 1e3 still counts as 1000.
        if (value.get_int64().get(integer) == simdjson::SUCCESS) {
            out = integer >= 0 && integer <= TokenLimits::maximumCount ? CheckedCount::of(integer) : CheckedCount::invalid();
            return true;
        }
        double real = 0;
        if (value.get_double().get(real) != simdjson::SUCCESS) {
            // Beyond the range of a double: too large a count. Anything else is no number at all.
            if (!isJsonNumber(value.raw_json_token())) return false;
            out = CheckedCount::invalid();
            return true;
        }
        // The range is tested before the cast, because converting a double that does not fit
        // int64_t is undefined. It is also tested before rounding down, so -0.5 is invalid. The
        // limit of 10^12 is exact as a double.
        if (std::isnan(real) || std::isinf(real) || real < 0 || real > static_cast<double>(TokenLimits::maximumCount)) {
            out = CheckedCount::invalid();
            return true;
        }
        out = CheckedCount::of(static_cast<int64_t>(std::floor(real)));
        return true;
    }

    // Absent and invalid both become an empty optional, for fields where a bad count need not mark
    // the whole object: -5 just leaves the field empty. When the JSON is broken, `out` is not
    // touched.
    static bool optionalCount(od::value& value, std::optional<int64_t>& out) {
        CheckedCount checked;
        if (!count(value, checked)) return false;
        out = checked.kind == CheckedCount::Kind::value ? std::optional<int64_t>(checked.value) : std::nullopt;
        return true;
    }

    // Calls onField(key, value) for every field of an object value; a value that is no object
    // gives isObject false and no calls.
    template <typename OnField>
    static bool fields(od::value& value, bool& isObject, OnField&& onField) {
        od::object object;
        isObject = value.get_object().get(object) == simdjson::SUCCESS;
        // A value of another kind is no error in the JSON, hence true. The caller learns of it
        // from isObject.
        if (!isObject) return true;
        return eachField(object, onField);
    }

    // Stops at the first false, whether it comes from the parser or from onField. A callback may
    // ignore the value, since the iteration then skips it. The value belongs to the current field,
    // so the callback must not keep a reference to it.
    template <typename OnField>
    static bool eachField(od::object& object, OnField&& onField) {
        for (auto result : object) {
            od::field field;
            if (std::move(result).get(field) != simdjson::SUCCESS) return false;
            std::string_view key;
            if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
            od::value& value = field.value();
            if (!onField(key, value)) return false;
        }
        return true;
    }
};

// `out` is set only for an object, so the caller must pass an empty optional. On a false return it
// can hold a partly read block, which decodeContent never adds to its list.
bool decodeBlock(od::value& value, std::optional<RawContentBlock>& out) {
    RawContentBlock block;
    bool isObject = false;
    bool ok = Reader::fields(value, isObject, [&](std::string_view key, od::value& v) {
        if (key == "type") block.type = Reader::name(v);
        else if (key == "id") block.id = Reader::name(v);
        else if (key == "name") block.name = Reader::name(v);
        else if (key == "tool_use_id") block.toolUseId = Reader::name(v);
        else if (key == "input") {
            // A repeated `input` starts afresh. Without these resets, one with a subagent_type
            // followed by one with only a skill would leave both set.
            block.subagentType.reset();
            block.skill.reset();
            bool inputIsObject = false;
            // The result of the nested walk is returned directly, so broken JSON inside `input`
            // fails the line.
            return Reader::fields(v, inputIsObject, [&](std::string_view inputKey, od::value& iv) {
                if (inputKey == "subagent_type") block.subagentType = Reader::name(iv);
                else if (inputKey == "skill") block.skill = Reader::name(iv);
                return true;
            });
        }
        return true;
    });
    if (isObject) out = std::move(block);
    return ok;
}

// Keeps the blocks in the order of the array. Clearing first lets a repeated `content` replace the
// earlier one instead of adding to it.
bool decodeContent(od::value& value, std::vector<RawContentBlock>& content) {
    content.clear();
    od::array array;
    // Content given as a plain string is no error; the list just stays empty.
    if (value.get_array().get(array) != simdjson::SUCCESS) return true;
    for (auto result : array) {
        od::value element;
        if (std::move(result).get(element) != simdjson::SUCCESS) return false;
        std::optional<RawContentBlock> block;
        if (!decodeBlock(element, block)) return false;
        // Elements that are not objects leave `block` empty and are passed over.
        if (block) content.push_back(std::move(*block));
    }
    return true;
}

// Collects the counts first and judges them after the whole object has been read, because a later
// duplicate replaces an earlier count: input_tokens of -1 and then 5 gives 5 and a valid usage.
bool decodeUsage(od::value& value, std::optional<RawUsage>& out) {
    using Kind = CheckedCount::Kind;
    CheckedCount input, output, cacheRead, cacheCreation, part5m, part1h, searches, fetches, thinking;
    bool splitIsObject = false, serverIsObject = false, detailsIsObject = false;
    std::optional<std::string> serviceTier;

    bool isObject = false;
    bool ok = Reader::fields(value, isObject, [&](std::string_view key, od::value& v) {
        if (key == "input_tokens") return Reader::count(v, input);
        if (key == "output_tokens") return Reader::count(v, output);
        if (key == "cache_read_input_tokens") return Reader::count(v, cacheRead);
        if (key == "cache_creation_input_tokens") return Reader::count(v, cacheCreation);
        if (key == "service_tier") {
            serviceTier = Reader::name(v);
            return true;
        }
        if (key == "cache_creation") {
            // Forgets the parts of an earlier `cache_creation`. splitIsObject is set again as
            // well, so an object followed by null ends up as no split at all.
            part5m = part1h = CheckedCount::absent();
            return Reader::fields(v, splitIsObject, [&](std::string_view k, od::value& nested) {
                if (k == "ephemeral_5m_input_tokens") return Reader::count(nested, part5m);
                if (k == "ephemeral_1h_input_tokens") return Reader::count(nested, part1h);
                return true;
            });
        }
        if (key == "server_tool_use") {
            searches = fetches = CheckedCount::absent();
            return Reader::fields(v, serverIsObject, [&](std::string_view k, od::value& nested) {
                if (k == "web_search_requests") return Reader::count(nested, searches);
                if (k == "web_fetch_requests") return Reader::count(nested, fetches);
                return true;
            });
        }
        if (key == "output_tokens_details") {
            thinking = CheckedCount::absent();
            return Reader::fields(v, detailsIsObject, [&](std::string_view k, od::value& nested) {
                if (k == "thinking_tokens") return Reader::count(nested, thinking);
                return true;
            });
        }
        return true;
    });
    if (!ok) return false;
    if (!isObject) {
        // A usage that is not an object also clears one read earlier under the same key.
        out.reset();
        return true;
    }

    // Invalid and absent both become 0 here; only isValid tells them apart afterwards, so it has
    // to be checked before the counts are used.
    const auto orZero = [](const CheckedCount& c) { return c.kind == Kind::value ? c.value : 0; };
    RawUsage usage;
    bool invalid = input.kind == Kind::invalid || output.kind == Kind::invalid || cacheRead.kind == Kind::invalid ||
                   cacheCreation.kind == Kind::invalid;
    usage.input = orZero(input);
    usage.output = orZero(output);
    usage.cacheRead = orZero(cacheRead);
    usage.cacheCreation = orZero(cacheCreation);
    // The nested counts matter only if the last value of their key was an object; an invalid one
    // then spoils the whole usage.
    if (splitIsObject) {
        invalid = invalid || part5m.kind == Kind::invalid || part1h.kind == Kind::invalid;
        usage.cacheCreation5m = orZero(part5m);
        usage.cacheCreation1h = orZero(part1h);
    }
    // An empty object gives 0 searches and 0 fetches, whereas without an object both stay absent.
    if (serverIsObject) {
        invalid = invalid || searches.kind == Kind::invalid || fetches.kind == Kind::invalid;
        usage.webSearches = orZero(searches);
        usage.webFetches = orZero(fetches);
    }
    if (detailsIsObject) {
        invalid = invalid || thinking.kind == Kind::invalid;
        // Unlike the searches, a missing count stays absent here even when the details are an
        // object, so unknown is kept apart from 0.
        if (thinking.kind == Kind::value) usage.thinkingTokens = thinking.value;
    }
    usage.serviceTier = std::move(serviceTier);
    usage.isValid = !invalid;
    out = std::move(usage);
    return true;
}

// Fills a local message and then replaces `out` as a whole, so two `message` keys are never
// merged: the second wins, and one that is no object leaves nothing.
bool decodeMessage(od::value& value, std::optional<RawMessage>& out) {
    RawMessage message;
    bool isObject = false;
    bool ok = Reader::fields(value, isObject, [&](std::string_view key, od::value& v) {
        if (key == "id") message.id = Reader::name(v);
        else if (key == "model") message.model = Reader::name(v);
        else if (key == "stop_reason") message.stopReason = Reader::name(v);
        else if (key == "usage") return decodeUsage(v, message.usage);
        else if (key == "content") return decodeContent(v, message.content);
        return true;
    });
    out.reset();
    if (isObject) out = std::move(message);
    return ok;
}

// A result that is a string or an array leaves `out` empty without failing the line. Counts out of
// range are dropped one by one, as this type has no validity flag.
bool decodeToolUseResult(od::value& value, std::optional<RawToolUseResult>& out) {
    RawToolUseResult result;
    bool isObject = false;
    bool ok = Reader::fields(value, isObject, [&](std::string_view key, od::value& v) {
        if (key == "agentId") result.agentId = Reader::name(v);
        else if (key == "agentType") result.agentType = Reader::name(v);
        else if (key == "status") result.status = Reader::name(v);
        else if (key == "totalTokens") return Reader::optionalCount(v, result.totalTokens);
        else if (key == "totalDurationMs") return Reader::optionalCount(v, result.totalDurationMs);
        else if (key == "totalToolUseCount") return Reader::optionalCount(v, result.totalToolUseCount);
        return true;
    });
    out.reset();
    if (isObject) out = std::move(result);
    return ok;
}

// Both token counts are optional on their own, so metadata with only a trigger is still kept.
bool decodeCompactMetadata(od::value& value, std::optional<RawCompactMetadata>& out) {
    RawCompactMetadata metadata;
    bool isObject = false;
    bool ok = Reader::fields(value, isObject, [&](std::string_view key, od::value& v) {
        if (key == "trigger") metadata.trigger = Reader::name(v);
        else if (key == "preTokens") return Reader::optionalCount(v, metadata.preTokens);
        else if (key == "postTokens") return Reader::optionalCount(v, metadata.postTokens);
        return true;
    });
    out.reset();
    if (isObject) out = std::move(metadata);
    return ok;
}

// Only a numeric `status` is kept. An error given as text leaves `out` empty, while an object
// without a status gives a RawError whose status is absent.
bool decodeError(od::value& value, std::optional<RawError>& out) {
    RawError error;
    bool isObject = false;
    bool ok = Reader::fields(value, isObject, [&](std::string_view key, od::value& v) {
        if (key == "status") return Reader::optionalCount(v, error.status);
        return true;
    });
    out.reset();
    if (isObject) out = std::move(error);
    return ok;
}

// Branches on the length of the key first, so a key is compared only with the few names in its
// branch. A new key of 3 to 7 characters has to go under the case of its exact length, or it will
// never match; other lengths reach the default.
bool decodeTopLevel(od::object& object, RawRecord& raw) {
    return Reader::eachField(object, [&](std::string_view key, od::value& v) {
        switch (key.size()) {
        case 3:
            if (key == "cwd") raw.cwd = Reader::raw(v);
            break;
        case 4:
            if (key == "type") raw.type = Reader::name(v);
            else if (key == "uuid") raw.uuid = Reader::name(v);
            break;
        case 5:
            // The verdict of a nested decoder has to be returned. Going on to the break would
            // report broken JSON as success.
            if (key == "error") return decodeError(v, raw.error);
            break;
        case 6:
            if (key == "effort") raw.effort = Reader::name(v);
            break;
        case 7:
            if (key == "subtype") raw.subtype = Reader::name(v);
            else if (key == "agentId") raw.agentId = Reader::name(v);
            else if (key == "message") return decodeMessage(v, raw.message);
            else if (key == "aiTitle") raw.aiTitle = Reader::name(v, LogText::maximumTitleLength);
            else if (key == "version") raw.version = Reader::name(v);
            break;
        default:
            if (key == "sessionId") raw.sessionId = Reader::name(v);
            else if (key == "timestamp") raw.timestamp = Reader::name(v);
            else if (key == "gitBranch") raw.gitBranch = Reader::name(v);
            else if (key == "isSidechain") raw.isSidechain = Reader::flag(v);
            else if (key == "customTitle") raw.customTitle = Reader::name(v, LogText::maximumTitleLength);
            else if (key == "toolUseResult") return decodeToolUseResult(v, raw.toolUseResult);
            else if (key == "compactMetadata") return decodeCompactMetadata(v, raw.compactMetadata);
            else if (key == "entrypoint") raw.entrypoint = Reader::name(v);
            else if (key == "attributionSkill") raw.attributionSkill = Reader::name(v);
            else if (key == "attributionPlugin") raw.attributionPlugin = Reader::name(v);
            else if (key == "attributionMcpServer") raw.attributionMcpServer = Reader::name(v);
            else if (key == "attributionAgent") raw.attributionAgent = Reader::name(v);
            else if (key == "isApiErrorMessage") raw.isApiErrorMessage = Reader::flag(v);
            break;
        }
        return true;
    });
}

// Parses bytes followed by padding. `illFormedUtf8` is set when the parser refused the bytes'
// UTF-8 (it checks them while it indexes the line, so well-formed lines cost no extra pass).
std::optional<RawRecord> decodePadded(od::parser& parser, const char* bytes, size_t length, bool& illFormedUtf8) {
    // Every way out returns this one value, so it is made where the caller receives it: a record
    // moved is every one of its texts moved.
    std::optional<RawRecord> raw;
    illFormedUtf8 = false;
    od::document document;
    // This step indexes the whole line, which is why bad UTF-8 shows here before any field is
    // read. The third argument promises the padding, and decodeOnce sees to it that each buffer
    // passed in has it.
    const simdjson::error_code indexed = parser.iterate(bytes, length, length + simdjson::SIMDJSON_PADDING).get(document);
    if (indexed != simdjson::SUCCESS) {
        illFormedUtf8 = indexed == simdjson::UTF8_ERROR;
        return raw;
    }
    od::object object;
    // Valid JSON whose top level is an array, a string or a number ends here with no record.
    if (document.get_object().get(object) != simdjson::SUCCESS) return raw;
    // The fields are written straight into the record. A failure halfway leaves it partly filled,
    // so it is dropped whole.
    if (!decodeTopLevel(object, raw.emplace())) {
        raw.reset();
        return raw;
    }
    // Anything after the object makes the line something other than one JSON value.
    const char* location = nullptr;
    // current_location reports OUT_OF_BOUNDS once the document is used up, which it is here
    // because the walk above went through the whole object. For `{} {}` it gives a location
    // instead, and the record is dropped.
    if (document.current_location().get(location) != simdjson::OUT_OF_BOUNDS) raw.reset();
    return raw;
}

// Lines up to this size reuse the thread's parser and copy buffer; longer ones (rare) get their
// own, so one huge line does not pin its memory to the thread.
constexpr size_t kReusedCapacity = 1 << 20;

struct ThreadDecoder {
    od::parser parser;
    // Only lines that are not padded where they lie need it; made on first use, left unfilled.
    std::unique_ptr<char[]> copy;
};

// One decoder per thread needs no lock. Its parser serves one document at a time, so decodePadded
// must be done before the next line starts; the finished record owns its strings and does not
// refer back to it.
ThreadDecoder& threadDecoder() {
    thread_local ThreadDecoder decoder;
    return decoder;
}

// Chooses between the thread's parser and a local one by size, and between the line itself and a
// padded copy by paddedInPlace. The length passed on is that of the line alone, so the padding is
// never part of the document.
std::optional<RawRecord> decodeOnce(std::string_view json, bool paddedInPlace, bool& illFormedUtf8) {
    if (json.size() > kReusedCapacity) {
        od::parser parser;
        if (paddedInPlace) return decodePadded(parser, json.data(), json.size(), illFormedUtf8);
        std::string copy;
        copy.reserve(json.size() + simdjson::SIMDJSON_PADDING);
        copy.append(json).append(simdjson::SIMDJSON_PADDING, '\n');
        return decodePadded(parser, copy.data(), json.size(), illFormedUtf8);
    }
    ThreadDecoder& decoder = threadDecoder();
    if (paddedInPlace) return decodePadded(decoder.parser, json.data(), json.size(), illFormedUtf8);
    // Sized for the longest line that gets here, kReusedCapacity bytes, plus the padding, so the
    // buffer never has to grow.
    if (!decoder.copy) decoder.copy = std::make_unique_for_overwrite<char[]>(kReusedCapacity + simdjson::SIMDJSON_PADDING);
    char* copy = decoder.copy.get();
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!json.empty()) std::memcpy(copy, json.data(), json.size());
    // The parser peeks at the first byte past the document; give it what follows a line in the
    // line reader's buffer, so that both ways decode alike.
    std::memset(copy + json.size(), '\n', simdjson::SIMDJSON_PADDING);
    return decodePadded(decoder.parser, copy, json.size(), illFormedUtf8);
}

}  // namespace

// Tries the line as it is and repairs it only when the parser refuses its UTF-8, so other failures
// are not tried twice. There is no third attempt: if the repaired text fails, the result is
// absent.
std::optional<RawRecord> RawRecord::decode(std::string_view json, bool paddedInPlace) {
    bool illFormedUtf8 = false;
    std::optional<RawRecord> raw = decodeOnce(json, paddedInPlace, illFormedUtf8);
    if (illFormedUtf8) {
        const std::string repaired = unicode::repairedUtf8(json);
        // The repaired text is a new string without the line buffer's padding, so it is decoded
        // from a copy, whatever the caller said about the original bytes.
        raw = decodeOnce(repaired, false, illFormedUtf8);
    }
    return raw;
}

}  // namespace quendar::core
