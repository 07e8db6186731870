/*
 * Checks that the figures of different screens agree for one scenario. SelfCheckTotals adds up the
 * days of the overview, and most groups compare their own sums with those totals, so both must
 * come from the same filter and the same data. The agent and budget groups compare figures within
 * their own data instead. The functions only read what they are given and return results; a broken
 * rule becomes a failed result and does not stop the checks after it.
 */
#include "Diagnostics/SelfCheckInvariants.h"

#include <cmath>

#include "Foundation/Saturating.h"

namespace quendar::app {

using core::saturatingAdd;

namespace {

// Adds each of the five counts on its own, so one very large count does not disturb the others.
TokenCounts addCounts(const TokenCounts& a, const TokenCounts& b) {
    return {saturatingAdd(a.input, b.input), saturatingAdd(a.output, b.output), saturatingAdd(a.cacheRead, b.cacheRead),
            saturatingAdd(a.cacheWrite5m, b.cacheWrite5m), saturatingAdd(a.cacheWrite1h, b.cacheWrite1h)};
}

// Sums of one count or amount over a list, in list order.
template <typename List, typename Field>
int64_t countSum(const List& list, Field field) {
    // Adds with saturatingAdd because plain signed overflow is undefined behaviour. An empty list
    // gives 0.
    int64_t sum = 0;
    for (const auto& item : list) sum = saturatingAdd(sum, field(item));
    return sum;
}

// Plain floating-point addition, so the same costs grouped differently can differ in their last
// digits.
template <typename List, typename Field>
double amountSum(const List& list, Field field) {
    double sum = 0;
    for (const auto& item : list) sum += field(item);
    return sum;
}

// Converts to double so that token counts, costs and durations can share one list for the
// non-negative check. Very large counts may be rounded, but their sign survives, and the sign is
// all that check needs.
void appendCounts(std::vector<double>& values, const TokenCounts& tokens) {
    values.insert(values.end(), {static_cast<double>(tokens.input), static_cast<double>(tokens.output),
                                 static_cast<double>(tokens.cacheRead), static_cast<double>(tokens.cacheWrite5m),
                                 static_cast<double>(tokens.cacheWrite1h)});
}

bool withinUnit(double value) { return value >= 0 && value <= 1; }  // NaN fails both

// The current value of the first headline of the kind; -1 when the overview has none.
double headline(const OverviewData& data, HeadlineKind kind) {
    // A missing headline must not look like a quiet period: 0 would match an empty range, while -1
    // fails against any total of zero or more.
    for (const HeadlineMetric& metric : data.headlines)
        if (metric.kind == kind) return metric.value.current;
    return -1;
}

// Puts the scenario in front of each check's name, so the same check can be told apart between
// scenarios: "A" and "hit rate" give "A: hit rate".
class Named {
public:
    explicit Named(const std::string& scenario) : prefix_(scenario + ": ") {}
    std::string operator()(const char* check) const { return prefix_ + check; }

private:
    std::string prefix_;
};

// Works for any list whose items have a day. Order and duplicates are kept, because the contiguity
// check has to see them.
template <typename List>
std::vector<CalendarDay> daysOf(const List& list) {
    std::vector<CalendarDay> days;
    days.reserve(list.size());
    for (const auto& item : list) days.push_back(item.day);
    return days;
}

}  // namespace

// The days are the reference for the other groups, so an error in them shows up as mismatches in
// several groups at once.
SelfCheckTotals::SelfCheckTotals(const OverviewData& overview) {
    for (const DailyUsage& day : overview.days) {
        cost += day.cost;
        turns = saturatingAdd(turns, day.turns);
        tokens = addCounts(tokens, day.tokens);
    }
}

namespace SelfCheckInvariants {

// Compares the whole list with the range's own days, so a gap, a duplicate, a wrong order or an
// extra day all fail.
CheckResult contiguous(std::string name, const std::vector<CalendarDay>& days, const ResolvedRange& range,
                       const core::ZoneClock& calendar) {
    // Both ends count: from the 1st to the 14th is 13 days apart but 14 days long. The length is
    // used only in the failure text. If that text shows two equal numbers, the count is right but
    // the days or their order are not.
    const int64_t length = saturatingAdd(range.start.daysTo(range.end, calendar), 1);
    const bool passed = days == range.days(calendar);
    return Check::that(std::move(name), passed,
                       passed ? std::string()
                              : std::to_string(days.size()) + " days for a " + std::to_string(length) + "-day range");
}

// Ties the headlines to the days beneath them. Missing headlines come through as -1 and fail their
// comparison.
std::vector<CheckResult> overview(const std::string& scenario, const OverviewData& data, const SelfCheckTotals& totals,
                                  const core::ZoneClock& calendar) {
    const Named name(scenario);
    // Gathers every day's counts, cost and turns plus each headline's current value, so one
    // negative number anywhere fails a single check.
    std::vector<double> values;
    for (const DailyUsage& day : data.days) {
        appendCounts(values, day.tokens);
        values.push_back(day.cost);
        values.push_back(static_cast<double>(day.turns));
    }
    for (const HeadlineMetric& metric : data.headlines) values.push_back(metric.value.current);
    // Model share is compared with input plus output only; cache reads and writes stay out. Days
    // with 100 input, 40 output and 900 cache read tokens need slices that add up to 140.
    const int64_t shareTokens = countSum(data.modelShare, [](const ModelShareSlice& slice) { return slice.tokens; });
    // The top projects may be only part of all projects, so their cost is held to an upper limit
    // and not to equality. With a total of 5.00, a sum of 4.50 passes and 5.01 fails; the tiny
    // allowance covers rounding.
    const double topProjectsCost = amountSum(data.topProjects, [](const ProjectSummary& p) { return p.cost; });
    return {
        contiguous(name("overview days contiguous"), daysOf(data.days), data.range, calendar),
        Check::equal(name("headline cost = sum of days"), headline(data, HeadlineKind::cost), totals.cost),
        Check::countEqual(name("headline turns = sum of days"), headline(data, HeadlineKind::turns), totals.turns),
        Check::countEqual(name("headline input = sum of days"), headline(data, HeadlineKind::input), totals.tokens.input),
        Check::countEqual(name("headline cache write = sum of days"), headline(data, HeadlineKind::cacheWrite),
                          totals.cacheWrite()),
        Check::equal(name("model share tokens = input + output"), shareTokens,
                     saturatingAdd(totals.tokens.input, totals.tokens.output)),
        Check::nonNegative(name("overview values non-negative"), values),
        Check::that(name("top projects within total"), topProjectsCost <= totals.cost + 0.000001),
    };
}

// Splitting by model must lose nothing: rows costing 2 and 3 need a total of 5. A row without a
// cost adds 0. Mix and share are compared with each other, not with the totals.
std::vector<CheckResult> models(const std::string& scenario, const ModelsData& data, const SelfCheckTotals& totals) {
    const Named name(scenario);
    // Shares such as 0.5, 0.3 and 0.2 may miss 1 by a rounding error, hence the tolerance. An
    // empty list sums to 0 and is accepted separately, since a range without usage has nothing to
    // share out.
    const double shareSum = amountSum(data.share, [](const ModelShareSlice& slice) { return slice.share; });
    return {
        Check::equal(name("model costs = total"),
                     amountSum(data.rows, [](const ModelUsageRow& row) { return row.cost.value_or(0); }), totals.cost),
        Check::equal(name("model turns = total"), countSum(data.rows, [](const ModelUsageRow& row) { return row.turns; }),
                     totals.turns),
        Check::equal(name("mix tokens = share tokens"),
                     countSum(data.mix, [](const ModelMixPoint& point) { return point.tokens; }),
                     countSum(data.share, [](const ModelShareSlice& slice) { return slice.tokens; })),
        Check::that(name("model shares sum to 1"), data.share.empty() || std::fabs(shareSum - 1) < 0.000000001),
    };
}

// Projects and branches are two splits of the same usage, so each has to reach the full total by
// itself. With 10 turns, projects of 6 and 4 pass while branches of 5 and 3 fail; usage left out
// of every row shows up this way.
std::vector<CheckResult> projects(const std::string& scenario, const ProjectsData& data, const SelfCheckTotals& totals) {
    const Named name(scenario);
    return {
        Check::equal(name("project costs = total"), amountSum(data.projects, [](const ProjectRow& row) { return row.cost; }),
                     totals.cost),
        Check::equal(name("project turns = total"), countSum(data.projects, [](const ProjectRow& row) { return row.turns; }),
                     totals.turns),
        Check::equal(name("branch costs = total"), amountSum(data.branches, [](const BranchRow& row) { return row.cost; }),
                     totals.cost),
        Check::equal(name("branch turns = total"), countSum(data.branches, [](const BranchRow& row) { return row.turns; }),
                     totals.turns),
    };
}

// Needs the complete session list for the filter; a shortened list would fall below the totals.
std::vector<CheckResult> sessions(const std::string& scenario, const std::vector<SessionRow>& rows,
                                  const SelfCheckTotals& totals) {
    const Named name(scenario);
    // Comparing neighbours is enough to prove the whole order. Equal times are allowed, and a list
    // of no or one row passes because the loop starts at the second.
    bool newestFirst = true;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i - 1].lastActive < rows[i].lastActive) newestFirst = false;
    // A session may start and end at the same moment; only a start after the last activity fails.
    bool timesOrdered = true;
    for (const SessionRow& row : rows)
        if (row.startedAt > row.lastActive) timesOrdered = false;
    return {
        Check::equal(name("session costs = total"),
                     amountSum(rows, [](const SessionRow& row) { return row.cost.value_or(0); }), totals.cost),
        Check::equal(name("session turns = total"), countSum(rows, [](const SessionRow& row) { return row.turns; }),
                     totals.turns),
        Check::that(name("sessions newest first"), newestFirst),
        Check::that(name("session times ordered"), timesOrdered),
    };
}

