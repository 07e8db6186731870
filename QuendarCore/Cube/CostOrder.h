#pragma once
// The one ordering of costs that lists sort by: larger cost first, NaN after every number. Unlike
// a plain `>`, it is a strict weak order even when a cost is NaN, so sorts stay well defined.

#include <cmath>
#include <compare>

namespace quendar::core {

// less: a goes first. 0 and -0 are equivalent, so are any two NaNs.
inline std::weak_ordering compareCostDescending(double a, double b) {
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN) {
        if (aNaN && bNaN) return std::weak_ordering::equivalent;
        return aNaN ? std::weak_ordering::greater : std::weak_ordering::less;
    }
    if (a > b) return std::weak_ordering::less;
    if (a < b) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

inline bool costGoesBefore(double a, double b) { return compareCostDescending(a, b) < 0; }

}  // namespace quendar::core
