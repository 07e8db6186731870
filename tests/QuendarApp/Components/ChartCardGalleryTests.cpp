// Renders the chart cards with sample data, at rest and under the pointer, in both palettes.
// With QM_RENDER_DIR set the pictures are written there to be looked at.
#include "Components/ChartCanvas.h"
#include "Components/DailyUsageCard.h"
#include "Components/HourlyActivityCard.h"
#include "Components/HeatCards.h"
#include "Style/Motion.h"
#include "Support/Fmt.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quendar::app;
using namespace quendar::app::test;
namespace core = quendar::core;

namespace {

class ChartCardGallery : public ::testing::Test {
protected:
    void SetUp() override {
        Fmt::setLocale("en_US");
        Motion::setReduceMotionOverride(true);
    }
    void TearDown() override { Motion::setReduceMotionOverride(std::nullopt); }
};

std::vector<DailyUsage> sampleDays(int count) {
    std::vector<DailyUsage> days;
    const core::ZoneClock clock;
    CalendarDay day{2026, 1, 1};
    for (int index = 0; index < count; ++index) {
        const double wave = std::max(0.02, 1 + std::sin(index * 0.7) * 0.6 + (index % 7 == 5 ? -0.8 : 0));
        DailyUsage usage;
        usage.day = day.adding(index, clock);
        usage.tokens.input = static_cast<int64_t>(40'000 * wave);
        usage.tokens.output = static_cast<int64_t>(90'000 * wave);
        usage.tokens.cacheRead = static_cast<int64_t>(900'000 * wave);
        usage.tokens.cacheWrite5m = static_cast<int64_t>(120'000 * wave);
        usage.cost = 14.0 * wave;
        usage.turns = static_cast<int64_t>(200 * wave);
        days.push_back(usage);
    }
    return days;
}

ActivityData sampleActivity() {
    ActivityData data;
    data.calendarDays = 30;
    data.activeDays = 21;
    data.peakHours = {5, 6, 7, 8, 9, 10};
    for (int hour = 0; hour < 24; ++hour) {
        const double shape = std::exp(-std::pow((hour - 14) / 4.0, 2)) + 0.4 * std::exp(-std::pow((hour - 9) / 2.0, 2));
        data.hourly.push_back({hour, static_cast<int64_t>(600 * shape), static_cast<int64_t>(2'000'000 * shape)});
    }
    const core::ZoneClock clock;
    CalendarDay first{2025, 3, 3};
    for (int index = 0; index < 371; ++index) {
        DayActivity day;
        day.day = first.adding(index, clock);
        const int weekday = index % 7;
        const bool active = weekday < 5 && (index * 7919) % 11 != 0;
        day.turns = active ? 20 + (index * 37) % 180 : 0;
        day.tokens = day.turns * 9000;
        day.cost = day.turns * 0.21;
        data.year.push_back(day);
    }
    for (int weekday = 0; weekday < 7; ++weekday) {
        for (int hour = 0; hour < 24; ++hour) {
            const double shape = weekday < 5 ? std::exp(-std::pow((hour - 13) / 4.0, 2)) : 0.15 * std::exp(-std::pow((hour - 20) / 3.0, 2));
            data.weekdayHour.push_back({weekday, hour, static_cast<int64_t>(120 * shape)});
        }
    }
    return data;
}

}  // namespace

TEST_F(ChartCardGallery, DailyUsage) {
    SeriesVisibility stored;
    DailyUsageCard card({[&] { return stored; }, [&](const SeriesVisibility& v) { stored = v; }});
    card.setDays(sampleDays(30), core::ZoneClock(), 1500);
    renderBoth(card, QStringLiteral("card-daily"), QSize(900, 0));
    hoverAt(*card.tokenChart(), QPointF(card.tokenChart()->width() * 0.97, 100));
    renderBoth(card, QStringLiteral("card-daily-hover"), QSize(900, 0));
    leave(*card.tokenChart());
    hoverAt(*card.costChart(), QPointF(card.costChart()->width() * 0.4, 40));
    const auto [light, dark] = renderBoth(card, QStringLiteral("card-daily-cost-hover"), QSize(900, 0));
    EXPECT_TRUE(hasVisibleContent(light));
}

TEST_F(ChartCardGallery, HourlyActivity) {
    HourlyActivityCard card;
    card.setData(sampleActivity(), QStringLiteral("UTC"));
    renderBoth(card, QStringLiteral("card-hourly"), QSize(900, 0));
    hoverAt(*card.turnsChart(), QPointF(card.turnsChart()->width() * 0.99, 100));
    const auto [light, dark] = renderBoth(card, QStringLiteral("card-hourly-hover"), QSize(900, 0));
    EXPECT_TRUE(hasVisibleContent(dark));
}

TEST_F(ChartCardGallery, HeatGrids) {
    const ActivityData data = sampleActivity();
    std::optional<CalendarDay> clicked;
    YearHeatmapCard year([&](const CalendarDay& day) { clicked = day; });
    year.setDays(data.year);
    renderBoth(year, QStringLiteral("card-year"), QSize(1000, 0));
    hoverAt(*year.grid(), QPointF(year.grid()->width() * 0.5, 40));
    renderBoth(year, QStringLiteral("card-year-hover"), QSize(1000, 0));
    WeekdayHourCard grid;
    grid.setCells(data.weekdayHour);
    renderBoth(grid, QStringLiteral("card-weekday-hour"), QSize(1000, 0));
    hoverAt(*grid.grid(), QPointF(grid.grid()->width() * 0.6, 60));
    const auto [light, dark] = renderBoth(grid, QStringLiteral("card-weekday-hour-hover"), QSize(1000, 0));
    EXPECT_TRUE(hasVisibleContent(light));
}
