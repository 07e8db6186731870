/*
 * Checks the models screen as a whole and then its mix chart and table card in isolation. The
 * screen tests load the harness's fixture and follow a click, a hover or a data change through to
 * the cards, the model's stored visibility or the number of provider calls. The table tests give
 * rows straight to the card and read them back through the table model, so the expected order is
 * the one on screen. Work that runs in the background, such as the what-if simulation, has to be
 * waited for before it is checked. Many tests also render the state they reach.
 */
#include "Components/ChartCanvas.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/SmallComponents.h"
#include "Components/ToggleLegend.h"
#include "Components/UsageTableView.h"
#include "Components/WhatIfCard.h"
#include "Export/ExportMenu.h"
#include "Screens/ModelDonutCard.h"
#include "Screens/ModelMixCard.h"
#include "Screens/ModelTableCard.h"
#include "Screens/ModelsScreen.h"
#include "support/AnalysisHarness.h"
#include "support/RenderToPng.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// The texts of a table as shown, row by row, column by column.
std::vector<QStringList> tableText(const UsageTableModelBase& model) {
    std::vector<QStringList> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column) cells.append(model.index(row, column).data().toString());
        rows.push_back(cells);
    }
    return rows;
}

// Follows the model's current row order, so it is used to check sorting after a header click.
QStringList columnTexts(const UsageTableModelBase& model, int index) {
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) cells.append(model.index(row, index).data().toString());
    return cells;
}

// Builds rows with distinct ids m0, m1 and so on, for tests in which only the number of rows
// matters.
std::vector<ModelUsageRow> rows(int count) {
    std::vector<ModelUsageRow> list;
    for (int i = 0; i < count; ++i) {
        const std::string id = "m" + std::to_string(i);
        list.push_back(modelRow(ModelInfo{id, id, ModelProvider::anthropic, true}, i, TokenCounts{}, i));
    }
    return list;
}

}  // namespace

TEST(ModelsScreen, LoadedScreenShowsEveryCardForTheRecord) {
    AnalysisHarness harness;
    ModelsScreen screen(*harness.model);
    screen.resize(1200, 1400);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::models));
    ASSERT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    ModelsContent& content = *screen.content();

    EXPECT_EQ(content.donut()->width(), ModelDonutCard::fixedWidth);
    EXPECT_EQ(content.donut()->legendRows().size(), 5u);
    // The unpriced models carry their tag in the donut legend.
    int pills = 0;
    // Adds up the tags over all legend rows. Two of the five models are unpriced, qwen-coder and
    // Mystery.
    for (QWidget* row : content.donut()->legendRows()) pills += static_cast<int>(row->findChildren<Pill*>().size());
    EXPECT_EQ(pills, 2);
    // The description lists the slices in the donut's order, and with nothing hidden the
    // percentages add up to 100.
    EXPECT_EQ(content.donut()->chart()->accessibleDescription(),
              QStringLiteral("Opus 4.5 48%, Sonnet 4.5 32%, qwen-coder 10%, Haiku 4.5 8%, Mystery 2%"));
    EXPECT_EQ(content.mix()->headerButton()->header()->subtitle(), QStringLiteral("Share of input and output tokens per week"));
    EXPECT_EQ(content.mix()->legend()->toggles().size(), 5u);
    EXPECT_EQ(content.table()->headerButton()->header()->subtitle(), QStringLiteral("5 models"));
    // The simulation's result arrives after load() has returned, so it has to be waited for. Doing
    // that before the render puts the result into the picture.
    EXPECT_TRUE(waitUntil([&] { return content.whatIf()->result().has_value(); }));

    renderBoth(screen, QStringLiteral("models-loaded"), QSize(1200, 1400));
}

TEST(ModelsScreen, WhileHiddenDataChangesAskForNoSimulationAndShowingAsksOnce) {
    AnalysisHarness harness;
    // The screen sits inside a window that stays visible, so hide() below affects the screen
    // alone. The window owns the screen and is declared after the harness, so the screen is
    // destroyed before the model it refers to.
    QWidget window;
    auto* screen = new ModelsScreen(*harness.model, &window);
    window.resize(1200, 1400);
    window.show();
    ASSERT_TRUE(harness.load(Screen::models));
    WhatIfCard& whatIf = *screen->content()->whatIf();
    ASSERT_TRUE(waitUntil([&] { return whatIf.result().has_value(); }));
    // Taken only after the first result is in, so the simulation asked for by the load itself is
    // part of the baseline.
    const int asked = harness.provider->calls("whatIf");

    screen->hide();  // another screen shown in its place
    for (int change = 0; change < 3; ++change) harness.model->raiseDataVersion();
    // Lets background work finish first. A request wrongly started by one of the three changes
    // would then show up in the count.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(harness.provider->calls("whatIf"), asked);

    screen->show();
    // Three changes made while hidden lead to one request on showing, not three. The count is
    // checked again after the pool has drained, because a second request might come later than the
    // first.
    EXPECT_TRUE(waitUntil([&] { return harness.provider->calls("whatIf") == asked + 1; }));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(harness.provider->calls("whatIf"), asked + 1);
}

