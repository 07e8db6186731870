/*
 * Checks the timing of the screens in two phases, and the rules both rest on. The direct phase
 * asks a provider for each screen under three filters and prints one line per request, so the
 * tests run it on recorded or failing answers and read the text. The BenchDriver shows a screen in
 * an AppModel and polls until a value for the current filter is there or the time is up. Its tests
 * answer requests and advance the clock by hand, so the milliseconds they expect are exact.
 */
#include "Diagnostics/ScreenBench.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <regex>
#include <sstream>

#include "Demo/DemoProvider.h"
#include "Diagnostics/DiagnosticRules.h"
#include "Loading/ScreenStore.h"
#include "support/DemoFixture.h"
#include "support/ModelTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;
using namespace std::chrono_literals;

namespace {

// Built on first use and shared by the tests of this program, so the demo data is made once.
// Expected values read from it match what BenchProvider passes on.
DemoProvider& demo() {
    static DemoProvider provider(kDemoNow, true);
    return provider;
}

// The direct phase's requirements passed to the demo provider, unless a test makes one fail.
class BenchProvider final : public StubProvider {
public:
    // Each flag makes one request throw a ProviderError, while the others are still answered from
    // the demo data.
    bool catalogFails = false;
    bool activityFails = false;
    bool sessionsFail = false;
    // When set, this list answers each session request, whatever its filter or search text.
    std::optional<std::vector<SessionRow>> sessionRows;
    std::optional<Catalog> catalogAnswer;
    // Filters and ids are kept in the order of the calls. There is one overview request per
    // variant, so index 1 holds the one-project filter.
    std::vector<UsageFilter> overviewFilters;
    std::vector<std::string> detailIds;

    Catalog catalog(std::stop_token stop) override {
        // The failure comes before the fixed answer, so it wins when both are set.
        if (catalogFails) throw ProviderError::storage("The database could not be opened.");
        return catalogAnswer ? *catalogAnswer : demo().catalog(stop);
    }
    OverviewData overview(const UsageFilter& filter, std::stop_token stop) override {
        overviewFilters.push_back(filter);
        return demo().overview(filter, stop);
    }
    ActivityData activity(const UsageFilter& filter, std::stop_token stop) override {
        if (activityFails) throw ProviderError::storage("no activity");
        return demo().activity(filter, stop);
    }
    ModelsData models(const UsageFilter& filter, std::stop_token stop) override { return demo().models(filter, stop); }
    ProjectsData projects(const UsageFilter& filter, std::stop_token stop) override { return demo().projects(filter, stop); }
    std::vector<SessionRow> sessions(const UsageFilter& filter, const std::string& search, std::stop_token stop) override {
        if (sessionsFail) throw ProviderError::storage("no sessions");
        return sessionRows ? *sessionRows : demo().sessions(filter, search, stop);
    }
    SessionDetail sessionDetail(const std::string& id, std::stop_token stop) override {
        detailIds.push_back(id);
        return demo().sessionDetail(id, stop);
    }
    AgentsData agents(const UsageFilter& filter, std::stop_token stop) override { return demo().agents(filter, stop); }
    ToolsData tools(const UsageFilter& filter, std::stop_token stop) override { return demo().tools(filter, stop); }
    CacheData cache(const UsageFilter& filter, std::stop_token stop) override { return demo().cache(filter, stop); }
    BudgetData budget(const UsageFilter& filter, std::stop_token stop) override { return demo().budget(filter, stop); }
    std::vector<Insight> insights(const UsageFilter& filter, std::stop_token stop) override {
        return demo().insights(filter, stop);
    }
    MenuBarData menuBar(TimeZoneChoice zone, std::stop_token stop) override { return demo().menuBar(zone, stop); }
};

// Runs the whole direct phase and splits its output. getline ends at the final line break without
// adding an empty line, so the size is the number of lines printed.
std::vector<std::string> directLines(BenchProvider& provider) {
    std::ostringstream out;
    ScreenBench::directPhase(provider, out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// regex_match must cover the whole line, so stray text before or after the expected part fails
// too.
bool matches(const std::string& line, const std::string& pattern) { return std::regex_match(line, std::regex(pattern)); }

// Sets just the id and the turns, which are enough to choose the largest session.
SessionRow rowOf(std::string id, int64_t turns) {
    SessionRow row;
    row.id = std::move(id);
    row.turns = turns;
    return row;
}

}  // namespace

// "First" means first in the catalog's order, zeta before alpha. With no project to narrow to, the
// second variant is the standard filter itself. Narrowing drops the chosen branches, and the third
// variant repeats the first filter unchanged.
TEST(DiagnosticRules, VariantsNarrowToTheFirstProjectOnly) {
    Catalog catalog;
    EXPECT_EQ(DiagnosticRules::benchVariants(catalog)[1].filter, UsageFilter::standard());
    catalog.projects = {"zeta", "alpha"};
    UsageFilter all = UsageFilter::standard();
    all.branches = {"main"};
    const std::vector<FilterVariant> variants = DiagnosticRules::variants(all, catalog);
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0], (FilterVariant {"all", all}));
    EXPECT_EQ(variants[1].name, "one-project");
    EXPECT_EQ(variants[1].filter.projects, NameSet {"zeta"});
    EXPECT_TRUE(variants[1].filter.branches.empty());
    EXPECT_EQ(variants[2], (FilterVariant {"all-again", all}));
}

