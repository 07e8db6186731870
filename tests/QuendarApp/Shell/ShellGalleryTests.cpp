// Renders the shell's windows and floating parts in both appearances, over generated demo data;
// with QM_RENDER_DIR set the images are kept for a look.
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "Demo/DemoProvider.h"
#include "Shell/CommandPalette.h"
#include "Loading/ScreenStore.h"
#include "Shell/MainWindow.h"
#include "Shell/PartRegistry.h"
#include "Shell/MenuBarPopover.h"
#include "Shell/SettingsWindow.h"
#include "Shell/ShellParts.h"
#include "Shell/ShellTestSupport.h"
#include "Shell/Sidebar.h"
#include "Style/Motion.h"
#include "support/AppTestSupport.h"
#include "support/RenderToPng.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// One fixed moment in milliseconds, given to both the demo provider and the model's clock, so that
// the generated data and the model agree on what now is.
constexpr int64_t kGalleryNow = 1'773'144'000'000;

class ShellGallery : public ::testing::Test {
protected:
    static AppModel::Setup demo(bool welcome = false) {
        AppModel::Setup setup;
        setup.provider = std::make_shared<DemoProvider>(kGalleryNow, true);
        setup.isDemo = true;
        setup.showWelcome = welcome;
        setup.wallClock = [] { return kGalleryNow; };
        return setup;
    }

    // Waits up to 20 seconds, so that the windows aren't drawn before the catalog and figures are
    // there. A failed ASSERT returns from this helper alone; the calling test goes on.
    static void loadReferenceData(AppModel& model) {
        QFuture<void> refreshed = model.refreshReferenceData();
        ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }, 20000));
    }

    // Asks only that something was drawn in each appearance. It compares no pixels, so a wrong
    // state would pass; tests that need a certain state must check it themselves.
    static void expectDrawn(const std::pair<QImage, QImage>& images) {
        EXPECT_TRUE(hasVisibleContent(images.first));
        EXPECT_TRUE(hasVisibleContent(images.second));
    }

    // With motion reduced, an image can't catch an animation halfway. The override is
    // process-wide, so it is handed back after each test.
    void SetUp() override { Motion::setReduceMotionOverride(true); }
    void TearDown() override { Motion::setReduceMotionOverride(std::nullopt); }
};

TEST_F(ShellGallery, Window) {
    ShellHarness harness(demo());
    loadReferenceData(*harness.model);
    harness.model->setScreen(Screen::models);
    MainWindow window(*harness.model, [] {});
    expectDrawn(renderBoth(window, QStringLiteral("shell-window"), QSize(1280, 820)));
    // Set while the window exists, so the second image also shows that a notice reaches an open
    // window.
    harness.model->setNotice("Link copied");
    expectDrawn(renderBoth(window, QStringLiteral("shell-window-notice"), QSize(1280, 820)));
}

TEST_F(ShellGallery, WindowOnTheOverview) {
    // The overview's content comes from the registered parts, so they must be in place before the
    // window is built.
    registerApplicationParts();
    ShellHarness harness(demo());
    loadReferenceData(*harness.model);
    MainWindow window(*harness.model, [] {});
    // The result isn't checked, because the figures may still be loading; the later render under
    // the same name is the one that counts.
    renderBoth(window, QStringLiteral("shell-overview"), QSize(1280, 820));
    // The overview loads on the pool; render again once it has its figures.
    waitUntil([&] { return harness.model->screens().status(Screen::overview).hasValue(); }, 20000);
    expectDrawn(renderBoth(window, QStringLiteral("shell-overview"), QSize(1280, 820)));
}

