/*
 * Finds the price entry for a model id, works out costs, and edits, checks, hashes and serialises
 * the price table. resolve lower-cases the id and the patterns, then tries equality, prefix and
 * substring in that order, and the cost lookup builds on it. upserting and removing compare
 * patterns the same way and return changed copies. validationProblems stands apart: neither the
 * edits nor the JSON readers here call it, so a caller must run it to learn of bad rates or
 * repeated patterns.
 */
#include "Foundation/PriceBook.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Foundation/HashCombine.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/Unicode.h"

namespace quendar::core {

namespace {

// Zero and negative zero compare equal, so they must hash alike.
size_t hashRate(double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); }

bool isNonNegativeFinite(double value) { return std::isfinite(value) && value >= 0; }

// The five rates are plain doubles told apart by position alone, so swapped arguments would still
// compile.
PriceEntry builtIn(const char* pattern, const char* label, double input, double output, double cacheRead,
                   double cacheWrite5m, double cacheWrite1h) {
    return PriceEntry{pattern, PriceRates{input, output, cacheRead, cacheWrite5m, cacheWrite1h}, std::string(label)};
}

// Tab and the space separators (general category Zs); line breaks do not count.
bool isHorizontalSpace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The scalar that starts at `at` and its length in bytes; ill-formed bytes are their own scalar,
// which is never a space.
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t at) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the range tests below;
    // the cast prevents that.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    // Length 0 marks a byte that cannot start a sequence: a continuation byte (0x80 to 0xBF) or
    // 0xF8 and above.
    size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // A sequence cut off by the end of the text also counts as one bad byte. The length is at
    // least 1 on each path, so loops that add it always advance.
    if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
    // The shift leaves the lead byte's payload bits. For E3 80 80 the mask is 0x0F, giving 3, then
    // 0xC0, then 0x3000, which is one of the spaces above.
    char32_t scalar = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
        scalar = (scalar << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by sequence length. C0 A0 works out to 0x20, below the 0x80 a two-byte form must
    // reach, so it is not taken for a space.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (scalar < smallest[length]) return {0xFFFD, 1};  // an overlong form is not the character it spells
    return {scalar, length};
}

std::string_view trimmedHorizontalSpace(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        auto [scalar, length] = codePointAt(text, start);
        if (!isHorizontalSpace(scalar)) break;
        start += length;
    }
    size_t end = start;  // one past the last scalar that is not a space
    // Walks forward because sequence starts are hard to find from the end. Inner spaces stay,
    // since end jumps past them at the next other character: for " a b " start is 1 and end
    // finishes at 4. Text made only of spaces gives an empty view.
    for (size_t at = start; at < text.size();) {
        auto [scalar, length] = codePointAt(text, at);
        at += length;
        if (!isHorizontalSpace(scalar)) end = at;
    }
    return text.substr(start, end - start);
}

// entry points into the book's own list, so a candidate is usable only while that list is
// unchanged; resolve drops its candidates before returning.
struct Candidate {
    const PriceEntry* entry;
    std::string key;  // lower-cased pattern
};

// The strictly longest pattern in characters; the earliest entry wins among equals.
const Candidate* longest(const std::vector<const Candidate*>& matches) {
    // Stays null for an empty list, which resolve uses as the sign to go on to its next stage.
    const Candidate* best = nullptr;
    size_t bestLength = 0;
    for (const Candidate* candidate : matches) {
        size_t length = unicode::graphemeCount(candidate->key);
        if (!best || length > bestLength) {
            best = candidate;
            bestLength = length;
        }
    }
    return best;
}

}  // namespace

bool PriceRates::isValid() const {
    return isNonNegativeFinite(input) && isNonNegativeFinite(output) && isNonNegativeFinite(cacheRead) &&
           isNonNegativeFinite(cacheWrite5m) && isNonNegativeFinite(cacheWrite1h);
}

std::string_view toString(PriceMatch match) {
    switch (match) {
        case PriceMatch::exact: return "exact";
        case PriceMatch::prefix: return "prefix";
        case PriceMatch::family: return "family";
    }
    // Reached only by a value that is none of the enumerators.
    return "exact";
}

