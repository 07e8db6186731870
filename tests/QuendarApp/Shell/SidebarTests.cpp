#include "Shell/Sidebar.h"

#include <QTest>

#include <gtest/gtest.h>

#include "Components/TextLine.h"
#include "Shell/ShellTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

TEST(Sidebar, ThreeGroupsListEveryScreenInOrder) {
    const auto& groups = Sidebar::groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].header, std::nullopt);
    EXPECT_EQ(groups[0].screens, (std::vector<Screen>{Screen::overview, Screen::activity}));
    EXPECT_EQ(groups[1].header, "Usage");
    EXPECT_EQ(groups[1].screens.front(), Screen::models);
    EXPECT_EQ(groups[1].screens.back(), Screen::tools);
    EXPECT_EQ(groups[2].header, "Spend");
    EXPECT_EQ(groups[2].screens, (std::vector<Screen>{Screen::cache, Screen::budget, Screen::insights}));
    std::vector<Screen> all;
    for (const auto& group : groups) all.insert(all.end(), group.screens.begin(), group.screens.end());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), kAllScreens.begin(), kAllScreens.end()));
}

TEST(Sidebar, HelpEndsWithTheScreensShortcut) {
    EXPECT_EQ(SidebarRow::helpText(Screen::overview), "Cost, tokens and trends at a glance (Ctrl+1)");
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
    int selected = 0;
    for (Screen screen : kAllScreens) selected += sidebar.row(screen)->isSelected() ? 1 : 0;
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(sidebar.row(Screen::budget)->isSelected());
    QTest::keyClick(&sidebar, Qt::Key_Down);
    EXPECT_EQ(harness.model->screen(), Screen::insights);
    QTest::keyClick(&sidebar, Qt::Key_Down);  // the last row stays
    EXPECT_EQ(harness.model->screen(), Screen::insights);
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
