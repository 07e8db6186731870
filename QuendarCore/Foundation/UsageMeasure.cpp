/*
 * Turns unpriced sums into the measures that reports carry, and gives both kinds their hashes and
 * the priced kind its JSON form. Pricing works out a cost if there are rates and then maps the raw
 * counts in one shared function. Turns without a price are kept as a count, so a zero cost can be
 * told from an unknown one.
 */
#include "Foundation/UsageMeasure.h"

#include "Foundation/HashCombine.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/PriceBook.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

// Chains each value into the seed in list order.
size_t hashInts(size_t seed, std::initializer_list<int64_t> values) {
    for (int64_t v : values) seed = hashCombine(seed, std::hash<int64_t>{}(v));
    return seed;
}

}  // namespace

// A null `rates` means the model has no price; PriceBook::cost is then not called.
UsageMeasure UsageMeasure::priced(const RawMeasure& raw, const PriceRates* rates) {
    return withCost(raw, rates != nullptr, rates ? PriceBook::cost(raw.tokens, *rates) : 0.0);
}

// Five turns without a price give cost 0 and uncostedTurns 5; with a price uncostedTurns is 0.
// addPriced in the header repeats this mapping field by field, so a change here must be made there
// too.
UsageMeasure UsageMeasure::withCost(const RawMeasure& raw, bool isCosted, double cost) {
    UsageMeasure m;
    m.turns = raw.turns;
    m.tokens = raw.tokens;
    m.cost = isCosted ? cost : 0.0;
    m.uncostedTurns = isCosted ? 0 : raw.turns;
    m.thinkingTokens = raw.thinking;
    m.webSearches = raw.webSearches;
    m.webFetches = raw.webFetches;
    m.errorTurns = raw.errors;
    m.thinkingRecordedTurns = raw.thinkingRecorded;
    m.webRecordedTurns = raw.webRecorded;
    return m;
}

// Three recorded turns with no thinking tokens give 0; no recorded turns give nullopt.
std::optional<int64_t> UsageMeasure::recordedThinkingTokens() const {
    if (thinkingRecordedTurns > 0) return thinkingTokens;
    return std::nullopt;
}

// Searches and fetches share webRecordedTurns, so a turn that recorded either one makes both
// figures present.
std::optional<int64_t> UsageMeasure::recordedWebSearches() const {
    if (webRecordedTurns > 0) return webSearches;
    return std::nullopt;
}

std::optional<int64_t> UsageMeasure::recordedWebFetches() const {
    if (webRecordedTurns > 0) return webFetches;
    return std::nullopt;
}

void to_json(json::Json& out, const UsageMeasure& m) {
    // from_json asks for these same keys, so a renamed key must change in both functions.
    out = json::Json{{"turns", m.turns},
                     {"tokens", m.tokens},
                     {"cost", m.cost},
                     {"uncostedTurns", m.uncostedTurns},
                     {"thinkingTokens", m.thinkingTokens},
                     {"webSearches", m.webSearches},
                     {"webFetches", m.webFetches},
                     {"errorTurns", m.errorTurns},
                     {"thinkingRecordedTurns", m.thinkingRecordedTurns},
                     {"webRecordedTurns", m.webRecordedTurns}};
}

void from_json(const json::Json& in, UsageMeasure& m) {
    m.turns = json::requireInt64(in, "turns");
    m.tokens = json::require(in, "tokens").get<TokenCounts>();
    m.cost = json::requireDouble(in, "cost");
    m.uncostedTurns = json::requireInt64(in, "uncostedTurns");
    m.thinkingTokens = json::requireInt64(in, "thinkingTokens");
    m.webSearches = json::requireInt64(in, "webSearches");
    m.webFetches = json::requireInt64(in, "webFetches");
    m.errorTurns = json::requireInt64(in, "errorTurns");
    m.thinkingRecordedTurns = json::requireInt64(in, "thinkingRecordedTurns");
    m.webRecordedTurns = json::requireInt64(in, "webRecordedTurns");
}

}  // namespace quendar::core

size_t std::hash<quendar::core::RawMeasure>::operator()(const quendar::core::RawMeasure& m) const noexcept {
    using namespace quendar::core;
    // Covers the fields that the defaulted == compares; one left out would make measures differing
    // only there collide.
    size_t h = std::hash<TokenCounts>{}(m.tokens);
    return hashInts(h, {m.turns, m.thinking, m.webSearches, m.webFetches, m.errors, m.thinkingRecorded,
                        m.webRecorded});
}

size_t std::hash<quendar::core::UsageMeasure>::operator()(const quendar::core::UsageMeasure& m) const noexcept {
    using namespace quendar::core;
    size_t h = std::hash<TokenCounts>{}(m.tokens);
    // 0.0 == -0.0, so both must hash alike.
    h = hashCombine(h, std::hash<double>{}(m.cost == 0 ? 0.0 : m.cost));
    return hashInts(h, {m.turns, m.uncostedTurns, m.thinkingTokens, m.webSearches, m.webFetches, m.errorTurns,
                        m.thinkingRecordedTurns, m.webRecordedTurns});
}
