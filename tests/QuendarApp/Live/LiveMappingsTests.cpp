// The pure mappings from the core's reports to the screens' records.

#include <limits>

#include <gtest/gtest.h>

#include "Live/ActivityMapping.h"
#include "Live/BudgetMapping.h"
#include "Live/CacheMapping.h"
#include "Live/MenuBarMapping.h"
#include "Live/ModelsMapping.h"
#include "Live/OverviewMapping.h"
#include "Live/SessionsMapping.h"
#include "Live/ToolsMapping.h"
#include "LiveTestSupport.h"

namespace quendar::app {
namespace {

using test::utcMillis;

// Adding any positive number to this overflows a signed 64-bit sum. Where a test gets this same
// value back, the mapping has clamped its token sum at the top and not wrapped round to a negative
// number.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// UTC has no clock changes, so day counts and hours in the tests that use it follow straight from
// the dates. The one test of another zone builds its own clock.
const core::ZoneClock kUtc(core::TimeZone::utc());

// The result of make is dereferenced without a check, so pass only days that exist in the
// calendar.
core::LocalDate date(int64_t year, int64_t month, int64_t day) { return *core::LocalDate::make(year, month, day); }

// The third argument says how many of the turns have no price. Mappings compare it with the turn
// count: measure(2, 0, 2) is wholly unpriced and shows no cost, while measure(2, 1.5, 1) still
// shows the 1.5 of its priced part.
core::UsageMeasure measure(int64_t turns, double cost = 0, int64_t uncosted = 0) {
    core::UsageMeasure usage;
    usage.turns = turns;
    usage.cost = cost;
    usage.uncostedTurns = uncosted;
    return usage;
}

// Each row stands for one turn, and an unpriced row counts that turn as uncosted, so the flag and
// the usage agree. The cost stays at 1 even then: a mapping that merely copied the amount would
// show 1 where the tests expect no cost.
core::ModelUsage modelRow(std::string name, int64_t input, int64_t output, bool costed, double cost = 1) {
    core::ModelUsage row;
    row.model = std::move(name);
    row.isCosted = costed;
    row.usage = measure(1, cost, costed ? 0 : 1);
    row.usage.tokens.input = input;
    row.usage.tokens.output = output;
    row.tokenShare = 0.5;
    return row;
}

// The last two token counts are the cache writes, left at zero, and the row costs nothing over one
// turn. A test can therefore tell from a sum whether cache reads were added to input and output.
DailyUsage dayRow(CalendarDay day, int64_t input, int64_t output, int64_t cacheRead = 0) {
    return DailyUsage{day, TokenCounts{input, output, cacheRead, 0, 0}, 0, 1};
}

// ---- Overview ----

TEST(OverviewMappingTest, ShareKeepsModelsWithInputOrOutputLargestFirst) {
    // Input plus output comes to 0, 10, 10 and 30. The first row drops out for having neither, the
    // 30 moves to the front, and the two tens need a stable sort to stay in the order given.
    const std::vector<core::ModelUsage> rows = {modelRow("cache-only", 0, 0, true), modelRow("claude-haiku-4", 5, 5, true),
                                                modelRow("mystery", 4, 6, false), modelRow("claude-opus-4", 30, 0, true)};
    const std::vector<ModelShareSlice> slices = OverviewMapping::share(rows, ModelNames());
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].model.id, "claude-opus-4");
    EXPECT_EQ(slices[1].model.id, "claude-haiku-4");  // ties keep the service's order
    EXPECT_EQ(slices[2].model.id, "mystery");
    EXPECT_EQ(slices[2].cost, std::nullopt);
    EXPECT_EQ(slices[1].cost, 1.0);

    // Each count fits on its own but their sum doesn't, so the slice must stop at the maximum. A
    // wrapped, negative total would also upset the ordering by size.
    const std::vector<ModelShareSlice> huge = OverviewMapping::share({modelRow("a", kMax, kMax, true)}, ModelNames());
    EXPECT_EQ(huge[0].tokens, kMax);
}

TEST(OverviewMappingTest, UncostedTokensCountEveryKindAndSaturate) {
    // The four kinds add up to 1 + 2 + 3 + 4 = 10. The priced model's 200 tokens in the same list
    // must not be counted.
    core::ModelUsage unpriced = modelRow("mystery", 1, 2, false);
    unpriced.usage.tokens.cacheRead = 3;
    unpriced.usage.tokens.cacheWrite = 4;
    EXPECT_EQ(OverviewMapping::uncostedTokens({unpriced, modelRow("claude-opus-4", 100, 100, true)}), 10);
    // Here the overflow comes from adding two rows together, not from the kinds within one row, so
    // the running total over the rows has to clamp as well.
    EXPECT_EQ(OverviewMapping::uncostedTokens({modelRow("x", kMax, 0, false), modelRow("y", kMax, 0, false)}), kMax);
}

