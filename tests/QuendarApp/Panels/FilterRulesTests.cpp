// The pure rules behind the filters panel: the summary texts, the range controls, the model,
// project and branch choices, and where the detail area puts its panel.
#include "Panels/ChoiceRules.h"
#include "Panels/FilterEditing.h"
#include "Panels/PanelLayout.h"
#include "Support/FilterSummary.h"
#include "Support/Fmt.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quendar::app;

namespace {

// Feeds plain filters, days and widths to rule functions and compares the filter, text or
// placement that comes back; no widget takes part. A default UsageFilter is the common starting
// point, with every model, project and branch counted, and each edit is checked on the filter
// returned. Two values carry meaning throughout: an absent model set stands for every model, while
// an empty one stands for none. The fixture sets the locale before each test because the expected
// texts are worded for it, and this UTC clock serves the functions that turn days into text.
const quendar::core::ZoneClock utc{quendar::core::TimeZone::utc()};

// The costed flag decides how a row shows its amount: money when true, tokens when false. The
// provider is the same for every model built here, so no test can depend on it.
ModelInfo model(std::string id, std::string name, bool costed = true) {
    return ModelInfo{std::move(id), std::move(name), ModelProvider::anthropic, costed};
}

// The order matters: tests pick entries by index, and the last one, at index 4, is the only model
// without costs. The list is static, so the returned reference stays valid after the call.
const std::vector<ModelInfo>& fiveModels() {
    static const std::vector<ModelInfo> models = {
        model("claude-opus-5", "Opus 5"), model("claude-sonnet-5", "Sonnet 5"), model("claude-haiku-5", "Haiku 5"),
        model("claude-opus-4", "Opus 4"), model("nova-coder", "nova-coder", false)};
    return models;
}

// Only the range is set. The other fields keep their defaults, so such a filter differs from the
// standard one in a single respect.
UsageFilter custom(CalendarDay start, CalendarDay end) {
    UsageFilter filter;
    filter.range = DateRangeSelection::custom(start, end);
    return filter;
}

class FilterRulesTest : public ::testing::Test {
protected:
    // Expected texts such as "$12.50" and "Tuesday, March 10, 2026" hold only in this locale, so
    // it must be set before any formatting runs.
    void SetUp() override { Fmt::setLocale("en_US"); }
};

}  // namespace

// --- Summary texts

TEST_F(FilterRulesTest, CountsWhatDiffersFromTheStandardFilter) {
    EXPECT_EQ(FilterSummary::activeCount(UsageFilter::standard()), 0);

    UsageFilter todayInUtc;
    todayInUtc.range = DateRangeSelection::preset(RangePreset::today);
    todayInUtc.timeZone = TimeZoneChoice::utc;
    // Range and time zone give 2. The narrowing list below leaves the range out, so "UTC" is its
    // only entry.
    EXPECT_EQ(FilterSummary::activeCount(todayInUtc), 2);
    EXPECT_EQ(FilterSummary::narrowing(todayInUtc, fiveModels(), FilterSummary::Naming::counts),
              std::vector<std::string>{"UTC"});

    // A model set counts however much it holds, even every catalog model.
    UsageFilter everyModel;
    // The model set starts absent, so it has to be created before ids can be inserted; writing
    // through an empty optional would be undefined.
    everyModel.models.emplace();
    for (const ModelInfo& m : fiveModels()) everyModel.models->insert(m.id);
    EXPECT_EQ(FilterSummary::activeCount(everyModel), 1);
    EXPECT_EQ(FilterSummary::narrowing(everyModel, fiveModels(), FilterSummary::Naming::singleName),
              std::vector<std::string>{"All models"});

    UsageFilter all = custom({2026, 1, 1}, {2026, 1, 2});
    // An empty model set still counts, because it is present. With range, projects, branches and
    // time zone that makes 5.
    all.models = NameSet{};
    all.projects = {"a"};
    all.branches = {"main"};
    all.timeZone = TimeZoneChoice::utc;
    EXPECT_EQ(FilterSummary::activeCount(all), 5);
}

