/*
 * Checks the application's menu commands against a model and a plain main window. The commands act
 * on the model, and the tests read the result back from it, from the action's own text and enabled
 * state, or from counters behind the callbacks. Some tests trigger the action directly and others
 * send key presses, which depend on the right window being active. The commands also look up
 * actions in the process-wide ShellParts, so a test that changes those has to put them back.
 */
#include "Shell/AppCommands.h"
#include "Shell/ShellParts.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <utility>

#include <gtest/gtest.h>

#include "Shell/ShellTestSupport.h"
#include "support/AppTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

class AppCommandsTest : public ::testing::Test {
protected:
    // The middle callback is left empty, since no test here depends on it. The window is shown and
    // made active because Qt delivers shortcuts only with respect to the active window.
    AppCommandsTest()
        : harness(withoutWelcome()),
          commands(*harness.model, *window.menuBar(),
                   AppCommands::Callbacks {[this] { ++settingsOpened; }, {}, [this] { ++quits; }}) {
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    AppModel& model() { return *harness.model; }

    // The order of the members matters: commands is built from the model and the window's menu
    // bar, and its callbacks write to the counters. Being declared last, it is built after all of
    // them and destroyed before them.
    ShellHarness harness;
    QMainWindow window;
    int settingsOpened = 0;
    int quits = 0;
    AppCommands commands;
};

TEST_F(AppCommandsTest, TheFiltersItemFollowsTheTrailingPanel) {
    EXPECT_EQ(commands.toggleFilters()->text(), "Show filters");
    commands.toggleFilters()->trigger();
    EXPECT_EQ(commands.toggleFilters()->text(), "Hide filters");
    commands.toggleFilters()->trigger();
    EXPECT_EQ(commands.toggleFilters()->text(), "Show filters");

    // A session's panel: the item offers the filters and puts them in its place.
    model().setScreen(Screen::sessions);
    // The trailing panel has room for one thing. The selected session takes it, so the item offers
    // "Show filters", and triggering it clears the selection.
    model().setSelectedSessionID(std::string("s-1"));
    EXPECT_EQ(commands.toggleFilters()->text(), "Show filters");
    commands.toggleFilters()->trigger();
    EXPECT_EQ(model().selectedSessionID(), std::nullopt);
    EXPECT_EQ(commands.toggleFilters()->text(), "Hide filters");
}

// Reset follows the filter: it is enabled once the filter differs from the standard one, and its
// own effect turns it off again.
TEST_F(AppCommandsTest, ResetIsOnOnlyWithActiveFiltersAndScansOnlyWhenIdle) {
    EXPECT_FALSE(commands.resetFilters()->isEnabled());
    UsageFilter narrowed;
    narrowed.projects = {"shop"};
    model().setFilter(narrowed);
    EXPECT_TRUE(commands.resetFilters()->isEnabled());
    commands.resetFilters()->trigger();
    EXPECT_EQ(model().filter(), UsageFilter::standard());
    EXPECT_FALSE(commands.resetFilters()->isEnabled());

    model().setScan(ScanState::running());
    EXPECT_FALSE(commands.scanNow()->isEnabled());
    EXPECT_FALSE(commands.fullRescan()->isEnabled());
    // A failed scan is over, so both scan commands must come back; otherwise the user could not
    // try again.
    model().setScan(ScanState::failed("no disk"));
    EXPECT_TRUE(commands.scanNow()->isEnabled());
    EXPECT_TRUE(commands.fullRescan()->isEnabled());
}

TEST_F(AppCommandsTest, CloseWindowAndQuitActFromAnyOfTheApplicationsWindows) {
    // A top-level window without a parent, so the menu bar's shortcuts work here only if they
    // apply to the whole application. Ctrl+W has to close this window and leave the main one open.
    QWidget settings(nullptr, Qt::Window);
    settings.show();
    QApplication::setActiveWindow(&settings);
    QTest::keyClick(&settings, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QTest::keyClick(&settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings.isVisible());
    EXPECT_TRUE(window.isVisible());

    QApplication::setActiveWindow(&window);
    commands.closeWindow()->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AppCommandsTest, ShortcutsReachTheirCommands) {
    EXPECT_EQ(commands.scanNow()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(commands.settings()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The digits follow the order of the screens, with 0 after 9; the first, the ninth and the
    // tenth are tried.
    for (const auto& [key, screen] : std::vector<std::pair<Qt::Key, Screen>>{
             {Qt::Key_1, Screen::overview}, {Qt::Key_9, Screen::budget}, {Qt::Key_0, Screen::insights}}) {
        QTest::keyClick(&window, key, Qt::ControlModifier);
        EXPECT_EQ(model().screen(), screen);
    }
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(model().isPaletteOpen());
    // The request to focus the search field is a counter. A repeated request still changes its
    // value, which a flag already set would not.
    const int64_t token = model().focusSearchToken();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(model().focusSearchToken(), token + 1);
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened, 1);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

// One copy comes from the shortcut and one from the menu action, so two equal texts must have
// reached the pasteboard.
TEST_F(AppCommandsTest, BothLinkItemsCopyTheSameLink) {
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    commands.copyLink()->trigger();
    ASSERT_EQ(harness.pasteboard.texts.size(), 2u);
    EXPECT_EQ(harness.pasteboard.texts[0], harness.pasteboard.texts[1]);
    EXPECT_TRUE(harness.pasteboard.texts[0].startsWith("quendarmeter://open"));
    EXPECT_EQ(model().notice(), "Link copied");
}

TEST_F(AppCommandsTest, AMissingShareActionSaysSo) {
    // Another test of this program may have registered every part: this one runs without the action.
    struct WithoutSaveSummary {
        // The action is taken out for the length of this test and put back by the destructor,
        // which also runs when the ASSERT below leaves the test early.
        ShellParts::ModelAction registered = std::exchange(ShellParts::shared().saveSummaryImage, {});
        ~WithoutSaveSummary() { ShellParts::shared().saveSummaryImage = registered; }
    } without;
    commands.saveSummary()->trigger();
    // The notice may arrive after trigger has returned, so the test waits for it before comparing
    // the text.
    ASSERT_TRUE(waitUntil([&] { return model().notice().has_value(); }));
    EXPECT_EQ(model().notice(), "Saving the summary image is not available in this build.");
}

}  // namespace
