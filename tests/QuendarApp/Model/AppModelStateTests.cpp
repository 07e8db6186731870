/*
 * Checks which view state AppModel restores from user defaults, when it writes that state back,
 * and what it derives from its catalog, figures and filter. A restart is played by building a
 * second harness over the same defaults. Most tests that pass defaults to a harness get them from
 * freshDefaults() and seed them first, because the model reads them while it is being built. Where
 * a test looks for a saved change while the model is still alive, it calls flushViewState() first.
 */
#include "Model/AppModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/ModelTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

const QString kFiltersOpen = QStringLiteral("quendarmeter.filtersOpen");
const QString kFirstRunCompleted = QStringLiteral("quendarmeter.firstRunCompleted");

// Stores the text as given, without going through the model's own saving, so a case can hold
// values such as an unknown screen name.
void storeState(UserDefaults& defaults, const std::string& json) {
    defaults.setData(StatePersistence::stateKey, QByteArray::fromStdString(json));
}

}  // namespace

TEST(AppModelState, ARestartRestoresFilterSearchAndScreen) {
    UserDefaults& defaults = freshDefaults();
    UsageFilter narrowed;
    narrowed.range = customDays({2026, 2, 1}, {2026, 2, 28});
    narrowed.projects = {"web"};
    narrowed.timeZone = TimeZoneChoice::utc;
    {
        // The inner scope ends the first model before the second one reads the defaults. No flush
        // is called, so the state has to be saved by the time the first harness is gone.
        ModelHarness first({.defaults = &defaults});
        first.model->setFilter(narrowed);
        first.model->setSearch("fix");
        first.model->setScreen(Screen::sessions);
    }
    ModelHarness second({.defaults = &defaults});
    EXPECT_EQ(second.model->filter(), narrowed);
    EXPECT_EQ(second.model->search(), "fix");
    EXPECT_EQ(second.model->screen(), Screen::sessions);
}

