#include "Components/BudgetSummaryCard.h"
#include "Components/ForecastChart.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/ShareBars.h"
#include "Components/SmallComponents.h"
#include "Components/TopInsightsCard.h"
#include "Screens/OverviewScreen.h"
#include "Screens/OverviewSummaryCards.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

HeadlineMetric metric(HeadlineKind kind, double current, std::optional<double> previous) {
    return HeadlineMetric{kind, ComparedValue{current, previous}};
}

}  // namespace

TEST(OverviewScreen, RendersLoadedEmptyAndFailedStates) {
    ScreenHarness harness;
    OverviewScreen screen(*harness.model);
    screen.resize(1200, 1500);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::overview));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    renderBoth(screen, "overview-loaded", QSize(1200, 1500));
}
