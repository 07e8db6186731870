// The tile rows at the head of the activity, agents, cache and tools screens over the demo data:
// one row of four equal tiles in the narrowest window and in a wide one, and the tools screen's two
// rows of two while a tool is selected.
#include "Components/ScreenLoadView.h"
#include "Components/StatTile.h"
#include "Demo/DemoProvider.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/ActivityScreen.h"
#include "Screens/AgentsScreen.h"
#include "Screens/CacheScreen.h"
#include "Screens/ToolsScreen.h"
#include "Shell/MainWindow.h"
#include "Shell/Sidebar.h"
#include "Style/Motion.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/RenderToPng.h"
#include "support/ScreenLoadWait.h"

#include <QApplication>
#include <QThreadPool>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// The provider and the model's wall clock both read this one instant, so the demo data and the
// time it is viewed at agree on every run, whatever the machine's own date.
constexpr int64_t kNow = 1767225600000;  // 2026-01-01T00:00:00Z

// Each test builds its own model over the demo provider, then asks a real screen for its tiles and
// compares where they stand. The checks read geometry alone, so no tile's title or value matters
// here.
class TileRows : public ::testing::Test {
protected:
    void SetUp() override {
        // The model reads these same defaults through its setup, so they are emptied before it is
        // built; settings left by an earlier test would otherwise carry over into this one.
        UserDefaults::standard().removePersistentDomain();
        Motion::setReduceMotionOverride(true);
        Fmt::setLocale("en_US");
        AppModel::Setup setup;
        setup.provider = std::make_shared<DemoProvider>(kNow, true, [] { return kNow; });
        setup.isDemo = true;
        setup.defaults = &UserDefaults::standard();
        setup.scheduler = &clock_;
        setup.wallClock = [] { return kNow; };
        model_ = std::make_unique<AppModel>(std::move(setup));
        model_->setCatalog(model_->provider()->catalog({}));
    }
    void TearDown() override {
        // The model goes first so that it asks for no more work, and the wait then lets tasks
        // already on the global pool finish before the next test changes the defaults and the
        // locale.
        model_.reset();
        QThreadPool::globalInstance()->waitForDone();
        Motion::setReduceMotionOverride(std::nullopt);
    }

    // Where each tile stands, as (row, column) by position, at the screen's width beside the sidebar
    // in a window `windowWidth` wide.
    static std::vector<std::pair<int, int>> places(QWidget& screen, const std::vector<StatTile*>& tiles, int windowWidth) {
        // The sidebar's share is taken off because the screen is rendered alone, without the
        // window around it. Events are processed before any position is read, so that posted
        // layout work has been done.
        test::renderWidget(screen, Appearance::light, QSize(windowWidth - Sidebar::idealWidth, 1400));
        QApplication::processEvents();
        std::vector<int> rows, columns;
        for (const StatTile* tile : tiles) {
            rows.push_back(tile->y());
            columns.push_back(tile->x());
        }
        // Sorting and dropping duplicates leaves each distinct coordinate once, so its index is a
        // rank. Tiles at x 0, 250, 500 and 750 with one shared y give columns 0 to 3 in row 0. A
        // tile even one point lower than its neighbours would count as another row.
        std::sort(rows.begin(), rows.end());
        std::sort(columns.begin(), columns.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        std::vector<std::pair<int, int>> found;
        for (const StatTile* tile : tiles) {
            // The search cannot miss, since both lists were made from these same tiles. The result
            // keeps the order of the tiles passed in, so a comparison also fails when tiles swap
            // places.
            const int row = static_cast<int>(std::find(rows.begin(), rows.end(), tile->y()) - rows.begin());
            const int column = static_cast<int>(std::find(columns.begin(), columns.end(), tile->x()) - columns.begin());
            found.emplace_back(row, column);
            // Equal columns: every tile as wide as the first, give or take what rounding leaves.
            EXPECT_NEAR(tile->width(), tiles.front()->width(), 3) << windowWidth;
            EXPECT_EQ(tile->height(), tiles.front()->height()) << windowWidth;
        }
        return found;
    }

    // The setup holds a pointer to this scheduler, so it is declared before the model: members are
    // destroyed in reverse order, and the scheduler still outlives the model if the model was not
    // reset earlier.
    ManualScheduler clock_;
    std::unique_ptr<AppModel> model_;
};

const std::vector<std::pair<int, int>> kOneRow = {{0, 0}, {0, 1}, {0, 2}, {0, 3}};
const std::vector<std::pair<int, int>> kTwoByTwo = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
// The narrowest content width the window accepts comes first, then a wide one. Each screen is laid
// out at both in turn, so the second pass also checks that an existing layout widens properly.
constexpr int kWindowWidths[] = {MainWindow::minimumContentWidth, 1600};

}  // namespace

TEST_F(TileRows, FourToARowAtEveryWindowWidth) {
    ActivityScreen activity(*model_);
    activity.show();
    ASSERT_TRUE(showAndWait(*model_, Screen::activity, 20000));
    // A screen that ended up empty or failed stops the test here, before its content is asked for
    // tiles.
    ASSERT_EQ(activity.loadView()->state(), ScreenLoadView::State::content);
    for (const int width : kWindowWidths) EXPECT_EQ(places(activity, activity.content()->streaks()->tiles(), width), kOneRow) << width;

    AgentsScreen agents(*model_);
    agents.show();
    ASSERT_TRUE(showAndWait(*model_, Screen::agents, 20000));
    ASSERT_EQ(agents.loadView()->state(), ScreenLoadView::State::content);
    for (const int width : kWindowWidths) EXPECT_EQ(places(agents, agents.content()->tiles(), width), kOneRow) << width;

    CacheScreen cache(*model_);
    cache.show();
    ASSERT_TRUE(showAndWait(*model_, Screen::cache, 20000));
    ASSERT_EQ(cache.loadView()->state(), ScreenLoadView::State::content);
    for (const int width : kWindowWidths) EXPECT_EQ(places(cache, cache.content()->tiles(), width), kOneRow) << width;
}

TEST_F(TileRows, TheToolsScreensDepthTilesGoTwoByTwoWhileAToolIsSelected) {
    ToolsScreen tools(*model_);
    tools.show();
    ASSERT_TRUE(showAndWait(*model_, Screen::tools, 20000));
    ASSERT_EQ(tools.loadView()->state(), ScreenLoadView::State::content);
    for (const int width : kWindowWidths) EXPECT_EQ(places(tools, tools.content()->tiles(), width), kOneRow) << width;
    // Only the name is filled in, as the layout depends on a tool being selected and not on its
    // figures. The same screen is measured before, during and after the selection, which shows
    // that the change goes both ways without a new load.
    ToolUsage tool;
    tool.name = "Read";
    model_->setSelectedTool(tool);
    for (const int width : kWindowWidths) EXPECT_EQ(places(tools, tools.content()->tiles(), width), kTwoByTwo) << width;
    model_->setSelectedTool(std::nullopt);
    EXPECT_EQ(places(tools, tools.content()->tiles(), 1600), kOneRow);
}
