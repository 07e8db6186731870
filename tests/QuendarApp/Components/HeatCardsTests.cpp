/*
 * Checks the two heat map cards, one with a cell per day of a year and one with a cell per weekday
 * and hour. The first tests call the functions for week layout, sizes, shades and texts directly;
 * the later ones render a card, move the pointer over its cells and read the line of text it
 * shows. Each card keeps its last hovered cell after the pointer has left, until it is shown anew
 * or the pointer meets a cell without data. A test has to render a card before it looks up cell
 * positions, since those come from the scene.
 */
#include "Components/ChartCanvas.h"
#include "Components/HeatCards.h"
#include "Components/ShownAnew.h"
#include "Components/AccessibleValue.h"
#include "Support/Fmt.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendar::app;

namespace {
// The shade's opacity, which is the same in both appearances: the accent at that opacity.
double alphaOf(const Ink& ink) {
    // The checks sit inside the helper, so each shade passed through it is also tested for its
    // colour. A failure is reported, but the opacity is still returned.
    EXPECT_EQ(ink.color, Palette::accent);
    // QColor stores opacity in 16 bits, in steps of about 0.000015, so exact equality would be too
    // strict. The tolerance of 0.0001 leaves room for that.
    EXPECT_NEAR(ink.resolve(Appearance::dark).alphaF(), ink.resolve(Appearance::light).alphaF(), 1e-4);
    return ink.resolve(Appearance::light).alphaF();
}
}  // namespace
namespace core = quendar::core;

namespace {


// Makes consecutive days without any activity. Tests that need figures set them afterwards on
// single days, by index.
std::vector<DayActivity> daysFrom(CalendarDay first, int count) {
    std::vector<DayActivity> days;
    for (int index = 0; index < count; ++index) days.push_back({first.adding(index, core::ZoneClock()), 0, 0, 0});
    return days;
}

// Counts the empty places before the first day in the first week. The list of weeks must not be
// empty, as its front is read at once; the limit of 7 ends the loop even if that week held no day.
size_t leadingBlanks(const std::vector<std::vector<std::optional<DayActivity>>>& weeks) {
    size_t blanks = 0;
    while (blanks < 7 && !weeks.front()[blanks]) ++blanks;
    return blanks;
}

}  // namespace

TEST(YearHeatmap, WeeksStartOnMonday) {
    // 2025-03-02 is a Sunday, 2025-03-03 a Monday.
    EXPECT_EQ(leadingBlanks(YearHeatmap::weeks(daysFrom({2025, 3, 2}, 10))), 6u);
    EXPECT_EQ(leadingBlanks(YearHeatmap::weeks(daysFrom({2025, 3, 3}, 10))), 0u);
    // 371 days are exactly 53 weeks, so a start on Monday fills 53 columns. Starting on Tuesday
    // adds one blank, which makes 372 places, and starting on Sunday adds six, which makes 377;
    // both need a 54th column.
    EXPECT_EQ(YearHeatmap::weeks(daysFrom({2025, 3, 3}, 371)).size(), 53u);
    EXPECT_EQ(YearHeatmap::weeks(daysFrom({2025, 3, 4}, 371)).size(), 54u);
    EXPECT_EQ(YearHeatmap::weeks(daysFrom({2025, 3, 2}, 371)).size(), 54u);
    const auto twoWeeks = YearHeatmap::weeks(daysFrom({2025, 3, 3}, 14));
    EXPECT_EQ(twoWeeks.size(), 2u);
    EXPECT_TRUE(twoWeeks.back().back().has_value());
    EXPECT_TRUE(YearHeatmap::weeks({}).empty());
    // The cell size stays within limits: no columns must not lead to a division by zero, a width
    // of 10 would come out negative and gives 0, and a very wide card stops at 22.
    EXPECT_DOUBLE_EQ(YearHeatmap::side(30, 0), 30 - 17);
    EXPECT_DOUBLE_EQ(YearHeatmap::side(10, 0), 0);
    EXPECT_DOUBLE_EQ(YearHeatmap::side(5000, 53), 22);
}

