#include "Support/SystemClock.h"

#include <chrono>

namespace quendar::app {

int64_t SystemClock::nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quendar::app
