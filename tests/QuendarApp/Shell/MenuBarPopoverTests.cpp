/*
 * Builds the real menu bar popover over a test model and reads back the texts it shows. Figures,
 * catalog, scan state and error go into the model, the popover turns them into rows, and the tests
 * collect the strings of its text widgets. The fixture's catalog has an earliest day, because with
 * an empty one the popover shows a first-run message in place of the figures.
 */
#include "Shell/MenuBarPopover.h"

#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Components/TextLine.h"
#include "Shell/ShellTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

constexpr int64_t kPopoverNow = 1'773'144'000'000;

class MenuBarPopoverTest : public ::testing::Test {
protected:
    MenuBarPopoverTest() {
        Catalog catalog = Catalog::empty();
        catalog.earliestDay = CalendarDay {2026, 3, 1};
        harness.model->setCatalog(catalog);
    }

    // The model gets the data before the popover is built, and each call builds a new popover, so
    // no row from an earlier call can linger.
    QStringList texts(const MenuBarData& data) {
        harness.model->setMenuBar(data);
        MenuBarPopover popover(*harness.model, {});
        return shown(popover);
    }

    // Single lines come first and wrapped texts after them, so the order isn't that on screen;
    // compare by content, not by position.
    static QStringList shown(const MenuBarPopover& popover) {
        QStringList all;
        for (const TextLine* line : popover.content()->findChildren<TextLine*>()) all << line->text();
        for (const WrappingText* text : popover.content()->findChildren<WrappingText*>()) all << text->text();
        return all;
    }

    static MenuBarData figures() {
        MenuBarData data;
        data.now = kPopoverNow;
        data.todayCost = 2;
        data.todayTurns = 1;
        return data;
    }

    ShellHarness harness {withoutWelcome()};
};

TEST_F(MenuBarPopoverTest, TheComparisonAndTypicalDayShowOnlyWithTheirFigures) {
    MenuBarData data = figures();
    // The typical figure for this hour is left unset, so the comparison is missing although the
    // day's line still prints it as $0.00.
    data.typicalDayCost = 4;
    QStringList shownTexts = texts(data);
    EXPECT_FALSE(shownTexts.contains("vs a typical day by this hour"));
    EXPECT_TRUE(shownTexts.contains("Typical day $4.00 \u00B7 by now $0.00"));
    EXPECT_TRUE(shownTexts.contains("1 turns"));
    EXPECT_TRUE(shownTexts.contains("No activity in the last 5 hours."));

    data.typicalByNow = 2;
    data.typicalDayCost = 0;
    shownTexts = texts(data);
    EXPECT_TRUE(shownTexts.contains("vs a typical day by this hour"));
    // The filter is case-sensitive, so the comparison's lower-case "typical day" isn't caught
    // here.
    EXPECT_TRUE(shownTexts.filter("Typical day").isEmpty());
}

TEST_F(MenuBarPopoverTest, BudgetRowsOnlyForBudgetsAboveZero) {
    MenuBarData data = figures();
    // The values are today's spend, daily budget, month's spend and monthly budget. A zero and a
    // missing budget must both leave their row out.
    data.budget = BudgetSnapshot {2, 0.0, 30, std::nullopt};
    EXPECT_TRUE(texts(data).filter("budget").isEmpty());
    data.budget.monthlyBudget = 100;
    const QStringList shownTexts = texts(data);
    EXPECT_TRUE(shownTexts.contains("Monthly budget"));
    EXPECT_TRUE(shownTexts.contains("$30.00 of $100.00"));
    EXPECT_FALSE(shownTexts.contains("Daily budget"));
}

TEST_F(MenuBarPopoverTest, EmptyAndFailedStatesAndTheScanRow) {
    // Takes back the fixture's earliest day, so that the figures set next are not enough to leave
    // the empty state.
    harness.model->setCatalog(Catalog::empty());
    harness.model->setMenuBar(figures());
    harness.model->setScan(ScanState::running());
    // One popover lives through all the changes below, so this also checks that it follows the
    // model after it was built.
    MenuBarPopover popover(*harness.model, {});
    EXPECT_TRUE(shown(popover).contains("Reading your Claude Code logs for the first time\u2026"));
    EXPECT_EQ(popover.scanRow()->text(), "Scanning\u2026");
    EXPECT_FALSE(popover.scanRow()->isEnabled());
    harness.model->setScan(ScanState::idle());
    EXPECT_TRUE(shown(popover).contains("QuendarMeter hasn't found any Claude Code usage on this computer yet. "
                                        "Today's cost appears here once it has."));
    EXPECT_TRUE(popover.scanRow()->isEnabled());

    // The figures are cleared before the error is set, so the popover has nothing left to show but
    // the failure.
    harness.model->setMenuBar(std::nullopt);
    harness.model->setMenuBarError("disk gone");
    EXPECT_TRUE(shown(popover).contains("Couldn't load today's figures"));
    EXPECT_TRUE(shown(popover).contains("disk gone"));
    EXPECT_NE(popover.content()->findChild<QPushButton*>(), nullptr);
    EXPECT_EQ(popover.settingsRow()->shortcutText(), "Ctrl+,");
}

}  // namespace

TEST_F(MenuBarPopoverTest, EverythingAtOnceFitsThePopoverWithItsPadding) {
    MenuBarData data = figures();
    data.typicalDayCost = 40;
    data.typicalByNow = 12;
    // Ninety minutes gone and 210 to come make a five-hour window. With both budgets, both typical
    // figures and fourteen days set as well, this is the tallest content tried here.
    data.window = BurnWindow {kPopoverNow - 90 * 60'000, kPopoverNow + 210 * 60'000, 3.5, 2'400'000};
    for (int day = 0; day < 14; ++day) data.lastFourteenDays.push_back(DailyUsage {CalendarDay {2026, 3, 1 + day}, {}, 5.0 + day});
    data.budget = BudgetSnapshot {2, 20.0, 30, 400.0};
    harness.model->setMenuBar(data);
    MenuBarPopover popover(*harness.model, {});
    // Without a resize to the content, the width read below would not yet be the popover's own.
    popover.adjustSize();
    // 340 by 520 with 16 points on every edge.
    EXPECT_EQ(popover.width(), 340);
    EXPECT_LE(popover.sizeHint().height(), 520);
    EXPECT_EQ(popover.layout()->contentsMargins(), QMargins(16, 16, 16, 16));
}
