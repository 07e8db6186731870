/*
 * Checks the agents screen from the inside out: the pure rules for search, tiles and chart scale,
 * then the type chart with its hover, then the table of runs, and last the screen that joins them.
 * The small builders below make runs and types with just the values a test needs. The card tests
 * set data directly, while the screen test loads it through the harness and then narrows it with
 * the model's search. Order matters in the table test, where later steps rely on the sort,
 * selection and card width left by earlier ones.
 */
#include "Components/ChartCanvas.h"
#include "Components/RowMenu.h"
#include "Components/ScreenLoadView.h"
#include "Components/StatTile.h"
#include "Components/StateViews.h"
#include "Components/UsageTableView.h"
#include "Screens/AgentRules.h"
#include "Screens/AgentRunTableCard.h"
#include "Screens/AgentTypeChartCard.h"
#include "Screens/AgentsScreen.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <QAbstractItemModelTester>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

using Ids = std::vector<std::string>;

// Keeps the order of the rows, so one comparison checks both which runs are present and how they
// are sorted.
Ids ids(const RowsInOrder<AgentRunRow>& runs) {
    Ids result;
    for (const AgentRunRow& run : runs) result.push_back(run.id);
    return result;
}

// The whole total goes into the input tokens, which is enough for sorting by total. A cost of
// std::nullopt stands for an unpriced run, which is not the same as a cost of 0.
AgentRunRow run(const char* id, const char* type, const char* project, const char* session, int64_t total, std::optional<double> cost) {
    AgentRunRow row;
    row.id = id;
    row.type = type;
    row.project = project;
    row.sessionID = session;
    row.tokens.input = total;
    row.cost = cost;
    return row;
}

// The total is put into the cache reads, so the chart labels also show that these count towards a
// type's total: 1,500 here reads "1.5K".
AgentTypeUsage typeUsage(const char* name, int64_t total, int64_t runs) {
    AgentTypeUsage usage;
    usage.type = name;
    usage.tokens.cacheRead = total;
    usage.runs = runs;
    return usage;
}

}  // namespace

