/*
 * Builds one block of random words and one of random Base64 characters at construction, then hands
 * out random slices of them, so later calls only pick positions and never generate text. Callers
 * pass their own generator to choose slices, and the pool stays unchanged. Slices of both blocks
 * are views into the pool's strings and are valid only while the pool lives. Cutting at spaces
 * works because no word or escape sequence contains one.
 */
#include "loggen/TextPool.h"

#include <array>
#include <cstring>

namespace quendar::loggen {

namespace {

constexpr std::array plainWords{
    "the", "file", "function", "returns", "value", "when", "test", "build", "error", "config",
    "update", "change", "module", "import", "export", "class", "struct", "method", "query",
    "request", "response", "server", "client", "cache", "index", "table", "column", "row",
    "parse", "format", "render", "widget", "layout", "should", "because", "then", "after",
    "before", "every", "line", "count", "total", "check", "failing", "passing", "fixed", "added",
    "removed", "refactor", "helper", "default", "option", "handler", "event", "stream", "buffer",
    "thread", "lock", "queue", "timeout", "retry", "version", "package", "branch", "commit",
    "merge", "review", "deploy", "release", "schema", "migration", "token", "model", "session",
    "project", "report", "summary", "detail", "screen", "filter", "range", "daily", "hourly",
};

// Code tokens and text that needs escaping in JSON, written already escaped.
constexpr std::array codeWords{
    "int", "return", "const", "auto", "std::string", "{", "}", "();", "=>", "#include",
    "<vector>", "if", "(x", "==", "nullptr)", "self.value", "fn", "let", "mut", "import",
    "from", "def", "async", "await", "null;", "true,", "false,", "[0],", "i++)", "for",
    "\\\"quoted\\\"", "C:\\\\Users\\\\dev", "\\u001b[32mPASS\\u001b[0m", "caf\xC3\xA9",
    "na\xC3\xAFve", "\xE2\x86\x92", "\xE2\x80\x94", "\xE2\x9C\x93", "\xE6\x97\xA5\xE6\x9C\xAC",
    "\xF0\x9F\x98\x80", "src/main.cpp:42:", "0x7ffd3a2c", "1234ms", "--verbose", "$HOME",
};

// The 64 characters of standard Base64 without the padding sign, so a slice may have a length that
// is not a multiple of four.
constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

TextPool::TextPool(uint64_t seed, std::size_t size) {
    SplitMix64 rng(seed);
    // The loop stops only after passing `size`, so the spare 64 bytes hold the last word, its
    // escape and its space without a reallocation.
    text_.reserve(size + 64);
    while (text_.size() < size) {
        if (rng.percent(70)) {
            text_ += plainWords[rng.below(plainWords.size())];
        } else {
            text_ += codeWords[rng.below(codeWords.size())];
        }
        // Escaped line breaks and indentation, so slices look like files and command output.
        switch (rng.below(12)) {
        case 0: text_ += "\\n"; break;
        case 1: text_ += "\\n    "; break;
        case 2: text_ += "\\t"; break;
        default: break;
        }
        // The block therefore ends in a space, so the forward search in text() finds one from any
        // start.
        text_ += ' ';
    }
    base64_.resize(size / 4);
    for (char& c : base64_) c = base64Alphabet[rng.below(base64Alphabet.size())];
}

std::string_view TextPool::text(SplitMix64& rng, std::size_t length) const {
    if (length < 16) length = 16;
    // Capping at half the block leaves a wide choice of starts even for huge requests.
    if (length > text_.size() / 2) length = text_.size() / 2;
    const char* data = text_.data();
    std::size_t start = rng.below(text_.size() - length);
    // Begin after a space and end before one: whole words only.
    const void* space = std::memchr(data + start, ' ', text_.size() - start);
    if (space == nullptr) return {};
    std::size_t begin = static_cast<std::size_t>(static_cast<const char*>(space) - data) + 1;
    std::size_t end = begin + length;
    // The search for a space can push `begin` close to the end, where the slice comes out shorter
    // than asked.
    if (end > text_.size()) end = text_.size();
    const void* last = ::memrchr(data + begin, ' ', end - begin);
    if (last == nullptr) return {};
    end = static_cast<std::size_t>(static_cast<const char*>(last) - data);
    return {data + begin, end - begin};
}

std::string_view TextPool::base64(SplitMix64& rng, std::size_t length) const {
    if (length > base64_.size()) length = base64_.size();
    // The added 1 makes the last possible start reachable; when the whole block is asked for,
    // below(1) gives 0.
    std::size_t start = rng.below(base64_.size() - length + 1);
    return {base64_.data() + start, length};
}

std::string_view TextPool::word(SplitMix64& rng) const {
    return plainWords[rng.below(plainWords.size())];
}

}  // namespace quendar::loggen