TEST_F(ShellGallery, PaletteOverTheWindow) {
    ShellHarness harness(demo());
    loadReferenceData(*harness.model);
    MainWindow window(*harness.model, [] {});
    // Opened through the model, as the window follows its state; the query field is used after
    // that.
    harness.model->setIsPaletteOpen(true);
    expectDrawn(renderBoth(window, QStringLiteral("shell-palette"), QSize(1280, 820)));
    QTest::keyClicks(window.paletteOverlay()->palette()->queryField(), QStringLiteral("last"));
    // Moves the highlight off the first row, so the image shows a selection further down.
    QTest::keyClick(window.paletteOverlay()->palette()->queryField(), Qt::Key_Down);
    expectDrawn(renderBoth(window, QStringLiteral("shell-palette-last"), QSize(1280, 820)));
    // The field isn't cleared, so these letters join the earlier "last" and the query matches
    // nothing, which draws the palette's empty state.
    QTest::keyClicks(window.paletteOverlay()->palette()->queryField(), QStringLiteral("zzz"));
    expectDrawn(renderBoth(window, QStringLiteral("shell-palette-none"), QSize(1280, 820)));
}

TEST_F(ShellGallery, Welcome) {
    // The card's content belongs to the settings layer; here a plain one shows where it sits.
    ShellParts::shared().firstRunSheet = [](AppModel&, QWidget* parent) {
        auto* sheet = new QLabel(QStringLiteral("Welcome card"), parent);
        sheet->setAlignment(Qt::AlignCenter);
        // A plain label would be small; the fixed size gives the overlay a card of realistic
        // extent to place.
        sheet->setFixedSize(480, 420);
        return sheet;
    };
    ShellHarness harness(demo(true));
    MainWindow window(*harness.model, [] {});
    ASSERT_NE(window.welcomeOverlay(), nullptr);
    expectDrawn(renderBoth(window, QStringLiteral("shell-welcome"), QSize(1280, 820)));
    ShellParts::shared().firstRunSheet = {};
}

TEST_F(ShellGallery, SidebarAndToolbar) {
    ShellHarness harness(withoutWelcome());
    // Picks a screen other than the overview, so that the sidebar's selected row isn't its first.
    harness.model->setScreen(Screen::sessions);
    Sidebar sidebar(*harness.model);
    expectDrawn(renderBoth(sidebar, QStringLiteral("shell-sidebar"), QSize(214, 520)));
    MainToolbar toolbar(*harness.model);
    // The height comes from the toolbar's own constant, so the image keeps pace when that changes.
    expectDrawn(renderBoth(toolbar, QStringLiteral("shell-toolbar"), QSize(1000, MainToolbar::barHeight)));
}

TEST_F(ShellGallery, Popup) {
    ShellHarness harness(demo());
    loadReferenceData(*harness.model);
    // The drawing check would accept a loading popover too, so the ready state is confirmed first.
    ASSERT_TRUE(std::holds_alternative<MenuBarReady>(harness.model->menuBarState()));
    MenuBarPopover ready(*harness.model, {});
    expectDrawn(renderBoth(ready, QStringLiteral("shell-popup")));

    // A second model without figures or an error gives the loading state. It is then led through
    // failed and empty, with a new popover for each, and each is drawn before the model changes
    // again.
    ShellHarness empty(withoutWelcome());
    MenuBarPopover loading(*empty.model, {});
    expectDrawn(renderBoth(loading, QStringLiteral("shell-popup-loading")));
    empty.model->setMenuBarError("The usage database could not be opened: disk I/O error.");
    MenuBarPopover failed(*empty.model, {});
    expectDrawn(renderBoth(failed, QStringLiteral("shell-popup-failed")));
    // The error is removed before empty figures are set, so the last popover shows neither the
    // failure nor loading.
    empty.model->setMenuBarError(std::nullopt);
    empty.model->setMenuBar(MenuBarData {});
    empty.model->setScan(ScanState::running());
    MenuBarPopover nothing(*empty.model, {});
    expectDrawn(renderBoth(nothing, QStringLiteral("shell-popup-empty")));
}

TEST_F(ShellGallery, Settings) {
    ShellHarness harness(withoutWelcome());
    SettingsWindow settings(*harness.model);
    // Drawn at a fixed size, so the image doesn't depend on the height the window would choose for
    // its pane.
    expectDrawn(renderBoth(settings, QStringLiteral("shell-settings"), QSize(620, 380)));
}

}  // namespace
