#pragma once
// One step of the hashes that the value types give `std::hash`: the order of the steps counts.

#include <cstddef>

namespace quendar::core {

inline size_t hashCombine(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace quendar::core
