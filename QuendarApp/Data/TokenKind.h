#pragma once
// The four series in which charts, legends and headline figures split token counts.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Data/TokenCounts.h"
#include "Foundation/JsonFwd.h"

namespace quendar::app {

enum class TokenKind { input, output, cacheRead, cacheWrite };

inline constexpr std::array<TokenKind, 4> kAllTokenKinds = {TokenKind::input, TokenKind::output, TokenKind::cacheRead,
                                                            TokenKind::cacheWrite};

// Raw values "input", "output", "cacheRead", "cacheWrite".
std::string_view toString(TokenKind kind);
// Exact, case-sensitive match of a raw value.
std::optional<TokenKind> parseTokenKind(std::string_view text);
// The name the daily token chart plots the series under: "Input", "Output", "Cache read", "Cache write".
std::string_view seriesLabel(TokenKind kind);
// The kind's count; the cache write adds both lifetimes.
int64_t count(TokenKind kind, const TokenCounts& counts);

// JSON form: the raw value; any other text throws core::json::DecodeError.
void to_json(core::json::Json& out, const TokenKind& kind);
void from_json(const core::json::Json& in, TokenKind& kind);

}  // namespace quendar::app
