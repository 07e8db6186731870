/*
 * Checks the activity screen at two levels: the text rules as plain functions over a hand-filled
 * ActivityData, then the whole screen on top of a model and a provider that counts its calls. In
 * the second test a click or a filter change goes through the model to the provider, and the
 * loaded data comes back as the screen's state and text. A load has to finish after each filter
 * change before the screen is read, because the expectations are about the new data.
 */
#include "Components/HourlyActivityCard.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/SegmentedPicker.h"
#include "Components/StatTile.h"
#include "Screens/ActivityRules.h"
#include "Screens/ActivityScreen.h"
#include "support/RenderToPng.h"
#include "support/ScopedEnvironment.h"
#include "support/ScreenHarness.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;
namespace core = quendar::core;

TEST(ActivityRules, StreakTilesAndZoneNames) {
    // The expected strings depend on English month names, digit grouping and the dollar format, so
    // the locale is fixed first.
    Fmt::setLocale("en_US");
    ActivityData data;
    data.calendarDays = 30;
    data.activeDays = 12;
    data.currentStreak = 0;
    data.longestStreak = 1;
    const core::ZoneClock utc(core::TimeZone::utc());
    auto tiles = ActivityRules::streakTiles(data, utc);
    EXPECT_EQ(tiles[0].value, QStringLiteral("12 of 30"));
    // 12 active days of 30 give 0.4, shown as 40%.
    EXPECT_EQ(tiles[0].footnote, QStringLiteral("40% of days in range"));
    EXPECT_EQ(tiles[1].value, QStringLiteral("0 days"));
    EXPECT_EQ(tiles[2].value, QStringLiteral("1 day"));
    EXPECT_EQ(tiles[2].footnote, QStringLiteral("In the last 12 months"));
    EXPECT_EQ(tiles[3].value, QStringLiteral("\u2014"));  // no busiest day: the tile's own missing-comparison line
    EXPECT_FALSE(tiles[3].footnote.has_value());
    for (const StatTileContent& tile : tiles) {
        EXPECT_FALSE(tile.change.has_value());
        EXPECT_EQ(tile.comparisonLabel, QStringLiteral("vs previous period"));
        EXPECT_TRUE(tile.tooltip().isEmpty());
    }
    EXPECT_EQ(ActivityRules::dayCount(2), QStringLiteral("2 days"));
    data.calendarDays = 0;
    data.activeDays = 0;
    // With no calendar days the share would be 0 divided by 0; the rule gives 0% instead.
    EXPECT_EQ(ActivityRules::activeDaysFootnote(data), QStringLiteral("0% of days in range"));

    data.busiestDay = DayActivity{CalendarDay{2025, 12, 16}, 1312, 1, 41.271};
    tiles = ActivityRules::streakTiles(data, utc);
    EXPECT_EQ(tiles[3].value, QStringLiteral("Dec 16"));
    EXPECT_EQ(tiles[3].footnote, QStringLiteral("1,312 turns · $41.27"));
    data.busiestDay->turns = 1;
    // The day count has a singular, the turn count has none: 1 gives "1 day" above but "1 turns"
    // here.
    EXPECT_EQ(ActivityRules::streakTiles(data, utc)[3].footnote, QStringLiteral("1 turns · $41.27"));

    const core::TimeZone berlin = *core::TimeZone::named("Europe/Berlin");
    EXPECT_EQ(ActivityRules::zoneName(TimeZoneChoice::utc, berlin, kFixtureNow), QStringLiteral("UTC"));
    EXPECT_EQ(ActivityRules::zoneName(TimeZoneChoice::local, berlin, kFixtureNow), QStringLiteral("local time (CET)"));
    // The zone name depends on the instant: 180 days after the winter fixture time Berlin is on
    // summer time. The product is 15,552,000,000 ms, too large for 32 bits, hence the LL.
    EXPECT_EQ(ActivityRules::zoneName(TimeZoneChoice::local, berlin, kFixtureNow + 180LL * 86'400'000), QStringLiteral("local time (CEST)"));
}

TEST(ActivityScreen, ChoosingUtcCommitsTheFilterAndReloadsInThatZone) {
    // The zone is set before the harness and the screen exist, so "local time" means Berlin
    // whatever machine runs the test.
    ScopedEnvironment zone("TZ", "Europe/Berlin");
    ScreenHarness harness;
    ActivityScreen screen(*harness.model);
    screen.resize(1200, 1500);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::activity));
    ASSERT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    EXPECT_EQ(screen.content()->zoneName(), QStringLiteral("local time (CET)"));
    ASSERT_EQ(screen.content()->streaks()->tiles().size(), 4u);
    EXPECT_EQ(screen.content()->streaks()->tiles()[0]->content().value, QStringLiteral("12 of 30"));
    renderBoth(screen, "activity-loaded", QSize(1200, 1500));

    // The count is taken before the click, so the check below proves exactly one more load,
    // however many came earlier.
    const int before = harness.provider->calls("activity");
    screen.timeZonePicker()->picker()->segment(1)->click();
    EXPECT_EQ(harness.model->filter().timeZone, TimeZoneChoice::utc);
    // The choice is committed at once; nothing is left staged for a later confirmation.
    EXPECT_FALSE(harness.model->stagedFilter().has_value());
    ASSERT_TRUE(harness.load(Screen::activity));
    EXPECT_EQ(harness.provider->calls("activity"), before + 1);
    EXPECT_EQ(harness.provider->lastFilter().timeZone, TimeZoneChoice::utc);
    EXPECT_TRUE(HourlyActivityChart::subtitle(fixtureActivity(), false, screen.content()->zoneName()).endsWith(QStringLiteral("· UTC")));

    // No active day in the range: the no-usage view, even with calendar days.
    ActivityData idle = fixtureActivity();
    // The calendar days stay as in the fixture, so the empty state has to come from the active
    // days alone.
    idle.activeDays = 0;
    harness.provider->setActivity(idle);
    UsageFilter week = harness.model->filter();
    week.range = DateRangeSelection::preset(RangePreset::last7);
    harness.model->setFilter(week);
    ASSERT_TRUE(harness.load(Screen::activity));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::empty);
    EXPECT_NE(qobject_cast<NoUsageView*>(screen.loadView()->emptyView()), nullptr);
}
