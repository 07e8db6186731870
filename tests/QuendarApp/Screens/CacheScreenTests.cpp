/*
 * Puts the cache screen and two of its cards into known states and checks the text, order, height
 * and tooltips that result. The screen tests prepare the harness's provider, build a screen on the
 * harness's model, show it and then load, and they read the load view's state and the cards after
 * load() has returned. The card tests skip loading and hand points or rows straight to the card.
 * Table cells are read through the model's indexes, so the expected lists are in displayed order
 * and change with each header click.
 */
#include "Components/ChartCanvas.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/ShareBars.h"
#include "Components/TextLine.h"
#include "Components/UsageTableView.h"
#include "Screens/CacheBreakdownCard.h"
#include "Screens/CacheScreen.h"
#include "Screens/CacheSplitCard.h"
#include "Screens/CacheTrendCard.h"
#include "support/AnalysisHarness.h"
#include "support/RenderToPng.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Reads the display text of one column from top to bottom. The rows come in the model's current
// order, so the same call made after a header click shows the effect of the sort.
QStringList column(const UsageTableModelBase& model, int index) {
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) cells.append(model.index(row, index).data().toString());
    return cells;
}

// Gathers the text of all TextLine descendants, at any depth. The result follows the order in
// which Qt walks the child objects, so the expected lists depend on the order of the children as
// well as on their words.
QStringList texts(QWidget& widget) {
    QStringList found;
    for (TextLine* line : widget.findChildren<TextLine*>()) found.append(line->text());
    return found;
}

// The id serves as the name too, which lets the sorting tests compare column 0 with the ids they
// passed in. What the tests vary is reads, savings and whether the row is priced; the other values
// are fixed.
CacheBreakdownRow breakdownRow(const char* id, int64_t read, double saved, bool costed) {
    return CacheBreakdownRow{id, id, 0.5, 10, read, 5, saved, saved, costed};
}

}  // namespace

TEST(CacheScreen, LoadedScreenShowsTilesTrendSplitAndBreakdowns) {
    AnalysisHarness harness;
    CacheScreen screen(*harness.model);
    screen.resize(1200, 1800);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::cache));
    ASSERT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    CacheContent& content = *screen.content();

    // Asserted rather than expected, because the lines below index into the tiles and must not run
    // on a shorter list.
    ASSERT_EQ(content.tiles().size(), 4u);
    EXPECT_EQ(content.tiles()[0]->content().value, QStringLiteral("91.2%"));
    EXPECT_EQ(content.tiles()[0]->content().delta, QStringLiteral("+3.8 pts"));
    EXPECT_EQ(content.tiles()[0]->content().comparisonLabel, QStringLiteral("vs previous 30 days"));
    EXPECT_EQ(content.tiles()[3]->content().value, QStringLiteral("$381.55"));

    ASSERT_EQ(content.split()->columns().size(), 3u);
    EXPECT_EQ(texts(*content.split()->columns()[0]), (QStringList{"5-minute", "5.70M", "90% of writes \u00B7 $131.60"}));
    EXPECT_EQ(texts(*content.split()->columns()[2]), (QStringList{"Reads", "168.00M", "tokens read from cache"}));

    // Both tables start by cache reads, most first; an unpriced model shows dashes for money.
    const UsageTableModelBase& models = *content.byModel()->tableModel();
    EXPECT_EQ(column(models, 0), (QStringList{"Opus 4.5", "Sonnet 4.5", "Haiku 4.5", "Mystery"}));
    EXPECT_EQ(column(models, 5).last(), QStringLiteral("\u2014"));
    EXPECT_EQ(column(models, 6).last(), QStringLiteral("\u2014"));
    EXPECT_EQ(column(models, 1).first(), QStringLiteral("94.0%"));
    const UsageTableModelBase& projects = *content.byProject()->tableModel();
    EXPECT_EQ(projects.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Project"));
    // A long name is cut in the middle and shows in full on hover.
    EXPECT_EQ(projects.index(1, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("a-very-long-project-name-that-needs-truncating-in-the-middle/services/ingest"));
    EXPECT_EQ(projects.index(1, 0).data(TableCellDelegate::cellRole).value<TableCell>().elide, Qt::ElideMiddle);

    renderBoth(screen, QStringLiteral("cache-loaded"), QSize(1200, 1800));
}

TEST(CacheScreen, ARecordWithoutAHitRateShowsNoUsageAndAFailureShowsItsMessage) {
    AnalysisHarness harness;
    CacheData data = fixtureCache();
    // Clears the hit rate alone and leaves the days and the rest of the record in place. The
    // screen still has to count this as no usage, so the empty state does not depend on the trend
    // having no points.
    for (CacheDayPoint& point : data.trend) point.hitRate.reset();
    harness.provider->setCache(data);
    CacheScreen screen(*harness.model);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::cache));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::empty);
    EXPECT_NE(dynamic_cast<NoUsageView*>(screen.loadView()->emptyView()), nullptr);
    renderBoth(screen, QStringLiteral("cache-empty"), QSize(1100, 700));

    // The provider is set to fail before the filter changes, so the load for the new filter is the
    // one that fails. load() returns true here as well: it reports that loading ended, not that it
    // succeeded.
    harness.provider->setFailing(true);
    UsageFilter utc = harness.model->filter();
    utc.timeZone = TimeZoneChoice::utc;
    harness.model->setFilter(utc);
    ASSERT_TRUE(harness.load(Screen::cache));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::failed);
    renderBoth(screen, QStringLiteral("cache-failed"), QSize(1100, 700));
}