// The hourly list and the weekday grid each have to contain all turns. Their sizes are fixed at 24
// and 7 × 24 = 168, so hours without activity still need an entry.
std::vector<CheckResult> activity(const std::string& scenario, const ActivityData& data, const SelfCheckTotals& totals,
                                  const core::ZoneClock& calendar) {
    const Named name(scenario);
    // Counts both ends, so a range of a single day has length 1 and not 0.
    const int64_t rangeLength = saturatingAdd(data.range.start.daysTo(data.range.end, calendar), 1);
    // The heatmap ends with the selected range but ignores its start. Going back 370 days and
    // counting both ends gives 371 days, which is 53 full weeks.
    const ResolvedRange heatmap{data.range.end.adding(-370, calendar), data.range.end};
    return {
        Check::equal(name("hourly turns = total"), countSum(data.hourly, [](const HourlyActivity& h) { return h.turns; }),
                     totals.turns),
        Check::equal(name("weekday grid turns = total"),
                     countSum(data.weekdayHour, [](const WeekdayHourCell& cell) { return cell.turns; }), totals.turns),
        Check::equal(name("calendar days = range length"), data.calendarDays, rangeLength),
        Check::equal(name("24 hourly buckets"), static_cast<int64_t>(data.hourly.size()), int64_t{24}),
        Check::equal(name("168 grid cells"), static_cast<int64_t>(data.weekdayHour.size()), int64_t{168}),
        contiguous(name("heatmap days contiguous"), daysOf(data.year), heatmap, calendar),
        Check::that(name("streaks consistent"), data.longestStreak == 0 || data.longestStreak >= data.currentStreak),
    };
}

