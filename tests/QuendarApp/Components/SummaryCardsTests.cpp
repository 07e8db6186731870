/*
 * Checks the summary cards and the small graphics inside them: share bars, insight rows, and the
 * budget card with its forecast chart. Pure calculations are called directly with worked numbers,
 * while cards are built on a harness model and read back after the model or the data has changed.
 * Dismissing and restoring go through that model, so the card, the rows and the stored ids have to
 * agree. Charts are checked through their scene, a list of drawing items, which lets a test look
 * for a dashed line or measure how far an item reaches without comparing pixels.
 */
#include "Components/BudgetSummaryCard.h"
#include "Components/ChartCanvas.h"
#include "Components/ForecastChart.h"
#include "Components/InsightRow.h"
#include "Components/LimitedText.h"
#include "Components/ShareBars.h"
#include "Components/SmallComponents.h"
#include "Components/SmallGraphics.h"
#include "Components/TopInsightsCard.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <QAbstractButton>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quendar::app;
using namespace quendar::app::test;
namespace core = quendar::core;

namespace {

// The id also goes into the title, so a row can be recognised by its text. The action flag is what
// decides later whether a "show me" link can exist.
Insight finding(const char* id, bool action, std::optional<std::string> evidence = std::nullopt, std::optional<std::string> figure = std::nullopt) {
    Insight insight;
    insight.id = id;
    insight.title = std::string("Title ") + id;
    insight.detail = "Detail";
    insight.evidence = std::move(evidence);
    insight.figure = std::move(figure);
    if (action) insight.action = InsightAction{InsightDestination::screen(InsightDestination::Kind::cache), std::nullopt, std::nullopt, std::nullopt};
    return insight;
}

bool hasLineWithDash(const ChartScene& scene, double on) {
    // Items are variants, and those that are not lines are skipped. The dash length is compared
    // exactly because it is a set constant: 2 marks the budget line and 4 the projection.
    for (const SceneItem& item : scene.items)
        if (const auto* line = std::get_if<SceneLine>(&item); line && line->dash.on == on) return true;
    return false;
}

MonthForecast forecastFrom(int firstDay, int days, bool reliable) {
    MonthForecast forecast;
    forecast.daysInMonth = 31;
    forecast.isReliable = reliable;
    // The total grows by 10 a day from the first point, whatever its date: a start on the 20th
    // with 3 days gives 10, 20 and 30. Days do not run over into February, so firstDay + days - 1
    // must be at most 31.
    for (int day = firstDay; day < firstDay + days; ++day) forecast.cumulative.push_back({CalendarDay{2026, 1, day}, 10.0 * (day - firstDay + 1)});
    forecast.projected = 300;
    forecast.low = 250;
    forecast.high = 350;
    return forecast;
}

// The horizontal extent of what an item paints.
std::pair<double, double> horizontalExtent(const SceneItem& item) {
    if (const auto* rect = std::get_if<SceneRect>(&item)) return {rect->rect.left(), rect->rect.right()};
    if (const auto* line = std::get_if<SceneLine>(&item)) {
        // A stroke reaches half its width beyond its line. For a vertical line that is always
        // sideways, for others only through round caps: a horizontal line from 10 to 50, 4 wide,
        // covers 8 to 52 with round caps and 10 to 50 without.
        const double cap = line->roundCaps ? line->width / 2 : 0;
        const double across = line->line.dx() == 0 ? line->width / 2 : cap;
        return {std::min(line->line.x1(), line->line.x2()) - across, std::max(line->line.x1(), line->line.x2()) + across};
    }
    if (const auto* text = std::get_if<SceneText>(&item)) {
        const double width = QFontMetricsF(text->font).horizontalAdvance(text->text);
        // The anchor is the left edge, the middle or the right edge of the text, depending on its
        // alignment, so the left edge has to be worked out from the measured width.
        double left = text->anchor.x();
        if (text->alignment & Qt::AlignHCenter) left -= width / 2;
        else if (text->alignment & Qt::AlignRight) left -= width;
        return {left, left + width};
    }
    if (const auto* shape = std::get_if<SceneShape>(&item)) {
        const QRectF box = shape->path.boundingRect();
        return {box.left() - shape->strokeWidth / 2, box.right() + shape->strokeWidth / 2};
    }
    // An item of any other kind counts as having no extent, which lies inside every chart.
    return {0, 0};
}

}  // namespace

