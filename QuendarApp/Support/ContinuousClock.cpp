/*
 * Reads the boot-time clock and joins its seconds and nanoseconds into one count of nanoseconds
 * since boot.
 */
#include "Support/ContinuousClock.h"

#include <time.h>

namespace quendar::app {

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec reading {};
    ::clock_gettime(CLOCK_BOOTTIME, &reading);
    return time_point(std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec));
}

}  // namespace quendar::app
