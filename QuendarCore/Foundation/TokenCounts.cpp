/*
 * Implements the sums, JSON form and hash of TokenCounts; sums go through saturatingAdd, so they
 * stop at the int64 limits.
 */
#include "Foundation/TokenCounts.h"

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

// cacheWrite5m and cacheWrite1h are left out because cacheWrite already includes them; adding them
// would count those tokens twice.
int64_t TokenCounts::total() const {
    return saturatingAdd(saturatingAdd(saturatingAdd(input, output), cacheRead), cacheWrite);
}

int64_t TokenCounts::promptTokens() const { return saturatingAdd(saturatingAdd(input, cacheRead), cacheWrite); }

int64_t TokenCounts::cacheableInputTokens() const { return saturatingAdd(input, cacheRead); }

int64_t TokenCounts::inputOutput() const { return saturatingAdd(input, output); }

void to_json(json::Json& out, const TokenCounts& c) {
    out = json::Json{{"input", c.input},           {"output", c.output},
                     {"cacheRead", c.cacheRead},   {"cacheWrite", c.cacheWrite},
                     {"cacheWrite5m", c.cacheWrite5m}, {"cacheWrite1h", c.cacheWrite1h}};
}

void from_json(const json::Json& in, TokenCounts& c) {
    c.input = json::requireInt64(in, "input");
    c.output = json::requireInt64(in, "output");
    c.cacheRead = json::requireInt64(in, "cacheRead");
    c.cacheWrite = json::requireInt64(in, "cacheWrite");
    c.cacheWrite5m = json::requireInt64(in, "cacheWrite5m");
    c.cacheWrite1h = json::requireInt64(in, "cacheWrite1h");
}

}  // namespace quendar::core

// Covers the same six fields as the defaulted equality, so equal counts hash alike; a field added
// to the struct belongs here too. Multiplying before each XOR makes the order of the values
// matter.
size_t std::hash<quendar::core::TokenCounts>::operator()(const quendar::core::TokenCounts& c) const noexcept {
    size_t h = 0;
    for (int64_t v : {c.input, c.output, c.cacheRead, c.cacheWrite, c.cacheWrite5m, c.cacheWrite1h})
        h = h * 1000003u ^ std::hash<int64_t>{}(v);
    return h;
}