TEST(CacheScreen, TrendHoverShowsOnlyDaysWithAHitRate) {
    AnalysisHarness harness;
    CacheTrendCard card;
    const CacheData data = fixtureCache();
    card.setPoints(data.trend, quendar::core::ZoneClock());
    // Rendered before the first hover, because centerOf reads the hit regions of the chart's scene
    // and hoverAt needs a chart that has been laid out.
    renderWidget(card, Appearance::light, QSize(1000, 0));
    ChartCanvas& chart = *card.hitRateChart();
    // A hit region's id is the index of its day in the trend, so day 17 is looked up as region 17.
    // If no region has that id the result is the origin, and a hover there says nothing about the
    // day.
    const auto centerOf = [&](size_t day) {
        for (const HitRegion& region : chart.scene().regions)
            if (region.id == static_cast<int>(day)) return region.rect.center();
        return QPointF();
    };

    // Guards the fixture: day 5 must lack a hit rate, or the checks below would prove nothing. The
    // pointer still selects a date there, but no point is selected and no tooltip is drawn.
    ASSERT_FALSE(data.trend[5].hitRate.has_value());
    hoverAt(chart, centerOf(5));
    EXPECT_TRUE(card.selectedDate().has_value());
    EXPECT_FALSE(card.selected().has_value());
    EXPECT_FALSE(chart.scene().tooltip.has_value());

    hoverAt(chart, centerOf(17));
    ASSERT_TRUE(card.selected().has_value());
    EXPECT_EQ(card.selected()->day, data.trend[17].day);
    ASSERT_TRUE(chart.scene().tooltip.has_value());
    EXPECT_EQ(chart.scene().tooltip->content.title, QStringLiteral("Dec 20"));
    renderBoth(card, QStringLiteral("cache-trend-hover"), QSize(1000, card.height()));

    leave(chart);
    EXPECT_FALSE(chart.scene().tooltip.has_value());
}

TEST(CacheBreakdownCard, HeightAndSortingOfUnpricedRows) {
    CacheBreakdownCard card(QStringLiteral("cache.models"), QStringLiteral("Hit rate by model"), QStringLiteral("Model"));
    // Watches the model from here to the end of the test. In Fatal mode an inconsistent signal or
    // index during a later setRows or headerClicked aborts the run, so it has to be created before
    // the first change.
    QAbstractItemModelTester tester(card.tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The heights fit 34 plus 24 for each row, with at least three and at most eight rows counted:
    // 34 + 3 * 24 = 106 for no rows, 34 + 5 * 24 = 154 for five, and 34 + 8 * 24 = 226 for twelve.
    for (const auto& [count, height] : {std::pair{0, 106}, std::pair{5, 154}, std::pair{12, 226}}) {
        std::vector<CacheBreakdownRow> rows;
        for (int i = 0; i < count; ++i) rows.push_back(breakdownRow(("r" + std::to_string(i)).c_str(), i, 1, true));
        card.setRows(rows);
        EXPECT_EQ(card.table()->height(), height) << count;
    }

    // Equal reads keep the record's order; the unpriced row with nothing saved goes below the
    // priced one that also saved nothing, and above it when the column ascends.
    card.setRows({breakdownRow("b-unpriced", 7, 0, false), breakdownRow("a-priced", 7, 0, true), breakdownRow("c", 9, 2, true)});
    const UsageTableModelBase& table = *card.tableModel();
    EXPECT_EQ(column(table, 0), (QStringList{"c", "b-unpriced", "a-priced"}));
    const int saved = table.columnIndex(QStringLiteral("saved"));
    // The first click on a column that is not the sort column sorts it ascending, so the savings
    // run 0, 0, 2. The next click on the same column reverses the direction.
    card.tableModel()->headerClicked(saved);
    EXPECT_EQ(column(table, 0), (QStringList{"b-unpriced", "a-priced", "c"}));
    card.tableModel()->headerClicked(saved);
    EXPECT_EQ(column(table, 0), (QStringList{"c", "a-priced", "b-unpriced"}));
    // Row 2 is now b-unpriced. Its savings show as a dash, although the value stored is 0, the
    // same as in the priced row above it.
    EXPECT_EQ(table.index(2, saved).data().toString(), QStringLiteral("\u2014"));
    // Names sort by code point: upper case before lower case.
    card.setRows({breakdownRow("beta", 1, 0, true), breakdownRow("Zulu", 1, 0, true), breakdownRow("alpha", 1, 0, true)});
    card.tableModel()->headerClicked(0);
    EXPECT_EQ(column(table, 0), (QStringList{"Zulu", "alpha", "beta"}));
}