TEST(ShareBars, WidthsKeepEveryShareVisible) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fraction;
        double width;
    };
    // The fill is held between 2 and the full width. 0.001 of 100 would be 0.1 and is raised to 2,
    // 1.5 is cut to 100, and a negative share or NaN gets the minimum.
    for (const Case c : {Case{0, 2}, {-0.5, 2}, {nan, 2}, {0.001, 2}, {0.5, 50}, {1.5, 100}, {1, 100}})
        EXPECT_DOUBLE_EQ(ProportionBar::filledWidth(c.fraction, 100), c.width) << c.fraction;

    using Widths = std::vector<double>;
    EXPECT_EQ(SegmentedShareBar::segmentWidths({}, 200), Widths{});
    EXPECT_EQ(SegmentedShareBar::segmentWidths({1}, 200), Widths{200});
    // One gap of 2 leaves 200 to share out. The large part gets 0.999 of it, 199.8, and the small
    // one would get 0.2 but is raised to 1 so that it can still be seen.
    const Widths pair = SegmentedShareBar::segmentWidths({0.999, 0.001}, 202);
    EXPECT_DOUBLE_EQ(pair[0], 199.8);
    EXPECT_DOUBLE_EQ(pair[1], 1);
    // Three parts have two gaps, so 104 leaves 100 and the shares come out whole.
    EXPECT_EQ(SegmentedShareBar::segmentWidths({0.5, 0.25, 0.25}, 104), (Widths{50, 25, 25}));
}

TEST(TopInsightsCard, ShowsWhatIsNotDismissedAndLinksToTheInsightsScreen) {
    ScreenHarness harness;
    AppModel& model = *harness.model;
    TopInsightsCard card(model);
    card.setInsights({finding("a", true, "evidence", "$12"), finding("b", false), finding("c", true)});
    ASSERT_EQ(card.rows().size(), 3u);
    EXPECT_FALSE(card.showsNothingText());
    EXPECT_NE(card.rows()[0]->showMeLink(), nullptr);
    EXPECT_EQ(card.rows()[1]->showMeLink(), nullptr);  // no action
    // Rows on this card offer no way to dismiss, so the test dismisses through the model.
    EXPECT_EQ(card.rows()[0]->dismissalControl(), nullptr);
    renderBoth(card, "top-insights", QSize(520, 0));

    model.dismissInsight("a");
    // The card follows the model through scheduled work, which has to run before its rows are
    // read.
    ManualScheduler::settle();
    ASSERT_EQ(card.rows().size(), 2u);  // no fourth is pulled in
    EXPECT_EQ(card.rows()[0]->insight().id, "b");
    model.dismissInsight("b");
    model.dismissInsight("c");
    ManualScheduler::settle();
    EXPECT_TRUE(card.rows().empty());
    EXPECT_TRUE(card.showsNothingText());

    // Kept to show that following the link changes the screen and leaves the user's filter alone.
    const UsageFilter before = model.filter();
    qobject_cast<CardLink*>(card.accessory())->click();
    EXPECT_EQ(model.screen(), Screen::insights);
    EXPECT_EQ(model.filter(), before);
}

