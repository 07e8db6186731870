#pragma once
// One step of the hashes that the value types give `std::hash`: the order of the steps counts.

#include <cstddef>

namespace quendar::core {

inline size_t hashCombine(size_t seed, size_t value) { return seed * 1000003u ^ value; }

}  // namespace quendar::core
