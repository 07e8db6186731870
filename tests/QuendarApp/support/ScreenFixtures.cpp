/*
 * Builds fixed sample data for the overview, activity, projects and agents screens, and a provider
 * that serves such data. The figures come from constants and simple formulas, so each run produces
 * the same values. In the provider, the four screen requests take the lock, go through answer,
 * which records the request and may throw, and then return a copy of the stored data. The setters
 * replace that data or the failure under the same lock, so a test can change them between
 * requests.
 */
#include "support/ScreenFixtures.h"

#include <cmath>

namespace quendar::app::test {

namespace {

const core::ZoneClock& utc() {
    // Built on first use and shared afterwards. Working in UTC keeps the day lists independent of
    // the machine's time zone.
    static const core::ZoneClock clock(core::TimeZone::utc());
    return clock;
}

TokenCounts tokens(int64_t input, int64_t output, int64_t cacheRead, int64_t write5m = 0, int64_t write1h = 0) {
    // The values are positional, so their order must match the fields of TokenCounts. Callers that
    // leave out the last two get zero cache writes.
    return TokenCounts{input, output, cacheRead, write5m, write1h};
}

Insight insight(const char* id, InsightSeverity severity, const char* title, const char* detail, bool withAction) {
    Insight result;
    result.id = id;
    result.severity = severity;
    result.title = title;
    result.detail = detail;
    // Without this the action stays unset, which gives the screens an insight that leads nowhere.
    // With it, the destination is the models screen and the other three parts are empty.
    if (withAction) result.action = InsightAction{InsightDestination::screen(InsightDestination::Kind::models), std::nullopt, std::nullopt, std::nullopt};
    return result;
}

}  // namespace

ResolvedRange fixtureRange() { return ResolvedRange{CalendarDay{2025, 12, 3}, CalendarDay{2026, 1, 1}}; }

ModelInfo fixtureModel(const char* id, const char* name, ModelProvider provider, bool costed) {
    return ModelInfo{id, name, provider, costed};
}

OverviewData fixtureOverview() {
    OverviewData data;
    data.range = fixtureRange();
    data.comparison = fixtureRange().comparison(CalendarDay{2026, 1, 1});
    const std::vector<std::pair<HeadlineKind, ComparedValue>> figures = {
        {HeadlineKind::cost, {412.37, 356.10}},       {HeadlineKind::sessions, {86, 71}},
        {HeadlineKind::turns, {3214, 2980}},          {HeadlineKind::input, {1'840'000, 2'010'000}},
        {HeadlineKind::output, {2'310'450, 1'990'000}}, {HeadlineKind::cacheRead, {182'400'000, 150'000'000}},
        {HeadlineKind::cacheWrite, {9'800'000, 0}},   {HeadlineKind::subagentTokens, {24'500'000, 19'000'000}}};
    for (const auto& [kind, value] : figures) data.headlines.push_back({kind, value});
    int index = 0;
    for (const CalendarDay& day : data.range.days(utc())) {
        // A sine wave with two lower days in every seven. Index 0 gives 0.5 + 0 + 0.3 = 0.8, so
        // the scale is 80 and the cost 11.20. Index 5 gives about -0.08, which the clamp below
        // turns into a day of zeros.
        const double wave = 0.5 + 0.5 * std::sin(index * 0.7) + (index % 7 == 5 || index % 7 == 6 ? -0.4 : 0.3);
        const int64_t scale = static_cast<int64_t>(std::max(0.0, wave) * 100);
        data.days.push_back({day, tokens(scale * 600, scale * 800, scale * 60'000, scale * 3000, scale * 300),
                             static_cast<double>(scale) * 0.14, scale * 11});
        ++index;
    }
    data.budget = BudgetSnapshot{12.40, 20.0, 212.75, 300.0};
    data.forecast.daysInMonth = 31;
    data.forecast.isReliable = true;
    double cumulative = 0;
    for (int day = 1; day <= 14; ++day) {
        // The daily steps repeat as 15, 21 and 9, so the running total never falls: 15, 36, 45,
        // and 216 on day 14.
        cumulative += 9 + (day % 3) * 6;
        data.forecast.cumulative.push_back({CalendarDay{2026, 1, day}, cumulative});
    }
    data.forecast.projected = 468.0;
    data.forecast.low = 410.0;
    data.forecast.high = 530.0;
    data.forecast.daysWithData = 14;
    data.topInsights = {insight("cache.low", InsightSeverity::warning, "Cache hit rate dropped to 61%",
                                "Fewer prompt tokens came from the cache than last week; long pauses let the cache expire.", true),
                        insight("model.mix", InsightSeverity::notice, "Opus did 72% of the work",
                                "Moving routine edits to Sonnet would have cost about $96 less in this range.", true),
                        insight("peak.hours", InsightSeverity::info, "Most work happens in the morning",
                                "Two thirds of your turns fall between 09:00 and 12:00.", false)};
    // The shares add up to 1 and the three known costs to 412.37, the headline cost. The unpriced
    // model has no cost at all, which differs from a cost of zero, and its 150,000 tokens are the
    // uncosted tokens set below.
    data.modelShare = {{fixtureModel("claude-opus-4-5", "Opus 4.5"), 3'000'000, 0.72, 301.20},
                       {fixtureModel("claude-sonnet-4-5", "Sonnet 4.5"), 900'000, 0.22, 98.10},
                       {fixtureModel("local-llama", "local-llama", ModelProvider::other, false), 150'000, 0.04, std::nullopt},
                       {fixtureModel("claude-haiku-4-5", "Haiku 4.5"), 100'000, 0.02, 13.07}};
    data.topProjects = {{"quendar-meter", 31, 90'000'000, 188.40},
                        {"my-api-server", 22, 52'000'000, 104.93},
                        {"infra/terraform-modules-with-a-rather-long-name", 9, 20'000'000, 61.02},
                        {"notes", 4, 4'000'000, 9.50},
                        {"scratch", 2, 1'000, 0.0}};
    data.uncostedTokens = 150'000;
    return data;
}

ActivityData fixtureActivity() {
    ActivityData data;
    data.range = fixtureRange();
    for (int hour = 0; hour < 24; ++hour) {
        // Hours 8 to 19 carry 40 to 140 turns: hour 8 gives 40 + 3 * 25 = 115, and hour 10 gives
        // 40. The other hours carry 0 to 2, so quiet and empty bars both occur.
        const int64_t turns = hour >= 8 && hour <= 19 ? 40 + (hour % 5) * 25 : hour % 3;
        data.hourly.push_back({hour, turns, turns * 900});
    }
    data.calendarDays = 30;
    data.activeDays = 12;
    // Set by hand, not worked out from the hourly rows above; changing that formula leaves these
    // hours as they are.
    data.peakHours = {13, 14, 15, 16, 17, 18};
    // Starts 370 days back and counts both ends, giving 371 days, or 53 full weeks, from 27
    // December 2024 to 1 January 2026.
    CalendarDay day = CalendarDay{2026, 1, 1}.adding(-370, utc());
    for (int index = 0; index <= 370; ++index) {
        // Five of every eleven days are empty. Index 1 gives 37 % 11 = 4, so no turns; index 2
        // gives 74 % 11 = 8, so 106 turns. The last day, index 370, has 10.
        const int64_t turns = (index * 37 % 11 < 5) ? 0 : (index * 53) % 140;
        data.year.push_back({day, turns, turns * 41'000, static_cast<double>(turns) * 0.13});
        day = day.adding(1, utc());
    }
    // Adds all 168 cells, zeros included. Only weekdays 0 to 4 between hours 9 and 18 are filled:
    // weekday 0 at hour 9 gives 1 * 4 * 3 = 12, and the highest value is 90, on weekday 4 at hours
    // 11 and 17.
    for (int weekday = 0; weekday < 7; ++weekday)
        for (int hour = 0; hour < 24; ++hour)
            data.weekdayHour.push_back({weekday, hour, weekday < 5 && hour >= 9 && hour <= 18 ? (weekday + 1) * (hour % 6 + 1) * 3 : 0});
    data.currentStreak = 4;
    data.longestStreak = 1;
    data.busiestDay = DayActivity{CalendarDay{2025, 12, 16}, 312, 18'400'000, 41.27};
    return data;
}

ProjectsData fixtureProjects() {
    ProjectsData data;
    data.range = fixtureRange();
    // The rows exercise sorting. "Infra" comes before the lower-case names only when case counts,
    // and p10 and p2 are equal in everything but name, so their order depends on how ties and
    // digits are compared.
    data.projects = {
        {"quendar-meter", 31, 1204, tokens(620'000, 910'000, 88'000'000, 1'200'000), 188.40, 1767190000000},
        {"my-api-server", 22, 801, tokens(410'000, 522'000, 50'000'000, 900'000), 104.93, 1767100000000},
        {"Infra", 9, 310, tokens(120'000, 140'000, 19'000'000), 61.02, 1766900000000},
        {"notes", 4, 77, tokens(30'000, 41'000, 3'900'000), 9.50, 1766500000000},
        {"p10", 2, 12, tokens(1'000, 2'000, 40'000), 0.0, 1766000000000},
        {"p2", 2, 12, tokens(1'000, 2'000, 40'000), 0.0, 1766000000000},
    };
    // Apart from cache writes, each project's branches add up to its row above: quendar-meter has
    // 20 + 11 = 31 and 140.00 + 48.40 = 188.40. Keep both lists in step when changing either. One
    // branch has an empty name.
    data.branches = {
        {"quendar-meter", "main", 20, 900, tokens(500'000, 700'000, 70'000'000), 140.00},
        {"quendar-meter", "feature/tables", 11, 304, tokens(120'000, 210'000, 18'000'000), 48.40},
        {"my-api-server", "main", 18, 700, tokens(380'000, 500'000, 45'000'000), 97.00},
        {"my-api-server", "", 4, 101, tokens(30'000, 22'000, 5'000'000), 7.93},
        {"Infra", "dev", 9, 310, tokens(120'000, 140'000, 19'000'000), 61.02},
        {"notes", "main", 4, 77, tokens(30'000, 41'000, 3'900'000), 9.50},
        {"p10", "main", 2, 12, tokens(1'000, 2'000, 40'000), 0.0},
        {"p2", "main", 2, 12, tokens(1'000, 2'000, 40'000), 0.0},
    };
    return data;
}

AgentsData fixtureAgents() {
    AgentsData data;
    data.range = fixtureRange();
    data.byType = {{"Explore", 14, 220, tokens(400'000, 380'000, 9'000'000, 300'000), 31.20},
                   {"general-purpose", 6, 140, tokens(300'000, 420'000, 6'000'000, 200'000, 50'000), 22.75},
                   {"code-reviewer", 1, 18, tokens(40'000, 30'000, 800'000), 3.10},
                   {"unknown", 2, 9, tokens(5'000, 4'000, 100'000), 0.44}};
    const char* types[] = {"Explore", "general-purpose", "code-reviewer", "unknown"};
    // Most fields grow with the index, while single rows carry the odd cases: index 3 has no
    // session, index 4 lasts 0.4, and index 6 has no cost.
    for (int index = 0; index < 9; ++index) {
        AgentRunRow run;
        run.id = "a" + std::to_string(1000 + index * 7);
        run.type = types[index % 4];
        run.sessionID = index == 3 ? "" : "5E2A" + std::to_string(index) + "-SESSION";
        run.project = index % 2 == 0 ? "quendar-meter" : "my-api-server";
        // In milliseconds: the first run starts 30 minutes before the fixture's present and each
        // next one two hours earlier, so the rows run from newest to oldest.
        run.startedAt = kFixtureNow - static_cast<int64_t>(index) * 7'200'000 - 1'800'000;
        run.model = index % 3 == 0 ? fixtureModel("claude-sonnet-4-5", "Sonnet 4.5") : fixtureModel("claude-haiku-4-5", "Haiku 4.5");
        run.turns = 5 + index * 3;
        run.toolUses = 2 + index * 4;
        run.duration = index == 4 ? 0.4 : 40.0 + index * 95;
        run.tokens = tokens(20'000 + index * 9'000, 15'000 + index * 3'000, 400'000 + index * 120'000);
        run.cost = index == 6 ? std::nullopt : std::optional<double>(1.25 + index * 0.8);
        data.runs.push_back(run);
    }
    data.totalTokens = 260'000'000;
    data.subagentTokens = 17'829'000;
    // 17,829,000 of 260,000,000 tokens is 0.0686. It is a constant, so it has to be changed along
    // with those two.
    data.tokenShare = 0.0686;
    // The costs by type add up to 57.49, which is 0.139 of the overview's 412.37.
    data.costShare = 0.139;
    return data;
}

// Does not go through answer, so catalog requests are not counted and still succeed while a
// failure is set.
Catalog FixtureProvider::catalog(std::stop_token) {
    Catalog catalog;
    catalog.now = kFixtureNow;
    catalog.earliestDay = CalendarDay{2025, 1, 1};
    catalog.latestDay = CalendarDay{2026, 1, 1};
    return catalog;
}

OverviewData FixtureProvider::overview(const UsageFilter& filter, std::stop_token) {
    std::lock_guard lock(mutex_);
    // Comes before the return because it may throw; the lock is released either way.
    answer("overview", filter);
    return overview_;
}

ActivityData FixtureProvider::activity(const UsageFilter& filter, std::stop_token) {
    std::lock_guard lock(mutex_);
    answer("activity", filter);
    return activity_;
}

ProjectsData FixtureProvider::projects(const UsageFilter& filter, std::stop_token) {
    std::lock_guard lock(mutex_);
    answer("projects", filter);
    return projects_;
}

AgentsData FixtureProvider::agents(const UsageFilter& filter, std::stop_token) {
    std::lock_guard lock(mutex_);
    answer("agents", filter);
    return agents_;
}

// The caller must hold the mutex, as nothing is locked here. The count and filter are stored
// before the throw, so a failed request is recorded too.
void FixtureProvider::answer(const char* screen, const UsageFilter& filter) {
    ++calls_[screen];
    lastFilter_ = filter;
    // Throws a copy and keeps the failure, so every later screen request fails as well until
    // setFailure is given nullopt.
    if (failure_) throw *failure_;
}

void FixtureProvider::setFailure(std::optional<ProviderError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

// Affects later requests only, since earlier callers hold their own copies.
void FixtureProvider::setOverview(OverviewData data) {
    std::lock_guard lock(mutex_);
    overview_ = std::move(data);
}
void FixtureProvider::setActivity(ActivityData data) {
    std::lock_guard lock(mutex_);
    activity_ = std::move(data);
}
void FixtureProvider::setProjects(ProjectsData data) {
    std::lock_guard lock(mutex_);
    projects_ = std::move(data);
}
void FixtureProvider::setAgents(AgentsData data) {
    std::lock_guard lock(mutex_);
    agents_ = std::move(data);
}

int FixtureProvider::calls(const char* screen) const {
    std::lock_guard lock(mutex_);
    // Looked up with find because operator[] would insert an entry and cannot be used in a const
    // method. A screen not asked for yet gives 0.
    const auto found = calls_.find(screen);
    return found == calls_.end() ? 0 : found->second;
}

// One filter is kept for all four screens, so this is the latest request's, whichever screen made
// it.
UsageFilter FixtureProvider::lastFilter() const {
    std::lock_guard lock(mutex_);
    return lastFilter_;
}

}  // namespace quendar::app::test