TEST_F(FilterRulesTest, WordsTheFooter) {
    // The range text is handed in ready-made, so the footer only joins parts. With no branch
    // chosen there is no branch part at all, while the other parts are always worded.
    EXPECT_EQ(FilterSummary::footer(UsageFilter::standard(), "Last 30 days", fiveModels()),
              "Last 30 days · All models · All projects · Local time");

    UsageFilter narrowed = custom({2026, 3, 1}, {2026, 3, 7});
    narrowed.projects = {"alpha", "beta"};
    narrowed.branches = {"main"};
    narrowed.timeZone = TimeZoneChoice::utc;
    // Two projects become a count, while a single branch is shown by name and sits between the
    // projects and the time zone.
    EXPECT_EQ(FilterSummary::footer(narrowed, "Mar 1 – Mar 7, 2026", fiveModels()),
              "Mar 1 – Mar 7, 2026 · All models · 2 projects · main · UTC");

    UsageFilter oneProject;
    oneProject.projects = {"alpha"};
    // The footer counts display names and not set entries: these two share one title, so it shows
    // that title instead of "2 branches".
    oneProject.branches = {"", "No branch"};  // one display name
    EXPECT_EQ(FilterSummary::footer(oneProject, "Today", fiveModels()),
              "Today · All models · alpha · No branch · Local time");
}

// --- Date range

TEST_F(FilterRulesTest, ResolvesTheEditedRangeAndNamesIt) {
    Catalog catalog;
    catalog.earliestDay = CalendarDay{2025, 6, 1};
    catalog.latestDay = CalendarDay{2026, 3, 9};
    const CalendarDay today{2026, 3, 10};

    // The 30 days include today: 9 to 28 February is 20 days and 1 to 10 March is 10 more.
    const ResolvedRange last30 = FilterEditing::editingResolvedRange(UsageFilter::standard(), today, catalog);
    EXPECT_EQ(last30, (ResolvedRange{{2026, 2, 9}, {2026, 3, 10}}));
    EXPECT_EQ(FilterEditing::resolvedText(last30, utc), "Feb 9 – Mar 10, 2026 · 30 days");

    UsageFilter oneDay;
    oneDay.range = DateRangeSelection::preset(RangePreset::today);
    const ResolvedRange todayRange = FilterEditing::editingResolvedRange(oneDay, today, catalog);
    // A single day is written in full with its weekday, and the count uses the singular.
    EXPECT_EQ(FilterEditing::resolvedText(todayRange, utc), "Tuesday, March 10, 2026 · 1 day");
    // A preset is titled by its name even though its days are known; a custom range is titled by
    // its days.
    EXPECT_EQ(FilterEditing::rangeTitle(oneDay, todayRange, utc), "Today");

    // Custom days come back ordered and are never clamped here.
    const UsageFilter reversed = custom({2026, 3, 5}, {1990, 1, 1});
    // 1990 lies before the catalog's first day and before the floor of 2000 that pickingDay
    // applies. Those bounds belong to new picks, so a stored range is shown as it is. As the years
    // differ, the title names both.
    const ResolvedRange ordered = FilterEditing::editingResolvedRange(reversed, today, catalog);
    EXPECT_EQ(ordered, (ResolvedRange{{1990, 1, 1}, {2026, 3, 5}}));
    EXPECT_EQ(FilterEditing::rangeTitle(reversed, ordered, utc), "Jan 1, 1990 – Mar 5, 2026");
}

TEST_F(FilterRulesTest, RollsAnImpossibleSavedDayAsTheCalendarDoes) {
    // A hand-edited saved state: 30 February.
    const UsageFilter edited = custom({2026, 2, 30}, {2026, 3, 5});
    // February 2026 has 28 days, so the 30th is two days past its end and becomes 2 March. From
    // there to 5 March is 4 days, both ends counted.
    const ResolvedRange range = FilterEditing::editingResolvedRange(edited, {2026, 3, 10}, Catalog{});
    EXPECT_EQ(range, (ResolvedRange{{2026, 3, 2}, {2026, 3, 5}}));
    EXPECT_EQ(FilterEditing::resolvedText(range, utc), "Mar 2 – Mar 5, 2026 · 4 days");

    // Rolled past the other end, the two still come out in order.
    const ResolvedRange crossed =
        FilterEditing::editingResolvedRange(custom({2026, 2, 30}, {2026, 3, 1}), {2026, 3, 10}, Catalog{});
    // The order must be settled after rolling. As written, 30 February comes before 1 March, but
    // it rolls to 2 March; sorting first would leave the range running backwards.
    EXPECT_EQ(crossed, (ResolvedRange{{2026, 3, 1}, {2026, 3, 2}}));
}

