#pragma once
// A figure of the shown period together with the same figure of the period it is compared with;
// the change shown under it is worked out by the display formatting.

#include <functional>
#include <optional>

namespace quendar::app {

struct ComparedValue {
    double current = 0;               // a cost, a count or a fraction, as the holding record says
    std::optional<double> previous;   // absent when there is no comparison period

    // Numbers compare as numbers: NaN equals nothing, 0 equals -0.
    friend bool operator==(const ComparedValue&, const ComparedValue&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::ComparedValue> {
    size_t operator()(const quendar::app::ComparedValue& value) const noexcept;
};
