#pragma once
// How the menu bar's typical day is read from an hourly profile.

#include <cstdint>

#include "Cube/DailyReports.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

struct MenuBarMapping {
    MenuBarMapping() = delete;

    // The share of the profile's cost that falls before the instant's time of day in the
    // calendar's zone: whole earlier hours, and the current hour by its minutes (seconds are
    // ignored). 0 when the profile holds no cost.
    static double shareByNow(const core::HourlyProfile& profile, int64_t now, const core::ZoneClock& calendar);
};

}  // namespace quendar::app
