#pragma once
// One screen request of the live provider, resolved once against the data: the application
// filter, its days, the core filter, the zone and its calendar, now, today and the first day with
// data. Beside it, the conversions from core values to application records that every live query
// shares.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Cube/DailyReports.h"
#include "Data/CalendarDay.h"
#include "Data/CoreBridge.h"
#include "Data/ModelCatalog.h"
#include "Data/OverviewRecords.h"
#include "Data/ResolvedRange.h"
#include "Data/TokenCounts.h"
#include "Data/UsageFilter.h"
#include "Foundation/LocalDate.h"
#include "Foundation/TokenCounts.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/UsageMeasure.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

struct LiveQuery {
    UsageFilter filter;
    ResolvedRange range;
    core::UsageFilter core;
    core::TimeZone timeZone;
    core::ZoneClock calendar;  // days and hours in the filter's zone
    int64_t now = 0;           // epoch milliseconds
    CalendarDay today;
    std::optional<CalendarDay> firstDay;  // absent on an empty database

    // The filter at `now`, with the first and last days that hold data: a custom range is its two
    // days in order, never clamped; a preset is resolved for today and those days.
    static LiveQuery make(const UsageFilter& filter, int64_t now, const std::optional<core::LocalDate>& firstDate,
                          const std::optional<core::LocalDate>& lastDate);

    // The part of the range up to today and the period it is set against; absent for all time,
    // on an empty database, and when that period would start before the first day with data.
    std::optional<RangeComparison> comparison() const;
};

namespace LiveConvert {

// The five counts; cache writes not split by lifetime count as five-minute writes (never below 0).
TokenCounts tokens(const core::TokenCounts& counts);
DailyUsage day(const core::DailyUsage& row);
std::vector<DailyUsage> days(const std::vector<core::DailyUsage>& rows);
// The label of a model name: its name among `names`, anthropic when it has a family word, else
// other.
ModelInfo model(const std::string& name, bool isCosted, const ModelNames& names);
// Absent when the usage has turns and none of them has a price; a measure without turns costs 0.
std::optional<double> cost(const core::UsageMeasure& usage);
// A core filter of the days from start through end, with no other restriction.
core::UsageFilter daysFilter(const CalendarDay& start, const CalendarDay& end);

}  // namespace LiveConvert

}  // namespace quendar::app
