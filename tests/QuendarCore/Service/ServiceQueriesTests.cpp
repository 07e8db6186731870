/*
 * Runs the service's reports over small databases written turn by turn, and checks the figures,
 * the order and the edges of each answer. A test writes through the fixture's helpers, then asks
 * the service, so new rows must be visible to a service that may already have answered. The
 * expected costs rest on the fixture's prices: an output token of an "opus" model costs 1, its
 * input tokens cost nothing, and "mystery" has no price. Filters take local dates, so the time
 * zone passed with them decides which instants belong to a range. The last tests go to the query
 * engine directly, which takes an instant instead of a range.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuendarCore/Service/ServiceQueryTestSupport.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

using testing::date;
using testing::days;
using testing::march;
using testing::ServiceQueryTest;
using testing::TestTurn;
using testing::utcMillis;
using testing::zone;

const TimeZone utc = TimeZone::utc();

// Keeps the order of the rows, so comparing the ids checks the ranking as well as the matches.
std::vector<std::string> idsOf(const std::vector<SessionSummary>& sessions) {
    std::vector<std::string> ids;
    for (const auto& session : sessions) ids.push_back(session.id);
    return ids;
}

// ---- Models and sessions ----

TEST_F(ServiceQueryTest, ModelsAreRankedWithTheirSessionsAndShares) {
    const int64_t t = utcMillis(2026, 3, 2, 10);
    add({.ts = t, .session = "s1", .model = "opus-b", .output = 5});
    add({.ts = t, .session = "s1", .model = "opus-a", .input = 7, .output = 5});
    add({.ts = t, .session = "s1", .model = "mystery", .cacheRead = 100});
    // A model used only by a subagent still counts the session.
    add({.ts = t, .session = "s2", .model = "opus-sub", .output = 2, .subagent = true, .agentId = "a1"});

    const auto rows = service->models(march(), utc);
    ASSERT_EQ(rows.size(), 4u);
    // opus-a and opus-b tie on cost; opus-a has more tokens in all.
    EXPECT_EQ(rows[0].model, "opus-a");
    EXPECT_EQ(rows[1].model, "opus-b");
    EXPECT_EQ(rows[2].model, "opus-sub");
    EXPECT_EQ(rows[3].model, "mystery");

    EXPECT_EQ(rows[0].family, "opus");
    EXPECT_TRUE(rows[0].isCosted);
    // Token shares count input and output but not cache reads: 12 of 12 + 5 + 2 + 0 = 19. Cost
    // shares divide by 5 + 5 + 2 = 12, to which the unpriced model adds nothing.
    EXPECT_DOUBLE_EQ(rows[0].tokenShare, 12.0 / 19.0);
    EXPECT_DOUBLE_EQ(rows[0].costShare, 5.0 / 12.0);
    EXPECT_EQ(rows[2].sessions, 1);
    EXPECT_EQ(rows[3].family, std::nullopt);
    EXPECT_FALSE(rows[3].isCosted);
    EXPECT_EQ(rows[3].tokenShare, 0.0);  // cache reads only
    EXPECT_EQ(rows[3].sessions, 1);

    // Equal cost and equal totals: by name.
    add({.ts = t, .session = "s3", .model = "opus-d", .output = 1});
    // Written after opus-d, so the order of insertion cannot produce the expected ranking by
    // itself.
    add({.ts = t, .session = "s3", .model = "opus-c", .output = 1});
    UsageFilter both = march();
    both.models = NameSet{"opus-c", "opus-d"};
    const auto tied = service->models(both, utc);
    ASSERT_EQ(tied.size(), 2u);
    EXPECT_EQ(tied[0].model, "opus-c");

    // A range that costs nothing has no cost shares.
    UsageFilter unpricedOnly = march();
    unpricedOnly.models = NameSet{"mystery"};
    const auto unpriced = service->models(unpricedOnly, utc);
    ASSERT_EQ(unpriced.size(), 1u);
    // Dividing zero by a total of zero would give NaN, which also compares unequal to itself; the
    // share has to be a plain 0.
    EXPECT_EQ(unpriced[0].costShare, 0.0);
}

TEST_F(ServiceQueryTest, SessionSearchMatchesIdTitleProjectOrBranchIgnoringCaseAndAccents) {
    add({.ts = utcMillis(2026, 3, 3), .session = "alpha-1", .project = "web", .branch = "main", .output = 1});
    add({.ts = utcMillis(2026, 3, 4), .session = "beta-2", .project = "Billing", .branch = "feature/Ünïcode", .output = 1});
    add({.ts = utcMillis(2026, 3, 5), .session = "gamma-3", .model = "opus-special", .project = "tools", .output = 1});
    setTitle("alpha-1", "Résumé parser");
    setTitle("gamma-3", "Other");

    // The turns lie a day apart, so a search that matches everything lists the newest session
    // first. Blank space around the search is dropped before matching, which makes a search of
    // blanks the same as an empty one. The quote in the last row must be treated as text to look
    // for.
    const struct {
        const char* search;
        std::vector<std::string> found;
    } cases[] = {
        {"", {"gamma-3", "beta-2", "alpha-1"}},
        {"  \n\t ", {"gamma-3", "beta-2", "alpha-1"}},
        {"resume", {"alpha-1"}},
        {" RÉSUMÉ\n", {"alpha-1"}},
        {"billing", {"beta-2"}},      // no title: found through its project
        {"unicode", {"beta-2"}},      // through a branch
        {"GAMMA", {"gamma-3"}},       // through its id
        {"special", {}},              // models are not searched
        {"'; DROP TABLE turns; --", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(idsOf(service->sessions(march(), c.search, std::nullopt, utc).rows()), c.found);
    }
    // The limit cuts the ordered list, leaving the two newest. Zero and negative limits give an
    // empty list, whereas nullopt means no limit.
    EXPECT_EQ(idsOf(service->sessions(march(), "", 2, utc).rows()), (std::vector<std::string>{"gamma-3", "beta-2"}));
    EXPECT_TRUE(service->sessions(march(), "", 0, utc).empty());
    EXPECT_TRUE(service->sessions(march(), "", -3, utc).empty());
}

// ---- Range resolution and cube reports ----

TEST_F(ServiceQueryTest, PresetsResolveAgainstTheLocalTodayAndTheLocalDataDays) {
    const TimeZone newYork = zone("America/New_York");
    const int64_t now = utcMillis(2026, 3, 6, 3, 30);  // 22:30 on 03-05 in New York
    // Without turns there is no first or last day to take, so the range becomes today alone.
    EXPECT_EQ(service->resolve(RangePreset::allTime, now, utc), DateRange(date(2026, 3, 6)));  // no data

    // This is 01:00 on 3 February in New York, so the first day is the same in both zones; only
    // the last day differs below.
    add({.ts = utcMillis(2026, 2, 3, 6), .output = 1});
    add({.ts = utcMillis(2026, 3, 6, 3), .output = 1});  // 22:00 on 03-05 in New York
    EXPECT_EQ(service->resolve(RangePreset::allTime, now, newYork), days(date(2026, 2, 3), date(2026, 3, 5)));
    EXPECT_EQ(service->resolve(RangePreset::allTime, now, utc), days(date(2026, 2, 3), date(2026, 3, 6)));
    EXPECT_EQ(service->resolve(RangePreset::today, now, newYork), DateRange(date(2026, 3, 5)));
    EXPECT_EQ(service->resolve(RangePreset::today, now, utc), DateRange(date(2026, 3, 6)));
}

TEST_F(ServiceQueryTest, CalendarDayAveragesCountTheRangeOnlyUpToToday) {
    add({.ts = utcMillis(2026, 3, 2, 9), .output = 3});
    // On 10 March ten days of the range have begun, so the cost of 3 in the 09:00 bucket averages
    // 0.3. A range that has not started yet keeps its full 31 days, since counting up to today
    // would leave no positive divisor.
    const struct {
        int64_t now;
        int64_t dayCount;
    } cases[] = {
        {utcMillis(2026, 3, 10, 12), 10},
        {utcMillis(2026, 4, 2, 12), 31},   // range wholly past
        {utcMillis(2026, 2, 20, 12), 31},  // range wholly ahead
    };
    for (const auto& c : cases) {
        const HourlyProfile profile = service->hourly(march(), HourlyAveraging::calendarDays, c.now, utc);
        EXPECT_EQ(profile.dayCount, c.dayCount);
        EXPECT_DOUBLE_EQ(profile.buckets[9].averageCost, 3.0 / static_cast<double>(c.dayCount));
    }
}

TEST_F(ServiceQueryTest, DaysTotalsAndEmptySlices) {
    add({.ts = utcMillis(2026, 3, 2, 9), .session = "a", .output = 3});
    add({.ts = utcMillis(2026, 3, 5, 9), .session = "b", .output = 4, .subagent = true, .agentId = "x"});
    const UsageFilter week(days(date(2026, 3, 1), date(2026, 3, 7)));

    const auto rows = service->daily(week, utc);
    ASSERT_EQ(rows.size(), 7u);
    int zeroDays = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Days without turns have rows too, so the index is also the offset from 1 March. Turns on
        // the 2nd and the 5th leave five of the seven days at zero.
        EXPECT_EQ(rows[i].date, date(2026, 3, 1).adding(static_cast<int64_t>(i)));
        zeroDays += rows[i].usage.turns == 0 ? 1 : 0;
    }
    EXPECT_EQ(zeroDays, 5);

    const UsageTotals totals = service->totals(week, utc);
    EXPECT_EQ(totals.sessions, 2);
    EXPECT_EQ(totals.activeDays, 2);
    EXPECT_DOUBLE_EQ(totals.usage.cost, 7);
    // Subagent cost is part of the total, not an addition to it: 3 + 4 = 7, of which 4 came from
    // the subagent.
    EXPECT_DOUBLE_EQ(totals.subagentUsage.cost, 4);

    UsageFilter nothing = week;
    // An empty set of names lets nothing through, while an unset one does not filter at all. The
    // answer must then equal default totals in full, including the counts of sessions and days.
    nothing.projects = NameSet{};
    EXPECT_EQ(service->totals(nothing, utc), UsageTotals{});
}

TEST_F(ServiceQueryTest, AgentRunLimitsAndTypes) {
    for (const char* agent : {"a1", "a2", "a3"})
        add({.ts = utcMillis(2026, 3, 2, 9), .output = 1, .subagent = true, .agentId = agent});

    // A missing limit returns the three runs, and so does one larger than their number. Zero and
    // negative limits return none.
    const struct {
        std::optional<int64_t> limit;
        size_t count;
    } cases[] = {{std::nullopt, 3}, {0, 0}, {-2, 0}, {2, 2}, {10, 3}};
    for (const auto& c : cases) EXPECT_EQ(service->agentRuns(march(), c.limit, utc).size(), c.count);

    const auto types = service->agentTypes(march(), utc);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].runs, 3);
}

// ---- Sessions, projects and branches ----

TEST_F(ServiceQueryTest, ProjectsRankByCostOrByInputAndOutputTokensAndAreNeverCut) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    // By cost, "cached" leads with at least 1000 against 10. By input and output tokens, "chatty"
    // leads with 2000 against 1000, because the five million cache reads are left out of that
    // ranking.
    add({.ts = t, .project = "cached", .input = 0, .output = 1000, .cacheRead = 5000000});
    add({.ts = t, .project = "chatty", .input = 1990, .output = 10});
    EXPECT_EQ(service->projects(march(), ProjectRanking::cost, utc).front().project, "cached");
    EXPECT_EQ(service->projects(march(), ProjectRanking::inputOutputTokens, utc).front().project, "chatty");

    for (int i = 0; i < 12; ++i) add({.ts = t, .project = std::string("p") + std::to_string(i), .output = 1});
    EXPECT_EQ(service->projects(march(), ProjectRanking::cost, utc).size(), 14u);
    // None of these turns names a branch, so fourteen rows also show that a branch is kept apart
    // per project instead of being merged by name.
    EXPECT_EQ(service->branches(march(), utc).size(), 14u);
}

// ---- Tools, detail, cache, events and activity ----

TEST_F(ServiceQueryTest, ToolUsersReadExactlyTheLocalDayAcrossTheSpringForwardChange) {
    // 2026-03-08 in New York runs from 05:00 UTC to 04:00 UTC the next day: 23 hours.
    const struct {
        int64_t ts;
        const char* session;
    } turns[] = {
        {utcMillis(2026, 3, 8, 5) - 1, "before"},
        {utcMillis(2026, 3, 8, 5), "first"},
        {utcMillis(2026, 3, 9, 4) - 1, "last"},
        {utcMillis(2026, 3, 9, 4), "after"},
    };
    // The tool call is tied to its turn by the id that add returns, and takes its time and session
    // from there.
    for (const auto& turn : turns) addTool(add({.ts = turn.ts, .session = turn.session, .output = 1}), "Bash");

    const UsageFilter day(DateRange(date(2026, 3, 8)));
    const ToolUsers users = service->toolUsers(ToolSelector::tool("Bash"), day, 10, zone("America/New_York"));
    ASSERT_EQ(users.projects.size(), 1u);
    // The start of the day is included and its end is not, so one millisecond decides on either
    // side. A day taken as a fixed 24 hours would end at 05:00 UTC and count "after" as well.
    EXPECT_EQ(users.projects[0].calls, 2);
    std::vector<std::string> sessions;
    for (const auto& row : users.sessions) sessions.push_back(row.name);
    // Both sessions have one call, so the test sorts the names instead of relying on how a tie is
    // ordered.
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(sessions, (std::vector<std::string>{"first", "last"}));

    // The limit goes to the builder unchanged.
    EXPECT_EQ(service->toolUsers(ToolSelector::tool("Bash"), day, 1, zone("America/New_York")).sessions.size(), 1u);
}

TEST_F(ServiceQueryTest, SessionDetailNeedsTurns) {
    setTitle("titled-only", "Has a title");
    // A stored title alone does not make a session: the answer is nullopt, not a detail with an
    // empty list of turns.
    EXPECT_EQ(service->sessionDetail("titled-only"), std::nullopt);

    add({.ts = utcMillis(2026, 3, 2, 9), .session = "real", .output = 2});
    setTitle("real", "Real one");
    const auto detail = service->sessionDetail("real");
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->summary.title, "Real one");
    ASSERT_EQ(detail->turns.size(), 1u);
    EXPECT_DOUBLE_EQ(detail->turns[0].usage.cost, 2);
}

TEST_F(ServiceQueryTest, CacheReportHasEveryDayOfTheRange) {
    add({.ts = utcMillis(2026, 3, 2, 9), .input = 10, .cacheRead = 30});
    const CacheReport report = service->cache(march(), utc);
    ASSERT_EQ(report.daily.size(), 31u);
    EXPECT_EQ(report.daily.front().date, date(2026, 3, 1));
    // Cache reads divided by input plus cache reads: 30 / (10 + 30) = 0.75.
    EXPECT_DOUBLE_EQ(report.hitRate, 0.75);
    ASSERT_EQ(report.byProject.size(), 1u);
    EXPECT_EQ(report.byProject[0].project, "app");
}

// Shares one set of events between the tests below. An event stores its session but no model or
// branch, so those names have to come from the session's turns. Errors and compactions are
// interleaved to show that reports on one kind skip the other.
class ApiErrorQueryTest : public ServiceQueryTest {
public:
    ApiErrorQueryTest() {
        add({.ts = at(0), .session = "s1", .branch = ""});
        add({.ts = at(0), .session = "s2", .branch = "dev"});
        addEvent("s3", at(1), "api_error", "retry");  // a session without turns: nothing attributed
        addEvent("s1", at(2), "api_error", "retry", 529);
        addEvent("s1", at(3), "api_error", "failed");
        addEvent("s1", at(4), "compaction", "auto", 1000);
        addEvent("s1", at(5), "api_error", "retry");
        addEvent("s2", at(6), "api_error", "");
        addEvent("s1", at(7), "compaction", "manual", 900);
    }
    // Each event has a minute of its own, so its timestamp is enough to identify it in the
    // expected lists.
    static int64_t at(int minute) { return utcMillis(2026, 3, 2, 9, minute); }

    std::vector<int64_t> timesOf(const std::vector<APIErrorEvent>& errors) {
        std::vector<int64_t> times;
        for (const auto& error : errors) times.push_back(error.timestamp);
        return times;
    }
};

TEST_F(ApiErrorQueryTest, ApiErrorsAreNewestFirstAndLimitedAfterTheSessionFilter) {
    const auto all = service->apiErrors(march(), std::nullopt, std::nullopt, utc);
    // The compactions at minutes 4 and 7 are absent. The error of s3 is present, since this filter
    // names no model or branch that its missing turns would have to supply.
    EXPECT_EQ(timesOf(all), (std::vector<int64_t>{at(6), at(5), at(3), at(2), at(1)}));
    EXPECT_EQ(all[0].kind, APIErrorKind::failedResponse);  // empty detail
    EXPECT_EQ(all[2].kind, APIErrorKind::failedResponse);
    // An event stored without a status reports none, which keeps it distinct from a status of 0.
    EXPECT_EQ(all[2].status, std::nullopt);
    EXPECT_EQ(all[3].kind, APIErrorKind::retried);
    EXPECT_EQ(all[3].status, 529);

    // Session s1 has errors at minutes 5, 3 and 2. Cutting to the newest two before filtering
    // would keep minutes 6 and 5, and then only 5 would be left.
    EXPECT_EQ(timesOf(service->apiErrors(march(), "s1", 2, utc)), (std::vector<int64_t>{at(5), at(3)}));
    EXPECT_TRUE(service->apiErrors(march(), "nobody", std::nullopt, utc).empty());
    EXPECT_TRUE(service->apiErrors(march(), std::nullopt, 0, utc).empty());
    EXPECT_TRUE(service->apiErrors(march(), std::nullopt, -1, utc).empty());
}

TEST_F(ApiErrorQueryTest, EventsPassTheFilterByTheirAttributedNames) {
    UsageFilter byModel = march();
    byModel.models = NameSet{"opus"};
    // The error at minute 1 drops out: s3 has no turns, so no model can be attributed to it.
    EXPECT_EQ(timesOf(service->apiErrors(byModel, std::nullopt, std::nullopt, utc)),
              (std::vector<int64_t>{at(6), at(5), at(3), at(2)}));

    UsageFilter noBranch = march();
    // The empty name selects events without a branch, both those of s1, whose turn has an empty
    // one, and that of s3, which has no turn to take one from.
    noBranch.branches = NameSet{""};
    EXPECT_EQ(timesOf(service->apiErrors(noBranch, std::nullopt, std::nullopt, utc)),
              (std::vector<int64_t>{at(5), at(3), at(2), at(1)}));

    EXPECT_EQ(service->depth(march(), utc).compactions, 2);
    // Retries at minutes 2 and 5 count. The one at minute 1 has no model, and those at 3 and 6 are
    // failed responses.
    EXPECT_EQ(service->depth(byModel, utc).retriedErrors, 2);
}

TEST_F(ApiErrorQueryTest, StoreErrorsPassThroughAndTheServiceStaysUsable) {
    writer->execute("DROP TABLE events");
    EXPECT_THROW(service->apiErrors(march(), std::nullopt, std::nullopt, utc), StoreError);
    EXPECT_THROW(service->depth(march(), utc), StoreError);
    // Totals need no events, so they must still answer after the two failures. The count is 2
    // because s3 has events but no turns.
    EXPECT_EQ(service->totals(march(), utc).sessions, 2);
}

TEST_F(ServiceQueryTest, ActivityOfAnEmptyRangeHasNoStreaks) {
    // The calendar still has a row for each day in March, but the streaks are absent instead of
    // zero when no day is active.
    const ActivityReport report = service->activity(march(), utcMillis(2026, 3, 10), utc);
    EXPECT_EQ(report.days.size(), 31u);
    EXPECT_EQ(report.currentStreak, std::nullopt);
    EXPECT_EQ(report.longestStreak, std::nullopt);
    EXPECT_EQ(report.activeDays, 0);
}

TEST_F(ServiceQueryTest, RecentUsageCoversTheLastDayUpToNowInclusive) {
    const int64_t now = utcMillis(2026, 3, 2, 12);
    // The window excludes its start and includes its end, so a turn exactly 24 hours old is out
    // and one a millisecond younger is in. The output of 100 would make a wrongly included turn
    // obvious in the costs.
    add({.ts = now - 86400000, .output = 100});  // one day before: out
    add({.ts = now - 86399999, .output = 1});
    add({.ts = now, .model = "mystery", .output = 7});
    add({.ts = now + 1, .output = 100});  // after now: out

    const auto turns = service->engine().recentUsage(now, service->priceBook());
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].millis, now - 86399999);
    EXPECT_DOUBLE_EQ(turns[0].usage.cost, 1);
    EXPECT_EQ(turns[1].usage.cost, 0.0);
    // A turn without a price stays in the list at zero cost and is counted as uncosted, so a
    // reader can tell it from a turn that was free.
    EXPECT_EQ(turns[1].usage.uncostedTurns, 1);
    EXPECT_EQ(turns[1].usage.turns, 1);
}

// Read after read, the engine takes again only what changed since; each answer is what an engine
// that never read before gives.
TEST_F(ServiceQueryTest, RecentUsageReadAgainEqualsAFirstRead) {
    const int64_t start = utcMillis(2026, 3, 2, 12);
    const int64_t hour = 3600000;
    add({.ts = start - 20 * hour, .output = 1});
    const int64_t edited = add({.ts = start - 2 * hour, .output = 2});
    add({.ts = start + 3 * hour, .output = 3});  // ahead of the first "now"
    struct Step {
        const char* name;
        int64_t now;
        std::function<void()> write;
    };
    // The steps share one engine and one database, so their order matters: each starts from what
    // the earlier ones wrote and read. At start + 5 h the window opens at start - 19 h, which
    // drops the turn at -20 h and takes in those at +3 h and +4 h. Going back to start + 1 h
    // reopens it at -23 h, so the turn at -20 h must return and the two later ones must go.
    const Step steps[] = {
        {"first read", start, [] {}},
        {"nothing changed", start, [] {}},
        {"a new turn at now", start, [&] { add({.ts = start, .model = "mystery", .output = 4}); }},
        {"an earlier turn edited",
         start,
         [&] {
             writer->prepare("UPDATE turns SET output = 20 WHERE id = ?").bind(edited).run();
             // The UPDATE goes straight to the table, so the change has to be logged here as well.
             // The logged time is that of the edited turn, which tells a reader how far back the
             // change reaches.
             writer->prepare("INSERT INTO changes(min_ts) VALUES (?)").bind(start - 2 * hour).run();
         }},
        {"now moves on past a turn stored ahead", start + 5 * hour, [&] { add({.ts = start + 4 * hour, .output = 5}); }},
        {"the oldest turn falls out of the day", start + 10 * hour, [] {}},
        {"now goes back", start + hour, [] {}},
    };
    const PriceBook book = service->priceBook();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        const std::vector<TimedUsage> again = service->engine().recentUsage(step.now, book);
        // A new engine for each step has nothing kept from earlier reads, so it gives the
        // reference answer for the same database and the same "now".
        QueryEngine first(database);
        EXPECT_EQ(again, first.recentUsage(step.now, book));
    }
}

// Signed overflow is undefined in C++, so neither now - 24 h near the minimum nor a step past now
// at the maximum may be computed unchecked.
TEST_F(ServiceQueryTest, RecentUsageAtTheEndsOfTimeNeitherWrapsNorLosesTurns) {
    constexpr int64_t latest = std::numeric_limits<int64_t>::max();
    constexpr int64_t earliest = std::numeric_limits<int64_t>::min();
    add({.ts = latest - 10, .output = 1});
    add({.ts = earliest, .output = 1});
    const PriceBook book = service->priceBook();
    ASSERT_EQ(service->engine().recentUsage(latest, book).size(), 1u);
    // No instant lies before this one, so a window that excludes its start could lose the turn
    // stored exactly here. It must be found, and the turn near the maximum must stay out.
    ASSERT_EQ(service->engine().recentUsage(earliest, book).size(), 1u);
}

}  // namespace
}  // namespace quendar::core