TEST(ModelsScreen, NoUsageRowsShowTheNoUsageViewWhateverShareAndMixHold) {
    AnalysisHarness harness;
    ModelsData data = fixtureModels(MixBucket::day);
    // Clears the usage rows but leaves share and mix filled. The rows alone decide whether the
    // screen counts as having no usage.
    data.rows.clear();
    harness.provider->setModels(data);
    ModelsScreen screen(*harness.model);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::models));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::empty);
    EXPECT_NE(dynamic_cast<NoUsageView*>(screen.loadView()->emptyView()), nullptr);
    renderBoth(screen, QStringLiteral("models-empty"), QSize(1100, 700));
}

TEST(ModelsScreen, LoadingAndFailedStatesRender) {
    AnalysisHarness harness;
    ModelsScreen screen(*harness.model);
    screen.resize(1100, 700);
    screen.show();
    // Before any load the screen is already in the placeholder state; it does not wait for a
    // request to start.
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::placeholder);
    // Time moves by hand on the harness's clock and pending work is then settled, so the loading
    // picture does not depend on how fast the test runs.
    harness.clock.advance(std::chrono::milliseconds(200));
    ManualScheduler::settle();
    renderBoth(screen, QStringLiteral("models-loading"), QSize(1100, 700));

    // This is the first load on this screen, so the failure replaces the placeholder directly and
    // not earlier content.
    harness.provider->setFailing(true);
    ASSERT_TRUE(harness.load(Screen::models));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::failed);
    renderBoth(screen, QStringLiteral("models-failed"), QSize(1100, 700));
}

TEST(ModelsScreen, EachChartHidesModelsOnItsOwnAndKeepsTheLastOne) {
    AnalysisHarness harness;
    ModelsScreen screen(*harness.model);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::models));
    ModelDonutCard& donut = *screen.content()->donut();
    ModelMixCard& mix = *screen.content()->mix();

    // The two charts keep their hidden models under separate keys, "models.share" and
    // "models.mix". A click in the donut therefore must leave the mix with all five models.
    donut.toggles().at(0)->click();
    EXPECT_EQ(harness.model->visibility("models.share").hidden, (QSet<QString>{"claude-opus-4-5"}));
    EXPECT_EQ(harness.model->visibility("models.mix").hidden, QSet<QString>{});
    EXPECT_EQ(donut.shown().size(), 4u);
    EXPECT_EQ(mix.shownModels().size(), 5u);
    EXPECT_FALSE(donut.toggles().at(0)->isOn());
    // The centre total counts only shown slices; the legend still lists every slice.
    EXPECT_EQ(donut.legendRows().size(), 5u);

    // Toggle 0 is already off. The clicks on 1, 2 and 3 leave Mystery alone, and the click on 4 is
    // then refused, because it would hide the last slice. The click on the last toggle further
    // down repeats that refusal on its own.
    for (size_t index = 1; index < donut.toggles().size(); ++index) donut.toggles()[index]->click();
    ASSERT_EQ(donut.shown().size(), 1u);
    EXPECT_EQ(donut.shown()[0].model.id, "claude-mystery");
    donut.toggles().back()->click();  // the last one shown stays
    EXPECT_EQ(donut.shown().size(), 1u);
    renderBoth(*screen.content()->donut(), QStringLiteral("models-donut-one-left"));

    // The mix still shows all five models, whatever was hidden in the donut, so hiding Sonnet here
    // leaves four.
    mix.legend()->toggles().at(1)->click();
    EXPECT_EQ(harness.model->visibility("models.mix").hidden, (QSet<QString>{"claude-sonnet-4-5"}));
    EXPECT_EQ(mix.shownModels().size(), 4u);
}