TEST_F(FilterRulesTest, ChoosingCustomKeepsTheDaysOnScreen) {
    UsageFilter editing;
    editing.projects = {"alpha"};
    const ResolvedRange shown{{2026, 2, 9}, {2026, 3, 10}};
    // An absent preset stands for the custom choice. The days come from the range on screen, so
    // switching to custom leaves the counted days as they were, and the project choice is carried
    // over.
    const UsageFilter customized = FilterEditing::choosing(editing, std::nullopt, shown);
    EXPECT_EQ(customized.range, DateRangeSelection::custom({2026, 2, 9}, {2026, 3, 10}));
    EXPECT_EQ(customized.projects, editing.projects);
    // A custom range reads back as the same absent value that selected it, so choice and choosing
    // agree on one encoding.
    EXPECT_EQ(FilterEditing::choice(customized), std::nullopt);

    // For a preset the shown days are ignored, since the range is worked out from the preset
    // itself.
    const UsageFilter week = FilterEditing::choosing(customized, RangePreset::thisWeek, shown);
    EXPECT_EQ(week.range, DateRangeSelection::preset(RangePreset::thisWeek));
    EXPECT_EQ(FilterEditing::choice(week), RangePreset::thisWeek);
}

TEST_F(FilterRulesTest, PickingADayOrdersAndBoundsTheRange) {
    using End = FilterEditing::End;
    const CalendarDay today{2026, 3, 10};
    // One pick: the range on screen, the end being changed, the day picked and the range expected.
    // An absent result means the pick is refused and nothing is staged.
    struct Case {
        const char* what;
        ResolvedRange shown;
        End end;
        CalendarDay picked;
        std::optional<DateRangeSelection> staged;
    };
    // The ends are put in order first, then bounded. The latest day is tomorrow, 11 March, so a
    // start of 13 March against an end of 10 March swaps to 10–13 and is cut to 10–11. The
    // earliest is the later of 1 January 2000 and 3659 days before the end: an end in 2005 meets
    // the first limit, an end in 2026 the second. If even the earlier end is after tomorrow, as
    // with 15–20 March, nothing is left to stage.
    const Case cases[] = {
        {"through before from swaps", {{2026, 3, 1}, {2026, 3, 5}}, End::through, {2026, 2, 20},
         DateRangeSelection::custom({2026, 2, 20}, {2026, 3, 1})},
        {"through two days after today", {{2026, 3, 1}, {2026, 3, 5}}, End::through, {2026, 3, 12},
         DateRangeSelection::custom({2026, 3, 1}, {2026, 3, 11})},
        {"from in 1998 with an end in 2005", {{2005, 1, 1}, {2005, 6, 30}}, End::start, {1998, 5, 5},
         DateRangeSelection::custom({2000, 1, 1}, {2005, 6, 30})},
        {"from in 1998 with an end this year", {{2026, 1, 1}, {2026, 3, 5}}, End::start, {1998, 5, 5},
         DateRangeSelection::custom(CalendarDay{2026, 3, 5}.adding(-3659, utc), {2026, 3, 5})},
        {"from three days after today", {{2026, 3, 1}, {2026, 3, 10}}, End::start, {2026, 3, 13},
         DateRangeSelection::custom({2026, 3, 10}, {2026, 3, 11})},
        {"both ends after tomorrow", {{2026, 3, 1}, {2026, 3, 20}}, End::start, {2026, 3, 15}, std::nullopt},
    };
    UsageFilter editing;
    editing.timeZone = TimeZoneChoice::utc;
    for (const Case& c : cases) {
        const std::optional<UsageFilter> staged = FilterEditing::pickingDay(editing, c.end, c.picked, c.shown, today);
        // Presence is compared first and stops the test on a mismatch, so reading both values
        // below is sound once the refused case has been skipped.
        ASSERT_EQ(staged.has_value(), c.staged.has_value()) << c.what;
        if (!staged) continue;
        EXPECT_EQ(staged->range, *c.staged) << c.what;
        EXPECT_EQ(staged->timeZone, TimeZoneChoice::utc) << c.what;
    }
}