// The range and models are reset but the time zone is kept. Clearing the projects clears the
// branches as well, so "main" survives only in the first half, where no project was chosen.
TEST(DiagnosticRules, TheToursAllFilterKeepsBranchesOnlyWithoutProjects) {
    UsageFilter current = UsageFilter::standard();
    current.range = DateRangeSelection::preset(RangePreset::thisMonth);
    current.models = NameSet {"m"};
    current.timeZone = TimeZoneChoice::utc;
    current.branches = {"main"};
    UsageFilter all = DiagnosticRules::tourAll(current);
    EXPECT_EQ(all.range, DateRangeSelection::preset(RangePreset::last30));
    EXPECT_EQ(all.models, std::nullopt);
    EXPECT_EQ(all.timeZone, TimeZoneChoice::utc);
    EXPECT_EQ(all.branches, NameSet {"main"});
    current.projects = {"p"};
    all = DiagnosticRules::tourAll(current);
    EXPECT_TRUE(all.projects.empty());
    EXPECT_TRUE(all.branches.empty());
}

// With equal turns the first row wins, so b at index 1 is chosen over c. A session with 0 turns
// can still be the largest, and just an empty list has none.
TEST(DiagnosticRules, LargestSessionAndWholeMilliseconds) {
    EXPECT_EQ(DiagnosticRules::largestSession({rowOf("a", 5), rowOf("b", 9), rowOf("c", 9)}), 1u);
    EXPECT_EQ(DiagnosticRules::largestSession({rowOf("a", 0)}), 0u);
    EXPECT_EQ(DiagnosticRules::largestSession({}), std::nullopt);
    EXPECT_EQ(DiagnosticRules::wholeMilliseconds(900us), 0);
    EXPECT_EQ(DiagnosticRules::wholeMilliseconds(1900us), 1);
    // Time is cut off, not rounded: 1999.9 milliseconds count as 1999.
    EXPECT_EQ(DiagnosticRules::wholeMilliseconds(1999900us), 1999);
    EXPECT_EQ(DiagnosticRules::wholeMilliseconds(20s), 20000);
}

