/*
 * Drives one AppModel through a ModelHarness and checks how opened links, insights, staged filter
 * edits, panel toggles and tool selections change the view. Calls go into the model directly, and
 * results are read back from its accessors, from trace lines, from the pasteboard and from the
 * stored defaults. The filter exists in two forms, a staged edit and the committed one, and much
 * of the checking is about which of them a feature reads. The commit delay runs on the harness
 * clock, so a test must advance that clock before a staged edit takes effect.
 */
#include "Model/AppModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Loading/ScreenStore.h"
#include "support/ModelTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;
using namespace std::chrono_literals;

namespace {

// The fields other than the projects keep their defaults, so two filters built from the same names
// compare equal.
UsageFilter withProjects(NameSet projects) {
    UsageFilter filter;
    filter.projects = std::move(projects);
    return filter;
}

ModelInfo model(const char* id) { return ModelInfo{id, id, ModelProvider::anthropic, true}; }

// Bash's figures over every project, over "web" alone, and no use of it in "quiet".
class ToolsByProject final : public StubProvider {
public:
    // "quiet" is looked up first, so it wins over "web" if a filter names both, and its result has
    // neither tools nor skills. A filter naming neither project gets the wide figures, 1155 calls
    // for Bash.
    ToolsData tools(const UsageFilter& filter, std::stop_token) override {
        ToolsData data;
        if (filter.projects.count("quiet")) return data;
        const bool web = filter.projects.count("web") > 0;
        data.tools = {ToolUsage{"Bash", ToolKind::builtIn, web ? 88 : 1155, web ? 40 : 600, web ? 14.85 : 127.79}};
        data.skills = {ToolUsage{"review", ToolKind::skill, 3, 3, 1.0}};
        return data;
    }
};

}  // namespace

// The first link has the wrong scheme. The second has the right one, but its search text alone is
// already longestLinkBytes long, so the prefix pushes the whole link over the limit.
TEST(AppModelLinks, ARejectedLinkOnlySaysSo) {
    ModelHarness h;
    h.model->setScreen(Screen::tools);
    h.model->setSelectedSessionID("abc");
    for (const std::string& link : {std::string("https://open?screen=cache"),
                                    "quendarmeter://open?q=" + std::string(DeepLink::longestLinkBytes, 'a')}) {
        // Clearing the notice on each turn makes the second check depend on the second link, not
        // on text left by the first.
        h.model->setNotice(std::nullopt);
        h.model->open(link);
        EXPECT_EQ(h.model->notice(), "That link isn't a QuendarMeter link.");
        EXPECT_EQ(h.model->screen(), Screen::tools);
        EXPECT_EQ(h.model->selectedSessionID(), "abc");
        EXPECT_EQ(h.model->filter(), UsageFilter::standard());
    }
    EXPECT_EQ(count(h.trace, "deep link rejected"), 2);
}

TEST(AppModelLinks, AnOpenedLinkIsNarrowedToKnownModelsAndBoundedByTheModelsToday) {
    ModelHarness h;
    h.model->open("quendarmeter://open?models=a,x");  // no catalog yet: as written
    EXPECT_EQ(h.model->filter().models, (NameSet{"a", "x"}));
    EXPECT_EQ(count(h.trace, "deep link opened: screen=overview range=30d models=2 projects=0"), 1);

    // Nine days of 86,400,000 ms back from March 10 gives March 1, and the catalog knows the model
    // "a" alone.
    h.model->setCatalog(catalogAt(kTestNow - 9 * 86'400'000LL, {model("a")}));  // the model's today: March 1
    h.model->open("quendarmeter://open?models=a,x");
    EXPECT_EQ(h.model->filter().models, NameSet{"a"});
    // Three outcomes must stay apart: a link whose models are all unknown puts no limit on models
    // (nullopt), while "none" selects an empty set. The trace writes nullopt as -1 and a set as
    // its size.
    h.model->open("quendarmeter://open?models=x");
    EXPECT_EQ(h.model->filter().models, std::nullopt);
    h.model->open("quendarmeter://open?models=none");
    EXPECT_EQ(h.model->filter().models, NameSet{});

    // Accepted against the clock's today (March 10), refused against the model's (March 1).
    h.model->open("quendarmeter://open?range=2026-03-05..2026-03-09&screen=activity");
    // The days from March 5 to March 9 lie after the model's March 1, so the range falls back to
    // the standard one while the screen from the same link still applies. The link names no
    // models, so the empty set from the link before is replaced by nullopt.
    EXPECT_EQ(h.model->filter().range, UsageFilter::standard().range);
    EXPECT_EQ(h.model->screen(), Screen::activity);
    EXPECT_EQ(count(h.trace, "deep link opened: screen=activity range=30d models=-1 projects=0"), 1);
}

