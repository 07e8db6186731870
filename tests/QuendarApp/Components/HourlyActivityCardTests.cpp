/*
 * Checks the hourly activity card, whose figures are totals per hour divided by a number of days.
 * The first tests cover that divisor, the grouping of peak hours into shaded bands, and the
 * averages shown in summary, tooltip and axis. The last one renders the card and moves the pointer
 * across the turns chart to follow the selected hour from its choice to its release.
 */
#include "Components/ChartCanvas.h"
#include "Components/HourlyActivityCard.h"
#include "Support/Fmt.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {
// Hours 9 and 14 both get 30 turns, a deliberate tie at the top; every other hour gets its own
// number, so none goes above 23. Output tokens are the hour times 100.
ActivityData activity(int64_t calendarDays, int64_t activeDays) {
    ActivityData data;
    data.calendarDays = calendarDays;
    data.activeDays = activeDays;
    for (int hour = 0; hour < 24; ++hour) data.hourly.push_back({hour, hour == 9 || hour == 14 ? 30 : hour, hour * 100});
    return data;
}
}  // namespace

TEST(HourlyActivityCard, SubtitleNamesTheDaysAveragedOver) {
    // A range of zero days is counted as one, which keeps the averages from dividing by zero and
    // the text from saying "0 days".
    EXPECT_EQ(HourlyActivityChart::subtitle(activity(0, 0), false, QStringLiteral("UTC")),
              QStringLiteral("Average per calendar day · 1 day · UTC"));
    EXPECT_EQ(HourlyActivityChart::subtitle(activity(30, 1), true, QStringLiteral("UTC")),
              QStringLiteral("Average per active day · 1 day · UTC"));
    EXPECT_EQ(HourlyActivityChart::subtitle(activity(30, 2), true, QStringLiteral("local time (CET)")),
              QStringLiteral("Average per active day · 2 days · local time (CET)"));
    // The flag picks the count: with it the 10 active days are used, without it the calendar days.
    EXPECT_EQ(HourlyActivityChart::divisor(activity(0, 0), false), 1);
    EXPECT_EQ(HourlyActivityChart::divisor(activity(30, 10), true), 10);
}

TEST(HourlyActivityCard, PeakHoursBecomeBandsThatNeverWrap) {
    using Runs = std::vector<std::pair<int, int>>;
    // A run is a pair of first and last hour, both included, so a lone hour has the same number
    // twice. Hours 22, 23 and 0 give two runs, the one at midnight first.
    EXPECT_EQ(HourlyActivityChart::peakRuns({5, 6, 7, 8, 9, 10}), (Runs{{5, 10}}));
    EXPECT_EQ(HourlyActivityChart::peakRuns({5, 6, 9}), (Runs{{5, 6}, {9, 9}}));
    EXPECT_EQ(HourlyActivityChart::peakRuns({22, 23, 0}), (Runs{{0, 0}, {22, 23}}));
    EXPECT_TRUE(HourlyActivityChart::peakRuns({}).empty());

    // In the chart the bands cover 4.5 to 6.5 and 8.5 to 9.5 on the hour axis (-0.5 to 23.5).
    ActivityData data = activity(1, 1);
    data.peakHours = {5, 6, 9};
    // The width gives each of the 24 hours 20 units, plus one. Dividing a position by 20 and
    // taking off 0.5 turns it back into an hour: the first band runs from 100 to 140, which is 4.5
    // to 6.5.
    const QSizeF size(24 * 20 + 1, 192);
    const ChartScene scene = HourlyActivityChart::turnsScene({&data, 1, std::nullopt, 0}, size);
    std::vector<std::pair<double, double>> bands;
    for (const SceneItem& item : scene.items) {
        // The bands are picked out by their colour, as other parts of the chart may be rectangles
        // too.
        if (const auto* rect = std::get_if<SceneRect>(&item); rect && rect->fill.color == Palette::peakShade) {
            bands.emplace_back(rect->rect.left() / 20 - 0.5, rect->rect.right() / 20 - 0.5);
        }
    }
    EXPECT_EQ(bands, (std::vector<std::pair<double, double>>{{4.5, 6.5}, {8.5, 9.5}}));
}

TEST(HourlyActivityCard, FiguresAreAveragesAndTheEarliestBusiestHourWins) {
    Fmt::setLocale("en_US");
    const ActivityData data = activity(30, 10);
    // The same 30 turns are 1.0 a day over 30 days and 3.0 over 10. Hour 14 ties with hour 9, and
    // the earlier one is named.
    EXPECT_EQ(HourlyActivityChart::peakSummary(data.hourly, 30), QStringLiteral("Busiest hour 09:00 with 1.0 turns per day"));
    EXPECT_EQ(HourlyActivityChart::peakSummary(data.hourly, 10), QStringLiteral("Busiest hour 09:00 with 3.0 turns per day"));
    EXPECT_EQ(HourlyActivityChart::peakSummary({}, 1), QString());

    // The last hour of the day must end at 00:00, not 24:00. Its 45 turns over 30 days are 1.5.
    const ChartTooltip last = HourlyActivityChart::tooltip({23, 45, 74'985}, 30);
    EXPECT_EQ(last.title, QStringLiteral("23:00–00:00"));
    EXPECT_EQ(last.rows[0].value, QStringLiteral("1.5"));
    // 2,499.5 output tokens a day round to 2,500 before the compact text.
    EXPECT_EQ(last.rows[1].value, QStringLiteral("2.5K"));
    EXPECT_EQ(HourlyActivityChart::turnsAxisLabel(0), QStringLiteral("0"));
    EXPECT_EQ(HourlyActivityChart::turnsAxisLabel(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(HourlyActivityChart::turnsAxisLabel(10), QStringLiteral("10"));
    EXPECT_EQ(HourlyActivityChart::turnsAxisLabel(1500), QStringLiteral("1.5K"));
    // The axis writes its ticks so: seven turns a day at most.
    ActivityData busy = activity(10, 10);
    // 70 turns over 10 days are 7 a day, so steps of 2.5 have to go up to 7.5 to cover the tallest
    // bar.
    busy.hourly[9].turns = 70;
    EXPECT_EQ(HourlyActivityChart::turnsAxis(busy, 10).labels, (std::vector<QString>{"0", "2.5", "5", "7.5"}));
}

TEST(HourlyActivityCard, ThePointerSelectsTheNearestHour) {
    Fmt::setLocale("en_US");
    HourlyActivityCard card;
    card.setData(activity(1, 1), QStringLiteral("UTC"));
    test::renderWidget(card, Appearance::light, QSize(800, 0));
    ChartCanvas& turns = *card.turnsChart();
    // Two units from the right edge there is still a region, so the pointer needs not hit a bar to
    // select an hour.
    const std::optional<int> region = turns.scene().regionAt(QPointF(turns.width() - 2, 100));
    ASSERT_TRUE(region.has_value());
    test::hoverAt(turns, QPointF(turns.width() - 2, 100));
    EXPECT_EQ(card.selectedHour(), 23);
    ASSERT_TRUE(turns.scene().tooltip.has_value());
    EXPECT_EQ(turns.scene().tooltip->content.title, QStringLiteral("23:00–00:00"));
    // The box stays inside the chart horizontally.
    EXPECT_LE(turns.scene().tooltip->box.right(), turns.width());
    test::leave(turns);
    // Leaving the chart clears the selection.
    EXPECT_EQ(card.selectedHour(), std::nullopt);
}