TEST(DiagnosticRules, TheScratchPhasesRunOnlyOnADatabaseAndLogFoldersInsideTheScratchFolder) {
    using Path = std::filesystem::path;
    // Paths are compared folder by folder, so qbx does not count as inside qb although its text
    // starts the same. A ".." is resolved first, which puts /tmp/qb/../x.sqlite in /tmp. A
    // trailing slash changes nothing, and a folder lies within itself.
    const struct {
        Path folder, path;
        bool within;
    } paths[] = {
        {"/tmp/qb", "/tmp/qb/demo.sqlite", true}, {"/tmp/qb/", "/tmp/qb/logs/a", true}, {"/tmp/qb", "/tmp/qb", true},
        {"/tmp/qb", "/tmp/qbx/demo.sqlite", false}, {"/tmp/qb", "/tmp/demo.sqlite", false},
        {"/tmp/qb", "/tmp/qb/../x.sqlite", false},  {"/", "/home/ada/.claude/projects", true},
    };
    for (const auto& row : paths)
        EXPECT_EQ(DiagnosticRules::within(row.folder, row.path), row.within) << row.path << " in " << row.folder;

    const Path scratch = "/tmp/qb";
    const std::vector<Path> inside {"/tmp/qb/logs", "/tmp/qb/more"};
    // No value means the phases may run; otherwise the value is the message explaining the
    // refusal.
    EXPECT_EQ(DiagnosticRules::scratchRefusal(scratch, "/tmp/qb/demo.sqlite", inside), std::nullopt);
    // The saved log folders are the user's: a log folder must be named.
    EXPECT_NE(DiagnosticRules::scratchRefusal(scratch, "/tmp/qb/demo.sqlite", std::nullopt), std::nullopt);
    EXPECT_EQ(*DiagnosticRules::scratchRefusal(scratch, "/home/ada/.local/share/QuendarMeter/usage.sqlite", inside),
              "bench: the database /home/ada/.local/share/QuendarMeter/usage.sqlite is not inside the scratch folder /tmp/qb");
    // One folder outside is enough to refuse, and the message names that folder rather than the
    // first in the list.
    EXPECT_EQ(*DiagnosticRules::scratchRefusal(scratch, "/tmp/qb/demo.sqlite", std::vector<Path> {"/tmp/qb/logs", "/home/ada/.claude"}),
              "bench: the log folder /home/ada/.claude is not inside the scratch folder /tmp/qb");
    // The scratch folder lies within itself by the rule above, yet it cannot serve as the
    // database, so this case is refused separately.
    EXPECT_NE(DiagnosticRules::scratchRefusal(scratch, "/tmp/qb", inside), std::nullopt);
}

// The 33 lines are 1 for the catalog, 3 variants of 10 screens, 1 for the menu bar and 1 for the
// largest session.
TEST(ScreenBench, DirectPhasePrintsACatalogLine30ScreensTheMenuBarAndTheLargestSession) {
    BenchProvider provider;
    const std::vector<std::string> lines = directLines(provider);
    ASSERT_EQ(lines.size(), 33u);
    const Catalog catalog = demo().catalog({});
    EXPECT_EQ(lines[0], "bench: catalog models=" + std::to_string(catalog.models.size()) +
                            " projects=" + std::to_string(catalog.projects.size()));
    size_t index = 1;
    for (const char* variant : {"all", "one-project", "all-again"}) {
        for (Screen screen : kAllScreens) {
            const std::string prefix = "bench direct " + std::string(variant) + " " + std::string(toString(screen));
            // The index is advanced inside the check, so the message steps back by one to show the
            // line that failed.
            EXPECT_TRUE(matches(lines[index++], prefix + ": \\d+ms items=\\d+")) << lines[index - 1];
        }
    }
    // The one project: one project row.
    EXPECT_TRUE(matches(lines[14], "bench direct one-project projects: \\d+ms items=1")) << lines[14];
    EXPECT_EQ(provider.overviewFilters[1].projects, NameSet {catalog.projects.front()});
    EXPECT_TRUE(matches(lines[31], "bench direct menu-bar: \\d+ms"));

    // The largest session is looked for over all time, not in the standard range, so the expected
    // one is worked out the same way.
    UsageFilter everything = UsageFilter::standard();
    everything.range = DateRangeSelection::preset(RangePreset::allTime);
    const std::vector<SessionRow> rows = demo().sessions(everything, "", {});
    const SessionRow& largest = rows[*DiagnosticRules::largestSession(rows)];
    EXPECT_TRUE(matches(lines[32], "bench direct session-detail \\(largest\\): \\d+ms turns=" +
                                       std::to_string(demo().sessionDetail(largest.id, {}).turns.size())))
        << lines[32];
}

