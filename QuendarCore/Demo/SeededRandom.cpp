#include "Demo/SeededRandom.h"

#include <fmt/format.h>

namespace quendar::core {

int64_t SeededRandom::integer(int64_t lower, int64_t upper) {
    uint64_t raw = next();
    if (upper < lower) return lower;
    // Unsigned arithmetic: the span of any two int64 values fits, and a full range wraps to 0.
    uint64_t count = static_cast<uint64_t>(upper) - static_cast<uint64_t>(lower) + 1;
    uint64_t offset = count == 0 ? raw : raw % count;
    return static_cast<int64_t>(static_cast<uint64_t>(lower) + offset);
}

std::string SeededRandom::identifier() {
    uint64_t a = next();
    uint64_t b = next();
    std::string hex = fmt::format("{:016x}{:016x}", a, b);
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20, 12));
}

}  // namespace quendar::core
