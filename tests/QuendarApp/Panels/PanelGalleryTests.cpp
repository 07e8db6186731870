// Renders the filters panel, the filter button and the detail area in their states, light and
// dark, so a developer can look at them (QM_RENDER_DIR); the test checks only that each draws.
#include "Demo/DemoProvider.h"
#include "Panels/DetailArea.h"
#include "Screens/SessionDetailView.h"
#include "Screens/ToolDetailView.h"
#include "Loading/ScreenStore.h"
#include "Shell/MainWindow.h"
#include "Shell/PartRegistry.h"
#include "Panels/FilterButton.h"
#include "Panels/FiltersPanel.h"
#include "Style/Motion.h"

#include "support/PaneTestSupport.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Both pictures are checked with EXPECT, so a blank light one does not keep the dark one from
// being checked. The name goes into the failure message to tell which picture was blank.
void renderAndCheck(QWidget& widget, const QString& name, QSize size = {}) {
    const auto [light, dark] = renderBoth(widget, name, size);
    EXPECT_TRUE(hasVisibleContent(light)) << name.toStdString();
    EXPECT_TRUE(hasVisibleContent(dark)) << name.toStdString();
}

// GoogleTest builds a new fixture for each test, so facets and filters set on one harness do not
// reach the next test. SetUp runs before the test body creates its widgets, so they are built with
// motion already reduced.
class PanelGalleryTest : public ::testing::Test {
protected:
    void SetUp() override { Motion::setReduceMotionOverride(true); }
    PaneHarness harness;
};

}  // namespace

TEST_F(PanelGalleryTest, FiltersPanel) {
    harness.provider->facets.models["claude-opus-5"] = {412.37, 1200000};
    harness.provider->facets.models["claude-sonnet-5"] = {88.1, 900000};
    // This model has no first figure, so the standard picture also covers an entry where that
    // figure is absent.
    harness.provider->facets.models["nova-coder-2"] = {std::nullopt, 2345678};
    harness.provider->facets.projects["lab/kestrel-api"] = {120.5, 10};
    harness.provider->facets.projects["studio/atlas-web"] = {310.25, 10};
    harness.provider->facets.branches["main"] = {80.0, 10};
    {
        // The block ends this panel's life before the filter changes below, so the two pictures
        // come from separate panels and the second is built on the narrowed filter.
        FiltersPanel panel(*harness.model);
        // The facets are not there as soon as the panel is built; a picture taken too early could
        // lack their entries.
        waitUntil([&] { return panel.facets().value() != nullptr; });
        renderAndCheck(panel, QStringLiteral("filters-panel-standard"), QSize(290, 900));
    }
    UsageFilter narrowed;
    narrowed.range = DateRangeSelection::custom({2026, 2, 1}, {2026, 3, 1});
    narrowed.projects = {"lab/kestrel-api"};
    // The empty branch and, on the next line, claude-haiku-5 have no entry in the facets set
    // above, so this picture includes choices that the data does not list.
    narrowed.branches = {"main", ""};
    narrowed.models = NameSet{"claude-opus-5", "claude-haiku-5"};
    narrowed.timeZone = TimeZoneChoice::utc;
    harness.model->setFilter(narrowed);
    FiltersPanel panel(*harness.model);
    waitUntil([&] { return panel.facets().value() != nullptr; });
    renderAndCheck(panel, QStringLiteral("filters-panel-narrowed"), QSize(290, 1100));
}

TEST_F(PanelGalleryTest, FilterButton) {
    FilterButton idle(*harness.model);
    renderAndCheck(idle, QStringLiteral("filter-button-idle"));
    UsageFilter utc;
    utc.timeZone = TimeZoneChoice::utc;
    harness.model->setFilter(utc);
    FilterButton active(*harness.model);
    renderAndCheck(active, QStringLiteral("filter-button-active"));
}

TEST_F(PanelGalleryTest, DetailArea) {
    harness.model->toggleFilters();
    {
        DetailArea area(*harness.model);
        renderAndCheck(area, QStringLiteral("detail-area-filters-column"), QSize(1000, 700));
    }
    auto demo = std::make_shared<DemoProvider>(kPaneNow, true);
    PaneHarness demoHarness(demo, {}, true);
    demoHarness.model->setScreen(Screen::sessions);
    demoHarness.model->setSelectedSessionID(demo->universe()->sessions.back().id);
    DetailArea area(*demoHarness.model);
    // The view pointer is tested before it is used, because the wait may start while the area has
    // no session view yet.
    waitUntil([&] { return area.sessionView() && area.sessionView()->lastLoad().isFinished(); });
    renderAndCheck(area, QStringLiteral("detail-area-session-floating"), QSize(900, 800));

    const ToolsData tools = demo->tools(demoHarness.model->filter(), {});
    // The tool is picked with the model's own filter, so it is one that has usage in the shown
    // range. ASSERT stops the test here because front() on an empty list is undefined.
    ASSERT_FALSE(tools.tools.empty());
    demoHarness.model->setScreen(Screen::tools);
    demoHarness.model->setSelectedTool(tools.tools.front());
    DetailArea toolArea(*demoHarness.model);
    waitUntil([&] { return toolArea.toolView() && toolArea.toolView()->lastLoad().isFinished(); });
    renderAndCheck(toolArea, QStringLiteral("detail-area-tool-column"), QSize(1000, 700));
}

// The parts in the window: the filter button and scan control in the toolbar, the filters beside
// the screen.
TEST_F(PanelGalleryTest, MainWindowWithTheParts) {
    // The parts have to be registered before the window is built, or it would have none to place.
    registerApplicationParts();
    auto demo = std::make_shared<DemoProvider>(kPaneNow, true);
    PaneHarness demoHarness(demo, {}, true);
    demoHarness.model->setIsFilterPanelOpen(true);
    UsageFilter narrowed;
    narrowed.timeZone = TimeZoneChoice::utc;
    demoHarness.model->setFilter(narrowed);
    ScanSummary summary;
    summary.newFiles = 2;
    summary.turnsAdded = 1234;
    summary.finishedAt = kPaneNow;
    demoHarness.model->setScan(ScanState::finished(summary));
    MainWindow window(*demoHarness.model, [] {});
    // This render comes before the wait for the overview data, so the window has to draw something
    // without relying on it. The second render uses the same name and size once the data is there.
    renderAndCheck(window, QStringLiteral("main-window-filters"), QSize(1280, 820));
    // Once the screen has its data.
    waitUntil([&] { return demoHarness.model->screens().overview().hasValue(); }, 20000);
    renderAndCheck(window, QStringLiteral("main-window-filters"), QSize(1280, 820));
}
