#pragma once
// The system's wall clock in epoch milliseconds: what every type that takes "now" from its caller
// (so tests can pass one in) falls back to.

#include <chrono>
#include <cstdint>

namespace quendar::core {

inline int64_t wallClockMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quendar::core