std::optional<PriceMatch> parsePriceMatch(std::string_view text) {
    // Searching through toString keeps each spelling in one place, but a new enumerator must be
    // added to this list to be readable.
    for (PriceMatch match : {PriceMatch::exact, PriceMatch::prefix, PriceMatch::family})
        if (toString(match) == text) return match;
    return std::nullopt;
}

const PriceBook& PriceBook::defaults() {
    // Built once, on the first call, and shared by reference afterwards. The date is dereferenced
    // unchecked, so it has to remain a real calendar day.
    static const PriceBook book{
        {
            builtIn("fable", "Fable", 10, 50, 1, 12.5, 20),
            builtIn("mythos", "Mythos", 10, 50, 1, 12.5, 20),
            builtIn("opus", "Opus", 5, 25, 0.5, 6.25, 10),
            builtIn("sonnet", "Sonnet", 3, 15, 0.3, 3.75, 6),
            builtIn("haiku", "Haiku", 1, 5, 0.1, 1.25, 2),
        },
        *LocalDate::make(2026, 11, 1),
    };
    return book;
}

// Stage outranks length: with patterns "my" and "sonnet", the id "my-sonnet" takes "my" as a
// prefix although "sonnet" is longer. Within a stage length decides, so "opus-4-1" prefers
// "opus-4" to "opus".
std::optional<ResolvedPrice> PriceBook::resolve(std::string_view modelId) const {
    const std::string key = unicode::lowercased(modelId);
    if (key.empty()) return std::nullopt;

    std::vector<Candidate> candidates;
    candidates.reserve(entries.size());
    for (const PriceEntry& entry : entries) {
        std::string pattern = unicode::lowercased(entry.pattern);
        // An empty pattern is a prefix of every id and would match any model, so it takes no part.
        if (pattern.empty()) continue;
        // Returning inside the loop means the first of several equal patterns wins.
        if (pattern == key) return ResolvedPrice{entry, PriceMatch::exact};
        candidates.push_back({&entry, std::move(pattern)});
    }

    // Holds pointers into candidates, which must therefore be complete by now: a later push_back
    // could move its elements.
    std::vector<const Candidate*> matches;
    for (const Candidate& c : candidates)
        if (key.starts_with(c.key)) matches.push_back(&c);
    if (const Candidate* best = longest(matches)) return ResolvedPrice{*best->entry, PriceMatch::prefix};

    matches.clear();
    // find also accepts position 0, but an id with such a match has already returned as a prefix,
    // so matches here start further in.
    for (const Candidate& c : candidates)
        if (key.find(c.key) != std::string::npos) matches.push_back(&c);
    if (const Candidate* best = longest(matches)) return ResolvedPrice{*best->entry, PriceMatch::family};
    return std::nullopt;
}

std::optional<double> PriceBook::cost(std::string_view modelId, const TokenCounts& tokens) const {
    std::optional<ResolvedPrice> resolved = resolve(modelId);
    // A model without a price gives no cost rather than zero, which keeps "unknown" apart from
    // "free".
    if (!resolved) return std::nullopt;
    return cost(tokens, resolved->entry.rates);
}

PriceBook PriceBook::upserting(const PriceEntry& entry) const {
    PriceBook copy = *this;
    const std::string key = unicode::lowercased(entry.pattern);
    for (PriceEntry& existing : copy.entries) {
        // Only the first entry with this pattern is replaced, and in place, so it keeps the list
        // position that settles ties in resolve. A new pattern goes to the end.
        if (unicode::lowercased(existing.pattern) == key) {
            existing = entry;
            return copy;
        }
    }
    copy.entries.push_back(entry);
    return copy;
}

PriceBook PriceBook::removing(std::string_view pattern) const {
    PriceBook copy = *this;
    const std::string key = unicode::lowercased(pattern);
    // Drops each entry with this pattern, repeats included; without a match the copy equals the
    // original.
    std::erase_if(copy.entries, [&](const PriceEntry& e) { return unicode::lowercased(e.pattern) == key; });
    return copy;
}