TEST(AppModelState, RestoredStateIsMadeSafeAndAnUnreadableOneGivesTheDefaults) {
    std::string projects;
    // Builds the quoted names p1000 to p1249, separated by commas. Starting at 1000 keeps them
    // distinct and equally long, so only their number can cause the cut.
    for (int index = 0; index < 250; ++index) projects += std::string(index ? "," : "") + "\"p" + std::to_string(1000 + index) + "\"";
    // The range and lists are pieces of JSON, while search and screen are put between quotes
    // later. A tab in the search therefore has to be written as a JSON escape.
    struct Case {
        const char* name;
        std::string range;
        std::string lists;
        std::string search;
        std::string screen;
        std::function<void(const AppModel&)> check;
    };
    const std::string preset = R"({"preset":{"_0":"7d"}})";
    const std::string noLists = R"("projects":[],"branches":[])";
    auto custom = [](const char* start, const char* end) {
        return std::string(R"({"custom":{"start":)") + start + R"(,"end":)" + end + "}}";
    };
    // An unknown screen discards the whole state, even the valid search and range beside it. A bad
    // range is corrected alone: one wholly in the future becomes the standard range, and one
    // starting in 1999 is moved to January 1, 2000. A range that is too long keeps its end, so
    // 2016-03-03 to 2026-03-10 is exactly 3660 days with both ends counted.
    const Case cases[] = {
        {"unknown screen: all three defaults", preset, noLists, "abc", "reports",
         [](const AppModel& m) {
             EXPECT_EQ(m.filter(), UsageFilter::standard());
             EXPECT_EQ(m.search(), "");
             EXPECT_EQ(m.screen(), Screen::overview);
         }},
        {"range wholly after tomorrow", custom(R"({"year":2026,"month":4,"day":1})", R"({"year":2026,"month":4,"day":9})"),
         noLists, "", "cache", [](const AppModel& m) {
             EXPECT_EQ(m.filter().range, UsageFilter::standard().range);
             EXPECT_EQ(m.screen(), Screen::cache);
         }},
        {"range before 2000", custom(R"({"year":1999,"month":12,"day":1})", R"({"year":2000,"month":1,"day":9})"),
         noLists, "", "cache",
         [](const AppModel& m) { EXPECT_EQ(m.filter().range, customDays({2000, 1, 1}, {2000, 1, 9})); }},
        {"range over 3660 days", custom(R"({"year":2001,"month":1,"day":1})", R"({"year":2026,"month":3,"day":10})"),
         noLists, "", "cache",
         [](const AppModel& m) { EXPECT_EQ(m.filter().range, customDays({2016, 3, 3}, {2026, 3, 10})); }},
        {"long and blank lists", preset, R"("projects":[)" + projects + R"(],"branches":["   "])", "", "projects",
         [](const AppModel& m) {
             // Of the 250 stored names 200 remain, and a branch of blanks only is dropped instead
             // of being kept as an empty name.
             EXPECT_EQ(m.filter().projects.size(), 200u);
             EXPECT_TRUE(m.filter().branches.empty());
         }},
        {"search cleaned", preset, noLists, "  \\t" + std::string(300, 'q'), "sessions",
         [](const AppModel& m) { EXPECT_EQ(m.search(), std::string(200, 'q')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults& defaults = freshDefaults();
        storeState(defaults, R"({"filter":{"range":)" + c.range + "," + c.lists + R"(,"timeZone":"local"},"search":")" +
                                 c.search + R"(","screen":")" + c.screen + R"("})");
        // The bytes are compared while the harness is still alive, so the check covers building
        // the model and not its teardown.
        const QByteArray before = *defaults.data(StatePersistence::stateKey);
        ModelHarness harness({.defaults = &defaults});
        c.check(*harness.model);
        EXPECT_EQ(*defaults.data(StatePersistence::stateKey), before);  // not written back
    }
}

TEST(AppModelState, FirstRunSheetShowsUntilCompletedOrWhenTheDatabaseWentAway) {
    struct Case {
        bool showWelcome, snapshot, completed, databaseExists, demo, presented;
    };
    // In these rows the sheet stays away without showWelcome or in snapshot mode. Otherwise an
    // uncompleted first run shows it even with a database present. A completed one shows it again
    // only when the database is missing and the model is not a demo.
    const Case cases[] = {
        {false, false, false, false, false, false}, {true, true, false, false, false, false},
        {true, false, false, true, true, true},     {true, false, true, true, false, false},
        {true, false, true, false, true, false},    {true, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        UserDefaults& defaults = freshDefaults();
        if (c.completed) defaults.setBool(kFirstRunCompleted, true);
        ModelHarness harness({.isDemo = c.demo, .isSnapshot = c.snapshot, .defaults = &defaults,
                              .showWelcome = c.showWelcome, .databaseExists = c.databaseExists});
        EXPECT_EQ(harness.model->isFirstRunPresented(), c.presented)
            << c.showWelcome << c.snapshot << c.completed << c.databaseExists << c.demo;
    }
}

TEST(AppModelState, SnapshotModeReadsAndWritesNoViewState) {
    UserDefaults& defaults = freshDefaults();
    // The stored values differ from what the model reports below, so reading any of the first two
    // would show. The alert mark is there to prove that the model does not remove it.
    defaults.setBool(kFiltersOpen, true);
    defaults.setStringList(StatePersistence::dismissedInsightsKey, {"x"});
    defaults.setBool(QStringLiteral("quendarmeter.alerted.daily"), true);
    ModelHarness harness({.isDemo = true, .isSnapshot = true, .defaults = &defaults});
    AppModel& model = *harness.model;
    EXPECT_FALSE(model.isFilterPanelOpen());
    EXPECT_TRUE(model.dismissedInsights().ids.empty());

    model.setScreen(Screen::tools);
    model.setSearch("abc");
    model.toggleFilters();
    model.dismissInsight("y");
    EXPECT_FALSE(defaults.contains(StatePersistence::stateKey));
    EXPECT_TRUE(*defaults.boolean(kFiltersOpen));
    EXPECT_EQ(*defaults.stringList(StatePersistence::dismissedInsightsKey), QStringList{"x"});
    EXPECT_TRUE(defaults.contains(QStringLiteral("quendarmeter.alerted.daily")));
    // The description test below gets a "Demo data" part from a demo model. Here the snapshot
    // leaves it out, and the search text set above adds no part either.
    EXPECT_EQ(model.narrowingParts(FilterSummary::Naming::counts), std::vector<std::string>{});
}

TEST(AppModelState, WritesAnnounceAndSaveOnlyChanges) {
    ModelHarness harness;
    AppModel& model = *harness.model;
    QSignalSpy filterChanges(&model, &AppModel::filterChanged);

    model.setScreen(Screen::tools);
    model.flushViewState();
    // Flushing first and then removing the key means that a key found later can only come from a
    // new write.
    harness.defaults.remove(StatePersistence::stateKey);
    model.setFilter(UsageFilter::standard());  // equal: silent, and nothing written
    model.setScreen(Screen::tools);
    model.setSearch("");
    model.flushViewState();
    EXPECT_EQ(filterChanges.count(), 0);
    EXPECT_FALSE(harness.defaults.contains(StatePersistence::stateKey));
    model.setScreen(Screen::cache);
    model.flushViewState();
    EXPECT_EQ(harness.model->persistence().load()->screen, Screen::cache);

    UsageFilter utc;
    utc.timeZone = TimeZoneChoice::utc;
    model.stage(utc);
    // The filter really changes here, from standard to UTC, which gives the single announcement
    // counted below.
    model.setFilter(utc);  // an equal staged edit stays for its commit
    EXPECT_EQ(model.stagedFilter(), utc);
    EXPECT_EQ(filterChanges.count(), 1);

    UsageFilter week;
    week.range = DateRangeSelection::preset(RangePreset::thisWeek);
    model.stage(week);
    model.setFilter(UsageFilter::standard());  // a different one is dropped with its commit
    EXPECT_EQ(model.stagedFilter(), std::nullopt);
    // Gives a commit still waiting on the clock the time to run, so a dropped edit that came back
    // would be seen.
    harness.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(model.filter(), UsageFilter::standard());
}

TEST(AppModelState, MenuBarStateFollowsErrorThenFiguresThenDays) {
    ModelHarness harness;
    AppModel& model = *harness.model;
    EXPECT_EQ(model.menuBarState(), MenuBarState(MenuBarLoading{}));
    model.setMenuBar(figuresAt(kTestNow));
    EXPECT_EQ(model.menuBarState(), MenuBarState(MenuBarEmpty{}));  // the catalog holds no day
    // Figures alone were not enough for the ready state; it also takes a catalog that holds days.
    model.setCatalog(catalogAt(kTestNow));
    EXPECT_EQ(model.menuBarState(), MenuBarState(MenuBarReady{figuresAt(kTestNow)}));
    // The figures and the catalog are still set, so this shows that an error takes precedence over
    // both.
    model.setMenuBarError("The usage database could not be read. x");
    EXPECT_EQ(model.menuBarState(), MenuBarState(MenuBarFailed{"The usage database could not be read. x"}));
}

TEST(AppModelState, TodayFollowsTheCatalogNotTheClock) {
    ModelHarness harness;
    AppModel& model = *harness.model;
    // This is 11 hours 59 minutes after kTestNow and still March 10. The second catalog is two
    // minutes later and falls on March 11, while the harness clock is not moved.
    const int64_t justBeforeMidnight = kTestNow + 11 * 3600 * 1000 + 59 * 60 * 1000;
    model.setCatalog(catalogAt(justBeforeMidnight));
    EXPECT_EQ(model.today(), (CalendarDay{2026, 3, 10}));
    model.setCatalog(catalogAt(justBeforeMidnight + 2 * 60 * 1000));
    EXPECT_EQ(model.today(), (CalendarDay{2026, 3, 11}));
    // The standard range moves along with today: February 10 to March 11 is 30 days with both ends
    // counted.
    EXPECT_EQ(model.resolvedRange(), (ResolvedRange{{2026, 2, 10}, {2026, 3, 11}}));
}

TEST(AppModelState, DescriptionNamesTheRangeThenWhatNarrows) {
    ModelHarness harness({.isDemo = true});
    AppModel& model = *harness.model;
    // The catalog supplies the display names, so the filter's claude-opus-4 can be described as
    // "Opus 4".
    model.setCatalog(catalogAt(kTestNow, {ModelInfo{"claude-opus-4", "Opus 4", ModelProvider::anthropic, true},
                                          ModelInfo{"claude-haiku-4", "Haiku 4", ModelProvider::anthropic, true}}));
    UsageFilter filter;
    filter.range = DateRangeSelection::custom({2026, 3, 9}, {2026, 3, 9});
    filter.models = NameSet{"claude-opus-4"};
    filter.projects = {"web"};
    // The empty name stands for usage without a branch and is spelled out as "No branch" when
    // names are listed.
    filter.branches = {"", "main"};
    filter.timeZone = TimeZoneChoice::utc;
    model.setFilter(filter);
    // A range of one day is written as a full date. A single model or project is named, while the
    // two branches are only counted.
    EXPECT_EQ(model.filterDescription(),
              "Monday, March 9, 2026 · Opus 4 · web · 2 branches · UTC · Demo data");
    EXPECT_EQ(model.narrowingParts(FilterSummary::Naming::allNames),
              (std::vector<std::string>{"Opus 4", "web", "No branch, main", "UTC", "Demo data"}));
}
