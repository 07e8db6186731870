#pragma once
// How the activity and agents screens are read from the core's reports.

#include <set>
#include <string>
#include <vector>

#include "Analyses/Streaks.h"
#include "Cube/AgentRun.h"
#include "Cube/DailyReports.h"
#include "Data/ActivityRecords.h"
#include "Data/AgentRecords.h"
#include "Data/OverviewRecords.h"
#include "Data/ResolvedRange.h"

namespace quendar::app {

struct ActivityMapping {
    ActivityMapping() = delete;

    // Hours are the period's totals (not averages), weekdays count from 0 for Monday, streaks are
    // their lengths in days (0 without one), and the heatmap's year is the given day rows. The
    // longest streak is that of the year, as its tile says ("in the last 12 months"), not of the
    // range alone.
    static ActivityData make(const ResolvedRange& range, const core::ActivityReport& report,
                             const core::HourlyProfile& hourly, const std::vector<core::DailyUsage>& year);

    // A day of use as the heatmap shows it: every kind of token, both cache writes included.
    static DayActivity dayActivity(const DailyUsage& day);
};

struct AgentsMapping {
    AgentsMapping() = delete;

    // The run's first model labelled (priced when `costed` holds it), its recorded tool uses else
    // its counted calls, no cost when it has turns and none is priced.
    static AgentRunRow run(const core::AgentRun& run, const std::set<std::string>& costed, const ModelNames& names);
};

}  // namespace quendar::app
