// The activity and agents screens of the live provider.

#include "Data/CoreBridge.h"
#include "Live/ActivityMapping.h"
#include "Live/LiveProvider.h"

#include <algorithm>

namespace quendar::app {

namespace {

// The heatmap's year: 371 days ending on the range's last day.
constexpr int64_t kYearDaysBack = 370;

int64_t streakDays(const std::optional<core::Streak>& streak) { return streak ? streak->days() : 0; }

// A day missing between two rows breaks a run as an idle one does.
int64_t longestRun(const std::vector<core::DailyUsage>& days) {
    int64_t longest = 0;
    for (const core::Streak& run : core::StreakCalculator::runs(days)) longest = std::max(longest, run.days());
    return longest;
}

}  // namespace

DayActivity ActivityMapping::dayActivity(const DailyUsage& day) {
    return DayActivity{day.day, day.turns, day.tokens.total(), day.cost};
}

// Joins readings over two spans. The report and the hourly profile cover the chosen range and give
// the hours, day counts, weekday cells, current streak and busiest day; the year's rows give the
// heatmap and the longest streak.
ActivityData ActivityMapping::make(const ResolvedRange& range, const core::ActivityReport& report,
                                   const core::HourlyProfile& hourly, const std::vector<core::DailyUsage>& year) {
    ActivityData data;
    data.range = range;
    data.hourly.reserve(hourly.buckets.size());
    for (const core::HourlyBucket& bucket : hourly.buckets) {
        data.hourly.push_back(HourlyActivity{bucket.hour, bucket.total.turns, bucket.total.tokens.output});
        // Follows the profile's own flag, so the set may hold several hours or none.
        if (bucket.isPeak) data.peakHours.insert(bucket.hour);
    }
    // Counts every day row of the report, while activeDays is the report's own count of days with
    // use.
    data.calendarDays = static_cast<int64_t>(report.days.size());
    data.activeDays = report.activeDays;
    data.year.reserve(year.size());
    for (const DailyUsage& day : LiveConvert::days(year)) data.year.push_back(dayActivity(day));
    data.weekdayHour.reserve(report.weekdayHours.size());
    // The core numbers weekdays from 1 and the screen from 0, so Monday goes from 1 to 0 and
    // Sunday from 7 to 6.
    for (const core::WeekdayHourCell& cell : report.weekdayHours)
        data.weekdayHour.push_back(WeekdayHourCell{cell.weekday - 1, cell.hour, cell.usage.turns});
    // Set before the longest streak, which is never allowed below it. The year's rows can show a
    // run of 371 days at most, so a current streak of 400 makes the longest 400 too.
    data.currentStreak = streakDays(report.currentStreak);
    // A current streak longer than the year still ends in it.
    data.longestStreak = std::max(longestRun(year), data.currentStreak);
    // Left unset when the report has no busiest day.
    if (report.busiestDay) data.busiestDay = dayActivity(LiveConvert::day(*report.busiestDay));
    return data;
}

AgentRunRow AgentsMapping::run(const core::AgentRun& run, const std::set<std::string>& costed, const ModelNames& names) {
    // A run may list several models, but the row shows the first. With none listed the name is
    // empty, and the price lookup and label below work on that empty name.
    const std::string model = run.models.empty() ? std::string() : run.models.front();
    AgentRunRow row;
    row.id = run.id;
    row.type = run.agentType;
    // A run without a parent session gets an empty id.
    row.sessionID = run.parentSessionId.value_or("");
    row.project = run.project;
    row.startedAt = run.start;
    row.model = LiveConvert::model(model, costed.contains(model), names);
    row.turns = run.usage.turns;
    row.toolUses = run.toolUses();
    row.duration = run.duration;
    row.tokens = LiveConvert::tokens(run.usage.tokens);
    row.cost = LiveConvert::cost(run.usage);
    row.status = run.status;
    return row;
}

// Resolves the filter once, then asks for the range's report, its hourly profile and the year's
// day rows. The three share the resolved query's time zone, so their days and hours line up.
ActivityData LiveProvider::activity(const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const core::ActivityReport report = ask(stop, [&](core::UsageService& usage) {
        return usage.activity(query.core, query.now, query.timeZone);
    });
    const core::HourlyProfile hourly = ask(stop, [&](core::UsageService& usage) {
        return usage.hourly(query.core, core::HourlyAveraging::calendarDays, currentMillis(), query.timeZone);
    });
    // The filter's names, but only the last of its days.
    const ResolvedRange yearRange{query.range.end.adding(-kYearDaysBack, query.calendar), query.range.end};
    // The year depends on the range's end, not on its length: a range ending 2026-11-18 reads from
    // 2025-11-13, which is 371 days or 53 whole weeks, even if the range itself is a single week.
    const core::UsageFilter yearFilter = CoreBridge::filter(query.filter, yearRange);
    const std::vector<core::DailyUsage> year =
        ask(stop, [&](core::UsageService& usage) { return usage.daily(yearFilter, query.timeZone); });
    return ActivityMapping::make(query.range, report, hourly, year);
}

// Four readings make the screen: usage by agent type, the single runs, the totals, and the models
// that have prices. The type rows and the runs keep the order in which the service returned them.
AgentsData LiveProvider::agents(const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const std::vector<core::AgentTypeUsage> types =
        ask(stop, [&](core::UsageService& usage) { return usage.agentTypes(query.core, query.timeZone); });
    const std::vector<core::AgentRun> runs =
        ask(stop, [&](core::UsageService& usage) { return usage.agentRuns(query.core, std::nullopt, query.timeZone); });
    const core::UsageTotals totals =
        ask(stop, [&](core::UsageService& usage) { return usage.totals(query.core, query.timeZone); });
    const std::set<std::string> costed = costedModels(stop);
    // Held for the whole method, so the names stay alive while the loop below uses them by
    // reference.
    const std::shared_ptr<const ModelNames> names = modelNames();

    AgentsData data;
    data.range = query.range;
    data.byType.reserve(types.size());
    for (const core::AgentTypeUsage& type : types)
        data.byType.push_back(AgentTypeUsage{type.agentType, type.runs, type.usage.turns,
                                             LiveConvert::tokens(type.usage.tokens), type.usage.cost});
    data.runs.reserve(runs.size());
    for (const core::AgentRun& run : runs) data.runs.push_back(AgentsMapping::run(run, costed, *names));
    // The total includes the subagents' tokens, so the share below is a part of the whole and not
    // a ratio of two separate groups.
    data.totalTokens = totals.usage.tokens.total();
    data.subagentTokens = totals.subagentUsage.tokens.total();
    // An empty range gives a share of 0 instead of a division by zero. The casts matter, since
    // whole-number division would turn 250 of 1000 into 0 and not 0.25.
    data.tokenShare = data.totalTokens > 0 ? static_cast<double>(data.subagentTokens) / static_cast<double>(data.totalTokens) : 0;
    // Costs have their own guard: a range can have tokens and still cost 0, as when none of its
    // models is priced.
    data.costShare = totals.usage.cost > 0 ? totals.subagentUsage.cost / totals.usage.cost : 0;
    return data;
}

}  // namespace quendar::app