TEST(OverviewMappingTest, HeadlinesWithAndWithoutAComparison) {
    // Only a few figures are set on each side, so every value expected below can be traced to one
    // assignment. The previous period has sessions and nothing else.
    core::UsageTotals current;
    current.usage = measure(7, 2.5);
    current.sessions = 3;
    current.usage.tokens.cacheWrite = 40;
    current.subagentUsage.tokens.output = 9;
    core::UsageTotals previous;
    previous.sessions = 1;
    const core::PeriodComparison comparison(core::DateRange(date(2026, 3, 1)), current, previous);

    const std::vector<HeadlineMetric> compared = OverviewMapping::headlines(comparison, true);
    ASSERT_EQ(compared.size(), kAllHeadlineKinds.size());
    // The previous period has no cost, which appears as 0.0 and not as a missing value. Whether a
    // previous figure exists depends on the flag passed to headlines, never on the amount being
    // zero.
    EXPECT_EQ(compared[0], (HeadlineMetric{HeadlineKind::cost, {2.5, 0.0}}));
    EXPECT_EQ(compared[1], (HeadlineMetric{HeadlineKind::sessions, {3, 1.0}}));
    // The positions are part of what is checked: code that reads a headline by index relies on
    // this order, so moving a kind changes what these lines find.
    EXPECT_EQ(compared[6], (HeadlineMetric{HeadlineKind::cacheWrite, {40, 0.0}}));
    EXPECT_EQ(compared[7], (HeadlineMetric{HeadlineKind::subagentTokens, {9, 0.0}}));
    // The same comparison still holds one earlier session, but with the flag off it must not show
    // in any metric. A zero there would read as a real earlier period.
    for (const HeadlineMetric& metric : OverviewMapping::headlines(comparison, false))
        EXPECT_FALSE(metric.value.previous.has_value()) << toString(metric.kind);
}

TEST(FindingMappingTest, CopiesTheInsightAndPricesItsModel) {
    core::Insight insight;
    insight.kind = core::InsightKind::modelMixShift;
    insight.severity = core::InsightSeverity::notice;
    insight.metric = 0.2;
    insight.model = "mystery";
    insight.baselineRange = core::DateRange(date(2026, 2, 1), date(2026, 2, 28));
    // The second argument is the set of priced models. The insight's model isn't in it, so the
    // finding's model comes out with its priced flag off; a name that is not recognised serves as
    // its own label and gets the provider "other".
    const Finding finding = FindingMapping::finding(insight, {"claude-opus-4"}, ModelNames());
    EXPECT_EQ(finding.id, insight.id());
    EXPECT_EQ(finding.kind, Finding::Kind::modelMixShift);
    EXPECT_EQ(finding.severity, InsightSeverity::notice);
    EXPECT_EQ(finding.model, (ModelInfo{"mystery", "mystery", ModelProvider::other, false}));
    EXPECT_EQ(finding.baselineRange, (ResolvedRange{{2026, 2, 1}, {2026, 2, 28}}));
    // The insight names no day, and the finding leaves it absent instead of filling in one from
    // the baseline range.
    EXPECT_FALSE(finding.day.has_value());
}

// ---- Activity and agents ----