// The grid keeps the height planned for 1070 points: a narrower card leaves a gap under the rows,
// and only rows that would reach the hover line make it taller.
TEST(YearHeatmap, TheGridKeepsItsReservedHeight) {
    const auto year = daysFrom({2025, 3, 4}, 371);  // 54 columns
    // For 54 columns a cell is (1070 - 162) / 54, about 16.8. With a gap of 3 that is 19.8 per
    // row, and seven rows plus 12 make about 150.7.
    const double reserved = (std::min(22.0, (1070.0 - 3 * 54) / 54) + 3) * 7 + 12;
    EXPECT_NEAR(YearHeatmap::reservedHeight(54), 150.7, 0.05);
    EXPECT_NEAR(YearHeatmap::reservedHeight(53), 153.3, 0.05);
    // A single column would have a huge cell, so the cap of 22 applies: 25 times 7 plus 12 is 187.
    EXPECT_DOUBLE_EQ(YearHeatmap::reservedHeight(1), 187);
    for (const double width : {300.0, 700.0, 1084.0}) EXPECT_DOUBLE_EQ(YearHeatmap::height(year, width), reserved) << width;
    // At this width the cells reach their cap of 22. The rows then need 12 + 3 + 154 + 18, which
    // is 187, more than the reserved 150.7.
    const double wide = 1400;
    const double rows = 12 + 3 + 7 * YearHeatmap::side(wide, 54) + 6 * 3;
    EXPECT_GT(rows, reserved);
    EXPECT_DOUBLE_EQ(YearHeatmap::height(year, wide), rows);

    YearHeatmapCard card([](const CalendarDay&) {});
    card.setDays(year);
    test::renderWidget(card, Appearance::light, QSize(700, 0));
    // A widget's height is a whole number, so the reserved height is rounded up, here to 151.
    // Rounding down would cut into the grid.
    EXPECT_EQ(card.grid()->height(), static_cast<int>(std::ceil(reserved)));
    double lowest = 0;
    for (const HitRegion& region : card.grid()->scene().regions) lowest = std::max(lowest, region.rect.bottom());
    EXPECT_LT(lowest, reserved - 10) << "the rows start at the top and end above its bottom";
}

TEST(YearHeatmap, ShadesFollowTheSquareRootOfTheShare) {
    // The opacity is 0.18 plus 0.82 times the square root of the share. A quarter of the maximum
    // has the root 0.5 and gives 0.59; one hundredth has the root 0.1 and gives 0.262.
    EXPECT_NEAR(alphaOf(HeatShading::shade(25, 100)), 0.59, 1e-4);
    EXPECT_NEAR(alphaOf(HeatShading::shade(100, 100)), 1.0, 1e-4);
    EXPECT_NEAR(alphaOf(HeatShading::shade(1, 100)), 0.262, 1e-4);
    // Zero, a maximum of zero and a value that is not a number all get the colour of an empty
    // cell, so no division goes wrong.
    EXPECT_EQ(HeatShading::shade(0, 100), Ink(Palette::heatEmpty));
    EXPECT_EQ(HeatShading::shade(5, 0), Ink(Palette::heatEmpty));
    EXPECT_EQ(HeatShading::shade(std::nan(""), 10), Ink(Palette::heatEmpty));
    // However small a positive value is, it stays above 0.18 and can be told from an empty day.
    EXPECT_GT(alphaOf(HeatShading::shade(1e-9, 1)), 0.18);

    // The first day's cost is not a number. The maximum must pass over it and find the 1.5 of the
    // second day.
    std::vector<DayActivity> days = {{{2025, 3, 3}, 4, 10, std::nan("")}, {{2025, 3, 4}, 2, 30, 1.5}};
    EXPECT_DOUBLE_EQ(HeatShading::maximum(HeatMetric::turns, days), 4);
    EXPECT_DOUBLE_EQ(HeatShading::maximum(HeatMetric::tokens, days), 30);
    EXPECT_DOUBLE_EQ(HeatShading::maximum(HeatMetric::cost, days), 1.5);
    EXPECT_DOUBLE_EQ(HeatShading::maximum(HeatMetric::cost, {}), 0);

    EXPECT_EQ(HeatShading::parseMetric(QStringLiteral("cost")), HeatMetric::cost);
    EXPECT_EQ(HeatShading::parseMetric(QStringLiteral("Cost")), std::nullopt);
    EXPECT_EQ(HeatLegend::swatch(0), Ink(Palette::heatEmpty));
    // The legend's swatches step evenly, without the square root: 0.18 + 0.82 × 0.25 is 0.385.
    EXPECT_NEAR(alphaOf(HeatLegend::swatch(0.25)), 0.385, 1e-4);
    EXPECT_NEAR(alphaOf(HeatLegend::swatch(1)), 1.0, 1e-4);
}