TEST(InsightRow, TheFullFormShowsEvidenceAndFigureAndTheDismissedListNeverShowMe) {
    ScreenHarness harness;
    const Insight insight = finding("x", true, "Seen on 4 days", "61%");
    // Two conditions must hold together: the insight has an action, and the row is not one for
    // restoring.
    EXPECT_TRUE(InsightRow::offersShowMe(insight, std::nullopt));
    EXPECT_TRUE(InsightRow::offersShowMe(insight, InsightRow::Dismissal::dismiss));
    EXPECT_FALSE(InsightRow::offersShowMe(insight, InsightRow::Dismissal::restore));
    EXPECT_FALSE(InsightRow::offersShowMe(finding("y", false), std::nullopt));

    const auto texts = [](const QWidget& row) {
        QStringList found;
        for (const LimitedText* text : row.findChildren<LimitedText*>()) found << text->text();
        return found;
    };
    // The insight has evidence, so its absence from the compact row's texts comes from the form
    // and not from the data.
    InsightRow compact(*harness.model, insight, true, std::nullopt);
    EXPECT_EQ(texts(compact), (QStringList{QStringLiteral("Title x"), QStringLiteral("Detail")}));
    InsightRow full(*harness.model, insight, false, InsightRow::Dismissal::dismiss);
    EXPECT_EQ(texts(full), (QStringList{QStringLiteral("Title x"), QStringLiteral("Detail"), QStringLiteral("Seen on 4 days")}));
    ASSERT_NE(full.dismissalControl(), nullptr);
    EXPECT_EQ(full.dismissalControl()->accessibleName(), QStringLiteral("Dismiss Title x"));
    full.dismissalControl()->click();
    // The click must reach the model, not just change the row, since other views read the
    // dismissed ids from there.
    EXPECT_TRUE(harness.model->dismissedInsights().ids.contains("x"));
    InsightRow restore(*harness.model, insight, false, InsightRow::Dismissal::restore);
    EXPECT_EQ(restore.showMeLink(), nullptr);
    // Undoes the dismissal made through the other row. The two share only the model and the
    // insight's id.
    restore.dismissOrRestore();
    EXPECT_FALSE(harness.model->dismissedInsights().ids.contains("x"));

    // A long detail keeps to its lines, the last one shortened.
    LimitedText text(QString(60, QLatin1Char('w')) + QStringLiteral(" ") + QString(60, QLatin1Char('w')) + QStringLiteral(" more words"),
                     QFont(), Ink(Palette::primaryText), 2, Qt::ElideRight);
    const QStringList lines = text.lines(120);
    // The limit of two also holds for words far wider than a line, which must not push out further
    // lines.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("\u2026")));
}

TEST(BudgetSummaryCard, RingRowsAndChartFollowTheBudgetAndTheForecast) {
    ScreenHarness harness;
    const core::ZoneClock utc(core::TimeZone::utc());
    // One card takes all three sets of data, so rows, ring and dashed lines from an earlier call
    // must not remain.
    BudgetSummaryCard card(*harness.model);

    // The last field is the budget. When it is absent there is no ring, no budget row and no
    // budget line, but the forecast is still shown.
    card.setData(BudgetSnapshot{1, std::nullopt, 120, std::nullopt}, forecastFrom(1, 10, true), utc, kFixtureNow);
    EXPECT_EQ(card.ring(), nullptr);
    EXPECT_EQ(card.rowTexts(), (QStringList{QStringLiteral("Spent so far: $120.00"), QStringLiteral("Month-end forecast: $300.00"),
                                            QStringLiteral("Likely $250.00 \u2013 $350.00")}));
    EXPECT_FALSE(hasLineWithDash(card.chart()->canvas()->scene(), 2));  // no budget line
    EXPECT_TRUE(hasLineWithDash(card.chart()->canvas()->scene(), 4));   // the projection

    // A budget of 0 is a budget, unlike an absent one, yet no share of it can be formed. The
    // unreliable forecast also replaces the figure with a dash and an explanation, and takes away
    // the projection.
    card.setData(BudgetSnapshot{1, std::nullopt, 120, 0.0}, forecastFrom(1, 1, false), utc, kFixtureNow);
    EXPECT_EQ(card.ring(), nullptr);  // a budget of 0 has no ring but its row
    EXPECT_EQ(card.rowTexts(), (QStringList{QStringLiteral("Spent so far: $120.00"), QStringLiteral("Monthly budget: $0.00"),
                                            QStringLiteral("Month-end forecast: \u2014"), QString::fromStdString(MonthForecast::notEnoughData())}));
    EXPECT_FALSE(hasLineWithDash(card.chart()->canvas()->scene(), 4));

    card.setData(BudgetSnapshot{1, std::nullopt, 450, 300.0}, forecastFrom(1, 14, true), utc, kFixtureNow);
    ASSERT_NE(card.ring(), nullptr);
    // 450 spent of 300 gives 1.5. The fraction is not cut at 1, so overspending stays
    // recognisable.
    EXPECT_DOUBLE_EQ(*BudgetSummary::ringFraction(BudgetSnapshot{1, std::nullopt, 450, 300.0}), 1.5);
    EXPECT_TRUE(hasLineWithDash(card.chart()->canvas()->scene(), 2));
    renderBoth(card, "budget-summary-over", QSize(560, 0));
}