// A catalog that cannot be read ends the phase after one line. A failing screen puts "error" in
// place of its count and the next screen still runs, as the models line after the failed activity
// shows.
TEST(ScreenBench, DirectPhaseFailuresShowInTheLinesOnly) {
    BenchProvider unreadable;
    unreadable.catalogFails = true;
    EXPECT_EQ(directLines(unreadable), std::vector<std::string> {"bench: catalog unavailable"});

    BenchProvider failingScreen;
    failingScreen.activityFails = true;
    failingScreen.sessionsFail = true;
    const std::vector<std::string> lines = directLines(failingScreen);
    // No session list: the phase ends after the menu-bar line.
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_TRUE(matches(lines[2], "bench direct all activity: \\d+ms items=error")) << lines[2];
    EXPECT_TRUE(matches(lines[3], "bench direct all models: \\d+ms items=\\d+")) << lines[3];
    EXPECT_TRUE(matches(lines[5], "bench direct all sessions: \\d+ms items=error")) << lines[5];
    EXPECT_TRUE(matches(lines[31], "bench direct menu-bar: \\d+ms"));
}

// The rows borrow ids from the demo data because the detail request is passed on to it and needs a
// session that exists there. Turns of 5, 9 and 9 make the second and third tie, and the second is
// opened, once.
TEST(ScreenBench, WithoutProjectsOneProjectIsTheStandardFilterAndATieOpensTheFirstListed) {
    BenchProvider provider;
    provider.catalogAnswer = Catalog {};
    const std::vector<SessionRow> listed = demo().sessions(UsageFilter::standard(), "", {});
    ASSERT_GE(listed.size(), 3u);
    provider.sessionRows = {rowOf(listed[0].id, 5), rowOf(listed[1].id, 9), rowOf(listed[2].id, 9)};
    const std::vector<std::string> lines = directLines(provider);
    EXPECT_EQ(lines[0], "bench: catalog models=0 projects=0");
    ASSERT_EQ(provider.overviewFilters.size(), 3u);
    // An empty catalog leaves nothing to narrow to, so all three variants ask with the same
    // filter.
    for (const UsageFilter& filter : provider.overviewFilters) EXPECT_EQ(filter, UsageFilter::standard());
    EXPECT_EQ(provider.detailIds, std::vector<std::string> {listed[1].id});
}

// --- The driver of the app phase, on a clock moved by hand

namespace {

// An AppModel with a provider whose answers the test releases. Catalog and menu bar requests are
// answered by themselves, which leaves the overview as the request a test controls.
struct DriverHarness {
    DriverHarness() {
        harness.provider->catalogCalls.answerAlways(Catalog {});
        harness.provider->menuBarCalls.answerAlways(MenuBarData {});
    }

    AppModel& model() { return *harness.model; }
    ScreenLoaderBase& overview() { return model().screens().status(Screen::overview); }

    // The default timeout is the driver's own, 20 seconds on the manual clock, so no real time
    // passes.
    QFuture<std::string> wait(Scheduler::Duration timeout = ScreenBench::screenTimeout) {
        return BenchDriver::showAndWait(Screen::overview, model(), timeout);
    }
    // Answers the oldest overview request and lets its value arrive.
    void answer() {
        // The request may reach the provider from another thread, so it is waited for before being
        // answered. A failed ASSERT leaves this function but not the test that called it.
        ASSERT_TRUE(waitUntil([this] { return harness.provider->overviewCalls.waiting() > 0; }));
        harness.provider->overviewCalls.answer(OverviewData {});
        // The value travels through the thread pool and then the event loop. Both must run before
        // the clock moves, or the next check would not see it.
        QThreadPool::globalInstance()->waitForDone(2000);
        ManualScheduler::settle();
    }
    std::string result(const QFuture<std::string>& future) {
        // Asking an unfinished QFuture for its result would block, and with a clock moved by hand
        // nothing would ever end the wait. The text "unfinished" makes the comparison fail
        // instead.
        EXPECT_TRUE(future.isFinished());
        return future.isFinished() && future.resultCount() > 0 ? future.result() : std::string("unfinished");
    }