std::vector<std::string> PriceBook::validationProblems() const {
    std::vector<std::string> problems;
    std::set<std::string> seen;
    for (const PriceEntry& entry : entries) {
        // Trimming applies to this check alone: "opus" and " Opus " count as one pattern here,
        // while resolve compares patterns with their spaces left in.
        std::string key = unicode::lowercased(trimmedHorizontalSpace(entry.pattern));
        if (key.empty()) problems.push_back("An entry has an empty pattern.");
        // Non-finite rates pass "not below zero" but would turn every cost into NaN or infinity.
        if (!entry.rates.isValid()) problems.push_back(entry.pattern + ": rates must be zero or more.");
        // One entry can add several problems: a second blank pattern is reported both as empty and
        // as a repeat. The key is moved because this is its last use.
        if (!seen.insert(std::move(key)).second) problems.push_back(entry.pattern + " appears more than once.");
    }
    return problems;
}

void to_json(json::Json& out, const PriceRates& r) {
    out = json::Json{{"input", r.input},
                     {"output", r.output},
                     {"cacheRead", r.cacheRead},
                     {"cacheWrite5m", r.cacheWrite5m},
                     {"cacheWrite1h", r.cacheWrite1h}};
}

void from_json(const json::Json& in, PriceRates& r) {
    r.input = json::requireDouble(in, "input");
    r.output = json::requireDouble(in, "output");
    r.cacheRead = json::requireDouble(in, "cacheRead");
    r.cacheWrite5m = json::requireDouble(in, "cacheWrite5m");
    r.cacheWrite1h = json::requireDouble(in, "cacheWrite1h");
}

void to_json(json::Json& out, const PriceEntry& e) {
    out = json::Json{{"pattern", e.pattern}, {"rates", e.rates}};
    json::putOptional(out, "label", e.label);
}

void from_json(const json::Json& in, PriceEntry& e) {
    e.pattern = json::requireString(in, "pattern");
    e.rates = json::require(in, "rates").get<PriceRates>();
    e.label = json::optionalString(in, "label");
}

void to_json(json::Json& out, const PriceMatch& match) { out = std::string(toString(match)); }

void from_json(const json::Json& in, PriceMatch& match) {
    // A value that is not a string takes the same path as an unknown name, so both throw the same
    // error.
    std::optional<PriceMatch> parsed = in.is_string() ? parsePriceMatch(in.get<std::string>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("unknown price match " + in.dump());
    match = *parsed;
}

void to_json(json::Json& out, const PriceBook& book) {
    out = json::Json{{"entries", book.entries}, {"effectiveDate", book.effectiveDate}};
}

void from_json(const json::Json& in, PriceBook& book) {
    const json::Json& entries = json::require(in, "entries");
    // Checked by hand so that a wrong kind throws DecodeError instead of the JSON library's own
    // type error.
    if (!entries.is_array()) throw json::DecodeError("\"entries\" must be an array");
    book.entries = entries.get<std::vector<PriceEntry>>();
    book.effectiveDate = json::require(in, "effectiveDate").get<LocalDate>();
}

}  // namespace quendar::core

using namespace quendar::core;

size_t std::hash<PriceRates>::operator()(const PriceRates& r) const noexcept {
    size_t h = 0;
    for (double rate : {r.input, r.output, r.cacheRead, r.cacheWrite5m, r.cacheWrite1h}) h = hashCombine(h, hashRate(rate));
    return h;
}

size_t std::hash<PriceEntry>::operator()(const PriceEntry& e) const noexcept {
    size_t h = hashCombine(std::hash<std::string>{}(e.pattern), std::hash<PriceRates>{}(e.rates));
    // An absent label mixes in a fixed constant, so the hash takes the same number of steps either
    // way.
    return hashCombine(h, e.label ? std::hash<std::string>{}(*e.label) : 0x9e3779b9u);
}

size_t std::hash<ResolvedPrice>::operator()(const ResolvedPrice& r) const noexcept {
    return hashCombine(std::hash<PriceEntry>{}(r.entry), static_cast<size_t>(r.match));
}

size_t std::hash<PriceBook>::operator()(const PriceBook& book) const noexcept {
    // Entries are folded in list order, the order that also settles ties in resolve.
    size_t h = book.entries.size();
    for (const PriceEntry& e : book.entries) h = hashCombine(h, std::hash<PriceEntry>{}(e));
    return hashCombine(h, std::hash<LocalDate>{}(book.effectiveDate));
}