TEST(AppModelLinks, AnOpenedLinkReplacesTheViewAndClosesASessionItDoesNotName) {
    ModelHarness h;
    h.model->open("quendarmeter://open?screen=sessions&q=fix&session=S-1");
    EXPECT_EQ(h.model->trailingPanel(), TrailingPanel::session("S-1"));
    EXPECT_EQ(h.model->search(), "fix");
    // The open session covers the filters panel, so this flag has no visible effect until the next
    // link closes the session.
    h.model->setIsFilterPanelOpen(true);
    h.model->open("quendarmeter://open?screen=sessions");
    EXPECT_EQ(h.model->selectedSessionID(), std::nullopt);
    EXPECT_EQ(h.model->search(), "");
    EXPECT_EQ(h.model->trailingPanel(), TrailingPanel::filters());  // the panel flag is left alone
}

TEST(AppModelLinks, CopyingTakesTheCommittedViewAndTheSessionOnlyOnItsScreen) {
    ModelHarness h;
    // A view at its defaults needs no query, so the link ends at the host.
    h.model->copyLink();
    EXPECT_EQ(h.pasteboard.texts.back(), "quendarmeter://open");
    EXPECT_EQ(h.model->notice(), "Link copied");

    UsageFilter staged;
    staged.timeZone = TimeZoneChoice::utc;
    // The clock is not advanced after this, so the edit stays staged and its time zone must not
    // turn up in the copied link.
    h.model->stage(staged);
    h.model->setScreen(Screen::tools);
    h.model->setSelectedSessionID("S-1");
    h.model->copyLink();
    EXPECT_EQ(h.pasteboard.texts.back(), "quendarmeter://open?screen=tools");
    // The selection made on the tools screen was kept, just left out of the link; going to the
    // sessions screen is enough to bring it back.
    h.model->setScreen(Screen::sessions);
    h.model->copyLink();
    EXPECT_EQ(h.pasteboard.texts.back(), "quendarmeter://open?screen=sessions&session=S-1");
}

TEST(AppModelLinks, AnInsightNarrowsTheFilterAndMovesToItsScreen) {
    ModelHarness h;
    UsageFilter start = withProjects({"p"});
    start.branches = {"main"};
    start.models = NameSet{"m"};
    h.model->setFilter(start);
    h.model->setSearch("refactor");

    InsightAction sameProject;
    sameProject.destination = InsightDestination::screen(InsightDestination::Kind::cache);
    sameProject.project = "p";
    // The insight's project is the one already filtered, so branches and models survive and the
    // filter still equals start.
    h.model->apply(sameProject);
    EXPECT_EQ(h.model->filter(), start);
    EXPECT_EQ(h.model->screen(), Screen::cache);
    EXPECT_EQ(h.model->search(), "refactor");  // only a session needs the list to show it

    InsightAction other;
    other.destination = InsightDestination::session("S-9");
    other.project = "q";
    other.range = DateRangeSelection::preset(RangePreset::last7);
    // Going from "p" to "q" clears the branches, while the model choice does not depend on the
    // project and stays. The session destination selects S-9 and also moves to the sessions
    // screen.
    h.model->apply(other);
    EXPECT_EQ(h.model->filter().projects, NameSet{"q"});
    EXPECT_TRUE(h.model->filter().branches.empty());
    EXPECT_EQ(h.model->filter().models, NameSet{"m"});
    EXPECT_EQ(h.model->filter().range, DateRangeSelection::preset(RangePreset::last7));
    EXPECT_EQ(h.model->screen(), Screen::sessions);
    EXPECT_EQ(h.model->selectedSessionID(), "S-9");
    // An earlier search would keep the opened session out of the list beside it.
    EXPECT_EQ(h.model->loadKey(Screen::sessions).search, "");
}

