// The filters panel, its sections and the toolbar's filter button, over a model on a manual clock:
// what they show of the editing filter, what they stage, and when the facets load.
#include "Components/TextLine.h"
#include "Components/LimitedText.h"
#include "Components/PlainControls.h"
#include "Components/SegmentedPicker.h"
#include "Panels/ChoiceSections.h"
#include "Panels/FilterButton.h"
#include "Panels/FiltersPanel.h"
#include "Panels/RangeSection.h"
#include "Style/Motion.h"
#include "Style/Typography.h"

#include "support/PaneTestSupport.h"
#include "support/RenderToPng.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Builds the real widgets over a test model, drives them with clicks and key presses, and reads
// back both what they show and what the model holds. An edit is first staged, which the widgets
// show at once, and reaches the committed filter only when the harness commits it. Facet amounts
// come from the harness's provider and follow the committed filter alone, so tests must wait for
// them before reading the rows. This day is the one the harness treats as today, and the expected
// ranges are counted from it.
const CalendarDay kToday{2026, 3, 10};

// A help text as widgets carry it.
QString tip(const char* text) { return plainToolTip(QString::fromUtf8(text)); }

class FiltersPanelTest : public ::testing::Test {
protected:
    // Set before any widget is built, so checks made straight after a click do not depend on an
    // animation having finished.
    void SetUp() override { Motion::setReduceMotionOverride(true); }

    // The filter the widgets are meant to show: the staged edit if there is one, otherwise the
    // committed filter. Tests call it again after each step, because staging, committing and
    // resetting change which of the two applies.
    const UsageFilter& editing() const {
        return harness.model->stagedFilter() ? *harness.model->stagedFilter() : harness.model->filter();
    }
    // Waits for the facet loads asked so far to be answered and shown.
    void settleFacets(const FiltersPanel& panel) {
        // Both conditions are needed: a load in progress may show either as the loading phase or
        // as a refresh. A failed load ends the wait as well, which the failure test relies on.
        waitUntil([&] {
            return !panel.facets().isRefreshing() &&
                   !std::holds_alternative<Loadable<FilterFacets>::Loading>(panel.facets().phase());
        });
        ManualScheduler::settle();
    }

    // The test framework builds a new fixture for each test, so no staged edit or recorded load
    // carries over. Panels are locals of the test body and are destroyed before the model they
    // refer to.
    PaneHarness harness;
};

}  // namespace