TEST(ForecastChart, TicksEveryWeekFromTheFirstDayAndACurveThatNeverOvershoots) {
    Fmt::setLocale("en_US");
    const core::ZoneClock utc(core::TimeZone::utc());
    const MonthForecast fromFirst = forecastFrom(1, 5, true);
    // The input holds pointers to the forecast and the clock, so both must live as long as it is
    // used. The cases below swap the forecast by pointing it at another one.
    ForecastPlot::SceneInput input{&fromFirst, std::nullopt, &utc, kFixtureNow};
    // Ticks come every seven days from the first point. The 29th would be the next and is still in
    // January, but it gets none.
    EXPECT_EQ(ForecastPlot::weeklyTicks(input),
              (std::vector<CalendarDay>{{2026, 1, 1}, {2026, 1, 8}, {2026, 1, 15}, {2026, 1, 22}}));
    EXPECT_DOUBLE_EQ(ForecastPlot::dayspan(input), 31);
    const MonthForecast late = forecastFrom(20, 3, true);
    input.forecast = &late;
    // The weeks count from the first point and not from the 1st: 20, then 27, and the next would
    // fall in February.
    EXPECT_EQ(ForecastPlot::weeklyTicks(input), (std::vector<CalendarDay>{{2026, 1, 20}, {2026, 1, 27}}));

    const MonthForecast empty;
    input.forecast = &empty;
    EXPECT_EQ(ForecastPlot::weeklyTicks(input), (std::vector<CalendarDay>{{2026, 1, 1}}));
    // With no points the span is 0, so the scene below has to be built without a usable width per
    // day.
    EXPECT_DOUBLE_EQ(ForecastPlot::dayspan(input), 0);
    EXPECT_EQ(ForecastPlot::accessibilityValue(empty), QString::fromStdString(MonthForecast::notEnoughData()));
    EXPECT_NO_THROW(ForecastPlot::scene(input, QSizeF(400, 112)));

    // Wherever the month's first point falls, the likely range at month end and the last week's
    // label stay inside the chart.
    for (const int first : {1, 3, 10, 12, 25, 31}) {
        const MonthForecast forecast = forecastFrom(first, 1, true);
        // The forecast is local to this pass, so the pointer is set anew each time before a scene
        // is built.
        input.forecast = &forecast;
        for (const double width : {180.0, 320.0, 640.0}) {
            const ChartScene scene = ForecastPlot::scene(input, QSizeF(width, 112));
            for (const SceneItem& item : scene.items) {
                const auto [left, right] = horizontalExtent(item);
                // The 0.01 absorbs rounding in the coordinates. The narrow chart and the late
                // first days are the tight cases, as there the month-end range and the labels have
                // the least room.
                EXPECT_GE(left, -0.01) << first << " at " << width;
                EXPECT_LE(right, width + 0.01) << first << " at " << width;
            }
        }
    }
}