TEST(YearHeatmap, TextsNameTheGridsOwnDays) {
    Fmt::setLocale("en_US");
    EXPECT_EQ(YearHeatmap::hoverText(DayActivity{{2025, 3, 3}, 1234, 800, 12.5}),
              QStringLiteral("Monday, March 3, 2025: 1,234 turns · 800 tokens · $12.50"));
    EXPECT_TRUE(YearHeatmap::hoverText(DayActivity{{2025, 3, 3}, 1, 800, 12.5}).contains(QStringLiteral(": 1 turns · ")));
    EXPECT_EQ(YearHeatmap::hoverText(std::nullopt), QStringLiteral("Hover a day for details; click it to show just that day."));
    // February 24, 2025 is a Monday, so the 14 days fill two whole weeks, the second running from
    // March 3 to March 9. That one holds no first of a month and gets no label.
    std::vector<DayActivity> days = daysFrom({2025, 2, 24}, 14);
    days[2].turns = 3;
    EXPECT_EQ(YearHeatmap::subtitle(days), QStringLiteral("1 active days in the last 12 months"));
    const auto weeks = YearHeatmap::weeks(days);
    // The week of February 24 holds March 1: it carries "Mar" unless it is the grid's first column.
    EXPECT_EQ(YearHeatmap::monthLabel(weeks[0], false), QStringLiteral("Mar"));
    EXPECT_EQ(YearHeatmap::monthLabel(weeks[0], true), QString());
    EXPECT_EQ(YearHeatmap::monthLabel(weeks[1], false), QString());
    EXPECT_EQ(YearHeatmap::weekdayLabel(0), QStringLiteral("M"));
    EXPECT_EQ(YearHeatmap::weekdayLabel(1), QString());
    EXPECT_EQ(YearHeatmap::weekdayLabel(6), QStringLiteral("S"));
    EXPECT_EQ(YearHeatmap::accessibilityLabel(HeatMetric::cost),
              QStringLiteral("Daily activity heatmap for the last year, shaded by cost"));
    // The names are the days', whatever the system's zone.
    const QByteArray saved = qgetenv("TZ");
    // Los Angeles is behind UTC. A day converted to midnight UTC and read back in local time would
    // come out as Sunday, February 23.
    qputenv("TZ", "America/Los_Angeles");
    EXPECT_EQ(YearHeatmap::monthLabel(weeks[0], false), QStringLiteral("Mar"));
    EXPECT_TRUE(YearHeatmap::hoverText(days[0]).startsWith(QStringLiteral("Monday, February 24, 2025")));
    qputenv("TZ", saved);
}

TEST(YearHeatmap, PointerAndClickWiring) {
    Fmt::setLocale("en_US");
    std::vector<CalendarDay> shown;
    YearHeatmapCard card([&](const CalendarDay& day) { shown.push_back(day); });
    std::vector<DayActivity> days = daysFrom({2025, 3, 5}, 30);  // a Wednesday: two blanks first
    days[0].turns = 7;
    card.setDays(days);
    test::renderWidget(card, Appearance::light, QSize(900, 0));
    ChartCanvas& grid = *card.grid();
    // Read as one element whose value is the subtitle.
    EXPECT_EQ(accessibleValue(&grid), YearHeatmap::subtitle(days));
    EXPECT_FALSE(accessibleValue(&grid).isEmpty());
    const ChartScene& scene = grid.scene();
    // The rectangles are copied before the pointer moves, so they stay usable even if hovering
    // rebuilds the scene. Regions with the id -1 are blanks and the others carry the index of
    // their day, so 0 is March 5.
    QRectF blank;
    QRectF first;
    for (const HitRegion& region : scene.regions) {
        if (region.id == -1 && blank.isNull()) blank = region.rect;
        if (region.id == 0) first = region.rect;
    }
    test::hoverAt(grid, first.center());
    EXPECT_TRUE(card.hoverLine().startsWith(QStringLiteral("Wednesday, March 5, 2025: 7 turns")));
    test::leave(grid);
    // Leaving the grid does not clear the day, so its figures can still be read once the pointer
    // is elsewhere.
    EXPECT_TRUE(card.hoverLine().startsWith(QStringLiteral("Wednesday, March 5, 2025")));
    // Kept while the card is on screen; a card shown anew starts with no day.
    ShownAnew::announce(&card);
    EXPECT_EQ(card.hovered(), std::nullopt);
    EXPECT_EQ(card.hoverLine(), QStringLiteral("Hover a day for details; click it to show just that day."));
    // A blank belongs to no day, so a click on it must not reach the callback. The list is still
    // empty before the first real click.
    test::clickAt(grid, blank.center());
    EXPECT_TRUE(shown.empty());
    test::clickAt(grid, first.center());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (CalendarDay{2025, 3, 5}));
    test::hoverAt(grid, blank.center());
    EXPECT_EQ(card.hoverLine(), QStringLiteral("Hover a day for details; click it to show just that day."));
}

