/*
 * Drives a TrayItem over a harness model and a defaults suite of its own, checking the hover text,
 * the context menu, the popup and the answer to a tray host that comes and goes. Figures reach the
 * item through the model and the display choice through the suite; the tests never hand it either
 * directly. The popup's actions end in counters on the fixture, which tell an action that ran once
 * from one that did not run or ran twice.
 */
#include "Shell/TrayItem.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "Shell/AppCommands.h"
#include "Shell/ShellTestSupport.h"
#include "support/AppTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

class TrayItemTest : public ::testing::Test {
protected:
    TrayItemTest()
        : tray(*harness.model, standard,
               MenuBarPopover::Actions {[this] { ++opened; }, [this] { ++settings; }, [this] { ++quits; }}) {}

    // Stores the choice in the suite the tray was given and calls nothing on the tray, which must
    // notice the change by itself.
    void choose(const char* display) {
        standard.setString(QString::fromLatin1(MenuBarDisplays::key), QString::fromLatin1(display));
    }

    ShellHarness harness {withoutWelcome()};
    UserDefaults& standard = freshSuite();
    int opened = 0;
    int settings = 0;
    int quits = 0;
    // Declared last because it is built from the harness's model and the suite; it is therefore
    // also destroyed first, while both still exist.
    TrayItem tray;
};

TEST_F(TrayItemTest, TheHoverTextFollowsTheFiguresAndTheChoiceAtOnce) {
    EXPECT_EQ(tray.icon().toolTip(), "QuendarMeter\nToday's cost \u2014");
    MenuBarData figures;
    figures.todayCost = 3.5;
    figures.budget.monthSpend = 40;
    harness.model->setMenuBar(figures);
    Catalog catalog = Catalog::empty();
    catalog.earliestDay = CalendarDay {2026, 3, 1};
    harness.model->setCatalog(catalog);
    EXPECT_EQ(tray.icon().toolTip(), "QuendarMeter\nToday's cost $3.50");
    choose("monthCost");
    EXPECT_EQ(tray.display(), MenuBarDisplay::monthCost);
    EXPECT_EQ(tray.icon().toolTip(), "QuendarMeter\nMonth to date $40.00");
    choose("iconOnly");
    EXPECT_EQ(tray.icon().toolTip(), "QuendarMeter");
    choose("hidden");
    EXPECT_FALSE(tray.isShown());
}

TEST(TrayItemAvailability, ATrayHostThatWentAwayIsNoticedWhenAsked) {
    ShellHarness harness {withoutWelcome()};
    bool available = true;
    // The last argument answers whether a tray host is there. It reads the local flag by
    // reference, so flipping the flag changes the answer without any signal being sent.
    TrayItem tray(*harness.model, freshSuite(), MenuBarPopover::Actions {}, nullptr, [&available] { return available; });
    EXPECT_TRUE(tray.showsNow());
    available = false;  // the panel that hosted the tray quit; nothing told the icon
    // Asked before isShown() on purpose: with no signal, the question itself is the occasion to
    // notice the loss.
    EXPECT_FALSE(tray.showsNow());
    EXPECT_FALSE(tray.isShown());
    available = true;
    EXPECT_TRUE(tray.showsNow());
}

TEST_F(TrayItemTest, TheMenuHoldsThePopupsFourActions) {
    const QList<QAction*> actions = tray.contextMenu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Open QuendarMeter");
    EXPECT_EQ(actions[3]->text(), "Quit QuendarMeter");
    actions[0]->trigger();
    // Action 1, the scan, is not triggered; it is checked below by its text and its enabled state.
    actions[2]->trigger();
    actions[3]->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(quits, 1);
    // The action pointers were taken before this change and are read again after it, so the menu
    // has to update its actions in place, not rebuild them.
    harness.model->setScan(ScanState::running());
    EXPECT_EQ(actions[1]->text(), "Scanning\u2026");
    EXPECT_FALSE(actions[1]->isEnabled());
}

TEST_F(TrayItemTest, AClickTogglesThePopup) {
    tray.togglePopup();
    ASSERT_NE(tray.popup(), nullptr);
    EXPECT_TRUE(tray.popup()->isVisible());
    EXPECT_EQ(tray.popup()->popover()->width(), MenuBarPopover::popoverWidth);
    tray.togglePopup();
    // Closing may hide the popup or delete it, and may need a turn of the event loop, so the wait
    // accepts either outcome.
    EXPECT_TRUE(waitUntil([&] { return tray.popup() == nullptr || !tray.popup()->isVisible(); }));
}

TEST_F(TrayItemTest, EscapeClosesThePopup) {
    tray.togglePopup();
    ASSERT_NE(tray.popup(), nullptr);
    QTest::keyClick(tray.popup(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return tray.popup() == nullptr || !tray.popup()->isVisible(); }));
}

TEST_F(TrayItemTest, WithTheMainWindowClosedThePopupTakesOpenScanAndQuitButNotSettings) {
    tray.togglePopup();
    ASSERT_NE(tray.popup(), nullptr);
    tray.popup()->activateWindow();
    // Qt matches shortcuts against the active window, so the popup must be active before the keys
    // are sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(tray.popup()));
    // Nothing in the popup takes the focus: the keys reach the window itself.
    QTest::keyClick(tray.popup(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(tray.popup(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(tray.popup(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(tray.popup(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(harness.model->scan().isIdle()) << "a scan was asked for";
    EXPECT_EQ(settings, 0) << "Settings shows its key but takes none in the popup";
    EXPECT_EQ(quits, 1);
}

TEST_F(TrayItemTest, WithTheMainWindowShownCtrlQInThePopupQuitsOnce) {
    QMainWindow window;
    // This quit callback raises the same counter as the tray's own. Were both to answer Ctrl+Q the
    // count would be 2, and were Qt to find the shortcut ambiguous and trigger neither, 0.
    AppCommands commands(*harness.model, *window.menuBar(), AppCommands::Callbacks {{}, {}, [this] { ++quits; }});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tray.togglePopup();
    ASSERT_NE(tray.popup(), nullptr);
    tray.popup()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tray.popup()));
    QTest::keyClick(tray.popup(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

}  // namespace
