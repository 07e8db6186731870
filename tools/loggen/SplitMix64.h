#pragma once
// Seeded pseudo-random draws for the log generator: SplitMix64 with integer-only helpers, so a
// seed gives the same bytes on every machine and compiler.

#include <cstdint>

namespace quendar::loggen {

class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, bound); 0 when bound is 0.
    uint64_t below(uint64_t bound) {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * bound) >> 64);
    }

    // Uniform in [low, high], both inclusive.
    int64_t between(int64_t low, int64_t high) {
        if (high <= low) return low;
        return low + static_cast<int64_t>(below(static_cast<uint64_t>(high - low) + 1));
    }

    // True with probability percent / 100.
    bool percent(unsigned percent) { return below(100) < percent; }

    // An independent stream for item `index`, so parts of the output do not shift when an
    // earlier part draws more or fewer numbers.
    static uint64_t derive(uint64_t seed, uint64_t index) {
        SplitMix64 mixer(seed ^ (index * 0xD1B54A32D192ED03ull));
        mixer.next();
        return mixer.next();
    }

private:
    uint64_t state_;
};

}  // namespace quendar::loggen
