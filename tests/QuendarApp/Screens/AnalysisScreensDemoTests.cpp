/*
 * Runs the models, cache and insights screens over generated demo data, once for each of two
 * ranges. The fixture builds a model whose provider and wall clock agree on one fixed instant, so
 * a range covers the same days on every run. The tests then follow a screen through its life:
 * loading and drawing on its own, being built by the host after registration, and being left and
 * entered again. Screens refer to the fixture's model, which lives until TearDown.
 */
#include "Components/ScreenHost.h"
#include "Components/ScreenLoadView.h"
#include "Components/UsageTableView.h"
#include "Components/WhatIfCard.h"
#include "Demo/DemoProvider.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/AnalysisScreens.h"
#include "Screens/CacheScreen.h"
#include "Screens/InsightsScreen.h"
#include "Screens/ModelTableCard.h"
#include "Screens/ModelsScreen.h"
#include "Style/Motion.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"
#include "support/ScreenLoadWait.h"
#include "support/RenderToPng.h"

#include <QThreadPool>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

constexpr int64_t kNow = 1767225600000;  // 2026-01-01T00:00:00Z

// The three screens over the generated demo data, for a short and a long range.
class DemoScreens : public ::testing::TestWithParam<RangePreset> {
protected:
    void SetUp() override {
        // Stored preferences are removed first, because the model reads the shared defaults and
        // must not pick up what an earlier test saved.
        UserDefaults::standard().removePersistentDomain();
        Motion::setReduceMotionOverride(true);
        Fmt::setLocale("en_US");
        AppModel::Setup setup;
        setup.provider = std::make_shared<DemoProvider>(kNow, true, [] { return kNow; });
        setup.isDemo = true;
        setup.isSnapshot = true;
        setup.defaults = &UserDefaults::standard();
        // The model is given the address of clock_, so the clock has to outlive it. Declaring
        // clock_ before model_ keeps that order, even without the reset in TearDown.
        setup.scheduler = &clock_;
        setup.wallClock = [] { return kNow; };
        model_ = std::make_unique<AppModel>(std::move(setup));
        model_->setCatalog(model_->provider()->catalog({}));
        UsageFilter filter = model_->filter();
        filter.range = DateRangeSelection::preset(GetParam());
        filter.timeZone = TimeZoneChoice::utc;
        model_->setFilter(filter);
    }
    void TearDown() override {
        // The model goes first and the pool is then waited for, so no background load is still
        // running when the next test sets up its own state.
        model_.reset();
        QThreadPool::globalInstance()->waitForDone();
        Motion::setReduceMotionOverride(std::nullopt);
    }

    bool load(Screen screen) { return showAndWait(*model_, screen, 20000); }

    QString name(const char* screen) const {
        return QStringLiteral("demo-") + QString::fromLatin1(screen) + QLatin1Char('-') +
               QString::fromUtf8(toString(GetParam()).data());
    }

    ManualScheduler clock_;
    std::unique_ptr<AppModel> model_;
};

TEST_P(DemoScreens, ShowTheirContent) {
    ModelsScreen models(*model_);
    models.show();
    ASSERT_TRUE(load(Screen::models));
    EXPECT_EQ(models.loadView()->state(), ScreenLoadView::State::content);
    renderBoth(models, name("models"), QSize(1200, 1400));

    CacheScreen cache(*model_);
    cache.show();
    ASSERT_TRUE(load(Screen::cache));
    EXPECT_EQ(cache.loadView()->state(), ScreenLoadView::State::content);
    renderBoth(cache, name("cache"), QSize(1200, 1800));

    InsightsScreen insights(*model_);
    insights.show();
    ASSERT_TRUE(load(Screen::insights));
    // Insights may have nothing to report for a range, so any state but failure is accepted here.
    EXPECT_NE(insights.loadView()->state(), ScreenLoadView::State::failed);
    renderBoth(insights, name("insights"), QSize(1000, 1100));
}

TEST_P(DemoScreens, AreBuiltByTheScreenHostOnceRegistered) {
    // The host can build these views only after registration, and a test may be run alone, so each
    // test that uses a host registers them itself.
    AnalysisScreens::registerViews();
    ScreenHost host(*model_, Screen::models);
    EXPECT_NE(qobject_cast<ModelsScreen*>(host.screenView()), nullptr);
    host.setScreen(Screen::cache);
    EXPECT_NE(qobject_cast<CacheScreen*>(host.screenView()), nullptr);
    host.setScreen(Screen::insights);
    EXPECT_NE(qobject_cast<InsightsScreen*>(host.screenView()), nullptr);
}

// The screen is kept for speed, but what it holds only while on screen starts again when it is
// entered again: the table's sort and selection, the simulation's choices.
TEST_P(DemoScreens, AScreenEnteredAgainStartsAsABuiltAnewOneWould) {
    AnalysisScreens::registerViews();
    ScreenHost host(*model_, Screen::models);
    // show() goes through the usual show events, which the screen's restart depends on, without
    // putting a window on the display.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.resize(1200, 1400);
    host.show();
    ASSERT_TRUE(load(Screen::models));
    auto* screen = qobject_cast<ModelsScreen*>(host.screenView());
    ASSERT_NE(screen, nullptr);
    ModelsContent& content = *screen->content();
    UsageTableView& table = *content.table()->table();
    WhatIfCard& whatIf = *content.whatIf();
    // The starting values are read after the load, since the simulation's models come from the
    // loaded data; an empty model here would mean there was nothing to choose from.
    const SortOrder initial = table.usageModel()->sortOrder();
    const std::string from = whatIf.fromModel();
    const std::string to = whatIf.toModel();
    ASSERT_FALSE(from.empty());

    table.usageModel()->headerClicked(0);
    table.selectRowNumbers({0});
    whatIf.setFromModel(to);
    whatIf.setShare(0.8);
    // If the click had not changed the sort order, finding the initial order again later would
    // prove nothing.
    ASSERT_NE(table.usageModel()->sortOrder(), initial);

    host.setScreen(Screen::cache);
    ASSERT_TRUE(load(Screen::cache));
    host.setScreen(Screen::models);  // its value is cached: shown at once
    // Nothing is loaded this time that could be waited for, so pending events are run instead.
    ManualScheduler::settle();
    EXPECT_EQ(host.screenView(), screen);  // the same view, shown again
    // The references taken above are still valid because the host kept the view, as the check
    // before this one shows.
    EXPECT_EQ(table.usageModel()->sortOrder(), initial);
    EXPECT_TRUE(table.selectedRowNumbers().empty());
    EXPECT_EQ(whatIf.fromModel(), from);
    EXPECT_EQ(whatIf.toModel(), to);
    // The share is back at its default of one half, not the 0.8 chosen before leaving.
    EXPECT_EQ(whatIf.share(), 0.5);
}

// The suffix names the range in the test's name instead of a bare index. GoogleTest needs these
// suffixes to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Ranges, DemoScreens, ::testing::Values(RangePreset::last7, RangePreset::last90),
                         [](const auto& info) { return std::string(toString(info.param)); });

}  // namespace
