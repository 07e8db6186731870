#pragma once
// Sums over turns: RawMeasure as the store and the fact cube keep them (unpriced), UsageMeasure
// as every report row carries them (priced, with the turns that could not be priced).

#include <cstdint>
#include <functional>
#include <optional>

#include "Foundation/JsonFwd.h"
#include "Foundation/Saturating.h"
#include "Foundation/TokenCounts.h"

namespace quendar::core {

struct PriceRates;

struct RawMeasure {
    int64_t turns = 0;
    TokenCounts tokens;
    int64_t thinking = 0;
    int64_t webSearches = 0;
    int64_t webFetches = 0;
    int64_t errors = 0;
    int64_t thinkingRecorded = 0;  // turns whose log gave a thinking-token count
    int64_t webRecorded = 0;       // turns whose log gave web searches or fetches

    // Saturating, like every count; inline for the cube's grouping.
    [[gnu::always_inline]] RawMeasure& operator+=(const RawMeasure& other) {
        turns = saturatingAdd(turns, other.turns);
        tokens += other.tokens;
        thinking = saturatingAdd(thinking, other.thinking);
        webSearches = saturatingAdd(webSearches, other.webSearches);
        webFetches = saturatingAdd(webFetches, other.webFetches);
        errors = saturatingAdd(errors, other.errors);
        thinkingRecorded = saturatingAdd(thinkingRecorded, other.thinkingRecorded);
        webRecorded = saturatingAdd(webRecorded, other.webRecorded);
        return *this;
    }

    friend bool operator==(const RawMeasure&, const RawMeasure&) = default;
};

struct UsageMeasure {
    int64_t turns = 0;
    TokenCounts tokens;
    double cost = 0;           // US dollars
    int64_t uncostedTurns = 0; // turns of models without a price; they add no cost
    int64_t thinkingTokens = 0;
    int64_t webSearches = 0;
    int64_t webFetches = 0;
    int64_t errorTurns = 0;
    int64_t thinkingRecordedTurns = 0;
    int64_t webRecordedTurns = 0;

    static constexpr UsageMeasure zero() { return {}; }

    // Turns of one model: priced at its rates, or counted as uncosted when it has none.
    static UsageMeasure priced(const RawMeasure& raw, const PriceRates* rates);
    // The same with the cost already worked out; an uncosted measure ignores `cost`.
    static UsageMeasure withCost(const RawMeasure& raw, bool isCosted, double cost);

    template <typename Range>
    static UsageMeasure sum(const Range& measures) {
        UsageMeasure total = zero();
        for (const UsageMeasure& m : measures) total += m;
        return total;
    }

    // Counts saturate at the int64 limits; cost is a plain floating-point sum. Inline: the
    // reports add up hundreds of thousands of measures.
    UsageMeasure& operator+=(const UsageMeasure& other) {
        turns = saturatingAdd(turns, other.turns);
        tokens += other.tokens;
        cost += other.cost;
        uncostedTurns = saturatingAdd(uncostedTurns, other.uncostedTurns);
        thinkingTokens = saturatingAdd(thinkingTokens, other.thinkingTokens);
        webSearches = saturatingAdd(webSearches, other.webSearches);
        webFetches = saturatingAdd(webFetches, other.webFetches);
        errorTurns = saturatingAdd(errorTurns, other.errorTurns);
        thinkingRecordedTurns = saturatingAdd(thinkingRecordedTurns, other.thinkingRecordedTurns);
        webRecordedTurns = saturatingAdd(webRecordedTurns, other.webRecordedTurns);
        return *this;
    }
    // Exactly `*this += withCost(raw, isCosted, cost)`, without building the priced measure.
    [[gnu::always_inline]] UsageMeasure& addPriced(const RawMeasure& raw, bool isCosted, double rowCost) {
        turns = saturatingAdd(turns, raw.turns);
        tokens += raw.tokens;
        cost += isCosted ? rowCost : 0.0;
        uncostedTurns = saturatingAdd(uncostedTurns, isCosted ? 0 : raw.turns);
        thinkingTokens = saturatingAdd(thinkingTokens, raw.thinking);
        webSearches = saturatingAdd(webSearches, raw.webSearches);
        webFetches = saturatingAdd(webFetches, raw.webFetches);
        errorTurns = saturatingAdd(errorTurns, raw.errors);
        thinkingRecordedTurns = saturatingAdd(thinkingRecordedTurns, raw.thinkingRecorded);
        webRecordedTurns = saturatingAdd(webRecordedTurns, raw.webRecorded);
        return *this;
    }
    friend UsageMeasure operator+(UsageMeasure a, const UsageMeasure& b) { return a += b; }

    bool isUncosted() const { return turns > 0 && uncostedTurns == turns; }
    bool isFullyCosted() const { return uncostedTurns == 0; }

    // Absent when no turn reported the figure, so that "not reported" differs from zero.
    std::optional<int64_t> recordedThinkingTokens() const;
    std::optional<int64_t> recordedWebSearches() const;
    std::optional<int64_t> recordedWebFetches() const;

    friend bool operator==(const UsageMeasure&, const UsageMeasure&) = default;
};

void to_json(json::Json& out, const UsageMeasure& measure);
void from_json(const json::Json& in, UsageMeasure& measure);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::RawMeasure> {
    size_t operator()(const quendar::core::RawMeasure& m) const noexcept;
};

template <>
struct std::hash<quendar::core::UsageMeasure> {
    size_t operator()(const quendar::core::UsageMeasure& m) const noexcept;
};
