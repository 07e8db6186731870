#include "Components/ScreenLoadView.h"
#include "Screens/ProjectsScreen.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

TEST(ProjectsScreen, Renders) {
    ScreenHarness harness;
    ProjectsScreen screen(*harness.model);
    screen.resize(1200, 1300);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::projects));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    renderBoth(screen, "projects-loaded", QSize(1200, 1300));
}
