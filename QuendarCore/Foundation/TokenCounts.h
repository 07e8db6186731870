#pragma once
// Token counts of one turn or of a sum of turns; every sum saturates at the int64 limits.

#include <cstdint>
#include <functional>

#include "Foundation/JsonFwd.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

struct TokenCounts {
    int64_t input = 0;
    int64_t output = 0;
    int64_t cacheRead = 0;
    // All cache writes; at least cacheWrite5m + cacheWrite1h, the excess being of unstated lifetime.
    int64_t cacheWrite = 0;
    int64_t cacheWrite5m = 0;
    int64_t cacheWrite1h = 0;

    static constexpr TokenCounts zero() { return {}; }

    int64_t total() const;                 // input + output + cacheRead + cacheWrite
    int64_t promptTokens() const;          // input + cacheRead + cacheWrite
    int64_t cacheableInputTokens() const;  // input + cacheRead
    int64_t inputOutput() const;           // input + output

    // Inline: reports add up hundreds of thousands of counts.
    [[gnu::always_inline]] TokenCounts& operator+=(const TokenCounts& other) {
        input = saturatingAdd(input, other.input);
        output = saturatingAdd(output, other.output);
        cacheRead = saturatingAdd(cacheRead, other.cacheRead);
        cacheWrite = saturatingAdd(cacheWrite, other.cacheWrite);
        cacheWrite5m = saturatingAdd(cacheWrite5m, other.cacheWrite5m);
        cacheWrite1h = saturatingAdd(cacheWrite1h, other.cacheWrite1h);
        return *this;
    }
    friend TokenCounts operator+(TokenCounts a, const TokenCounts& b) { return a += b; }
    friend bool operator==(const TokenCounts&, const TokenCounts&) = default;
};

void to_json(json::Json& out, const TokenCounts& counts);
void from_json(const json::Json& in, TokenCounts& counts);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::TokenCounts> {
    size_t operator()(const quendar::core::TokenCounts& c) const noexcept;
};
