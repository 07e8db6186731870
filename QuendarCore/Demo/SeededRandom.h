#pragma once
// The demo database's random source: SplitMix64 with the plain bounded, unit and weighted draws
// built on it, so that one seed gives the same records on every machine.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace quendar::core {

struct SeededRandom {
    using result_type = uint64_t;

    uint64_t state = 0;

    SeededRandom() = default;
    explicit SeededRandom(uint64_t seed) : state(seed) {}

    static constexpr uint64_t min() { return 0; }
    static constexpr uint64_t max() { return std::numeric_limits<uint64_t>::max(); }
    uint64_t operator()() { return next(); }

    uint64_t next() {
        state += 0x9e3779b97f4a7c15ULL;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // The top 53 bits as a double in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double probability) { return unit() < probability; }

    // lower + (next() mod count) over the closed range; the draw is made even for a one-value range.
    // A range whose ends are swapped is taken as the single value `lower`.
    int64_t integer(int64_t lower, int64_t upper);

    // 32 lower-case hexadecimal digits from two draws, grouped 8-4-4-4-12.
    std::string identifier();

    // A value drawn with chance weight / total; the last value when rounding leaves the walk.
    // `pairs` (a list of (value, weight) pairs) must not be empty.
    template <typename Table>
    const auto& weighted(const Table& pairs) {
        double total = 0;
        for (const auto& pair : pairs) total += pair.second;
        double x = unit() * total;
        for (const auto& pair : pairs) {
            if (x < pair.second) return pair.first;
            x -= pair.second;
        }
        return pairs.back().first;
    }

    friend bool operator==(const SeededRandom&, const SeededRandom&) = default;
};

}  // namespace quendar::core
