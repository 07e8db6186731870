#include "Components/ScreenLoadView.h"
#include "Screens/AgentsScreen.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

TEST(AgentsScreen, Renders) {
    ScreenHarness harness;
    AgentsScreen screen(*harness.model);
    screen.resize(1200, 1000);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::agents));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    renderBoth(screen, "agents-loaded", QSize(1200, 1000));
}
