#pragma once
// Pre-built filler text for log lines. Slices are cut at word boundaries, so every slice is valid
// inside a JSON string as it stands (escapes and multi-byte characters are never split), and
// copying one costs a memcpy.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loggen/SplitMix64.h"

namespace quendar::loggen {

class TextPool {
public:
    explicit TextPool(uint64_t seed, std::size_t size = std::size_t{4} << 20);

    // Prose and code with escapes, of at most `length` bytes (shorter by at most one word).
    std::string_view text(SplitMix64& rng, std::size_t length) const;
    // Base64 characters, exactly `length` of them (up to the pool's size).
    std::string_view base64(SplitMix64& rng, std::size_t length) const;
    // One plain lower-case ASCII word, for names and titles.
    std::string_view word(SplitMix64& rng) const;

private:
    std::string text_;
    std::string base64_;
};

}  // namespace quendar::loggen