TEST_F(FiltersPanelTest, ButtonFollowsTheEditingFilterBeforeTheCommit) {
    // The button is built once, before any change, so the later checks show that it updates
    // itself.
    FilterButton button(*harness.model);
    EXPECT_EQ(button.toolTip(), tip("Show filters (Ctrl+Alt+F)"));
    EXPECT_EQ(button.accessibleDescription(), QStringLiteral("No filters active"));
    EXPECT_EQ(button.symbolName(), QStringLiteral("line.3.horizontal.decrease.circle"));

    // Opening the panel is what turns the button's wording from "Show" to "Hide"; the count comes
    // from the filter alone.
    harness.model->toggleFilters();
    UsageFilter three;
    // Range, project and time zone each differ from the standard filter, which gives the 3 in the
    // texts below.
    three.range = DateRangeSelection::preset(RangePreset::today);
    three.projects = {"lab/tidepool"};
    three.timeZone = TimeZoneChoice::utc;
    harness.model->stage(three);
    // Not committed yet: the button already counts the staged edit.
    EXPECT_EQ(harness.model->filter(), UsageFilter::standard());
    EXPECT_EQ(FilterButton::help(true, 3), "Hide filters (Ctrl+Alt+F) · 3 active");
    EXPECT_EQ(button.toolTip(), tip("Hide filters (Ctrl+Alt+F) · 3 active"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Hide filters"));
    EXPECT_EQ(button.accessibleDescription(), QStringLiteral("3 active"));
    EXPECT_EQ(button.symbolName(), QStringLiteral("line.3.horizontal.decrease.circle.fill"));

    // The panel was opened above, so this click closes it and leaves no trailing panel.
    button.click();
    EXPECT_FALSE(harness.model->trailingPanel().has_value());
}

TEST_F(FiltersPanelTest, StandardFilterShowsItsFooterAndNoReset) {
    FiltersPanel panel(*harness.model);
    // Reset is offered only when the edited filter differs from the standard one.
    EXPECT_FALSE(panel.resetButton()->isEnabled());
    EXPECT_EQ(panel.footerText(), QStringLiteral("Last 30 days · All models · All projects · Local time"));
    EXPECT_EQ(panel.rangeSection()->resolvedText(), QStringLiteral("Feb 9 – Mar 10, 2026 · 30 days"));
    // Branches are listed for exactly one chosen project; with none chosen the section does not
    // exist, so callers must expect null.
    EXPECT_EQ(panel.branchesSection(), nullptr);
}

TEST_F(FiltersPanelTest, ModelRowsStageTheOtherModelsThenEveryModel) {
    FiltersPanel panel(*harness.model);
    ModelsSection& models = *panel.modelsSection();
    ASSERT_EQ(models.rows().size(), 5u);
    // Every model already counts, so there is nothing for this button to restore.
    EXPECT_FALSE(models.allButton()->isEnabled());

    // Every row starts ticked although no set is stored. The first untick therefore has to write
    // out the other four ids.
    models.row("claude-haiku-5")->click();
    ASSERT_TRUE(editing().models);
    EXPECT_EQ(*editing().models,
              (NameSet{"claude-opus-5", "claude-sonnet-5", "claude-opus-4", "nova-coder-2"}));
    EXPECT_FALSE(models.row("claude-haiku-5")->isOn());
    EXPECT_TRUE(panel.resetButton()->isEnabled());

    // Ticking it again completes the catalog, and the set becomes absent instead of holding all
    // five ids.
    models.row("claude-haiku-5")->click();
    EXPECT_EQ(editing().models, std::nullopt);

    models.noneButton()->click();
    EXPECT_EQ(editing().models, NameSet{});
    // With the empty set staged, the button could change nothing more and is disabled. The rows
    // are all off, unlike with an absent set, where they are all on.
    EXPECT_FALSE(models.noneButton()->isEnabled());
    for (CheckRow* row : models.rows()) EXPECT_FALSE(row->isOn()) << row->title().toStdString();
}

TEST_F(FiltersPanelTest, BranchSectionFollowsOneChosenProjectAtOnce) {
    FiltersPanel panel(*harness.model);
    ProjectsSection& projects = *panel.projectsSection();
    projects.list()->row("lab/kestrel-api")->click();
    ASSERT_NE(panel.branchesSection(), nullptr);  // before the commit
    EXPECT_EQ(panel.branchesSection()->project(), "lab/kestrel-api");
    std::vector<QString> titles;
    // The rows follow the order of the project's branches, and the entry without a name shows its
    // display title.
    for (CheckRow* row : panel.branchesSection()->list()->rows()) titles.push_back(row->title());
    EXPECT_EQ(titles, (std::vector<QString>{"main", "feature/checkout-v2", "No branch"}));

    panel.branchesSection()->list()->row("main")->click();
    EXPECT_EQ(editing().branches, NameSet{"main"});
    // A second project is added to the first, so there is no longer one project whose branches
    // could be listed. The model settles before the section is checked for removal.
    projects.list()->row("lab/tidepool")->click();
    ManualScheduler::settle();
    EXPECT_EQ(panel.branchesSection(), nullptr);
    EXPECT_TRUE(editing().branches.empty());  // a new project set clears the branches
    EXPECT_EQ(projects.selectionText(), QStringLiteral("2 of 9 projects"));
}

TEST_F(FiltersPanelTest, NineProjectsCollapseToTheTopEight) {
    FiltersPanel panel(*harness.model);
    ProjectsSection& projects = *panel.projectsSection();
    // Nine projects are one more than the collapsed list holds, the smallest count for which the
    // toggle appears.
    EXPECT_EQ(projects.list()->rows().size(), 8u);
    // The panel is never shown in this test, so plain visibility would be false for every widget.
    // Asking relative to the parent tells whether the button itself was hidden.
    ASSERT_TRUE(projects.toggleButton()->isVisibleTo(&projects));
    EXPECT_EQ(projects.toggleButton()->text(), QStringLiteral("Show all 9 projects"));
    projects.toggleButton()->click();
    EXPECT_EQ(projects.list()->rows().size(), 9u);
    EXPECT_EQ(projects.toggleButton()->text(), QStringLiteral("Show top 8"));

    // The search covers all nine projects and ignores case. Its matches are all listed, so the
    // toggle has no purpose and hides.
    projects.searchField()->setText(QStringLiteral("ATLAS"));
    EXPECT_EQ(projects.list()->rows().size(), 2u);
    EXPECT_FALSE(projects.toggleButton()->isVisibleTo(&projects));
    projects.searchField()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(projects.emptyText(), QStringLiteral("No project matches \u201Czzz\u201D"));
}

TEST_F(FiltersPanelTest, ATypedDayAppliesWhenTabMovesOnWithinTheField) {
    FiltersPanel panel(*harness.model);
    // The panel must be shown for focus and key presses to work; this attribute does so without
    // opening a window on the screen. It has to be set before the call to show.
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    // The absent preset is the custom choice. It takes over the 30 days on screen, so the field
    // starts at 9 February.
    panel.rangeSection()->choiceButton(std::nullopt)->click();
    QDateEdit* from = panel.rangeSection()->customDates()->fromField();
    ASSERT_EQ(from->date(), QDate(2026, 2, 9));
    from->setFocus();
    // With the day section selected, the typed digit replaces the 9 and leaves month and year
    // alone.
    from->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClicks(from, "1");
    // A first "1" could still become 10 to 19, so staging at this point would apply a day the user
    // may not mean.
    EXPECT_EQ(editing().range, DateRangeSelection::custom({2026, 2, 9}, kToday)) << "nothing while typing";
    // Tab moves from section to section inside a date field before it leaves it. Waiting for the
    // focus to go would miss this step, so the move between sections must apply the day too.
    QTest::keyClick(from, Qt::Key_Tab);  // on to the year: the field keeps the focus
    EXPECT_EQ(editing().range, DateRangeSelection::custom({2026, 2, 1}, kToday));
}

// The popup calendar takes its own size: its day names must not be cut to "…".
TEST_F(FiltersPanelTest, ThePopupCalendarHasRoomForEveryShortDayName) {
    FiltersPanel panel(*harness.model);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    panel.rangeSection()->choiceButton(std::nullopt)->click();
    QCalendarWidget* calendar = panel.rangeSection()->customDates()->fromField()->calendarWidget();
    calendar->setAttribute(Qt::WA_DontShowOnScreen);
    // The calendar is given its own preferred size, never less than its minimum, so the check
    // measures the room it asks for by itself.
    calendar->resize(calendar->sizeHint().expandedTo(calendar->minimumSize()));
    calendar->show();
    // Layout runs with the pending events; before that the column widths are not final.
    QCoreApplication::processEvents();
    auto* days = calendar->findChild<QTableView*>();
    ASSERT_NE(days, nullptr);
    // The names are measured in bold, which is wider than the regular face, so the check also
    // holds for a bold header.
    QFont header = calendar->font();
    header.setBold(true);
    const QFontMetrics metrics(header);
    // Row 0 of the calendar's table holds the day names. Each column must fit its name with 4
    // pixels to spare.
    for (int column = 0; column < days->model()->columnCount(); ++column) {
        const QString name = days->model()->index(0, column).data().toString();
        if (name.isEmpty()) continue;  // the week numbers' corner
        EXPECT_GE(days->columnWidth(column), metrics.horizontalAdvance(name) + 4) << name.toStdString();
    }
}

TEST_F(FiltersPanelTest, RangeChoicesAndCustomDaysStageWholeFilters) {
    // Starting from UTC shows that choosing a range stages the whole filter with its other fields
    // kept, not a new default one.
    harness.model->setFilter([] {
        UsageFilter filter;
        filter.timeZone = TimeZoneChoice::utc;
        return filter;
    }());
    FiltersPanel panel(*harness.model);
    RangeSection& range = *panel.rangeSection();
    EXPECT_FALSE(range.customDates()->isVisibleTo(&range));

    range.choiceButton(std::nullopt)->click();
    EXPECT_EQ(editing().range, DateRangeSelection::custom({2026, 2, 9}, kToday));
    EXPECT_EQ(editing().timeZone, TimeZoneChoice::utc);
    EXPECT_TRUE(range.customDates()->isVisibleTo(&range));
    EXPECT_EQ(range.customDates()->fromField()->date(), QDate(2026, 2, 9));

    // "From" after "Through": the two swap.
    range.customDates()->pick(FilterEditing::End::start, QDate(2026, 3, 12));
    EXPECT_EQ(editing().range, DateRangeSelection::custom(kToday, {2026, 3, 11}));
    // "Through" two days after today: tomorrow.
    range.customDates()->pick(FilterEditing::End::through, QDate(2026, 3, 12));
    EXPECT_EQ(editing().range, DateRangeSelection::custom(kToday, {2026, 3, 11}));

    // Committing first makes the copy below include the edits staged so far and leaves none
    // pending over the filter set next.
    harness.commit();
    UsageFilter old = harness.model->filter();
    old.range = DateRangeSelection::custom({2005, 1, 1}, {2005, 6, 30});
    harness.model->setFilter(old);
    // The end in 2005 is kept, and the start stops at 1 January 2000, the earliest day a pick can
    // reach.
    range.customDates()->pick(FilterEditing::End::start, QDate(1998, 4, 1));
    EXPECT_EQ(editing().range, DateRangeSelection::custom({2000, 1, 1}, {2005, 6, 30}));

    range.choiceButton(RangePreset::last7)->click();
    EXPECT_EQ(editing().range, DateRangeSelection::preset(RangePreset::last7));
    EXPECT_FALSE(range.customDates()->isVisibleTo(&range));
    // Only the count is compared; it must follow the preset and no longer the custom days.
    EXPECT_TRUE(range.resolvedText().endsWith(QStringLiteral(" · 7 days")));
}

TEST_F(FiltersPanelTest, ImpossibleSavedDayRollsOverInTheTexts) {
    UsageFilter saved;
    saved.range = DateRangeSelection::custom({2026, 2, 30}, {2026, 3, 5});
    harness.model->setFilter(saved);
    FiltersPanel panel(*harness.model);
    EXPECT_EQ(panel.rangeSection()->resolvedText(), QStringLiteral("Mar 2 – Mar 5, 2026 · 4 days"));
    EXPECT_EQ(panel.footerText(), QStringLiteral("Mar 2 – Mar 5, 2026 · All models · All projects · Local time"));
    // A QDate for 30 February would be invalid, so the field needs the rolled day, the same one
    // the texts show.
    EXPECT_EQ(panel.rangeSection()->customDates()->fromField()->date(), QDate(2026, 3, 2));
}

TEST_F(FiltersPanelTest, ResetDropsAStagedEdit) {
    FiltersPanel panel(*harness.model);
    // The second segment is UTC. The click changes the staged filter and the footer, while the
    // committed filter stays on local time.
    panel.timeZoneSection()->picker()->segment(1)->click();
    EXPECT_EQ(editing().timeZone, TimeZoneChoice::utc);
    EXPECT_EQ(harness.model->filter().timeZone, TimeZoneChoice::local);
    EXPECT_TRUE(panel.footerText().endsWith(QStringLiteral("· UTC")));
    panel.resetButton()->click();
    EXPECT_EQ(harness.model->stagedFilter(), std::nullopt);
    EXPECT_EQ(harness.model->filter(), UsageFilter::standard());
    // A commit after the reset must find nothing to apply; an edit left pending would bring UTC
    // back here.
    harness.commit();
    EXPECT_EQ(harness.model->filter(), UsageFilter::standard());  // the dropped edit never commits
}

TEST_F(FiltersPanelTest, LoadsFacetsForTheCommittedFilterOnly) {
    harness.provider->facets.models["claude-opus-5"] = {12.5, 100};
    harness.provider->facets.projects["lab/tidepool"] = {3.0, 10};
    FiltersPanel panel(*harness.model);
    // Before the first answer a row has no amount at all, which differs from the zero or dash it
    // shows once loading is done.
    EXPECT_EQ(panel.modelsSection()->row("claude-opus-5")->detail(), std::nullopt);  // not loaded yet
    settleFacets(panel);
    EXPECT_EQ(panel.modelsSection()->row("claude-opus-5")->detail(), QStringLiteral("$12.50"));
    // The provider has no entry for this model, and it has no costs, so it shows zero tokens. A
    // project without an entry gets a dash instead.
    EXPECT_EQ(panel.modelsSection()->row("nova-coder-2")->detail(), QStringLiteral("0 tokens"));
    EXPECT_EQ(panel.projectsSection()->list()->row("lab/tidepool")->detail(), QStringLiteral("$3.00"));
    EXPECT_EQ(panel.projectsSection()->list()->row("infra/beacon")->detail(), QStringLiteral("\u2014"));
    // Opening the panel costs exactly one load, the base for the counts below.
    EXPECT_EQ(harness.provider->read(harness.provider->facetFilters).size(), 1u);

    // Edits are staged: no load until the commit, then one for the new filter.
    panel.timeZoneSection()->picker()->segment(1)->click();
    panel.modelsSection()->row("claude-opus-4")->click();
    ManualScheduler::settle();
    EXPECT_EQ(harness.provider->read(harness.provider->facetFilters).size(), 1u);
    harness.commit();
    settleFacets(panel);
    const auto asked = harness.provider->read(harness.provider->facetFilters);
    ASSERT_EQ(asked.size(), 2u);
    // Two edits made before the commit lead to one load, asked with the filter as committed, so it
    // holds both of them.
    EXPECT_EQ(asked.back(), harness.model->filter());

    // A failed load leaves the rows without amounts and says nothing; a data change tries again.
    harness.provider->edit([](PaneProvider& p) { p.failFacets = true; });
    harness.model->commitStagedFilter();
    // The committed filter still has UTC and a reduced model set, so resetting changes it and
    // starts a new load, which then fails.
    harness.model->resetFilters();
    settleFacets(panel);
    // The amounts from the earlier successful load are gone, as they belonged to a different
    // filter.
    EXPECT_EQ(panel.modelsSection()->row("claude-opus-5")->detail(), std::nullopt);
    harness.provider->edit([](PaneProvider& p) { p.failFacets = false; });
    // Clearing the failure flag starts nothing by itself; the reported change is what makes the
    // panel ask again.
    harness.reportChange();
    settleFacets(panel);
    EXPECT_EQ(panel.modelsSection()->row("claude-opus-5")->detail(), QStringLiteral("$12.50"));
}

TEST_F(FiltersPanelTest, ReopenedPanelLoadsItsFacetsAgain) {
    {
        // The inner scope destroys the first panel before the second is built, as closing and
        // reopening would.
        FiltersPanel first(*harness.model);
        settleFacets(first);
    }
    FiltersPanel second(*harness.model);
    settleFacets(second);
    // The filter is the same both times, yet there are two loads, so amounts are not kept from one
    // panel to the next.
    EXPECT_EQ(harness.provider->read(harness.provider->facetFilters).size(), 2u);
}

TEST(FiltersFooter, LinesBreakOnlyBetweenPartsSoLocalTimeStaysWhole) {
    // The no-break space. It replaces the spaces inside each part, while those beside the dots
    // stay ordinary, so a line can break only there.
    const QChar space(0x00A0);
    EXPECT_EQ(FiltersPanel::withWholeParts(QStringLiteral("Dec 1 – Dec 16 · All models · Local time")),
              QStringLiteral("Dec") + space + "1" + space + "–" + space + "Dec" + space + "16 · All" + space + "models · Local" + space +
                  "time");
    // A single part without spaces comes back unchanged.
    EXPECT_EQ(FiltersPanel::withWholeParts(QStringLiteral("UTC")), QStringLiteral("UTC"));

    // Drawn on two lines, the held-together parts stay whole.
    const LimitedText footer(FiltersPanel::withWholeParts(QStringLiteral("Last 30 days · All models · Local time")), Typo::caption(),
                             Ink(Palette::secondaryText), 2, Qt::ElideMiddle);
    const QStringList lines = footer.lines(200);
    // Taking the last of an empty list is undefined, so the test stops here if nothing was laid
    // out.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().trimmed().endsWith(QStringLiteral("Local") + space + "time"));
}

TEST_F(FiltersPanelTest, TheWholePanelHasThePaneBackground) {
    FiltersPanel panel(*harness.model);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // The image has the filters panel's width of 290. The points at x = 6 lie in the side
        // padding, where no section draws, so a part that leaves its background unpainted or
        // paints its own shows up at one of the five heights.
        const QImage image = renderWidget(panel, appearance, QSize(290, 900));
        const QRgb pane = Palette::paneBackground.resolve(appearance).rgb();
        // In the padding beside the sections, from the header down to the footer.
        for (const double y : {20.0, 120.0, 450.0, 780.0, 880.0})
            EXPECT_EQ(pixelAt(image, QPointF(6, y)).rgb(), pane) << int(appearance) << " at " << y;
    }
}