TEST(AgentRules, SearchTilesChartScaleAndLabels) {
    Fmt::setLocale("en_US");
    // Each of the first three runs matches "explore" through another field: a1 by type, a2 by
    // project, a3 by session. The run a4 is found by its id. The search ignores case and
    // surrounding spaces.
    const std::vector<AgentRunRow> runs = {run("a1", "Explore", "web", "S1", 10, 1.0), run("a2", "general-purpose", "explorer-app", "S2", 20, 2.0),
                                           run("a3", "code-reviewer", "api", "EXPLORE-9", 30, 3.0), run("a4", "plan", "api", "S4", 40, 4.0)};
    EXPECT_EQ(ids(AgentRules::narrowedRuns(runs, "  Explore ")), (Ids{"a1", "a2", "a3"}));
    EXPECT_EQ(ids(AgentRules::narrowedRuns(runs, "A4")), (Ids{"a4"}));
    EXPECT_EQ(ids(AgentRules::narrowedRuns(runs, "")), (Ids{"a1", "a2", "a3", "a4"}));
    EXPECT_TRUE(AgentRules::narrowedRuns(runs, "nothing").empty());

    AgentsData data;
    // The type claims 2 runs while the list holds 4, and the first tile must say 4: it counts the
    // listed runs, not the types' own figures.
    data.byType = {typeUsage("Explore", 1, 2)};
    data.byType[0].cost = 3.5;
    data.runs = runs;
    // Shares are rounded to whole percents: 0.004 is 0.4% and shows as 0%, 0.996 is 99.6% and
    // shows as 100%.
    data.tokenShare = 0.004;
    data.costShare = 0.996;
    data.subagentTokens = 1'500;
    data.totalTokens = 2'000'000;
    const auto tiles = AgentRules::tiles(data);
    EXPECT_EQ(tiles[0].value, QStringLiteral("4"));
    EXPECT_EQ(tiles[0].footnote, QStringLiteral("1 agent types"));
    EXPECT_EQ(tiles[1].footnote, QStringLiteral("of 2.00M in total"));
    EXPECT_EQ(tiles[2].value, QStringLiteral("0%"));
    EXPECT_EQ(tiles[3].value, QStringLiteral("100%"));
    // The amount comes from the cost by type, 3.50, and not from the runs, whose costs add up to
    // 10.
    EXPECT_EQ(tiles[3].footnote, QStringLiteral("$3.50 on subagents"));
    EXPECT_EQ(AgentRules::runsSubtitle(0), QStringLiteral("0 runs · largest first"));
    EXPECT_EQ(AgentRules::runsSubtitle(1'234), QStringLiteral("1,234 runs · largest first"));

    // A type takes 40 pixels and the chart 20 more, so five types need 5 × 40 + 20 = 220. No types
    // are given the height of one, 60.
    EXPECT_EQ(AgentTypeChart::height(0), 60);
    EXPECT_EQ(AgentTypeChart::height(1), 60);
    EXPECT_EQ(AgentTypeChart::height(5), 220);
    // The axis ends at 1.2 times the largest total, which leaves room beside the bar: 1,200,000
    // gives 1,440,000, and 7 gives 8.4, cut to 8. With no types, or with all totals at zero, it
    // would have no length, so 1 is used.
    EXPECT_DOUBLE_EQ(AgentTypeChart::domainEnd({}), 1);
    EXPECT_DOUBLE_EQ(AgentTypeChart::domainEnd({typeUsage("a", 0, 1), typeUsage("b", 1'200'000, 1)}), 1'440'000);
    EXPECT_DOUBLE_EQ(AgentTypeChart::domainEnd({typeUsage("a", 7, 1)}), 8);  // truncated
    const int64_t most = std::numeric_limits<int64_t>::max();
    // 1.2 times the largest int64_t does not fit in an int64_t, so the end must still come out
    // above the total instead of wrapping round.
    EXPECT_GT(AgentTypeChart::domainEnd({typeUsage("a", most, 1)}), static_cast<double>(most));
    EXPECT_TRUE(AgentTypeChart::label(typeUsage("a", 1'500, 1)).endsWith(QStringLiteral(" · 1 run")));
    EXPECT_EQ(AgentTypeChart::label(typeUsage("a", 1'500, 0)), QStringLiteral("1.5K · $0.00 · 0 runs"));
    EXPECT_TRUE(AgentTypeChart::label(typeUsage("a", 1'500, 2)).endsWith(QStringLiteral(" · 2 runs")));
    EXPECT_EQ(AgentTypeChart::accessibilityValue({typeUsage("Explore", 1'500, 1), typeUsage("plan", 20, 1)}),
              QStringLiteral("Explore 1.5K, plan 20"));
}

TEST(AgentTypeChartCard, HoverDrawsTheRuleAndBoxOfTheTypeUnderThePointer) {
    Fmt::setLocale("en_US");
    AgentTypeChartCard card;
    card.setTypes({typeUsage("Explore", 1'200'000, 3), typeUsage("plan", 0, 1)});
    renderBoth(card, "agents-type-chart", QSize(800, 0));
    ChartCanvas& chart = *card.chart();
    EXPECT_EQ(chart.height(), 100);
    // "plan" has no tokens and so no bar length; hovering still selects it because the whole band
    // counts, not just the bar.
    test::hoverAt(chart, QPointF(400, 60));  // the second band
    ASSERT_EQ(card.selectedType(), std::optional<std::string>("plan"));
    ASSERT_TRUE(chart.scene().tooltip.has_value());
    EXPECT_EQ(chart.scene().tooltip->content.title, QStringLiteral("plan"));
    EXPECT_EQ(chart.scene().tooltip->content.rows[0].label, QStringLiteral("Total tokens"));
    // The box has to stay within the chart's width, wherever the pointer is.
    EXPECT_GE(chart.scene().tooltip->box.left(), 0);
    EXPECT_LE(chart.scene().tooltip->box.right(), chart.width());
    renderBoth(card, "agents-type-chart-hover", QSize(800, 0));
    test::leave(chart);
    EXPECT_FALSE(card.selectedType().has_value());
    EXPECT_FALSE(chart.scene().tooltip.has_value());

    // Every type at zero tokens: the bars start and end at the axis.
    card.setTypes({typeUsage("idle", 0, 0)});
    EXPECT_NO_THROW(chart.scene());

    // In a narrow chart the axis grows so the largest bar's figures still fit beside it, uncut.
    const std::vector<AgentTypeUsage> types = {typeUsage("Explore", 1'800'000, 13), typeUsage("plan", 600'000, 5)};
    // The input holds a pointer to the vector, so the vector must outlive it. The second value
    // leaves the scene without a selected type.
    const AgentTypeChart::SceneInput input{&types, std::nullopt};
    for (const double width : {300.0, 520.0, 900.0}) {
        const ChartScene scene = AgentTypeChart::scene(input, QSizeF(width, AgentTypeChart::height(types.size())));
        for (const AgentTypeUsage& type : types) {
            // The scene is a flat list of different item kinds, so the label is found by its text.
            const auto found = std::find_if(scene.items.begin(), scene.items.end(), [&](const SceneItem& item) {
                const auto* text = std::get_if<SceneText>(&item);
                return text && text->text == AgentTypeChart::label(type);
            });
            ASSERT_NE(found, scene.items.end());
            const SceneText& text = std::get<SceneText>(*found);
            // A label is drawn uncut when the width allowed for it is at least the width its text
            // measures in its own font.
            EXPECT_GE(text.maxWidth, QFontMetricsF(text.font).horizontalAdvance(text.text)) << width;
        }
    }
}

TEST(AgentRunTableCard, SortsAbsentCostsAsMinusOneAndOpensTheRunsSession) {
    ScreenHarness harness;
    AgentRunTableCard card(*harness.model);
    // The tester is attached before any rows are set, so it follows every later reset and sort,
    // and in Fatal mode it stops the run at the first broken model rule.
    QAbstractItemModelTester tester(card.tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<AgentRunRow> runs = {run("r1", "Explore", "web", "S1", 30, 0.0), run("r2", "plan", "web", "", 20, std::nullopt),
                                     run("r3", "plan", "api", "S3", 10, 2.0)};
    card.setRuns(runs);
    EXPECT_EQ(ids(card.tableModel()->shownRows()), (Ids{"r1", "r2", "r3"}));
    // The header takes 34 pixels and a row 24: 34 + 3 × 24 = 106. Seven rows below give 202.
    // Twenty would need 514, but the height stops at 370, which is 14 rows, and the rest scroll.
    EXPECT_EQ(card.table()->height(), 106);
    EXPECT_FALSE(card.table()->shownColumnIds().contains(QStringLiteral("project")));
    const int cost = card.tableModel()->columnIndex(QStringLiteral("cost"));
    card.table()->horizontalHeader()->sectionClicked(cost);
    // The second click on the same header turns the order round, to largest first: 2.0, then 0.0,
    // then the absent cost, which counts as -1. The third click turns it back.
    card.table()->horizontalHeader()->sectionClicked(cost);
    EXPECT_EQ(ids(card.tableModel()->shownRows()), (Ids{"r3", "r1", "r2"}));  // unpriced below a free run
    card.table()->horizontalHeader()->sectionClicked(cost);
    EXPECT_EQ(ids(card.tableModel()->shownRows()), (Ids{"r2", "r1", "r3"}));

    // Two selected rows: copy both, no "Open session"; an unselected row: that run alone, with it.
    card.table()->selectRowNumbers({0, 1});
    // No parent is given, so the test owns the menu and has to delete it.
    std::unique_ptr<QMenu> both(card.menuFor({0, 1}, nullptr));
    EXPECT_EQ(both->actions().size(), 2);
    // The table now shows r2, r1, r3, so row 2 is r3. This menu is kept, and its last action opens
    // session S3 further down, whatever has been selected since.
    std::unique_ptr<QMenu> single(card.menuFor({2}, nullptr));
    ASSERT_EQ(single->actions().size(), 4);
    EXPECT_EQ(single->actions()[3]->text(), QStringLiteral("Open session"));

    // A double-click opens the run's session, an empty id as it stands; among several rows, the
    // first in the given order wins.
    card.table()->requestPrimaryAction(0);
    EXPECT_EQ(harness.model->selectedSessionID(), std::optional<std::string>("S1"));
    card.table()->clearSelection();
    // Without a selection the clicked row counts alone: r2, whose session id is empty. The model
    // then holds an empty string, which differs from having no selected session.
    card.table()->requestPrimaryAction(0);
    EXPECT_EQ(harness.model->screen(), Screen::sessions);
    EXPECT_EQ(harness.model->selectedSessionID(), std::optional<std::string>(""));
    single->actions()[3]->trigger();
    EXPECT_EQ(harness.model->selectedSessionID(), std::optional<std::string>("S3"));

    for (int index = 0; index < 4; ++index) runs.push_back(run(("x" + std::to_string(index)).c_str(), "t", "p", "s", 1, 1.0));
    card.setRuns(runs);
    EXPECT_EQ(card.table()->height(), 202);
    runs.resize(20, run("y", "t", "p", "s", 1, 1.0));
    card.setRuns(runs);
    EXPECT_EQ(card.table()->height(), 370);

    // Each column keeps its own minimum and ideal, whatever its title and names would need (the
    // model's is 64 to 84), but a column of figures ("Started", the counts, the cost) grows to its
    // widest figure in the font used here: a wide card gives every column its ideal and shares the
    // rest, a card narrower than the minimums keeps every column at its minimum and scrolls sideways
    // under its rows.
    const std::map<QString, std::pair<int, int>> widths = {
        {"type", {96, 120}},  {"started", {104, 116}}, {"model", {64, 84}},  {"turns", {40, 48}},
        {"toolUses", {52, 60}}, {"duration", {52, 60}},  {"input", {48, 56}},  {"output", {48, 56}},
        {"cacheRead", {60, 68}}, {"total", {52, 60}},    {"cost", {76, 92}}};
    QScrollBar* sideways = card.table()->horizontalScrollBar();
    // The ideals add up to 820 and the minimums to 692, so 1100 has room to spare and 520 is too
    // narrow. The narrow width comes last because the checks after the loop need the sideways
    // scroll bar.
    for (const int cardWidth : {1100, 520}) {
        test::renderWidget(card, Appearance::light, QSize(cardWidth, 0));
        EXPECT_EQ(card.table()->shownColumnIds(),
                  (QStringList{"type", "started", "model", "turns", "toolUses", "duration", "input", "output", "cacheRead", "total", "cost"}));
        for (int column = 0; column < card.tableModel()->columnCount(); ++column) {
            // The hidden project column has no entry in the widths, and at() would throw for it.
            if (card.table()->isColumnHidden(column)) continue;
            const auto [written, ideal] = widths.at(card.tableModel()->columns()[column].id);
            int widest = 0;
            for (int row = 0; row < card.tableModel()->rowCount(); ++row) {
                const TableCell cell = card.tableModel()->index(row, column).data(TableCellDelegate::cellRole).value<TableCell>();
                // Cells of a fixed form set a floor for the column; other cells may be cut and so
                // do not count.
                if (cell.fixedForm) widest = std::max(widest, cell.idealWidth());
            }
            EXPECT_GE(card.table()->columnWidth(column), widest) << column;
            if (cardWidth == 520) {
                EXPECT_EQ(card.table()->columnWidth(column), std::max(written, widest)) << column;
            } else {
                EXPECT_GE(card.table()->columnWidth(column), ideal) << column;
            }
        }
        EXPECT_EQ(sideways->maximum() > 0, cardWidth == 520);
    }
    EXPECT_TRUE(sideways->isVisibleTo(card.table()));
    // The scroll bar's height is added to the table's, so it takes no room from the rows.
    EXPECT_EQ(card.table()->height(), 370 + sideways->height());
}

TEST(AgentsScreen, SearchNarrowsOnlyTheTableAndAnEmptyRangeHasItsOwnState) {
    ScreenHarness harness;
    AgentsScreen screen(*harness.model);
    screen.resize(1200, 1000);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::agents));
    ASSERT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    AgentsContent& content = *screen.content();
    ASSERT_EQ(content.tiles().size(), 4u);
    EXPECT_EQ(content.tiles()[0]->content().value, QStringLiteral("9"));
    renderBoth(screen, "agents-loaded", QSize(1200, 1000));

    // Spaces and capitals do not matter. The tiles and the chart keep describing the whole range,
    // and the call count below shows that searching works on the loaded data without asking the
    // provider again.
    harness.model->setSearch(" EXPLORE ");
    EXPECT_EQ(content.runTable()->tableModel()->rowCount(), 3);
    EXPECT_EQ(content.tiles()[0]->content().value, QStringLiteral("9"));
    EXPECT_EQ(content.typeChart()->chart()->height(), AgentTypeChart::height(4));
    harness.model->setSearch("no such run");
    EXPECT_EQ(content.runTable()->headerButton()->header()->subtitle(), QStringLiteral("0 runs · largest first"));
    EXPECT_EQ(harness.provider->calls("agents"), 1);

    AgentsData none = fixtureAgents();
    // The other fixture figures stay, so a list without runs is by itself enough for the empty
    // state.
    none.runs.clear();
    harness.provider->setAgents(none);
    UsageFilter week = harness.model->filter();
    week.range = DateRangeSelection::preset(RangePreset::last7);
    harness.model->setFilter(week);
    ASSERT_TRUE(harness.load(Screen::agents));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::empty);
    auto* empty = qobject_cast<EmptyStateView*>(screen.loadView()->emptyView());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->actionButtons().isEmpty());
    renderBoth(screen, "agents-empty", QSize(1000, 600));
}
