#pragma once
// The continuous clock: monotonic, and it keeps counting while the computer sleeps
// (CLOCK_BOOTTIME), so wall-clock changes never move it and a suspend still counts as time passed.

#include <chrono>
#include <cstdint>

namespace quendar::app {

struct ContinuousClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

}  // namespace quendar::app
