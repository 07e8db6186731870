// The activity and agents records of a demo query, and the plan months of its budget screen.

#include <algorithm>
#include <array>
#include <string>

#include "Demo/DemoGrouping.h"
#include "Demo/DemoQuery.h"
#include "Live/LiveMonthContext.h"

namespace quendar::app {

namespace {

constexpr int64_t kYearDays = 370;  // the heatmap's 371 days end on the range's last day
constexpr int64_t kHour = 3600000;
// Both ends count, which makes six peak hours, 5 to 10.
constexpr int kPeakFirstHour = 5;
constexpr int kPeakLastHour = 10;

// Pacific time decides the peak hours; the system's zone stands in when the name is unknown.
const core::TimeZone& peakZone() {
    static const core::TimeZone zone = core::TimeZone::named("America/Los_Angeles").value_or(core::TimeZone::system());
    return zone;
}

DayActivity dayActivity(const DailyUsage& row) { return DayActivity{row.day, row.turns, row.tokens.total(), row.cost}; }

// Active days back from `endingAt`; an idle today before anything is counted does not end it.
int64_t streak(const CalendarDay& endingAt, const std::vector<DayActivity>& rows, const CalendarDay& today) {
    int64_t count = 0;
    // Walks from the newest row back, so rows must be in ascending day order. Dates of
    // neighbouring rows are not compared: an idle day ends the streak only if it has a row with
    // zero turns.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (row->day > endingAt) continue;
        // With today idle and the three days before it active, today is passed over and the count
        // is 3. If yesterday is idle too, the walk stops there with 0.
        if (row->turns > 0) {
            ++count;
        } else if (row->day == today && count == 0) {
            continue;
        } else {
            break;
        }
    }
    return count;
}

}  // namespace

std::set<int> DemoQuery::peakHoursInZone() const {
    const core::ZoneClock pacific(peakZone());
    // Hours are counted from the start of the demo's current Pacific day, so the shift to clock_'s
    // zone is the one in force on that day. For UTC, hours 5 to 10 become 13 to 18 in winter and
    // 12 to 17 in summer. In a zone where they cross midnight the set holds both the late and the
    // early hours.
    const int64_t start = CalendarDay::at(universe_->now, pacific).start(pacific);
    std::set<int> hours;
    for (int k = kPeakFirstHour; k <= kPeakLastHour; ++k) hours.insert(clock_.localHour(start + k * kHour));
    return hours;
}

ActivityData DemoQuery::activity() const {
    ActivityData data;
    data.range = range_;
    const DemoTurns current = turns();

    std::array<HourlyActivity, 24> hourly{};
    std::array<int64_t, 7 * 24> cells{};
    // Numbered up front, so an hour without turns still gets its row.
    for (int h = 0; h < 24; ++h) hourly[static_cast<size_t>(h)].hour = h;
    for (const DemoTurn* turn : current) {
        const int hour = clock_.localHour(turn->timestamp);
        HourlyActivity& row = hourly[static_cast<size_t>(hour)];
        ++row.turns;
        row.outputTokens = core::saturatingAdd(row.outputTokens, turn->tokens.output);
        // ISO weekdays run from Monday as 1 to Sunday as 7; minus one gives rows 0 to 6. A turn on
        // Wednesday at 14 lands in cell 2 * 24 + 14 = 62.
        const int weekday = clock_.localDate(turn->timestamp).isoWeekday() - 1;
        ++cells[static_cast<size_t>(weekday * 24 + hour)];
    }
    data.hourly.assign(hourly.begin(), hourly.end());
    // Reads the cells with the same index formula that filled them and writes all 168, including
    // those at zero.
    for (int w = 0; w < 7; ++w)
        for (int h = 0; h < 24; ++h)
            data.weekdayHour.push_back(WeekdayHourCell{w, h, cells[static_cast<size_t>(w * 24 + h)]});

    const std::vector<DailyUsage> days = daily(current);
    // Ends with the chosen range, not with today, so the year shown moves with the range.
    const ResolvedRange yearRange{range_.end.adding(-kYearDays, clock_), range_.end};
    for (const DailyUsage& row : daily(turns(yearRange), yearRange)) data.year.push_back(dayActivity(row));

    data.calendarDays = static_cast<int64_t>(days.size());
    const DailyUsage* busiest = nullptr;
    for (const DailyUsage& row : days) {
        if (row.turns > 0) ++data.activeDays;
        // Only a greater count replaces the day held, so the first of equally busy days stays.
        if (!busiest || row.turns > busiest->turns) busiest = &row;
    }
    // When no day had a turn, busiest still points at the first row, so busiestDay is left unset.
    if (busiest && busiest->turns > 0) data.busiestDay = dayActivity(*busiest);

    data.peakHours = peakHoursInZone();
    // Needs data.year filled above. Because it reads the year and not the range's days, a streak
    // can reach back before the range begins, up to 371 days.
    data.currentStreak = streak(range_.end, data.year, today_);
    int64_t run = 0;
    for (const DayActivity& row : data.year) {
        if (row.day > range_.end) break;
        // Turns of 4, 2, 0, 1, 3, 5 give runs of 1, 2, 0, 1, 2, 3, so the longest is 3.
        run = row.turns > 0 ? run + 1 : 0;
        data.longestStreak = std::max(data.longestStreak, run);
    }
    return data;
}

