/*
 * Checks the figures behind the menu bar: the median used for a typical day, the difference
 * between equality and freshness, and the comparison of the state that wraps the figures. Equality
 * includes the time the figures were made, while isFresh() tolerates a small gap in that time but
 * no change in the other figures tested.
 */
#include "Data/MenuBarRecords.h"

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {

constexpr int64_t kWindowStart = 1'800'000'000'000;

// The window starts at a constant and not at now, so two samples differ in nothing but now.
MenuBarData sampleFigures(int64_t now) {
    MenuBarData data;
    data.now = now;
    data.todayCost = 4.2;
    data.typicalDayCost = 3;
    data.typicalByNow = 1.5;
    data.todayTurns = 12;
    data.window = BurnWindow{kWindowStart, kWindowStart + 18'000'000, 1.25, 900};
    data.lastFourteenDays = {{{2026, 11, 18}, {1, 2, 3, 4, 5}, 4.2, 12}};
    data.budget = {4.2, 10.0, 50, std::nullopt};
    return data;
}

}  // namespace

TEST(TypicalDay, MedianOfDailyCosts) {
    const struct {
        std::vector<double> values;
        double expected;
    } cases[] = {
        {{}, 0},
        {{5}, 5},
        {{3, 1, 2}, 2},
        {{4, 1, 3, 2}, 2.5},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}, 0.5},
        {{7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0}, 0.5},
    };
    // An even count averages the two middle values after sorting: 4, 1, 3, 2 gives (2 + 3) / 2 =
    // 2.5. With seven zeros among fourteen days the middle pair is 0 and 1, giving 0.5. No days at
    // all gives 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TypicalDay::median(c.values), c.expected) << c.values.size();
}

TEST(MenuBarData, EqualFiguresMadeMomentsApartAreUnequalYetFresh) {
    const MenuBarData held = sampleFigures(kWindowStart + 3'600'000);
    const MenuBarData second = sampleFigures(held.now + 1'000);
    EXPECT_NE(second, held);
    EXPECT_TRUE(second.isFresh(held));
    EXPECT_TRUE(sampleFigures(held.now + 59'999).isFresh(held));
    // The limit is exclusive: a gap of 59'999 passes and 60'000 does not.
    EXPECT_FALSE(sampleFigures(held.now + 60'000).isFresh(held));
    // The gap is signed, so figures stamped earlier than the held ones still count as fresh.
    EXPECT_TRUE(sampleFigures(held.now - 600'000).isFresh(held));

    MenuBarData changed = second;
    changed.lastFourteenDays[0].turns += 1;
    EXPECT_FALSE(changed.isFresh(held));
    MenuBarData noBudget = second;
    noBudget.budget.dailyBudget.reset();
    EXPECT_FALSE(noBudget.isFresh(held));
}

TEST(MenuBarData, NoWindowDiffersFromAnEmptyOne) {
    MenuBarData without = sampleFigures(1'800'000'000'000);
    without.window.reset();
    MenuBarData emptyWindow = without;
    emptyWindow.window = BurnWindow{without.now, without.now + 18'000'000, 0, 0};
    EXPECT_NE(without, emptyWindow);
    // Presence itself must feed the hash, since an all-zero window could otherwise look like none.
    EXPECT_NE(std::hash<MenuBarData>{}(without), std::hash<MenuBarData>{}(emptyWindow));
    EXPECT_FALSE(emptyWindow.isFresh(without));
}

TEST(MenuBarState, ComparesCaseAndPayload) {
    EXPECT_EQ(MenuBarState(MenuBarLoading{}), MenuBarState(MenuBarLoading{}));
    EXPECT_NE(MenuBarState(MenuBarLoading{}), MenuBarState(MenuBarEmpty{}));
    EXPECT_NE(MenuBarState(MenuBarFailed{"a"}), MenuBarState(MenuBarFailed{"b"}));
    EXPECT_EQ(MenuBarState(MenuBarReady{sampleFigures(1)}), MenuBarState(MenuBarReady{sampleFigures(1)}));
    // The states compare by full equality, not freshness, so a different now alone separates them.
    EXPECT_NE(MenuBarState(MenuBarReady{sampleFigures(1)}), MenuBarState(MenuBarReady{sampleFigures(2)}));
}
