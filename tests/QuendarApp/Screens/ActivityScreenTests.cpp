#include "Components/ScreenLoadView.h"
#include "Screens/ActivityScreen.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

TEST(ActivityScreen, Renders) {
    ScreenHarness harness;
    ActivityScreen screen(*harness.model);
    screen.resize(1200, 1500);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::activity));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    renderBoth(screen, "activity-loaded", QSize(1200, 1500));
}