TEST(ModelsScreen, MixHoverShowsTheBucketUnderThePointerAndLeavingClearsIt) {
    AnalysisHarness harness;
    ModelsScreen screen(*harness.model);
    screen.resize(1200, 1400);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::models));
    ModelMixCard& mix = *screen.content()->mix();
    // Lays out the screen at its full size first, because the hover position below is worked out
    // from the chart's width.
    renderWidget(screen, Appearance::light, QSize(1200, 1400));
    ChartCanvas& chart = *mix.chart();

    hoverAt(chart, QPointF(chart.width() * 0.55, 100));
    ASSERT_TRUE(mix.selectedDate().has_value());
    ASSERT_TRUE(chart.scene().tooltip.has_value());
    // Only the start of the title is checked: the week under the pointer depends on the layout,
    // while the weekly form does not.
    EXPECT_TRUE(chart.scene().tooltip->content.title.startsWith(QStringLiteral("Week of ")));
    renderBoth(mix, QStringLiteral("models-mix-hover"), QSize(mix.width(), mix.height()));

    leave(chart);
    EXPECT_FALSE(mix.selectedDate().has_value());
    EXPECT_FALSE(chart.scene().tooltip.has_value());
}

TEST(ModelMix, ALoneBucketIsDrawnAsWideAsItsBucket) {
    const quendar::core::ZoneClock utc;
    // Draws the mix at 600 by 300 and returns the width of each filled shape in drawing order.
    // Unfilled shapes and other scene items are skipped, so what remains is the model bands. With
    // one model there is one band for each unbroken run of buckets.
    const auto widths = [&](const ModelsData& data) {
        ModelMix::SceneInput input;
        input.data = &data;
        input.shown = data.share;
        input.calendar = utc;
        std::vector<double> found;
        for (const SceneItem& item : ModelMix::scene(input, QSizeF(600, 300)).items)
            if (const auto* shape = std::get_if<SceneShape>(&item); shape && shape->fill) found.push_back(shape->path.boundingRect().width());
        return found;
    };
    ModelsData data;
    data.share = {ModelShareSlice{ModelInfo{"a", "A", ModelProvider::anthropic, true}, 10, 1, std::nullopt}};
    // One day: the band spans the plot.
    data.range = ResolvedRange{{2026, 3, 1}, {2026, 3, 1}};
    data.mix = {ModelMixPoint{{2026, 3, 1}, "a", 10}};
    ASSERT_EQ(widths(data).size(), 1u);
    // The plot is narrower than the 600 of the scene, so the test asks for more than 500 and not
    // for an exact width.
    EXPECT_GT(widths(data)[0], 500);
    // A day between idle ones, beside a run of two: a day wide, about a tenth of a ten-day plot.
    data.range = ResolvedRange{{2026, 3, 1}, {2026, 3, 10}};
    // The empty Mar 2 breaks the area, so Mar 1 stands alone while Mar 9 and 10 form a second run.
    // Ten days share a plot of at most 600, which makes one day no more than 60 wide; the lower
    // bound of 20 catches a band that shrinks to a line.
    data.mix = {ModelMixPoint{{2026, 3, 1}, "a", 10}, ModelMixPoint{{2026, 3, 2}, "a", 0}, ModelMixPoint{{2026, 3, 9}, "a", 10},
                ModelMixPoint{{2026, 3, 10}, "a", 10}};
    const std::vector<double> runs = widths(data);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_GT(runs[0], 20);
    EXPECT_LT(runs[0], 60);
}

TEST(ModelTableCard, SubtitleAndHeightFollowTheRowCount) {
    AnalysisHarness harness;
    ModelTableCard card(*harness.model);
    struct Case {
        int count;
        const char* subtitle;
        int height;
    };
    // The heights fit 34 plus 24 for each row, with at least three and at most twelve rows
    // counted: 106 for none or one, 34 + 5 * 24 = 154 for five, and 34 + 12 * 24 = 322 for
    // fifteen.
    for (const Case& c : {Case{0, "0 models", 106}, Case{1, "1 models", 106}, Case{5, "5 models", 154}, Case{15, "15 models", 322}}) {
        card.setRows(rows(c.count));
        EXPECT_EQ(card.headerButton()->header()->subtitle(), QString::fromLatin1(c.subtitle));
        EXPECT_EQ(card.table()->height(), c.height) << c.count;
    }
}

