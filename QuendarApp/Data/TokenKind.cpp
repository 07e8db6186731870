/*
 * Maps each series to its raw value, its chart label and its figure, one switch per mapping.
 * Parsing and both JSON directions go through toString, so the raw spellings stand in one place.
 */
#include "Data/TokenKind.h"

#include <string>

#include "Foundation/JsonSupport.h"

namespace quendar::app {

std::string_view toString(TokenKind kind) {
    switch (kind) {
        case TokenKind::input: return "input";
        case TokenKind::output: return "output";
        case TokenKind::cacheRead: return "cacheRead";
        case TokenKind::cacheWrite: return "cacheWrite";
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return "input";
}

std::optional<TokenKind> parseTokenKind(std::string_view text) {
    for (TokenKind kind : kAllTokenKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

std::string_view seriesLabel(TokenKind kind) {
    switch (kind) {
        case TokenKind::input: return "Input";
        case TokenKind::output: return "Output";
        case TokenKind::cacheRead: return "Cache read";
        case TokenKind::cacheWrite: return "Cache write";
    }
    return "Input";
}

int64_t count(TokenKind kind, const TokenCounts& counts) {
    switch (kind) {
        case TokenKind::input: return counts.input;
        case TokenKind::output: return counts.output;
        case TokenKind::cacheRead: return counts.cacheRead;
        case TokenKind::cacheWrite: return counts.cacheWrite();
    }
    return 0;
}

void to_json(core::json::Json& out, const TokenKind& kind) { out = std::string(toString(kind)); }

void from_json(const core::json::Json& in, TokenKind& kind) {
    // The type is tested before the text is taken, so a number or null ends in the same
    // DecodeError as an unknown word. kind is assigned only after a match.
    const std::optional<TokenKind> parsed = in.is_string() ? parseTokenKind(in.get<std::string>()) : std::nullopt;
    if (!parsed) throw core::json::DecodeError("unknown token kind " + in.dump());
    kind = *parsed;
}

}  // namespace quendar::app
