#pragma once
// The wall clock as the application reads it: epoch milliseconds of the system clock. Every type
// that takes "now" from outside for its tests falls back to this.

#include <cstdint>

namespace quendar::app {

struct SystemClock {
    SystemClock() = delete;

    static int64_t nowMillis();
};

}  // namespace quendar::app
