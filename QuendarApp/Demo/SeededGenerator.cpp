/*
 * Each draw is built on next(), which moves the one stored state forward, so the same calls in the
 * same order repeat the same values, and an added, dropped or reordered draw shifts those after
 * it.
 */
#include "Demo/SeededGenerator.h"

#include <cmath>

namespace quendar::app {

uint64_t SeededGenerator::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double SeededGenerator::unit() {
    constexpr uint64_t lowBits = (uint64_t{1} << 53) - 1;
    constexpr double scale = 1.0 / 9007199254740992.0;  // 2^-53
    for (;;) {
        const double value = static_cast<double>(next() & lowBits) * scale;
        if (value < 1.0) return value;
    }
}

// The high half of the product is the result. Low halves below 2^64 mod upperBound are redrawn to
// keep results equally likely, so a call can take several steps; for a bound of 6 that threshold
// is 4.
uint64_t SeededGenerator::next(uint64_t upperBound) {
    unsigned __int128 product = static_cast<unsigned __int128>(next()) * upperBound;
    uint64_t low = static_cast<uint64_t>(product);
    if (low < upperBound) {
        const uint64_t threshold = (0 - upperBound) % upperBound;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(next()) * upperBound;
            low = static_cast<uint64_t>(product);
        }
    }
    return static_cast<uint64_t>(product >> 64);
}

int64_t SeededGenerator::integer(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(next(static_cast<uint64_t>(hi - lo) + 1));
}

// A power above 1 leans toward lo: u = 0.5 with power 2 over 0 to 10 gives 2.5, rounded to 3.
int64_t SeededGenerator::skewed(int64_t lo, int64_t hi, double power) {
    const double x = std::pow(unit(), power) * static_cast<double>(hi - lo);
    return lo + static_cast<int64_t>(std::round(x));
}

std::string SeededGenerator::hex(int n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < n; ++i) text += digits[next() & 15];
    return text;
}

}  // namespace quendar::app