TEST(WeekdayHourCard, BusiestAndHoveredCells) {
    Fmt::setLocale("en_US");
    // The full table has 168 cells, ordered by weekday and then by hour, with Monday as 0. A cell
    // is therefore found at weekday times 24 plus hour.
    std::vector<WeekdayHourCell> cells;
    for (int weekday = 0; weekday < 7; ++weekday)
        for (int hour = 0; hour < 24; ++hour) cells.push_back({weekday, hour, 0});
    // Without any turns there is no busiest cell, and the text stays empty instead of naming the
    // first one.
    EXPECT_EQ(WeekdayHourGrid::busiestText(cells), QString());
    EXPECT_EQ(WeekdayHourGrid::shade(cells, 0, 0), Ink(Palette::heatEmpty));
    // Monday 10:00 and Friday 09:00 tie at 100 turns. Monday is named, since the earlier cell in
    // the list wins, even though its hour is later.
    cells[0 * 24 + 10].turns = 100;
    cells[4 * 24 + 9].turns = 100;
    cells[1 * 24 + 14].turns = 1;
    EXPECT_EQ(WeekdayHourGrid::busiestText(cells), QStringLiteral("Busiest: Monday at 10:00 with 100 turns."));
    EXPECT_NEAR(alphaOf(WeekdayHourGrid::shade(cells, 1, 14)), 0.262, 1e-4);
    EXPECT_NEAR(alphaOf(WeekdayHourGrid::shade(cells, 4, 9)), 1.0, 1e-4);
    EXPECT_EQ(WeekdayHourGrid::hoverText(cells, WeekdayHourCell{6, 23, 0}), QStringLiteral("Sunday 23:00: 0 turns"));
    // The count words stay plural for one, and counts are grouped.
    EXPECT_EQ(WeekdayHourGrid::hoverText(cells, WeekdayHourCell{1, 14, 1}), QStringLiteral("Tuesday 14:00: 1 turns"));
    EXPECT_EQ(WeekdayHourGrid::busiestText({{2, 8, 1}}), QStringLiteral("Busiest: Wednesday at 08:00 with 1 turns."));
    EXPECT_EQ(WeekdayHourGrid::busiestText({{2, 8, 1234}}), QStringLiteral("Busiest: Wednesday at 08:00 with 1,234 turns."));
    EXPECT_EQ(WeekdayHourGrid::busiestText({}), QString());

    WeekdayHourCard card;
    // With Mondays alone, the other weekdays have no data behind them, which the last hover of
    // this test relies on.
    std::vector<WeekdayHourCell> partial(cells.begin(), cells.begin() + 24);  // Mondays only
    card.setCells(partial);
    test::renderWidget(card, Appearance::dark, QSize(800, 0));
    ChartCanvas& grid = *card.grid();
    // Finds the middle of a cell by its id, which is weekday times 24 plus hour. The scene is
    // asked anew on each call, because hovering may have replaced it.
    const auto regionOf = [&](int id) {
        for (const HitRegion& region : grid.scene().regions)
            if (region.id == id) return region.rect.center();
        return QPointF();
    };
    test::hoverAt(grid, regionOf(0 * 24 + 10));
    EXPECT_EQ(card.hoverLine(), QStringLiteral("Monday 10:00: 100 turns"));
    test::leave(grid);
    EXPECT_EQ(card.hoverLine(), QStringLiteral("Monday 10:00: 100 turns"));
    ShownAnew::announce(&card);
    EXPECT_EQ(card.hoverLine(), QStringLiteral("Busiest: Monday at 10:00 with 100 turns."));
    test::hoverAt(grid, regionOf(0 * 24 + 10));
    // A combination the data lacks clears the choice: the busiest cell is named again.
    test::hoverAt(grid, regionOf(3 * 24 + 3));
    EXPECT_EQ(card.hovered(), std::nullopt);
    EXPECT_EQ(card.hoverLine(), QStringLiteral("Busiest: Monday at 10:00 with 100 turns."));
}
