#pragma once
// The activity screen's pure rules: the zone name the hourly card states, the four streak tiles,
// and the filter a time-zone choice commits.

#include "Components/StatTile.h"
#include "Data/ActivityRecords.h"
#include "Data/UsageFilter.h"
#include "Foundation/ZoneClock.h"

#include <array>

namespace quendar::app::ActivityRules {

// "UTC", or "local time (CET)" from the zone's abbreviation at the instant (its identifier when it
// has none).
QString zoneName(TimeZoneChoice choice, const core::TimeZone& localZone, int64_t nowMillis);

// "1 day", "0 days", "2 days".
QString dayCount(int64_t days);
// "12 of 30" and "40% of days in range".
QString activeDaysValue(const ActivityData& data);
QString activeDaysFootnote(const ActivityData& data);
// Active days, current streak, longest streak, busiest day.
std::array<StatTileContent, 4> streakTiles(const ActivityData& data, const core::ZoneClock& clock);

// The committed filter with only its time zone replaced.
UsageFilter withTimeZone(const UsageFilter& filter, TimeZoneChoice choice);

}  // namespace quendar::app::ActivityRules
