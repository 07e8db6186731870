#pragma once
// Builds the demo universe: 120 days of sessions ending at `now`, drawn from the fixed seeded
// source, so the same moment and zone always give the same sessions, turns and ids.

#include <cstdint>

#include "Demo/DemoUniverse.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

class DemoGenerator {
public:
    static constexpr int dayCount = 120;

    DemoGenerator(int64_t now, core::ZoneClock clock) : now_(now), clock_(std::move(clock)) {}

    DemoUniverse make() const;

private:
    int64_t now_;
    core::ZoneClock clock_;
};

}  // namespace quendar::app