// --- Models

TEST_F(FilterRulesTest, ModelTicksStageSetsOrEveryModel) {
    const UsageFilter every;
    EXPECT_TRUE(ModelChoices::isOn(every, "claude-haiku-5"));

    // Unticking one model while every model counts needs the catalog: the absent set is written
    // out as all five ids, and then one is removed.
    const UsageFilter four = ModelChoices::setting(every, "claude-haiku-5", false, fiveModels());
    ASSERT_TRUE(four.models);
    EXPECT_EQ(four.models->size(), 4u);
    EXPECT_FALSE(ModelChoices::isOn(four, "claude-haiku-5"));
    // Ticking the last missing model turns the full set back into an absent one. Left as a set of
    // five, it would still count as an active filter.
    EXPECT_EQ(ModelChoices::setting(four, "claude-haiku-5", true, fiveModels()).models, std::nullopt);

    const UsageFilter none = ModelChoices::none(every);
    EXPECT_EQ(none.models, NameSet{});
    EXPECT_FALSE(ModelChoices::isOn(none, "claude-opus-5"));
    EXPECT_EQ(ModelChoices::all(none).models, std::nullopt);

    // An id the catalog no longer lists keeps the selection a set.
    UsageFilter stale;
    stale.models = NameSet{"retired-model"};
    // The set ends with the five catalog ids plus the retired one, 6 in all. It is therefore not
    // equal to the catalog and must not collapse into every model, which would lose the retired
    // id.
    for (const ModelInfo& m : fiveModels()) stale = ModelChoices::setting(stale, m.id, true, fiveModels());
    ASSERT_TRUE(stale.models);
    EXPECT_EQ(stale.models->size(), 6u);
}

TEST_F(FilterRulesTest, AmountsBesideTheRows) {
    FilterFacets facets;
    // Each entry holds an optional cost and a token count. The cost is absent where no amount in
    // money is known.
    facets.models["claude-opus-5"] = {12.5, 100};
    facets.models["nova-coder"] = {std::nullopt, 1234567};
    facets.projects["alpha"] = {std::nullopt, 10};
    facets.branches["main"] = {3.25, 10};

    // Null facets mean that nothing has loaded yet, so the row shows no amount instead of a
    // misleading zero.
    EXPECT_EQ(ModelChoices::detail(fiveModels()[0], nullptr), std::nullopt);
    EXPECT_EQ(ModelChoices::detail(fiveModels()[0], &facets), "$12.50");
    EXPECT_EQ(ModelChoices::detail(fiveModels()[4], &facets), "1.23M tokens");
    // Once facets are loaded, a model missing from them had no usage: zero dollars if it has
    // costs, zero tokens if not.
    EXPECT_EQ(ModelChoices::detail(fiveModels()[1], &facets), "$0.00");
    FilterFacets empty;
    EXPECT_EQ(ModelChoices::detail(fiveModels()[4], &empty), "0 tokens");
    EXPECT_EQ(ModelChoices::help(fiveModels()[4]), "nova-coder · no price-book entry, counted in tokens only");
    EXPECT_EQ(ModelChoices::help(fiveModels()[0]), "claude-opus-5");

    EXPECT_EQ(amountDetail(facets.projects, "alpha", nullptr), std::nullopt);
    // Projects and branches treat the two gaps differently from models: an entry without a cost
    // reads "$0.00", while a name with no entry at all gets a dash.
    EXPECT_EQ(amountDetail(facets.projects, "alpha", &facets), "$0.00");
    EXPECT_EQ(amountDetail(facets.projects, "beta", &facets), "\u2014");
    EXPECT_EQ(amountDetail(facets.branches, "main", &facets), "$3.25");
}

// --- Projects

