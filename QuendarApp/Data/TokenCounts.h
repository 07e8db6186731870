#pragma once
// The application's token counts of some usage (a day, a model, a project, a session, a turn),
// split the way the screens show them. Derived sums saturate at the 64-bit limits, so a damaged
// log's absurd counts never overflow.

#include <cstdint>
#include <functional>

#include "Foundation/JsonFwd.h"
#include "Foundation/Saturating.h"

namespace quendar::app {

struct TokenCounts {
    int64_t input = 0;         // not read from the prompt cache
    int64_t output = 0;
    int64_t cacheRead = 0;
    int64_t cacheWrite5m = 0;  // written with the five-minute lifetime
    int64_t cacheWrite1h = 0;  // written with the one-hour lifetime

    int64_t cacheWrite() const { return core::saturatingAdd(cacheWrite5m, cacheWrite1h); }
    // All five counts.
    int64_t total() const {
        return core::saturatingAdd(core::saturatingAdd(core::saturatingAdd(input, output), cacheRead), cacheWrite());
    }

    friend bool operator==(const TokenCounts&, const TokenCounts&) = default;
};

// JSON form: {"input", "output", "cacheRead", "cacheWrite5m", "cacheWrite1h"}, all required
// integers; other keys are ignored.
void to_json(core::json::Json& out, const TokenCounts& counts);
void from_json(const core::json::Json& in, TokenCounts& counts);

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::TokenCounts> {
    size_t operator()(const quendar::app::TokenCounts& counts) const noexcept;
};