TEST(ModelTableCard, UnpricedRowsSortLastByCostAndFirstWhenCostAscends) {
    AnalysisHarness harness;
    ModelTableCard card(*harness.model);
    // Checks the model's signals and indexes through all the changes that follow, and aborts the
    // run on the first inconsistency.
    QAbstractItemModelTester tester(card.tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    card.setRows(fixtureModels().rows);
    const UsageTableModelBase& table = *card.tableModel();

    // Without a click the table sorts by cost, highest first, with the two unpriced models below
    // the priced ones.
    EXPECT_EQ(columnTexts(table, 0), (QStringList{"Opus 4.5", "Sonnet 4.5", "Haiku 4.5", "qwen-coder", "Mystery"}));
    EXPECT_EQ(tableText(table).at(0),
              (QStringList{"Opus 4.5", "820", "900.0K", "1.50M", "96.00M", "3.80M", "$310.2000"}));
    EXPECT_EQ(tableText(table).at(3).last(), QStringLiteral("\u2014"));
    // Column 6 is the cost, the last of seven. The dash alone does not say why there is no amount,
    // so the tooltip explains it.
    EXPECT_EQ(table.index(3, 6).data(Qt::ToolTipRole).toString(), CostCell::unpricedHelp);

    const int costColumn = table.columnIndex(QStringLiteral("cost"));
    card.tableModel()->headerClicked(costColumn);  // cost first already: reversed, ascending
    // The unpriced rows move to the front but keep their order, qwen-coder before Mystery.
    // Ascending is therefore not the descending list read backwards.
    EXPECT_EQ(columnTexts(table, 0), (QStringList{"qwen-coder", "Mystery", "Haiku 4.5", "Sonnet 4.5", "Opus 4.5"}));
    // Export keys follow the order on screen.
    card.tableModel()->headerClicked(table.columnIndex(QStringLiteral("model")));
    // Names compare by code point, which puts the lower-case qwen-coder after all the capitalised
    // names.
    EXPECT_EQ(columnTexts(table, 0), (QStringList{"Haiku 4.5", "Mystery", "Opus 4.5", "Sonnet 4.5", "qwen-coder"}));
}

TEST(ModelTableCard, SortAndSelectionSurviveNewRows) {
    AnalysisHarness harness;
    ModelTableCard card(*harness.model);
    card.setRows(fixtureModels().rows);
    card.tableModel()->headerClicked(card.tableModel()->columnIndex(QStringLiteral("turns")));
    // Row numbers refer to the order on screen. After the sort by turns, row 1 is qwen-coder, as
    // the assert below confirms.
    card.table()->selectRowNumbers({1});
    const QStringList selected = card.table()->selectedIdentities();
    ASSERT_EQ(selected, QStringList{"qwen-coder"});

    std::vector<ModelUsageRow> next = fixtureModels().rows;
    next[1].turns = 5;  // Sonnet now has the fewest turns
    card.setRows(next);
    // The sort by turns, ascending, is applied to the new rows without another click, so Sonnet
    // with 5 turns comes first. The selection is kept by identity and not by row number, because
    // new rows can change the places.
    EXPECT_EQ(columnTexts(*card.tableModel(), 0).first(), QStringLiteral("Sonnet 4.5"));
    EXPECT_EQ(card.table()->selectedIdentities(), selected);
}

TEST(ModelTableCard, RowMenuCopiesExportsAndNarrowsTheFilterToExactlyTheChosenModels) {
    AnalysisHarness harness;
    UsageFilter before = harness.model->filter();
    // Starts from a filter that already names one model and one project, to show below that the
    // menu replaces the first and leaves the second alone.
    before.models = NameSet{"claude-opus-4-5"};
    before.projects = {"web"};
    harness.model->setFilter(before);
    ModelTableCard card(*harness.model);
    card.setRows(fixtureModels().rows);

    // No parent is passed, so the test owns the menu and deletes it. Without chosen rows the menu
    // has its first two actions, both disabled, and neither the separator nor the filter action.
    std::unique_ptr<QMenu> empty(card.menuFor({}, nullptr));
    ASSERT_EQ(empty->actions().size(), 2);
    EXPECT_FALSE(empty->actions()[0]->isEnabled());
    EXPECT_FALSE(empty->actions()[1]->isEnabled());

    // In the table's starting order, rows 0, 2 and 4 are Opus, Haiku and Mystery.
    std::unique_ptr<QMenu> menu(card.menuFor({0, 2, 4}, nullptr));
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(menu->actions()[2]->isSeparator());
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Show only these models"));
    menu->actions()[3]->trigger();
    // The filter now holds exactly the three chosen models; the earlier model list neither limits
    // the choice nor adds to it. Projects and range keep the values set before.
    EXPECT_EQ(harness.model->filter().models, (NameSet{"claude-opus-4-5", "claude-haiku-4-5", "claude-mystery"}));
    EXPECT_EQ(harness.model->filter().projects, NameSet{"web"});
    EXPECT_EQ(harness.model->filter().range, before.range);
}