    // Declared last, but built before the constructor body above that uses it.
    ModelHarness harness {AppModel::Setup {}, false};
};

// Differs from the standard filter in its range, so a value loaded for one does not answer the
// other.
UsageFilter lastWeek() {
    UsageFilter filter = UsageFilter::standard();
    filter.range = DateRangeSelection::preset(RangePreset::last7);
    return filter;
}

}  // namespace

// The value is there before the wait starts, so the first check succeeds at 0 milliseconds and
// leaves no sleep pending on the clock.
TEST(BenchDriver, AValueAlreadyShownSucceedsAtTheFirstCheck) {
    DriverHarness bench;
    bench.model().show(Screen::overview);
    bench.answer();
    const QFuture<std::string> done = bench.wait();
    EXPECT_EQ(bench.result(done), "0ms data=yes changes-during=0");
    EXPECT_EQ(bench.harness.clock.pendingSleeps(), 0);
    EXPECT_TRUE(bench.model().isWindowShowingScreens());
}

// The value arrives when the clock stands at 30 milliseconds, but arrival alone does not finish
// the wait: the next check, at 32, finds it and reports that time. The data version raised in
// between is counted once.
TEST(BenchDriver, PollsUntilTheValueArrivesAndCountsDataChanges) {
    DriverHarness bench;
    const QFuture<std::string> done = bench.wait();
    bench.harness.clock.advance(30ms);
    bench.model().raiseDataVersion();
    EXPECT_FALSE(done.isFinished());
    bench.answer();
    bench.harness.clock.advance(2ms);
    EXPECT_EQ(bench.result(done), "32ms data=yes changes-during=1");
}

// The wanted filter is read again at each check instead of being fixed at the start. The first
// answer is then for the wrong filter, and the wait goes on until the second request, made for the
// last seven days, is answered. A changed filter does not count as a data change.
TEST(BenchDriver, FollowsAFilterChangedDuringTheWait) {
    DriverHarness bench;
    const QFuture<std::string> done = bench.wait();
    bench.answer();  // the standard filter's value, no longer wanted once the filter changes
    bench.model().setFilter(lastWeek());
    bench.harness.clock.advance(2ms);
    EXPECT_FALSE(done.isFinished());
    bench.answer();
    EXPECT_EQ(std::get<0>(bench.harness.provider->overviewCalls.arguments(1)), lastWeek());
    bench.harness.clock.advance(2ms);
    EXPECT_EQ(bench.result(done), "4ms data=yes changes-during=0");
}

// Each block has its own harness, so clock and requests start afresh. "no" means that no value was
// loaded, "other" that the screen still holds one for a different filter.
TEST(BenchDriver, TimesOutWithOrWithoutAnotherKeysValue) {
    {
        DriverHarness bench;
        const QFuture<std::string> done = bench.wait();
        bench.harness.clock.advance(20s);
        EXPECT_EQ(bench.result(done), "TIMEOUT after 20000ms data=no");
        // Answers the request left open by the timeout, so that it is not still waiting when the
        // harness is destroyed.
        bench.answer();
    }
    {
        DriverHarness bench;
        bench.model().show(Screen::overview);
        bench.answer();
        // The filter changes after the standard value has arrived, and its own request stays
        // unanswered for the full five seconds.
        bench.model().setFilter(lastWeek());
        const QFuture<std::string> done = bench.wait(5s);
        bench.harness.clock.advance(5s);
        EXPECT_EQ(bench.result(done), "TIMEOUT after 5000ms data=other");
        bench.answer();
    }
    {
        DriverHarness bench;
        // A timeout of 0 fails at the first check without any advance of the clock. The screen is
        // still shown, so its one request is made and has to be answered as well.
        const QFuture<std::string> done = bench.wait(0s);
        EXPECT_EQ(bench.result(done), "TIMEOUT after 0ms data=no");
        EXPECT_TRUE(waitUntil([&bench] { return bench.harness.provider->overviewCalls.calls() == 1; }));
        bench.answer();
    }
}