// Edits fall at 0, 50 and 100 ms and each restarts the wait, so the clock stands at 150 ms after
// the loop. Adding 149 ms reaches 199 ms after the last edit, with no commit yet; one more makes
// 200 and commits "c" alone.
TEST(AppModelInteraction, StagedEditsCommitOnceAPauseAfterTheLast) {
    ModelHarness h;
    QSignalSpy commits(h.model.get(), &AppModel::filterChanged);
    for (const char* project : {"a", "b", "c"}) {
        h.model->stage(withProjects({project}));
        h.clock.advance(50ms);
    }
    EXPECT_EQ(commits.count(), 0);
    // The committed filter is still the standard one here, so this answer comes from the staged
    // edit.
    EXPECT_TRUE(h.model->hasActiveFilters());
    h.clock.advance(149ms);
    EXPECT_EQ(commits.count(), 0);
    h.clock.advance(1ms);
    EXPECT_EQ(commits.count(), 1);
    EXPECT_EQ(h.model->filter(), withProjects({"c"}));
    EXPECT_EQ(h.model->stagedFilter(), std::nullopt);

    // An edit equal to the committed filter is dropped without a save.
    h.defaults.remove(StatePersistence::stateKey);
    h.model->stage(withProjects({"c"}));
    h.clock.advance(1s);
    EXPECT_EQ(h.model->stagedFilter(), std::nullopt);
    EXPECT_FALSE(h.defaults.contains(StatePersistence::stateKey));

    // Resetting drops the edit; at the standard filter already it saves nothing either.
    h.model->stage(withProjects({"d"}));
    h.model->resetFilters();
    // This runs well past the commit delay, so a pending commit of "d" would have fired and
    // replaced the standard filter.
    h.clock.advance(1s);
    EXPECT_EQ(h.model->filter(), UsageFilter::standard());
    h.defaults.remove(StatePersistence::stateKey);
    h.model->resetFilters();
    EXPECT_FALSE(h.defaults.contains(StatePersistence::stateKey));
}

TEST(AppModelInteraction, ActiveFiltersFollowTheStagedEditFirst) {
    ModelHarness h;
    h.model->stage(withProjects({"a"}));
    EXPECT_TRUE(h.model->hasActiveFilters());
    h.model->setFilter(withProjects({"a"}));
    // The committed filter still names "a", but the staged edit is asked first and has nothing
    // active.
    h.model->stage(UsageFilter::standard());
    EXPECT_FALSE(h.model->hasActiveFilters());
}

TEST(AppModelInteraction, TogglingReplacesASessionOrToolPanelWithTheFiltersThenClosesThem) {
    ModelHarness h;
    h.model->setScreen(Screen::sessions);
    h.model->setSelectedSessionID("S-1");
    // Toggling acts on what the trailing panel shows: with a session there, the selection is
    // cleared and the filters open; with the filters there, they close and the flag is stored as
    // false.
    h.model->toggleFilters();
    EXPECT_EQ(h.model->selectedSessionID(), std::nullopt);
    EXPECT_EQ(h.model->trailingPanel(), TrailingPanel::filters());
    EXPECT_TRUE(h.model->isFilterOverlayRequested());
    h.model->toggleFilters();
    EXPECT_EQ(h.model->trailingPanel(), std::nullopt);
    EXPECT_FALSE(*h.defaults.boolean(QStringLiteral("quendarmeter.filtersOpen")));

    ToolUsage bash;
    bash.name = "Bash";
    h.model->setScreen(Screen::tools);
    h.model->setSelectedTool(bash);
    // The flag is already true, but the tool panel has precedence. The toggle below must therefore
    // drop the tool and leave the filters open, not flip the flag to false.
    h.model->setIsFilterPanelOpen(true);
    EXPECT_EQ(h.model->trailingPanel(), TrailingPanel::tool(bash));
    h.model->toggleFilters();
    EXPECT_EQ(h.model->selectedTool(), std::nullopt);
    EXPECT_EQ(h.model->trailingPanel(), TrailingPanel::filters());

    h.model->setSelectedSessionID("S-2");
    h.model->setScreen(Screen::overview);  // a selection shows only on its own screen
    EXPECT_EQ(h.model->trailingPanel(), TrailingPanel::filters());
}

