#pragma once
// Prices per model-name pattern, in US dollars per 1,000,000 tokens, with the matching of model
// ids to patterns, the cost formula, the editing operations and their validation.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"
#include "Foundation/TokenCounts.h"

namespace quendar::core {

struct PriceRates {
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite5m = 0;
    double cacheWrite1h = 0;

    // Every rate finite and not below zero.
    bool isValid() const;

    friend bool operator==(const PriceRates&, const PriceRates&) = default;
};

struct PriceEntry {
    std::string pattern;  // matched without regard to letter case
    PriceRates rates;
    std::optional<std::string> label;

    const std::string& id() const { return pattern; }

    friend bool operator==(const PriceEntry&, const PriceEntry&) = default;
};

enum class PriceMatch { exact, prefix, family };
std::string_view toString(PriceMatch match);
std::optional<PriceMatch> parsePriceMatch(std::string_view text);

struct ResolvedPrice {
    PriceEntry entry;  // as stored, not lower-cased
    PriceMatch match = PriceMatch::exact;

    friend bool operator==(const ResolvedPrice&, const ResolvedPrice&) = default;
};

struct PriceBook {
    std::vector<PriceEntry> entries;  // order breaks ties between equally good patterns
    LocalDate effectiveDate;

    static constexpr double tokensPerUnit = 1000000.0;

    // The built-in prices, one entry per model family.
    static const PriceBook& defaults();

    // Case-insensitive: an equal pattern, else the longest pattern the id starts with, else the
    // longest pattern the id contains. Lower-cases every pattern on each call: callers that price
    // many rows go through a Pricer, which remembers the answer per model id.
    std::optional<ResolvedPrice> resolve(std::string_view modelId) const;
    std::optional<double> cost(std::string_view modelId, const TokenCounts& tokens) const;
    // Cache writes not split by lifetime are priced at the five-minute rate. Inline: reports
    // price every row of the cube they read.
    static double cost(const TokenCounts& tokens, const PriceRates& rates) {
        const double split = static_cast<double>(tokens.cacheWrite5m) + static_cast<double>(tokens.cacheWrite1h);
        const double unsplit = std::max(0.0, static_cast<double>(tokens.cacheWrite) - split);
        const double fiveMinute = static_cast<double>(tokens.cacheWrite5m) + unsplit;
        double sum = static_cast<double>(tokens.input) * rates.input;
        sum += static_cast<double>(tokens.output) * rates.output;
        sum += static_cast<double>(tokens.cacheRead) * rates.cacheRead;
        sum += fiveMinute * rates.cacheWrite5m;
        sum += static_cast<double>(tokens.cacheWrite1h) * rates.cacheWrite1h;
        return sum / tokensPerUnit;
    }

    // Replaces the first entry whose pattern equals the new one ignoring case, else appends.
    PriceBook upserting(const PriceEntry& entry) const;
    // Drops every entry whose pattern equals the text ignoring case.
    PriceBook removing(std::string_view pattern) const;
    // User-facing messages in entry order; empty when the book may be saved.
    std::vector<std::string> validationProblems() const;

    friend bool operator==(const PriceBook&, const PriceBook&) = default;
};

void to_json(json::Json& out, const PriceRates& rates);
void from_json(const json::Json& in, PriceRates& rates);
void to_json(json::Json& out, const PriceEntry& entry);
void from_json(const json::Json& in, PriceEntry& entry);
void to_json(json::Json& out, const PriceMatch& match);
void from_json(const json::Json& in, PriceMatch& match);
void to_json(json::Json& out, const PriceBook& book);
void from_json(const json::Json& in, PriceBook& book);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::PriceRates> {
    size_t operator()(const quendar::core::PriceRates& rates) const noexcept;
};

template <>
struct std::hash<quendar::core::PriceEntry> {
    size_t operator()(const quendar::core::PriceEntry& entry) const noexcept;
};

template <>
struct std::hash<quendar::core::ResolvedPrice> {
    size_t operator()(const quendar::core::ResolvedPrice& resolved) const noexcept;
};

template <>
struct std::hash<quendar::core::PriceBook> {
    size_t operator()(const quendar::core::PriceBook& book) const noexcept;
};
