/*
 * Checks the text and arithmetic behind the menu bar label and its popover without building a
 * widget. A stored word becomes a display choice, the choice and the state become label, tool tip
 * and accessibility strings, and a window of usage becomes hourly rates and an elapsed fraction.
 * Each test passes its own data and its own value for now, so no result hangs on the clock. The
 * one shared setting is the locale, which the fixture sets before each test because the expected
 * strings are written in US form.
 */
#include "Shell/MenuBarDisplay.h"
#include "Shell/PopoverFigures.h"

#include <QUuid>

#include <gtest/gtest.h>

#include "Support/Fmt.h"
#include "Support/UserDefaults.h"

using namespace quendar::app;

namespace {

// Times here are in milliseconds, so 30'000 is half a minute and 3'600'000 an hour; the tests
// shift from this fixed moment instead of reading the clock.
constexpr int64_t kFiguresNow = 1'780'000'000'000;

class MenuBarFigures : public ::testing::Test {
protected:
    void SetUp() override { Fmt::setLocale("en_US"); }
};

MenuBarData readyData() {
    MenuBarData data;
    data.now = kFiguresNow;
    data.todayCost = 4.2;
    data.budget.monthSpend = 12.5;
    return data;
}

TEST_F(MenuBarFigures, TheStoredDisplayReadsUnknownTextAsTodaysCost) {
    // A random suite name gives the test a store nobody has written to, so the first check sees
    // the key missing, which must read as today's cost.
    UserDefaults& defaults = *UserDefaults::suite(QStringLiteral("menu-bar-") + QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_EQ(MenuBarDisplays::stored(defaults), MenuBarDisplay::todayCost);
    // Matching is exact: "MonthCost" differs from a valid word by one capital and still falls back
    // to today's cost.
    for (const auto& [text, display] : std::vector<std::pair<QString, MenuBarDisplay>>{
             {"monthCost", MenuBarDisplay::monthCost},
             {"iconOnly", MenuBarDisplay::iconOnly},
             {"hidden", MenuBarDisplay::hidden},
             {"MonthCost", MenuBarDisplay::todayCost},
             {"weekCost", MenuBarDisplay::todayCost}}) {
        defaults.setString(QString::fromLatin1(MenuBarDisplays::key), text);
        EXPECT_EQ(MenuBarDisplays::stored(defaults), display) << text.toStdString();
    }
}

TEST_F(MenuBarFigures, TheLabelShowsTheChosenCostOnlyWhenReady) {
    const MenuBarState ready = MenuBarReady{readyData()};
    EXPECT_EQ(MenuBarLabel::text(MenuBarDisplay::todayCost, ready), "$4.20");
    EXPECT_EQ(MenuBarLabel::text(MenuBarDisplay::monthCost, ready), "$12.50");
    EXPECT_EQ(MenuBarLabel::accessibilityValue(MenuBarDisplay::monthCost, ready), "Month to date $12.50");
    // Icon only gives no text at all, while the accessibility value is an empty string and the
    // tool tip keeps just the name.
    EXPECT_EQ(MenuBarLabel::text(MenuBarDisplay::iconOnly, ready), std::nullopt);
    EXPECT_EQ(MenuBarLabel::accessibilityValue(MenuBarDisplay::iconOnly, ready), "");
    EXPECT_EQ(MenuBarLabel::toolTip(MenuBarDisplay::iconOnly, ready), "QuendarMeter");
    EXPECT_EQ(MenuBarLabel::toolTip(MenuBarDisplay::todayCost, ready), "QuendarMeter\nToday's cost $4.20");
    // Loading, empty or failed: a dash, never the message.
    for (const MenuBarState& state :
         {MenuBarState(MenuBarLoading{}), MenuBarState(MenuBarEmpty{}), MenuBarState(MenuBarFailed{"disk gone"})}) {
        EXPECT_EQ(MenuBarLabel::text(MenuBarDisplay::todayCost, state), "\u2014");
        EXPECT_EQ(MenuBarLabel::accessibilityValue(MenuBarDisplay::todayCost, state), "Today's cost \u2014");
    }
}

TEST_F(MenuBarFigures, AYoungWindowIsMeasuredAsOneMinute) {
    MenuBarData data = readyData();
    // The window began 30 seconds ago. Counted as one minute, 0.5 dollars times 60 is $30.00 an
    // hour and 1000 tokens become 60.0K; the real half minute would double both.
    const BurnWindow window {kFiguresNow - 30'000, kFiguresNow - 30'000 + 5 * 3'600'000, 0.5, 1000};
    EXPECT_EQ(PopoverFigures::costRateText(data, window), "$30.00 / hour");
    EXPECT_EQ(PopoverFigures::tokenRateText(data, window), "60.0K tokens / hour \u00B7 1.0K so far");
    // A window that starts after now is measured as a minute too.
    EXPECT_DOUBLE_EQ(PopoverFigures::windowHours(data, BurnWindow {kFiguresNow + 60'000, kFiguresNow + 3'600'000, 1, 1}), 1.0 / 60);

    // One hour of five has passed, so the fraction is 1/5 = 0.2 and the hourly rate equals the
    // 1001 tokens used so far.
    const BurnWindow hour {kFiguresNow - 3'600'000, kFiguresNow + 4 * 3'600'000, 3.0, 1001};
    EXPECT_EQ(PopoverFigures::tokensPerHour(data, hour), 1001);
    EXPECT_DOUBLE_EQ(PopoverFigures::elapsedFraction(data, hour), 0.2);
    // Now lies past the window's end, then an hour before its start; the fraction stays within 0
    // to 1 in both cases.
    data.now = kFiguresNow + 10 * 3'600'000;
    EXPECT_DOUBLE_EQ(PopoverFigures::elapsedFraction(data, hour), 1.0);
    data.now = kFiguresNow - 7'200'000;
    EXPECT_DOUBLE_EQ(PopoverFigures::elapsedFraction(data, hour), 0.0);
}

TEST_F(MenuBarFigures, TotalsBudgetsAndTheScanLine) {
    MenuBarData data = readyData();
    for (double cost : {1.25, 0.5, 2.0}) data.lastFourteenDays.push_back(DailyUsage{{}, {}, cost, 0});
    EXPECT_DOUBLE_EQ(PopoverFigures::fourteenDayTotal(data), 3.75);

    // 13 of 10 gives 1.3: overspending isn't capped at 1. A zero budget counts as no budget, which
    // also avoids dividing by zero.
    EXPECT_EQ(PopoverFigures::budgetFraction(13, 10.0), 1.3);
    EXPECT_EQ(PopoverFigures::budgetFraction(13, 0.0), std::nullopt);
    EXPECT_EQ(PopoverFigures::budgetFraction(13, std::nullopt), std::nullopt);
    EXPECT_FALSE(PopoverFigures::hasBudget(BudgetSnapshot{1, 0.0, 2, std::nullopt}));
    EXPECT_TRUE(PopoverFigures::hasBudget(BudgetSnapshot{1, std::nullopt, 2, 50.0}));

    data.typicalDayCost = 4;
    // Zero by now is a figure like any other and is still printed.
    data.typicalByNow = 0;
    EXPECT_EQ(PopoverFigures::typicalDayText(data), "Typical day $4.00 \u00B7 by now $0.00");

    EXPECT_EQ(PopoverFigures::scanText(ScanState::running(), false, kFiguresNow), "Scanning\u2026");
    // A failure outranks the demo flag; "Demo data" appears when the scan is idle.
    EXPECT_EQ(PopoverFigures::scanText(ScanState::failed("x"), true, kFiguresNow), "Scan failed");
    EXPECT_EQ(PopoverFigures::scanText(ScanState::idle(), false, kFiguresNow), "");
    EXPECT_EQ(PopoverFigures::scanText(ScanState::idle(), true, kFiguresNow), "Demo data");
    ScanSummary summary;
    summary.finishedAt = kFiguresNow;
    // The expected text is built with Fmt as well, so the check holds in whatever time zone the
    // tests run.
    EXPECT_EQ(PopoverFigures::scanText(ScanState::finished(summary), false, kFiguresNow),
              QStringLiteral("Updated ") + QString::fromStdString(Fmt::time(kFiguresNow)));
    // Left open for two days without a scan: the time alone would pass for today's.
    EXPECT_EQ(PopoverFigures::scanText(ScanState::finished(summary), false, kFiguresNow + 2 * 86'400'000LL),
              QStringLiteral("Updated ") + QString::fromStdString(Fmt::dateTime(kFiguresNow)));
}

}  // namespace