TEST(ActivityMappingTest, WeekdaysFromZeroStreakLengthsAndPeakFlags) {
    core::ActivityReport report;
    report.days = {core::DailyUsage{date(2024, 3, 1), measure(1)}};
    // The core counts weekdays from 1 to 7 and the screen from 0 to 6, so cell {7, 23} must arrive
    // as {6, 23}. Hours are unchanged, and of the usage only the turns are kept.
    report.weekdayHours = {core::WeekdayHourCell{1, 0, measure(2)}, core::WeekdayHourCell{7, 23, measure(3)}};
    report.longestStreak = core::Streak{date(2024, 3, 1), date(2024, 3, 1)};  // the range's alone
    core::HourlyProfile hourly;
    for (int hour = 0; hour < 24; ++hour) {
        core::HourlyBucket bucket;
        bucket.hour = hour;
        bucket.isPeak = hour >= 5 && hour < 11;  // flagged whether or not there was use
        hourly.buckets.push_back(bucket);
    }
    // The longest streak is the year's, as its tile says: an idle row and a missing day (the 28th)
    // both end a run.
    const auto active = [](int month, int day, int64_t turns = 1) { return core::DailyUsage{date(2024, month, day), measure(turns)}; };
    // The runs are 20 to 22 February (3 days), 24 to 27 February (4) and 29 February to 1 March
    // (2, as 2024 is a leap year). The answer is 4. Taking the idle row of the 23rd as active
    // would give 8, and the report's own streak would give 1.
    const std::vector<core::DailyUsage> year = {active(2, 20), active(2, 21), active(2, 22), active(2, 23, 0), active(2, 24),
                                          active(2, 25), active(2, 26), active(2, 27), active(2, 29), active(3, 1)};
    const ActivityData data = ActivityMapping::make(ResolvedRange{{2024, 3, 1}, {2024, 3, 1}}, report, hourly, year);
    EXPECT_EQ(data.weekdayHour, (std::vector<WeekdayHourCell>{{0, 0, 2}, {6, 23, 3}}));
    EXPECT_EQ(data.longestStreak, 4);
    // The year's rows end in a two-day run, yet this stays 0: the report carries no current
    // streak, and the mapping doesn't derive one from those rows.
    EXPECT_EQ(data.currentStreak, 0);
    EXPECT_EQ(data.calendarDays, 1);
    EXPECT_EQ(data.hourly.size(), 24u);
    // The set is gathered from the buckets' flags. Hour 11 is outside, since the loop above flags
    // hours from 5 up to but not including 11.
    EXPECT_EQ(data.peakHours, (std::set<int>{5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(data.busiestDay.has_value());

    // Every kind of token of a day, both cache writes included.
    const DayActivity day = ActivityMapping::dayActivity(DailyUsage{{2024, 3, 1}, TokenCounts{1, 2, 3, 4, 5}, 1.5, 2});
    // The tokens are 1 + 2 + 3 + 4 + 5 = 15, unlike the model shares, which count input and output
    // alone. The turns come before the tokens in this record, though after them in DailyUsage.
    EXPECT_EQ(day, (DayActivity{{2024, 3, 1}, 2, 15, 1.5}));
    EXPECT_EQ(ActivityMapping::dayActivity(DailyUsage{{2024, 3, 1}, TokenCounts{kMax, kMax, 0, 0, 0}, 0, 1}).tokens, kMax);
}

TEST(AgentsMappingTest, RunRows) {
    // The run starts with no parent session, no models and no recorded tool count, so the first
    // row shows what each gap turns into: an empty session id, a model with an empty name, and the
    // fallback count.
    core::AgentRun run;
    run.id = "agent-1";
    run.agentType = "Explore";
    run.toolCalls = 6;
    run.usage = measure(3, 0, 3);
    run.project = "app";
    AgentRunRow row = AgentsMapping::run(run, {}, ModelNames());
    EXPECT_EQ(row.sessionID, "");
    EXPECT_EQ(row.model, (ModelInfo{"", "", ModelProvider::other, false}));
    EXPECT_EQ(row.cost, std::nullopt);  // every turn unpriced
    // With no recorded count the number of tool calls stands in. Once recordedToolUses is set
    // further down, its 2 wins over the 6, so the two are never added together.
    EXPECT_EQ(row.toolUses, 6);

    run.parentSessionId = "s1";
    run.models = {"claude-opus-4", "mystery"};
    run.recordedToolUses = 2;
    run.usage = measure(0);
    row = AgentsMapping::run(run, {"claude-opus-4"}, ModelNames());
    EXPECT_EQ(row.sessionID, "s1");
    // Only the first of the run's two models is in the priced set, so a true flag here means the
    // row took that one and not "mystery".
    EXPECT_TRUE(row.model.isCosted);
    EXPECT_EQ(row.cost, 0.0);  // no turns: free, not unpriced
    EXPECT_EQ(row.toolUses, 2);
}

// ---- Models ----

TEST(ModelsMappingTest, DailyBucketsUpToThreeWeeks) {
    // Both ends of a range count: 1 to 21 March is 21 days and stays daily, and a single day more
    // switches to weeks.
    EXPECT_EQ(ModelsMapping::bucket({{2026, 3, 1}, {2026, 3, 21}}, kUtc), MixBucket::day);
    EXPECT_EQ(ModelsMapping::bucket({{2026, 3, 1}, {2026, 3, 22}}, kUtc), MixBucket::week);

    const ResolvedRange range{{2026, 3, 1}, {2026, 3, 3}};
    // The series has a row for 2 March alone, but the result has a point for each of the three
    // days, with zeros filled in. A chart can then stack the models without gaps.
    const auto points = ModelsMapping::mix({{"a", {dayRow({2026, 3, 2}, 1, 2, 50)}}}, range, MixBucket::day, kUtc);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (ModelMixPoint{{2026, 3, 1}, "a", 0}));
    EXPECT_EQ(points[1], (ModelMixPoint{{2026, 3, 2}, "a", 3}));  // cache reads not counted
}

TEST(ModelsMappingTest, WeeklyBucketsStartOnTheFirstDayThenOnMondays) {
    // The range begins in the middle of a week on purpose: its first bucket is cut short, running
    // from Wednesday 4 March to Sunday 8 March, and Monday buckets follow.
    const ResolvedRange range{{2026, 3, 4}, {2026, 4, 2}};  // 30 days from a Wednesday
    // For "a", the 1 of 1 March and the 2 of 8 March both land in the first bucket (3), the 4
    // falls on the Monday that opens the second, and the 8 on the last day of the range, in the
    // bucket of 30 March.
    const std::vector<std::pair<std::string, std::vector<DailyUsage>>> series = {
        {"a", {dayRow({2026, 3, 1}, 1, 0), dayRow({2026, 3, 8}, 2, 0), dayRow({2026, 3, 9}, 4, 0), dayRow({2026, 4, 2}, 8, 0)}},
        {"b", {dayRow({2026, 3, 20}, kMax, kMax)}}};
    const auto points = ModelsMapping::mix(series, range, MixBucket::week, kUtc);
    // Five buckets for each of two models. The points come model by model in the order of the
    // series, so the second model's start at index 5.
    ASSERT_EQ(points.size(), 10u);
    const std::vector<CalendarDay> starts = {{2026, 3, 4}, {2026, 3, 9}, {2026, 3, 16}, {2026, 3, 23}, {2026, 3, 30}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(points[i].bucketStart, starts[i]);
        EXPECT_EQ(points[i].modelID, "a");
        EXPECT_EQ(points[5 + i].modelID, "b");
    }
    EXPECT_EQ(points[0].tokens, 3);  // a day before the range joins the first bucket
    EXPECT_EQ(points[1].tokens, 4);
    EXPECT_EQ(points[4].tokens, 8);
    // Index 7 is the third bucket of "b", 16 to 22 March, which holds its one row of 20 March.
    // Input and output are both at the maximum, so their sum clamps.
    EXPECT_EQ(points[7].tokens, kMax);
    EXPECT_EQ(points[8].tokens, 0);
}

// ---- Cache ----

TEST(CacheMappingTest, DaysWithoutTurnsHaveNoHitRateAndProjectsAreAlwaysPriced) {
    core::CacheReport report;
    report.hitRate = 0.6;
    report.tokens.cacheWrite = 100;
    // The one-hour writes exceed the total of all writes. The five-minute part is what remains of
    // the total, 100 - 130 = -30, and has to be held at 0 so that no negative count reaches the
    // screen.
    report.tokens.cacheWrite1h = 130;
    report.daily = {core::DailyCache{date(2026, 3, 1), 0.5, 2}, core::DailyCache{date(2026, 3, 2), 0, 1}};
    core::CacheModelRow model{"mystery", {}, 0.4, 3, 1};
    model.tokens.cacheWrite = 10;
    report.byModel = {model};
    report.byProject = {core::CacheProjectRow{"app", {}, 0.4, 3, 1}};

    // The fourth argument lists the days that had turns. 2 March isn't in it, so its rate of 0
    // becomes absent, while its last figure is still carried over. The fifth, the priced models,
    // is empty, which is why the model row is unpriced.
    const CacheData data = CacheMapping::make({{2026, 3, 1}, {2026, 3, 2}}, report, std::nullopt, {date(2026, 3, 1)}, {}, ModelNames());
    EXPECT_EQ(data.hitRate, (ComparedValue{0.6, std::nullopt}));
    EXPECT_EQ(data.write5mTokens, 0);
    EXPECT_EQ(data.write1hTokens, 130);
    EXPECT_EQ(data.trend, (std::vector<CacheDayPoint>{{{2026, 3, 1}, 0.5, 2}, {{2026, 3, 2}, std::nullopt, 1}}));
    EXPECT_FALSE(data.byModel[0].isCosted);
    EXPECT_EQ(data.byModel[0].writeTokens, 10);  // unsplit writes count as five-minute writes
    // A project isn't looked up among the priced models, so it counts as priced even though that
    // set is empty here.
    EXPECT_TRUE(data.byProject[0].isCosted);
    EXPECT_EQ(data.byProject[0].name, "app");

    core::CacheReport earlier;
    earlier.hitRate = 0;  // a period without use still has a rate
    // Compare with the first call, which passed no earlier report and got no previous rate. Here a
    // report exists, so its zero is kept as a value to compare with.
    EXPECT_EQ(CacheMapping::make({}, report, earlier, {}, {}, ModelNames()).hitRate.previous, 0.0);
}

// ---- Menu bar ----

TEST(MenuBarMappingTest, ShareOfATypicalDayReachedByNow) {
    // Each hour of this profile costs 2, so a day costs 48. With equal hours the share by now is
    // simply the part of the day gone by, which makes the expected values easy to work out.
    core::HourlyProfile even;
    for (int hour = 0; hour < 24; ++hour) {
        core::HourlyBucket bucket;
        bucket.hour = hour;
        bucket.averageCost = 2;
        even.buckets.push_back(bucket);
    }
    // Fourteen full hours give 28 and half of the fifteenth adds 1, so 29 of 48, the same as 14.5
    // / 24. The current hour counts in proportion to its minutes.
    EXPECT_DOUBLE_EQ(MenuBarMapping::shareByNow(even, utcMillis(2026, 3, 18, 14, 30), kUtc), 14.5 / 24);
    // Seconds are dropped: 59 seconds after midnight still counts as minute 0 and gives exactly 0.
    EXPECT_EQ(MenuBarMapping::shareByNow(even, utcMillis(2026, 3, 18, 0, 0) + 59000, kUtc), 0);
    // The hour is read in the calendar's zone: 14:30 UTC is 07:30 in Los Angeles in March.
    const core::ZoneClock pacific(*core::TimeZone::named("America/Los_Angeles"));
    EXPECT_DOUBLE_EQ(MenuBarMapping::shareByNow(even, utcMillis(2026, 3, 18, 14, 30), pacific), 7.5 / 24);

    // A day that costs nothing in total would mean dividing by zero. The share must then be 0, not
    // NaN, and the same holds for a profile without buckets.
    core::HourlyProfile idle = even;
    for (core::HourlyBucket& bucket : idle.buckets) bucket.averageCost = 0;
    EXPECT_EQ(MenuBarMapping::shareByNow(idle, utcMillis(2026, 3, 18, 14), kUtc), 0);
    EXPECT_EQ(MenuBarMapping::shareByNow(core::HourlyProfile{}, utcMillis(2026, 3, 18, 14), kUtc), 0);
}

// ---- Budgets and plans ----

TEST(BudgetMappingTest, SavedPlansReadBack) {
    // Nothing saved reads as the plan "none" at price 0, so the screen has a complete record to
    // show from the start.
    EXPECT_EQ(BudgetMapping::plan(std::nullopt), (PlanSettings{SubscriptionPlan::none, 0, ""}));
    EXPECT_EQ(BudgetMapping::plan(core::SubscriptionPlan("max5", 100)), (PlanSettings{SubscriptionPlan::max5, 100, ""}));
    EXPECT_EQ(BudgetMapping::plan(core::SubscriptionPlan("custom", 9)), (PlanSettings{SubscriptionPlan::custom, 9, ""}));
    // Names are matched exactly, letter case included. "Team" differs from the saved name of the
    // built-in plan, "team", so it reads as a custom plan and keeps its spelling; a plan saved as
    // plain "custom" has no name to show.
    EXPECT_EQ(BudgetMapping::plan(core::SubscriptionPlan("Team", 30)), (PlanSettings{SubscriptionPlan::custom, 30, "Team"}));
}

TEST(BudgetMappingTest, PlansAreSavedWithCleanNamesAndPrices) {
    struct Case {
        PlanSettings settings;
        std::string name;
        double price;
    };
    // Ten characters over the 60 that a custom name may keep, to show that a long name is cut and
    // not refused.
    const std::string seventy(70, 'n');
    // A built-in plan is saved under its own name whatever the settings' name says, and "none"
    // drops its price. A custom plan named "pro" is saved as "custom", since "pro" would read back
    // as the built-in plan. Blank names also become "custom". Negative, infinite and NaN prices
    // are saved as 0.
    const std::vector<Case> cases = {
        {{SubscriptionPlan::pro, 20, "ignored"}, "pro", 20},
        {{SubscriptionPlan::none, 50, ""}, "none", 0},
        {{SubscriptionPlan::custom, 12, "  Studio \n"}, "Studio", 12},
        {{SubscriptionPlan::custom, 12, "pro"}, "custom", 12},
        {{SubscriptionPlan::custom, 12, "   "}, "custom", 12},
        {{SubscriptionPlan::custom, 12, seventy}, std::string(60, 'n'), 12},
        {{SubscriptionPlan::max20, -20, ""}, "max20", 0},
        {{SubscriptionPlan::team, std::numeric_limits<double>::infinity(), ""}, "team", 0},
        {{SubscriptionPlan::team, std::numeric_limits<double>::quiet_NaN(), ""}, "team", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const core::SubscriptionPlan plan = BudgetMapping::corePlan(c.settings);
        EXPECT_EQ(plan.name, c.name);
        EXPECT_EQ(plan.monthlyPrice, c.price);
    }
}

// ---- Sessions ----

TEST(SessionsMappingTest, RowsShowTheLastBranchAndNoCostWhenNothingIsPriced) {
    core::SessionSummary summary;
    summary.id = "s1";
    // The newest entry is empty, so the row has to go back to the last branch with a name,
    // "feature", and not show a blank.
    summary.branches = {"main", "feature", ""};
    summary.primaryModel = "mystery";
    summary.usage = measure(2, 0, 2);
    summary.usage.tokens.cacheWrite = 5;
    summary.usage.tokens.cacheWrite1h = 9;
    SessionRow row = SessionsMapping::row(summary, {}, ModelNames());
    EXPECT_EQ(row.branch, "feature");
    EXPECT_EQ(row.cost, std::nullopt);
    EXPECT_FALSE(row.model->isCosted);
    // The one-hour writes, 9, exceed the total of 5, so the five-minute remainder is held at 0
    // here too.
    EXPECT_EQ(row.tokens.cacheWrite5m, 0);

    // A list without entries and a list of empty names are the same to the reader: both show an em
    // dash.
    for (const std::vector<std::string>& none : {std::vector<std::string>{}, std::vector<std::string>{"", ""}}) {
        summary.branches = none;
        EXPECT_EQ(SessionsMapping::row(summary, {}, ModelNames()).branch, "\u2014");
    }
    // One of the two turns now has a price. A partly priced session shows the sum it has; the cost
    // is left out only when no turn is priced.
    summary.usage = measure(2, 1.5, 1);
    EXPECT_EQ(SessionsMapping::row(summary, {}, ModelNames()).cost, 1.5);
}

TEST(SessionsMappingTest, RowsOfOneListShareTheirNames) {
    core::SessionSummary first;
    first.id = "s1";
    first.project = "acme/web-dashboard";
    first.branches = {"feature/long-branch-name"};
    first.primaryModel = "claude-sonnet-4-5-20250929";
    // The copies differ from the first session in one field each: this one in its id, the next in
    // its project. That decides which values can be shared below.
    core::SessionSummary second = first;
    second.id = "s2";
    core::SessionSummary other = first;
    other.project = "work/billing-api";

    const std::set<std::string> costed = {"claude-sonnet-4-5-20250929"};
    const ModelNames labels;
    // The rows take their project, branch and model from this one object, which hands out one
    // stored copy for equal values. The other overload, given the priced set and the labels
    // directly, makes a row on its own.
    SessionsMapping::Names names(costed, labels);
    const SessionRow a = SessionsMapping::row(first, names);
    const SessionRow b = SessionsMapping::row(second, names);
    const SessionRow c = SessionsMapping::row(other, names);
    // Addresses are compared, because equal text would also pass if each row held its own copy.
    EXPECT_EQ(&a.project.get(), &b.project.get());
    EXPECT_EQ(&a.branch.get(), &b.branch.get());
    // Sharing works value by value: the third session is in another project but still uses the
    // same model record as the first.
    EXPECT_EQ(&a.model.get(), &c.model.get());
    EXPECT_EQ(c.project, "work/billing-api");
    EXPECT_TRUE(c.model->isCosted);
    // The same rows as each made alone.
    EXPECT_EQ(a, SessionsMapping::row(first, costed, labels));
    EXPECT_EQ(c, SessionsMapping::row(other, costed, labels));
}

TEST(SessionsMappingTest, CompactionsSitOnTheTurnBeforeThemOnePerTurn) {
    auto at = [](int hour, int minute) { return utcMillis(2026, 3, 18, hour, minute); };
    // Turns 1, 2 and 3 fall at 10:00, 10:05 and 10:10. Indexes start at 1, so they are one more
    // than the position in the vector.
    std::vector<TurnPoint> turns(3);
    for (size_t i = 0; i < 3; ++i) {
        turns[i].index = static_cast<int64_t>(i) + 1;
        turns[i].timestamp = at(10, static_cast<int>(i) * 5);
    }
    // The optional value becomes the last field of the mapped event, and a missing one turns into
    // 0.
    auto compaction = [](int64_t ts, std::optional<int64_t> value = std::nullopt) {
        return core::SessionEvent{core::SessionEventKind::compaction, ts, std::nullopt, value, std::nullopt};
    };
    // The events are out of order on purpose and include an API error, which must be skipped. In
    // order of time, 9:59 comes before the first turn and goes to turn 1, 10:06 goes to turn 2,
    // and 10:07 would too, but that turn is taken, so it moves on to turn 3.
    const std::vector<core::SessionEvent> events = {
        compaction(at(10, 7), 900), compaction(at(10, 6)),
        core::SessionEvent{core::SessionEventKind::apiError, at(10, 6), "retry", 529, std::nullopt},
        compaction(at(9, 59))};
    EXPECT_EQ(SessionsMapping::compactions(events, turns),
              (std::vector<CompactionEvent>{{1, at(9, 59), 0}, {2, at(10, 6), 0}, {3, at(10, 7), 900}}));

    // A compaction at the very moment of a turn belongs to that turn, so "before" includes equal
    // times.
    EXPECT_EQ(SessionsMapping::compactions({compaction(at(10, 10))}, turns).front().turnIndex, 3);
    // Both 10:11 and 10:12 follow turn 3. The second moves on to 4 although there are only three
    // turns: one event per turn matters more than staying within the list, so don't use this index
    // to look up a turn unchecked.
    EXPECT_EQ(SessionsMapping::compactions({compaction(at(10, 5)), compaction(at(10, 11)), compaction(at(10, 12))}, turns),
              (std::vector<CompactionEvent>{{2, at(10, 5), 0}, {3, at(10, 11), 0}, {4, at(10, 12), 0}}));
    // Without turns the index is still 1, the lowest there is.
    EXPECT_EQ(SessionsMapping::compactions({compaction(at(10, 0))}, {}).front().turnIndex, 1);
}

TEST(SessionsMappingTest, SubagentTurnsAreTypedByTheirRun) {
    core::SessionDetail detail;
    detail.summary.id = "s1";
    auto turn = [](bool subagent, std::optional<std::string> agent) {
        core::SessionTurn t;
        t.isSubagent = subagent;
        t.agentId = std::move(agent);
        t.tools = {core::ToolCall{"t1", "Read", std::nullopt}, core::ToolCall{"t2", "Read", std::nullopt}};
        return t;
    };
    // These are the four ways a turn can relate to a run: a main turn, a subagent turn whose run
    // is listed, one whose id matches no run, and one without an id.
    detail.turns = {turn(false, std::nullopt), turn(true, "a1"), turn(true, "ghost"), turn(true, std::nullopt)};
    core::AgentRun first;
    first.id = "a1";
    first.agentType = "Explore";
    // This copy keeps the id "a1", so two runs share one id with different types. The first must
    // decide the type of the turn, and both must still appear in the list of runs.
    core::AgentRun second = first;
    second.agentType = "Plan";
    detail.agentRuns = {first, second};
    // Eight matches the turns above: four turns with two Read calls each.
    detail.toolCounts = {core::ToolCount{"Read", 8}};

    const SessionDetail mapped = SessionsMapping::detail(detail, {}, ModelNames());
    ASSERT_EQ(mapped.turns.size(), 4u);
    EXPECT_EQ(mapped.turns[0].index, 1);
    EXPECT_EQ(mapped.turns[0].agentType, std::nullopt);
    EXPECT_EQ(mapped.turns[0].agentID, std::nullopt);
    // One entry per call, repeats included, so the list shows how often a tool was used in the
    // turn.
    EXPECT_EQ(mapped.turns[0].tools, (std::vector<std::string>{"Read", "Read"}));
    EXPECT_EQ(mapped.turns[1].agentType, "Explore");
    EXPECT_EQ(mapped.turns[2].agentType, "unknown");
    // An unmatched id is kept even though its type is unknown, so the turn can still be told apart
    // from one that never had an id.
    EXPECT_EQ(mapped.turns[2].agentID, "ghost");
    EXPECT_EQ(mapped.turns[3].agentType, "unknown");
    EXPECT_EQ(mapped.turns[3].agentID, std::nullopt);
    EXPECT_EQ(mapped.tools, (std::vector<ToolCount>{{"Read", 8}}));
    EXPECT_EQ(mapped.agentRuns.size(), 2u);
    EXPECT_EQ(mapped.session.id, "s1");
}

// ---- Tools ----

core::ToolUsage toolLine(std::string name, std::optional<std::string> detail, int64_t calls, int64_t turns,
                         std::optional<std::string> server = std::nullopt) {
    // The turns go into both the tool's own count and its usage, so the two agree. The cost of
    // 0.25 has an exact binary form, which lets the tests compare it with ==.
    core::ToolUsage usage;
    usage.name = std::move(name);
    usage.detail = std::move(detail);
    usage.mcpServer = std::move(server);
    usage.calls = calls;
    usage.turns = turns;
    usage.usage = measure(turns, 0.25);
    return usage;
}

core::DimensionUsage dimension(std::string name, int64_t turns) { return core::DimensionUsage{std::move(name), measure(turns)}; }

// The session id is built from the timestamp, so events with different times also belong to
// different sessions.
core::APIErrorEvent apiError(int64_t ts, core::APIErrorKind kind, std::optional<int64_t> status) {
    core::APIErrorEvent event;
    event.sessionId = "s" + std::to_string(ts);
    event.timestamp = ts;
    event.kind = kind;
    event.status = status;
    return event;
}

TEST(ToolsMappingTest, ToolListsAndTheirLabels) {
    core::ToolAnalytics analytics;
    // The same entry goes into the list of all tools and the list of skills, to show that each
    // list labels it in its own way.
    const core::ToolUsage skill = toolLine("Skill", "pdf", 2, 2);
    analytics.tools = {toolLine("Bash", std::nullopt, 0, 4), skill, toolLine("mcp__gh__search", std::nullopt, 3, 3, "gh")};
    analytics.mcpServers = {toolLine("gh", std::nullopt, 3, 3)};
    analytics.skillCalls = {skill};
    analytics.pluginAttribution = {toolLine("tidy", std::nullopt, 0, 1)};
    core::UsageTotals totals;
    totals.usage = measure(100);
    const ToolsData data = ToolsMapping::make({}, analytics, core::DepthMetrics{}, totals, {});

    ASSERT_EQ(data.tools.size(), 2u);  // the MCP tool is left out
    EXPECT_EQ(data.tools[0].calls, 4);  // no calls counted: its turns stand in
    EXPECT_EQ(data.tools[1].name, "Skill \u00B7 pdf");
    EXPECT_EQ(data.tools[1].detail, "pdf");
    // In the skills list the skill's own name leads and the tool's name becomes the detail, the
    // reverse of the entry among all tools, where the two are joined into one label.
    EXPECT_EQ(data.skills[0], (ToolUsage{"pdf", ToolKind::skill, 2, 2, 0.25, "Skill", std::nullopt}));
    EXPECT_EQ(data.mcpServers[0].kind, ToolKind::mcp);
    EXPECT_EQ(data.plugins[0].kind, ToolKind::plugin);
    EXPECT_EQ(data.totalTurns, 100);
    EXPECT_FALSE(data.webSearches.has_value());
}

TEST(ToolsMappingTest, EffortAndEntryPointBreakdowns) {
    core::DepthMetrics depth;
    // Letter case is ignored, so 10 + 2 + 1 make 13 turns of High. Known levels come first, from
    // low to max and not by turns; then the unknown "turbo" with a capital; and last the empty
    // name, as "Not recorded", despite its 5 turns.
    depth.byEffort = {dimension("", 5), dimension("turbo", 1), dimension("high", 10), dimension("HIGH", 2),
                      dimension("low", 30), dimension("xhigh", 3), dimension("High", 1), dimension("max", 1)};
    // Several names lead to one label: "CLI" and "client" make 9 turns of Terminal, the two editor
    // names 5 of IDE extension. The unknown "web" is kept as written. Rows go by turns, and the
    // tie at 1 keeps the order of first appearance.
    depth.byEntrypoint = {dimension("web", 1), dimension("claude-vscode", 2), dimension("vscode", 3),
                          dimension("CLI", 4), dimension("client", 5), dimension("claude-desktop", 1)};
    core::UsageTotals totals;
    totals.usage = measure(100);
    const ToolsData data = ToolsMapping::make({}, {}, depth, totals, {});

    std::vector<std::string> effort;
    for (const Breakdown& row : data.effort) effort.push_back(row.label);
    EXPECT_EQ(effort, (std::vector<std::string>{"Low", "High", "Extra high", "Max", "Turbo", "Not recorded"}));
    // The share is of all turns in the totals, 30 of 100, not of the 53 turns listed by effort.
    EXPECT_EQ(data.effort[0], (Breakdown{"Low", 30, 0.3}));
    EXPECT_EQ(data.effort[1].turns, 13);

    EXPECT_EQ(data.entryPoints, (std::vector<Breakdown>{{"Terminal", 9, 0.09},
                                                        {"IDE extension", 5, 0.05},
                                                        {"web", 1, 0.01},
                                                        {"Desktop app", 1, 0.01}}));

    // With no turns in the totals the share would divide by zero, so every row must give 0.
    totals.usage = measure(0);
    for (const Breakdown& row : ToolsMapping::make({}, {}, depth, totals, {}).effort) EXPECT_EQ(row.share, 0);
}

TEST(ToolsMappingTest, ApiErrorsGroupedByLabelAndTheNewestEight) {
    // A row holds the label, the count and the newest time. The first two events share the label
    // with status 529 and merge into a count of 2 at time 5; without a status the label has no
    // HTTP part, which makes a separate row.
    std::vector<core::APIErrorEvent> events = {apiError(1, core::APIErrorKind::failedResponse, 529),
                                               apiError(5, core::APIErrorKind::failedResponse, 529),
                                               apiError(3, core::APIErrorKind::failedResponse, std::nullopt),
                                               apiError(2, core::APIErrorKind::retried, std::nullopt)};
    EXPECT_EQ(ToolsMapping::apiErrors(events),
              (std::vector<ApiErrorRow>{{"Failed response (HTTP 529)", 2, 5}, {"Failed response", 1, 3}, {"Retried request", 1, 2}}));

    // Eight newer events, at times 10 to 17, bring the total to 12. The grouped rows must count
    // all of them, while the recent list stops at eight, starting from 17.
    for (int64_t ts = 10; ts < 18; ++ts) events.push_back(apiError(ts, core::APIErrorKind::retried, std::nullopt));
    const ToolsData data = ToolsMapping::make({}, {}, {}, {}, events);
    int64_t counted = 0;
    for (const ApiErrorRow& row : data.apiErrors) counted += row.count;
    EXPECT_EQ(counted, 12);
    ASSERT_EQ(data.recentErrors.size(), 8u);
    EXPECT_EQ(data.recentErrors.front().timestamp, 17);
    EXPECT_EQ(data.recentErrors.front().kind, "Retried request");
}

TEST(ToolsMappingTest, ToolUsersKeepTheReferenceAsAsked) {
    // For a skill the selector uses the name and drops the detail, which is why it says "ignored";
    // for a built-in tool the detail is part of what is asked for.
    const ToolRef skill{ToolKind::skill, "pdf", "ignored"};
    EXPECT_EQ(ToolsMapping::selector(skill), core::ToolSelector::skill("pdf"));
    EXPECT_EQ(ToolsMapping::selector(ToolRef{ToolKind::builtIn, "Task", "Explore"}), core::ToolSelector::tool("Task", "Explore"));

    core::ToolUsers users;
    core::ToolUserRow row{"s1", "app", "Title", 3, measure(2, 0, 2)};
    users.sessions = {row};
    const ToolUsersData data = ToolsMapping::users(skill, users);
    // The reference is handed back whole, with the detail the selector dropped, so the screen can
    // match the answer to its question.
    EXPECT_EQ(data.tool, skill);
    EXPECT_EQ(data.sessions, (std::vector<ToolUserEntry>{{"s1", "app", "Title", 3, 2, std::nullopt}}));
}

}  // namespace
}  // namespace quendar::app