// Takes no overview totals: the per-type sums are compared with the subagent figure in the same
// data, and that figure must not exceed the data's own total.
std::vector<CheckResult> agents(const std::string& scenario, const AgentsData& data) {
    const Named name(scenario);
    // Uses each type's total(), so the subagent figure has to be counted on the same basis.
    const int64_t typeTokens = countSum(data.byType, [](const AgentTypeUsage& type) { return type.tokens.total(); });
    // A run without a cost enters as 0 and so cannot fail the check.
    std::vector<double> values;
    for (const AgentRunRow& run : data.runs) {
        appendCounts(values, run.tokens);
        values.push_back(run.duration);
        values.push_back(static_cast<double>(run.turns));
        values.push_back(run.cost.value_or(0));
    }
    return {
        Check::equal(name("agent type tokens = subagent tokens"), typeTokens, data.subagentTokens),
        Check::that(name("subagent tokens within total"), data.totalTokens >= data.subagentTokens),
        Check::that(name("agent shares within 0\u20261"), withinUnit(data.tokenShare) && withinUnit(data.costShare)),
        Check::nonNegative(name("agent run values non-negative"), values),
    };
}

// The turn totals come from the data's own fields and the breakdowns, not from summing tools,
// whose calls are a different measure from turns.
std::vector<CheckResult> tools(const std::string& scenario, const ToolsData& data, const SelfCheckTotals& totals) {
    const Named name(scenario);
    std::vector<double> values;
    // Goes through pointers to the four lists to avoid copying them; this works because they all
    // have the same type.
    for (const auto* list : {&data.tools, &data.mcpServers, &data.skills, &data.plugins})
        for (const ToolUsage& tool : *list) {
            values.push_back(static_cast<double>(tool.calls));
            values.push_back(tool.turnCost);
        }
    // Shared by the effort and entry point breakdowns. Each must cover every turn, so turns that
    // lack the property still need an entry: 7 and 2 turns out of 10 would fail.
    const auto turnsOf = [](const Breakdown& breakdown) { return breakdown.turns; };
    return {
        Check::equal(name("tools turns = total"), data.totalTurns, totals.turns),
        Check::equal(name("tools output = total"), data.outputTokens, totals.tokens.output),
        Check::equal(name("effort turns = total"), countSum(data.effort, turnsOf), totals.turns),
        Check::equal(name("entry point turns = total"), countSum(data.entryPoints, turnsOf), totals.turns),
        Check::nonNegative(name("tool values non-negative"), values),
    };
}

