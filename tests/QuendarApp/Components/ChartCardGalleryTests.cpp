// Renders the chart cards with sample data, at rest and under the pointer, in both palettes.
// With QM_RENDER_DIR set the pictures are written there to be looked at.
#include "Components/ChartCanvas.h"
#include "Components/DailyUsageCard.h"
#include "Components/HourlyActivityCard.h"
#include "Components/HeatCards.h"
#include "Components/TopProjectsChartCard.h"
#include "Components/ViewPreferences.h"
#include "Components/WhatIfCard.h"

#include <QPromise>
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

// Fixes the locale at en_US and reduces motion for every test here, so that the pictures do not
// vary with the machine's settings or catch an animation half way.
class ChartCardGallery : public ::testing::Test {
protected:
    void SetUp() override {
        Fmt::setLocale("en_US");
        Motion::setReduceMotionOverride(true);
    }
    void TearDown() override { Motion::setReduceMotionOverride(std::nullopt); }
};

// Builds count consecutive days from 1 January 2026. All figures of a day are scaled by the same
// wave, so tokens, cost and turns rise and fall together.
std::vector<DailyUsage> sampleDays(int count) {
    std::vector<DailyUsage> days;
    const core::ZoneClock clock;
    CalendarDay day{2026, 1, 1};
    for (int index = 0; index < count; ++index) {
        // A sine swing of up to 0.6 around 1, with every seventh day pulled down by 0.8. The floor
        // matters: at index 5 the sum falls just below zero, so wave becomes 0.02 and the day gets
        // 800 input tokens, 4 turns and a cost of 0.28 instead of negative amounts.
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

// Fills every part of ActivityData from formulas without random numbers, so each run draws the
// same data. The day counts and peak hours are set by hand and are not derived from the rows
// below; changing a curve does not update them.
ActivityData sampleActivity() {
    ActivityData data;
    data.calendarDays = 30;
    data.activeDays = 21;
    data.peakHours = {5, 6, 7, 8, 9, 10};
    for (int hour = 0; hour < 24; ++hour) {
        // Two bell curves: the main one around 14:00 and a lower, narrower one around 9:00. Hour
        // 14 gives a shape of about 1 and 600 turns, hour 9 about 0.61 and 365 turns, while the
        // cast cuts the night hours down to 0 turns.
        const double shape = std::exp(-std::pow((hour - 14) / 4.0, 2)) + 0.4 * std::exp(-std::pow((hour - 9) / 2.0, 2));
        data.hourly.push_back({hour, static_cast<int64_t>(600 * shape), static_cast<int64_t>(2'000'000 * shape)});
    }
    const core::ZoneClock clock;
    CalendarDay first{2025, 3, 3};
    // 371 days are 53 whole weeks. 3 March 2025 is a Monday, so index % 7 is 0 on Mondays, and 5
    // and 6 are the weekend; another start date would shift the idle days.
    for (int index = 0; index < 371; ++index) {
        DayActivity day;
        day.day = first.adding(index, clock);
        const int weekday = index % 7;
        // Leaves weekends empty, and also each index divisible by 11, since 7919 shares no factor
        // with 11. Index 11, a Friday, is therefore idle, while index 1 has 20 + 37 = 57 turns and
        // 513,000 tokens. Active days range from 20 to 199 turns.
        const bool active = weekday < 5 && (index * 7919) % 11 != 0;
        day.turns = active ? 20 + (index * 37) % 180 : 0;
        day.tokens = day.turns * 9000;
        day.cost = day.turns * 0.21;
        data.year.push_back(day);
    }
    for (int weekday = 0; weekday < 7; ++weekday) {
        for (int hour = 0; hour < 24; ++hour) {
            // Working days peak at 13:00 with 120 turns, weekends at 20:00 with only 18. Cells
            // that round down to 0 are added too, so the grid gets all 168.
            const double shape = weekday < 5 ? std::exp(-std::pow((hour - 13) / 4.0, 2)) : 0.15 * std::exp(-std::pow((hour - 20) / 3.0, 2));
            data.weekdayHour.push_back({weekday, hour, static_cast<int64_t>(120 * shape)});
        }
    }
    return data;
}

}  // namespace

TEST_F(ChartCardGallery, DailyUsage) {
    SeriesVisibility stored;
    // Both callbacks hold a reference to stored, so it has to be declared before the card and
    // outlive it.
    DailyUsageCard card({[&] { return stored; }, [&](const SeriesVisibility& v) { stored = v; }});
    card.setDays(sampleDays(30), core::ZoneClock(), 1500);
    renderBoth(card, QStringLiteral("card-daily"), QSize(900, 0));
    // The position is a share of the chart's width, which is only settled once the card has been
    // rendered. At 97% the hover lies close to the right edge, where a box has little room beside
    // the pointer.
    hoverAt(*card.tokenChart(), QPointF(card.tokenChart()->width() * 0.97, 100));
    renderBoth(card, QStringLiteral("card-daily-hover"), QSize(900, 0));
    // Ends the hover on the token chart first, so the next picture shows the cost chart's hover
    // alone.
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

// The names include a very long one and one that looks like markup, to show in the pictures how a
// row copes with them. Tokens and cost both fall from row to row, so the two rankings give the
// same order.
TEST_F(ChartCardGallery, TopProjects) {
    std::vector<ProjectRow> rows;
    const char* names[] = {"quendar-meter", "website", "a-monorepo-with-a-rather-long-folder-name-indeed", "infra", "<b>x</b>",
                           "docs", "notebooks", "scratch", "api", "mobile", "cli", "design"};
    for (int index = 0; index < 12; ++index) {
        ProjectRow row;
        row.name = names[index];
        row.turns = 1000 - index * 70;
        row.tokens.input = 400'000 - index * 30'000;
        // The index % 3 term varies the split between input and output without upsetting the
        // order: the first totals are 1,300,000, 1,260,000, 1,220,000 and then 1,030,000. The last
        // row still has 340,000 output tokens, so nothing goes negative.
        row.tokens.output = 900'000 - index * 60'000 + (index % 3) * 50'000;
        row.cost = 120.0 - index * 9.5;
        rows.push_back(row);
    }
    TopProjectsChartCard card;
    card.setProjects(rows);
    renderBoth(card, QStringLiteral("card-top-projects"), QSize(900, 0));
    hoverAt(*card.chart(), QPointF(300, 56 * 2.5));
    renderBoth(card, QStringLiteral("card-top-projects-hover"), QSize(900, 0));
    // The ranking is changed through the stored preference, not through the card, and the projects
    // are not set again.
    ViewPreferences::setText(TopProjects::rankingKey, QStringLiteral("cost"));
    const auto [light, dark] = renderBoth(card, QStringLiteral("card-top-projects-cost"), QSize(900, 0));
    EXPECT_TRUE(hasVisibleContent(light));
    // The preference lives outside the card, so it is set to tokens again before another card can
    // read cost from it.
    ViewPreferences::setText(TopProjects::rankingKey, QStringLiteral("tokens"));
}

TEST_F(ChartCardGallery, WhatIf) {
    WhatIfCard card([](const UsageFilter&, const WhatIfScenario& scenario, std::stop_token) {
        // The promise is finished before its future is handed out, so the result is there without
        // a worker thread. Without finish(), the promise's destructor would cancel the future. A
        // share of 0.5 gives 412.5 - 90 = 322.5 as the second figure.
        QPromise<WhatIfResult> promise;
        promise.start();
        promise.addResult(WhatIfResult{412.5, 412.5 - 180 * scenario.share, 640});
        promise.finish();
        return promise.future();
    });
    card.setModels({{"claude-opus-4-1", "Opus 4.1", ModelProvider::anthropic, true},
                    {"claude-sonnet-4-5", "Sonnet 4.5", ModelProvider::anthropic, true},
                    {"claude-haiku-4-5", "Haiku 4.5", ModelProvider::anthropic, true}});
    renderBoth(card, QStringLiteral("card-what-if"), QSize(900, 0));
    // A default-constructed QFuture is already canceled and holds no result, so this card is drawn
    // with one model and no answer to its query.
    WhatIfCard single([](const UsageFilter&, const WhatIfScenario&, std::stop_token) { return QFuture<WhatIfResult>(); });
    single.setModels({{"claude-opus-4-1", "Opus 4.1", ModelProvider::anthropic, true}});
    const auto [light, dark] = renderBoth(single, QStringLiteral("card-what-if-single"), QSize(900, 0));
    EXPECT_TRUE(hasVisibleContent(dark));
}
