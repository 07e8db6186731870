/*
 * Checks the sidebar over an AppModel built by ShellHarness: its groups, help texts, selection,
 * focus ring and footer. The selected screen is kept in the model, so a click or an arrow key is
 * judged by what the model's screen becomes, and a screen set on the model by which row calls
 * itself selected. The ring is judged by comparing grabbed pictures of a row, the footer by the
 * texts of the TextLine children.
 */
#include "Shell/Sidebar.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Components/TextLine.h"
#include "Shell/ShellTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

TEST(Sidebar, ThreeGroupsListEveryScreenInOrder) {
    const auto& groups = Sidebar::groups();
    // Stops here on another count, since the lines below index groups 0 to 2.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].header, std::nullopt);
    EXPECT_EQ(groups[0].screens, (std::vector<Screen>{Screen::overview, Screen::activity}));
    EXPECT_EQ(groups[1].header, "Usage");
    EXPECT_EQ(groups[1].screens.front(), Screen::models);
    EXPECT_EQ(groups[1].screens.back(), Screen::tools);
    EXPECT_EQ(groups[2].header, "Spend");
    EXPECT_EQ(groups[2].screens, (std::vector<Screen>{Screen::cache, Screen::budget, Screen::insights}));
    // Joined in order and compared with both ends given, so lengths count too: a screen left out,
    // listed twice or out of place fails. This also covers the middle of the Usage group, of which
    // only the first and last are checked above.
    std::vector<Screen> all;
    for (const auto& group : groups) all.insert(all.end(), group.screens.begin(), group.screens.end());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), kAllScreens.begin(), kAllScreens.end()));
}

TEST(Sidebar, HelpEndsWithTheScreensShortcut) {
    EXPECT_EQ(SidebarRow::helpText(Screen::overview), "Cost, tokens and trends at a glance (Ctrl+1)");
    // Three screens follow tools in the list, so with tools on 7 insights is the tenth and takes
    // the 0.
    EXPECT_TRUE(SidebarRow::helpText(Screen::tools).endsWith("(Ctrl+7)"));
    EXPECT_TRUE(SidebarRow::helpText(Screen::insights).endsWith("(Ctrl+0)"));
}

TEST(Sidebar, ExactlyOneRowFollowsTheModelsScreen) {
    ShellHarness harness(withoutWelcome());
    Sidebar sidebar(*harness.model);
    sidebar.resize(214, 600);
    sidebar.show();
    QTest::mouseClick(sidebar.row(Screen::cache), Qt::LeftButton);
    EXPECT_EQ(harness.model->screen(), Screen::cache);
    QTest::mouseClick(sidebar.row(Screen::cache), Qt::LeftButton);  // the selected row again
    EXPECT_EQ(harness.model->screen(), Screen::cache);
    harness.model->setScreen(Screen::budget);  // a menu or a link
    // Counts over all rows instead of asking the budget row alone: a cache row still selected
    // after the model moved on would make this 2.
    int selected = 0;
    for (Screen screen : kAllScreens) selected += sidebar.row(screen)->isSelected() ? 1 : 0;
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(sidebar.row(Screen::budget)->isSelected());
    // The key goes to the sidebar itself, not to a row. Insights ends the last group, so the
    // second Down must neither wrap round nor clear the screen.
    QTest::keyClick(&sidebar, Qt::Key_Down);
    EXPECT_EQ(harness.model->screen(), Screen::insights);
    QTest::keyClick(&sidebar, Qt::Key_Down);  // the last row stays
    EXPECT_EQ(harness.model->screen(), Screen::insights);
}

// The list takes the keyboard focus and the arrows change the screen: a keyboard user must see
// that it has the focus, and a click on a row (which focuses it too) must not draw the ring.
TEST(Sidebar, TheSelectedRowShowsTheFocusTheKeyboardGaveTheList) {
    ShellHarness harness(withoutWelcome());
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* sidebar = new Sidebar(*harness.model);
    column->addWidget(before);
    column->addWidget(sidebar);
    window.resize(240, 640);
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus within the active window, so hasFocus() below depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    harness.model->setScreen(Screen::models);
    // The baseline: the keyboard case must differ from this picture, the mouse case must equal it.
    const QImage resting = sidebar->row(Screen::models)->grab().toImage();

    before->setFocus();
    // A real Tab makes the focus arrive with Qt's tab reason; a plain setFocus() would carry
    // another reason and miss the keyboard route.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(sidebar->hasFocus());
    EXPECT_NE(sidebar->row(Screen::models)->grab().toImage(), resting);
    // The ring goes with the selection, and with the focus.
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(harness.model->screen(), Screen::projects);
    const QImage ringed = sidebar->row(Screen::projects)->grab().toImage();
    // Projects stays selected while the focus leaves, so the ring is what can differ between the
    // two pictures.
    before->setFocus();
    EXPECT_NE(sidebar->row(Screen::projects)->grab().toImage(), ringed);

    sidebar->setFocus(Qt::MouseFocusReason);
    // Back to the screen of the baseline, as another row's text would differ by itself.
    harness.model->setScreen(Screen::models);
    EXPECT_EQ(sidebar->row(Screen::models)->grab().toImage(), resting);
}

TEST(Sidebar, TheFooterSaysWhereTheFiguresComeFrom) {
    EXPECT_EQ(Sidebar::footer(false),
              (Sidebar::Footer {"internaldrive", "On this computer", "Nothing leaves this computer"}));
    EXPECT_EQ(Sidebar::footer(true), (Sidebar::Footer {"sparkles", "Demo data", "Generated sample usage"}));

    AppModel::Setup setup = withoutWelcome();
    setup.isDemo = true;
    setup.makeProvider = [](bool) { return std::make_shared<StubProvider>(); };
    ShellHarness harness(std::move(setup));
    Sidebar sidebar(*harness.model);
    // Collects the texts afresh at each call, because the same sidebar stays up while the model
    // leaves demo mode.
    const auto shown = [&] {
        QStringList texts;
        for (auto* line : sidebar.findChildren<TextLine*>()) texts << line->text();
        return texts;
    };
    EXPECT_TRUE(shown().contains("Generated sample usage"));
    harness.model->setDemoMode(false);
    EXPECT_TRUE(shown().contains("Nothing leaves this computer"));
    EXPECT_FALSE(shown().contains("Demo data"));
}

}  // namespace