TEST_F(FilterRulesTest, ListsTheTopProjectsWithChosenOnesKept) {
    std::vector<std::string> projects;
    FilterFacets facets;
    for (int i = 1; i <= 12; ++i) {
        projects.push_back("p" + std::to_string(i));
        // Spend falls from 99 for p1 to 88 for p12, so ranking by spend gives numeric order.
        // Sorting by name would put p10 before p2 and change the collapsed list below.
        facets.projects["p" + std::to_string(i)] = {100.0 - i, 0};
    }
    const std::vector<std::string> matching = ProjectChoices::matching(projects, "", &facets);
    ASSERT_EQ(matching.size(), 12u);
    EXPECT_EQ(matching.front(), "p1");

    // The 12th by spend, chosen, stays listed after the top 8 while collapsed.
    const std::vector<std::string> collapsed = ProjectChoices::listed(matching, false, false, {"p12"});
    EXPECT_EQ(collapsed, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p12"}));
    // Expanded, the list holds every match, so a chosen project needs no separate place.
    EXPECT_EQ(ProjectChoices::listed(matching, false, true, {}).size(), 12u);
    EXPECT_EQ(ProjectChoices::toggleTitle(false, false, 12), "Show all 12 projects");
    EXPECT_EQ(ProjectChoices::toggleTitle(false, true, 12), "Show top 8");
    EXPECT_EQ(ProjectChoices::toggleTitle(false, false, 9), "Show all 9 projects");
    // Eight projects fit the collapsed list, so there is nothing to expand. During a search there
    // is no toggle either, whatever the count.
    EXPECT_EQ(ProjectChoices::toggleTitle(false, false, 8), std::nullopt);
    EXPECT_EQ(ProjectChoices::toggleTitle(true, false, 12), std::nullopt);
}

TEST_F(FilterRulesTest, SearchesProjectsIgnoringCaseAndSpaces) {
    const std::vector<std::string> projects = {"studio/atlas-web", "lab/tidepool", "studio/Atlas-iOS", "infra"};
    EXPECT_FALSE(ProjectChoices::isSearching("   \t "));
    EXPECT_TRUE(ProjectChoices::isSearching("\n"));  // a line break is no space separator
    // The no-break space is a space separator and is trimmed together with the tab.
    EXPECT_EQ(ProjectChoices::trimmedSearch("\u00A0 atlas\t"), "atlas");

    // The search is trimmed and ignores case. Without facets there is no spend to rank by, so the
    // matches come back in name order, the reverse of their order in the input.
    const std::vector<std::string> found = ProjectChoices::matching(projects, " ATLAS ", nullptr);
    EXPECT_EQ(found, (std::vector<std::string>{"studio/Atlas-iOS", "studio/atlas-web"}));
    EXPECT_EQ(ProjectChoices::matching(projects, "  ", nullptr).size(), 4u);
    // The message quotes the search as typed, leading space included. With no projects at all it
    // says so, whatever was typed.
    EXPECT_EQ(ProjectChoices::emptyText(" zzz", 4), "No project matches \u201C zzz\u201D");
    EXPECT_EQ(ProjectChoices::emptyText("zzz", 0), "No projects yet");
    EXPECT_EQ(ProjectChoices::selectionText(3, 40), "3 of 40 projects");
    // An empty project set restricts nothing, so zero chosen reads as all of them and not as "0 of
    // 40".
    EXPECT_EQ(ProjectChoices::selectionText(0, 40), "All 40 projects counted");
}

TEST_F(FilterRulesTest, ProjectEditsClearTheBranches) {
    UsageFilter editing;
    editing.projects = {"alpha"};
    editing.branches = {"main"};
    // A branch choice is made within one project, so any real change to the project set drops it.
    EXPECT_EQ(ProjectChoices::setting(editing, "beta", true).branches, NameSet{});
    EXPECT_EQ(ProjectChoices::setting(editing, "alpha", false).projects, NameSet{});
    // Ticking an already chosen project changes nothing, so the branches stay.
    EXPECT_EQ(ProjectChoices::setting(editing, "alpha", true).branches, NameSet{"main"});
    const UsageFilter cleared = ProjectChoices::cleared(editing);
    EXPECT_TRUE(cleared.projects.empty());
    EXPECT_TRUE(cleared.branches.empty());
}

TEST_F(FilterRulesTest, BranchChoicesKeepChosenStrangers) {
    Catalog catalog;
    catalog.branches["alpha"] = {"main", "", "feature/x"};
    // Catalog branches keep their order. Chosen names the catalog lacks follow in name order, so
    // they can still be unticked, and "main", which is in both, appears once.
    EXPECT_EQ(BranchChoices::choices(catalog, "alpha", {"zeta", "main", "beta"}),
              (std::vector<std::string>{"main", "", "feature/x", "beta", "zeta"}));
    // An unknown project gives an empty list, not an error.
    EXPECT_TRUE(BranchChoices::choices(catalog, "unknown", {}).empty());
    EXPECT_EQ(BranchChoices::title(""), "No branch");

    UsageFilter editing;
    editing = BranchChoices::setting(editing, "", true);
    EXPECT_TRUE(BranchChoices::isOn(editing, ""));
    EXPECT_EQ(BranchChoices::cleared(editing).branches, NameSet{});
}

// --- Detail area

TEST_F(FilterRulesTest, PlacesTheTrailingPanel) {
    using Mode = PanelLayout::Mode;
    const PanelLayout::Widths widths;
    const ToolUsage tool{};
    struct Case {
        const char* what;
        std::optional<TrailingPanel> panel;
        double available;
        bool overlay;
        PanelLayout::Placement placement;
    };
    // A panel gets its own column when at least 600 remain beside it: 980 − 380 is exactly 600 and
    // passes, 950 − 380 is 570 and does not. Too narrow, a tool or session floats, while filters
    // hide unless the overlay is asked for. At 290 wide, filters need 890.
    const Case cases[] = {
        {"no panel", std::nullopt, 1000, false, {Mode::none, 0}},
        {"tool beside at 1000", TrailingPanel::tool(tool), 1000, false, {Mode::column, 380}},
        {"tool floating at 950", TrailingPanel::tool(tool), 950, false, {Mode::floating, 380}},
        {"600 spare is wide", TrailingPanel::session("s"), 980, false, {Mode::column, 380}},
        {"filters hidden when narrow", TrailingPanel::filters(), 850, false, {Mode::hidden, 290}},
        {"filters float on request", TrailingPanel::filters(), 850, true, {Mode::floating, 290}},
        {"filters beside at 890", TrailingPanel::filters(), 890, false, {Mode::column, 290}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelLayout::place(c.panel, c.available, widths, c.overlay), c.placement) << c.what;

    // A wide stored session width floats at the area's full width.
    EXPECT_EQ(PanelLayout::place(TrailingPanel::session("s"), 700, {900, 380}, false),
              (PanelLayout::Placement{Mode::floating, 700}));
    // The kind ignores which session is shown, so moving from one session to another counts as the
    // same panel.
    EXPECT_EQ(PanelLayout::kind(TrailingPanel::session("a")), PanelLayout::kind(TrailingPanel::session("b")));
}

TEST_F(FilterRulesTest, ResizesWithinRangeAndReadsOddStoredWidths) {
    // The panel sits at the trailing edge, so dragging left, a negative distance, widens it: 380 +
    // 100 is 480. Results are held to 340–900 for sessions and 320–520 for tools.
    EXPECT_EQ(PanelLayout::dragged(380, -100, PanelLayout::sessionRange), 480);
    EXPECT_EQ(PanelLayout::dragged(380, 100, PanelLayout::sessionRange), 340);
    EXPECT_EQ(PanelLayout::dragged(380, -5000, PanelLayout::sessionRange), 900);
    EXPECT_EQ(PanelLayout::dragged(380, 500, PanelLayout::toolRange), 320);
    EXPECT_EQ(PanelLayout::dragged(380, -500, PanelLayout::toolRange), 520);
    // A stored width outside the range is clamped by the first step of a drag.
    EXPECT_EQ(PanelLayout::dragged(1200, -1, PanelLayout::sessionRange), 900);

    EXPECT_EQ(PanelLayout::storedWidth(std::nullopt), 380);
    // Reading a stored width does not clamp it; only a missing or non-finite value falls back to
    // 380. NaN needs its own check, because every ordering comparison with it is false and a plain
    // clamp would let it through.
    EXPECT_EQ(PanelLayout::storedWidth(1200.0), 1200);
    EXPECT_EQ(PanelLayout::storedWidth(std::numeric_limits<double>::quiet_NaN()), 380);
    EXPECT_EQ(PanelLayout::storedWidth(std::numeric_limits<double>::infinity()), 380);
}
