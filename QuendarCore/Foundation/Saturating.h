#pragma once
// Overflow-safe integer helpers: counts and token sums saturate at the signed 64-bit limits.

#include <cmath>
#include <cstdint>
#include <limits>

namespace quendar::core {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// a + b, held at the nearest limit instead of overflowing.
constexpr int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) return b > 0 ? kInt64Max : kInt64Min;
    return result;
}

constexpr int64_t saturatingSubtract(int64_t a, int64_t b) {
    int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result)) return b < 0 ? kInt64Max : kInt64Min;
    return result;
}

constexpr int64_t saturatingMultiply(int64_t a, int64_t b) {
    int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) return ((a < 0) != (b < 0)) ? kInt64Min : kInt64Max;
    return result;
}

// A double to int64: NaN gives 0, values beyond the range the nearest limit, others truncate toward zero.
inline int64_t clampingInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return kInt64Max;
    if (value < -9223372036854775808.0) return kInt64Min;
    return static_cast<int64_t>(value);
}

}  // namespace quendar::core
