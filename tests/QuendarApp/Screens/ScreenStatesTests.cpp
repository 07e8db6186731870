/*
 * Takes four screens through one sequence: waiting on a skeleton, failing, then loading after a
 * retry. The screens are built over a harness that supplies the model, a provider whose failure
 * can be switched on and off, and a clock moved by hand. The screen's load view reports the state
 * it is in, and the loader's finish count tells when a load has ended. The failure has to be set
 * before the load and cleared before the retry click, since the same provider answers both.
 * Pictures are drawn while loading and after the failure.
 */
#include "Components/LoadIndicators.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenSkeleton.h"
#include "Components/StateViews.h"
#include "Screens/ActivityScreen.h"
#include "Screens/AgentsScreen.h"
#include "Screens/OverviewScreen.h"
#include "Screens/ProjectsScreen.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

std::unique_ptr<QWidget> makeScreen(Screen screen, AppModel& model) {
    switch (screen) {
        case Screen::overview: return std::make_unique<OverviewScreen>(model);
        case Screen::activity: return std::make_unique<ActivityScreen>(model);
        case Screen::projects: return std::make_unique<ProjectsScreen>(model);
        // Agents has no case of its own, so any Screen value not named above gets an AgentsScreen
        // too.
        default: return std::make_unique<AgentsScreen>(model);
    }
}

}  // namespace

TEST(ScreenStates, EachScreenWaitsWithItsSkeletonAndOffersARetryAfterAFailure) {
    for (const Screen screen : {Screen::overview, Screen::activity, Screen::projects, Screen::agents}) {
        const QString name = QString::fromUtf8(toString(screen).data());
        ScreenHarness harness;
        std::unique_ptr<QWidget> view = makeScreen(screen, *harness.model);
        view->resize(1100, 900);
        view->show();
        auto* load = view->findChild<ScreenLoadView*>();
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->state(), ScreenLoadView::State::placeholder);
        // The placeholder state is set from the start, but the skeleton's content is checked only
        // once 150 ms have passed on the harness clock. No real time is spent waiting.
        harness.clock.advance(std::chrono::milliseconds(150));
        ASSERT_NE(load->placeholderView(), nullptr);
        EXPECT_TRUE(load->placeholderView()->isContentVisible());
        EXPECT_EQ(load->placeholderView()->findChild<ScreenSkeleton*>()->accessibleName(), ScreenSkeleton::accessibilityLabel(name));
        renderBoth(*view, name + QStringLiteral("-loading"), QSize(1100, 900));

        harness.provider->setFailure(ProviderError::storage("The disk is full."));
        ASSERT_TRUE(harness.load(screen));
        ASSERT_EQ(load->state(), ScreenLoadView::State::failed) << name.toStdString();
        renderBoth(*view, name + QStringLiteral("-failed"), QSize(1100, 700));

        harness.provider->setFailure(std::nullopt);
        ScreenLoaderBase& loader = harness.model->screens().status(screen);
        // Read before the click, so that a finish counted after it can be told from the failed
        // load that has already been counted.
        const int64_t before = loader.finishCount();
        load->errorView()->retryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return loader.finishCount() > before; }));
        ManualScheduler::settle();
        EXPECT_EQ(load->state(), ScreenLoadView::State::content) << name.toStdString();
    }
}