// Reads are compared directly, while the two kinds of write are added first: 300 five-minute and
// 200 one-hour tokens must match a write total of 500. The trend needs an entry for each day of
// the range, including days without cache use.
std::vector<CheckResult> cache(const std::string& scenario, const CacheData& data, const SelfCheckTotals& totals,
                               const core::ZoneClock& calendar) {
    const Named name(scenario);
    return {
        contiguous(name("cache trend contiguous"), daysOf(data.trend), data.range, calendar),
        Check::that(name("hit rate within 0\u20261"), withinUnit(data.hitRate.current)),
        Check::equal(name("cache reads = total"), data.readTokens, totals.tokens.cacheRead),
        Check::equal(name("cache writes = total"), saturatingAdd(data.write5mTokens, data.write1hTokens),
                     totals.cacheWrite()),
        Check::nonNegative(name("cache costs non-negative"), {data.write5mCost, data.write1hCost, data.savedByReads}),
    };
}

// Budget figures follow the calendar month and not the scenario's filter, so they are checked
// against the month's own days. The caller's today must be the day the data was made for, or the
// contiguity check fails.
std::vector<CheckResult> budget(const std::string& scenario, const BudgetData& data, const core::ZoneClock& calendar,
                                const CalendarDay& today) {
    const Named name(scenario);
    // Runs from the 1st through today, not to the end of the month: on the 14th it expects 14
    // days, and on the 1st just one.
    const ResolvedRange month{CalendarDay{today.year, today.month, 1}, today};
    // The snapshot and the forecast are both held to this one sum, so they also have to agree with
    // each other. A projection may equal the spending so far but not fall below it, apart from
    // rounding.
    const double monthSpend = amountSum(data.monthDays, [](const DailyUsage& day) { return day.cost; });
    std::vector<double> values;
    for (const PlanMonth& planMonth : data.planMonths) values.insert(values.end(), {planMonth.apiValue, planMonth.paid});
    return {
        contiguous(name("month days contiguous"), daysOf(data.monthDays), month, calendar),
        Check::equal(name("month spend = sum of days"), data.snapshot.monthSpend, monthSpend),
        Check::equal(name("forecast month-to-date = month spend"), data.forecast.monthToDate, monthSpend),
        Check::that(name("forecast at least spent so far"), data.forecast.projected >= monthSpend - 0.000001),
        Check::that(name("forecast range ordered"), data.forecast.low <= data.forecast.high + 0.000000001),
        Check::nonNegative(name("plan months non-negative"), values),
    };
}

}  // namespace SelfCheckInvariants

}  // namespace quendar::app