AgentsData DemoQuery::agentsData() const {
    AgentsData data;
    data.range = range_;
    const DemoTurns current = turns();
    DemoTurns agentTurns;
    // Keeps only turns that carry a run index; the code below dereferences agentRun without
    // testing it again.
    for (const DemoTurn* turn : current)
        if (turn->agentRun) agentTurns.push_back(turn);

    // A set, so a run with many turns gets one row. Its ascending indexes also settle the order of
    // runs that started at the same time, as the sort below is stable.
    std::set<size_t> runs;
    for (const DemoTurn* turn : agentTurns) runs.insert(*turn->agentRun);
    for (size_t run : runs) data.runs.push_back(agentRunRow(run));
    std::stable_sort(data.runs.begin(), data.runs.end(),
                     [](const AgentRunRow& a, const AgentRunRow& b) { return a.startedAt > b.startedAt; });

    for (const auto& group : demo::groupTurns<std::string>(agentTurns, [this](const DemoTurn& turn) {
             return universe_->agentRuns[*turn.agentRun].type;
         })) {
        // Counts distinct runs: two runs with five turns each give the type 2 runs and 10 turns.
        std::set<size_t> groupRuns;
        for (const DemoTurn* turn : group.turns) groupRuns.insert(*turn->agentRun);
        data.byType.push_back(AgentTypeUsage{group.key, static_cast<int64_t>(groupRuns.size()),
                                             static_cast<int64_t>(group.turns.size()), summed(group.turns),
                                             totalCost(group.turns)});
    }
    std::stable_sort(data.byType.begin(), data.byType.end(), [](const AgentTypeUsage& a, const AgentTypeUsage& b) {
        return a.tokens.total() > b.tokens.total();
    });

    data.totalTokens = summed(current).total();
    data.subagentTokens = summed(agentTurns).total();
    // Guards the division when there are no tokens; 250 subagent tokens out of 1000 give 0.25. The
    // cost share below is guarded the same way.
    data.tokenShare = data.totalTokens < 1
                          ? 0
                          : static_cast<double>(data.subagentTokens) / static_cast<double>(data.totalTokens);
    const double allCost = totalCost(current);
    data.costShare = allCost > 0 ? totalCost(agentTurns) / allCost : 0;
    return data;
}

MonthForecast DemoQuery::monthForecast() const {
    const ResolvedRange month = monthToDate();
    std::vector<DailyUsage> days = daily(allTurns(month), month);
    std::vector<core::DailyUsage> coreDays;
    for (const DailyUsage& row : days) {
        // The forecaster takes core rows, so date, turns and cost are copied over. This has to
        // come before days is moved away below.
        core::DailyUsage coreRow;
        coreRow.date = row.day.coreDate();
        coreRow.usage.turns = row.turns;
        coreRow.usage.cost = row.cost;
        coreDays.push_back(coreRow);
    }
    // The share of today that has passed, from milliseconds to seconds to days: six hours are
    // 21600000 ms and give 0.25.
    const double fraction =
        static_cast<double>(universe_->now - today_.start(clock_)) / 1000.0 / 86400.0;
    const core::MonthForecast forecast = core::Forecaster::forecast(coreDays, today_.coreDate(), fraction);
    return LiveMonthContext::make(std::move(days), forecast, today_, BudgetSettings{}).forecast;
}

std::vector<PlanMonth> DemoQuery::planMonths(const PlanSettings& plan) const {
    std::vector<PlanMonth> months;
    const CalendarDay& firstDay = universe_->firstDay;
    // Starts on the first of the month that holds the first demo day, even if that day falls later
    // in the month.
    CalendarDay cursor{firstDay.year, firstDay.month, 1};
    while (cursor <= today_) {
        // No month has more than 31 days, so 32 days after the first is always in the next month:
        // January 1 leads to February 2, February 1 to March 4 or 5. Setting the day to 1 then
        // gives that month's start.
        const CalendarDay later = cursor.adding(32, clock_);
        const CalendarDay next{later.year, later.month, 1};
        const CalendarDay last = next.adding(-1, clock_);
        const CalendarDay end = today_ < last ? today_ : last;
        // The running month counts as partial even on its last day, because today is still before
        // next. The first month is partial unless the demo's first day is the 1st: with March 12
        // the cursor, March 1, lies before it.
        const bool partial = today_ < next || cursor < firstDay;
        months.push_back(PlanMonth{cursor, spend(ResolvedRange{cursor, end}), plan.monthlyPrice, partial});
        cursor = next;
    }
    return months;
}

}  // namespace quendar::app
