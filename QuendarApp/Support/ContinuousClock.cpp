#include "Support/ContinuousClock.h"

#include <time.h>

namespace quendar::app {

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec spec {};
    ::clock_gettime(CLOCK_BOOTTIME, &spec);
    return time_point(std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec));
}

}  // namespace quendar::app
