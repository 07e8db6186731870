#pragma once
// The demo mode's random source: SplitMix64 from a fixed starting state, with the exact unit,
// bounded, weighted, skewed and hex draws that make a generated demo universe the same on every
// machine and every launch.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace quendar::app {

class SeededGenerator {
public:
    static constexpr uint64_t startingState = 0xF311A6A52026ULL;

    SeededGenerator() = default;
    explicit SeededGenerator(uint64_t state) : state_(state) {}

    uint64_t state() const { return state_; }

    // One SplitMix64 step.
    uint64_t next();
    // A double in [0, 1): the low 53 bits of one step times 2^-53.
    double unit();
    // 0 <= result < upperBound (upperBound > 0), by multiply-and-shift with rejection.
    uint64_t next(uint64_t upperBound);
    // lo <= result <= hi.
    int64_t integer(int64_t lo, int64_t hi);
    // lo + round(u^power * (hi - lo)), halves away from zero; one unit draw even when lo == hi.
    int64_t skewed(int64_t lo, int64_t hi, double power);
    // n lower-case hex digits, one step each.
    std::string hex(int n);

    // A value chosen by relative weight. Nothing (and no draw) for an empty list; the first value
    // without a draw when the weights do not sum above 0.
    template <typename T>
    std::optional<T> weighted(std::span<const std::pair<T, double>> choices) {
        if (choices.empty()) return std::nullopt;
        double total = 0;
        for (const auto& choice : choices) total += choice.second;
        if (!(total > 0)) return choices.front().first;
        double r = unit() * total;
        for (const auto& choice : choices) {
            r -= choice.second;
            if (r < 0) return choice.first;
        }
        return choices.back().first;
    }

private:
    uint64_t state_ = startingState;
};

}  // namespace quendar::app
