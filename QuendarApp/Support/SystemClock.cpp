/*
 * Hands on the core's wall clock reading, in epoch milliseconds.
 */
#include "Support/SystemClock.h"

#include "Foundation/WallClock.h"

namespace quendar::app {

int64_t SystemClock::nowMillis() {
    return core::wallClockMillis();
}

}  // namespace quendar::app