TEST(AppModelInteraction, ADayNarrowsTheFilterOnlyFrom2000ThroughTomorrow) {
    ModelHarness h;
    h.model->setCatalog(catalogAt(kTestNow));
    UsageFilter utc;
    utc.timeZone = TimeZoneChoice::utc;
    h.model->setFilter(utc);
    h.model->stage(withProjects({"staged"}));

    // The model's today is March 10, so March 11 is the last day accepted. The day is applied to
    // the committed filter, which keeps its UTC choice, and the staged edit is discarded.
    h.model->showDay({2026, 3, 11});
    EXPECT_EQ(h.model->filter().range, customDays({2026, 3, 11}, {2026, 3, 11}));
    EXPECT_EQ(h.model->filter().timeZone, TimeZoneChoice::utc);
    EXPECT_EQ(h.model->stagedFilter(), std::nullopt);

    // Each day is one step beyond a limit, and both leave the earlier range in place.
    for (CalendarDay outside : {CalendarDay{2026, 3, 12}, CalendarDay{1999, 12, 31}}) h.model->showDay(outside);
    EXPECT_EQ(h.model->filter().range, customDays({2026, 3, 11}, {2026, 3, 11}));
    EXPECT_EQ(count(h.trace, "heatmap day outside the allowed range ignored"), 2);
}

TEST(AppModelInteraction, DismissedInsightsAreStoredOnEveryChangeRequest) {
    UserDefaults& defaults = freshDefaults();
    {
        // The inner scope destroys the first model before a second is built on the same defaults,
        // so the second can know the ids only from storage.
        ModelHarness h({.defaults = &defaults});
        h.model->dismissInsight("zeta");
        h.model->dismissInsight("alpha");
        // Restoring an id that was not dismissed leaves the other two alone.
        h.model->restoreInsight("missing");
        EXPECT_EQ(h.model->visibility("daily").hidden, QSet<QString>{});
    }
    // "zeta" was dismissed first, yet the stored list is sorted.
    EXPECT_EQ(*defaults.stringList(StatePersistence::dismissedInsightsKey), (QStringList{"alpha", "zeta"}));
    ModelHarness again({.defaults = &defaults});
    EXPECT_EQ(again.model->dismissedInsights().ids, (std::set<std::string>{"alpha", "zeta"}));
}

TEST(AppModelInteraction, TheSelectedToolTakesTheFiguresOfTheFilterInForce) {
    ModelHarness h({.provider = std::make_shared<ToolsByProject>()});
    ScreenLoader<ToolsData>& tools = h.model->screens().tools();
    // Waits until the loader shows the key of the current filter; without that, the checks could
    // read the figures of the filter before.
    auto showTools = [&] {
        h.model->show(Screen::tools);
        return waitUntil([&] { return tools.shows(h.model->loadKey(Screen::tools)); });
    };
    h.model->setScreen(Screen::tools);
    ASSERT_TRUE(showTools());
    h.model->setSelectedTool(tools.value()->tools.at(0));

    // Narrowed from the filters panel or the palette: the header must not keep 1,155 calls.
    h.model->setFilter(withProjects({"web"}));
    ASSERT_TRUE(showTools());
    ASSERT_TRUE(h.model->selectedTool());
    EXPECT_EQ(h.model->selectedTool()->calls, 88);
    EXPECT_EQ(h.model->selectedTool()->turnCost, 14.85);
    EXPECT_EQ(h.model->trailingPanel(), TrailingPanel::tool(*h.model->selectedTool()));

    // Unused under the filter: the panel stays, with nothing counted.
    h.model->setFilter(withProjects({"quiet"}));
    ASSERT_TRUE(showTools());
    ASSERT_TRUE(h.model->selectedTool());
    EXPECT_EQ(h.model->selectedTool()->name, "Bash");
    EXPECT_EQ(h.model->selectedTool()->calls, 0);
    EXPECT_EQ(h.model->selectedTool()->turnCost, 0);

    // A skill is found in its own list; the wider filter gives the wider figures back.
    h.model->setSelectedTool(ToolUsage{"review", ToolKind::skill, 1, 1, 0.5});
    h.model->setFilter(UsageFilter::standard());
    ASSERT_TRUE(showTools());
    EXPECT_EQ(h.model->selectedTool()->calls, 3);
}
