/*
 * Starts the whole application shell from command-line options and checks what it sets up: the
 * provider, the defaults, the windows and the appearance. Each test parses its options, builds a
 * shell on a temporary folder and then looks at the shell's model, windows or trace. Screens and
 * panels exist only after registerApplicationParts has run, so tests that look inside the window
 * call it first. ShellParts and the active appearance are shared by the process and outlast a
 * single shell.
 */
#include "Shell/AppShell.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "Demo/DemoProvider.h"
#include "Live/LiveProvider.h"
#include "QuendarCore/Store/StoreTestSupport.h"
#include "Shell/AppearancePreference.h"
#include "Components/ScreenHost.h"
#include "Components/StateViews.h"
#include "Components/UsageTableView.h"
#include "Panels/FiltersPanel.h"
#include "Shell/SettingsWindow.h"
#include "Shell/MainWindow.h"
#include "Shell/PartRegistry.h"
#include "Shell/ShellParts.h"
#include "Shell/ShellTestSupport.h"
#include "Shell/Sidebar.h"
#include "support/AppTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;
using Path = std::filesystem::path;

namespace {

const QString kFirstRunCompleted = QStringLiteral("quendarmeter.firstRunCompleted");

class AppShellTest : public ::testing::Test {
protected:
    // The program's name goes in front because the parser expects a full argument list. Both
    // folders given to parse are the temporary one, so a relative "logs" becomes a path inside it.
    LaunchOptions options(std::vector<std::string> rest) {
        rest.insert(rest.begin(), "QuendarMeter");
        return LaunchOptions::parse(rest, folder.path(), folder.path());
    }

    // Shells made in one test share the database path, the standard defaults and the trace, so
    // what one of them stores is there for the next. The tray icon stays off.
    std::unique_ptr<AppShell> shell(const LaunchOptions& launch) {
        AppShell::Environment environment;
        environment.standardDefaults = &standard;
        environment.databasePath = folder.path() / "data/usage.sqlite";
        environment.showTray = false;
        environment.trace = &trace.sink();
        return std::make_unique<AppShell>(launch, environment);
    }

    // The shells are locals of the tests and are handed pointers to these members, which outlive
    // them.
    quendar::core::testing::TempFolder folder;
    UserDefaults& standard = freshSuite();
    TraceCapture trace;
};

TEST_F(AppShellTest, TheLaunchChoosesTheProviderAndTheWelcome) {
    auto live = shell(options({"--log-root", "logs", "--no-welcome"}));
    auto* provider = dynamic_cast<LiveProvider*>(live->model().provider().get());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->databaseURL(), folder.path() / "data/usage.sqlite");
    EXPECT_EQ(provider->rootsOverride(), std::vector<Path>{folder.path() / "logs"});
    EXPECT_FALSE(live->model().isDemo());
    EXPECT_FALSE(live->model().isFirstRunPresented());
    // Closes the first shell before another one is made on the same database path.
    live.reset();

    // Without a welcome card in the build no welcome is presented.
    EXPECT_FALSE(shell(options({}))->model().isFirstRunPresented());

    // A bare widget stands in for the welcome card while the shell is built. It is taken out again
    // straight afterwards, because the registry is shared with the tests that follow; the decision
    // to present the welcome has been made by then.
    ShellParts::shared().firstRunSheet = [](AppModel&, QWidget* parent) { return new QWidget(parent); };
    auto demo = shell(options({"--demo", "--log-root", "logs"}));
    ShellParts::shared().firstRunSheet = {};
    EXPECT_TRUE(demo->model().isDemo());
    EXPECT_NE(dynamic_cast<DemoProvider*>(demo->model().provider().get()), nullptr);
    // The first run never completed: the welcome shows.
    EXPECT_TRUE(demo->model().isFirstRunPresented());
    // Switching demo off gives a live provider with the launch's log roots still in place.
    QFuture<void> switched = demo->model().setDemoMode(false);
    // The new provider is in place as soon as setDemoMode returns, before its future has finished.
    auto* switchedTo = dynamic_cast<LiveProvider*>(demo->model().provider().get());
    ASSERT_NE(switchedTo, nullptr);
    EXPECT_EQ(switchedTo->rootsOverride(), std::vector<Path>{folder.path() / "logs"});
    // The switch is given up to 20 seconds to finish, so that the shell is not destroyed in the
    // middle of it.
    waitUntil([&] { return switched.isFinished(); }, 20000);
}

TEST_F(AppShellTest, TheNoUsageSettingsLinkOpensTheDataPaneItNames) {
    auto live = shell(options({"--log-root", "logs", "--no-welcome"}));
    // The link is a static call that names no shell, so it works only because a living shell has
    // made itself its target. The settings window is expected to exist once the call returns.
    SettingsLink::open();
    ASSERT_NE(live->settingsWindow(), nullptr);
    auto* view = live->settingsWindow()->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selection(), SettingsPane::data);
}

TEST_F(AppShellTest, AStoredDemoModeStartsInDemoData) {
    // Demo mode can come from the stored choice as well as from the --demo option; it must be
    // stored before the shell is built.
    standard.setBool(QStringLiteral("quendarmeter.demoMode"), true);
    EXPECT_TRUE(shell(options({}))->model().isDemo());
}

// A tour works on a suite of its own, so resetting the first run there writes false to that suite
// and leaves the standard one without a value. The same option without --ui-tour writes to the
// standard suite.
TEST_F(AppShellTest, TheTourKeepsItsOwnDefaults) {
    auto touring = shell(options({"--ui-tour", "--reset-first-run", "--no-welcome"}));
    UserDefaults& tour = touring->defaults();
    EXPECT_NE(&tour, &standard);
    EXPECT_EQ(tour.suiteName(), "org.quendar.QuendarMeter.tour");
    EXPECT_EQ(tour.boolean(kFirstRunCompleted), false);
    EXPECT_EQ(standard.boolean(kFirstRunCompleted), std::nullopt);

    EXPECT_EQ(&shell(options({"--reset-first-run", "--no-welcome"}))->defaults(), &standard);
    EXPECT_EQ(standard.boolean(kFirstRunCompleted), false);
}

TEST_F(AppShellTest, QuitTracesAndLeavesTheEventLoop) {
    // No event loop runs in this test, so the trace line is what shows that quit was carried out.
    auto running = shell(options({"--no-welcome"}));
    running->quit();
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"quitting"});
    // The event loop of the next test starts afresh.
    QCoreApplication::processEvents();
}

// A link of the application both changes the screen and brings up the window. An address with
// another scheme only leaves a notice.
TEST_F(AppShellTest, ALinkMovesTheWindowToItsScreen) {
    auto running = shell(options({"--no-welcome"}));
    running->open("quendarmeter://open?screen=models");
    EXPECT_EQ(running->model().screen(), Screen::models);
    EXPECT_TRUE(running->mainWindow()->isVisible());
    running->open("https://example.com");
    EXPECT_EQ(running->model().notice(), "That link isn't a QuendarMeter link.");
}

TEST_F(AppShellTest, TheAppearanceFollowsTheStoredChoiceAtOnce) {
    auto running = shell(options({"--no-welcome"}));
    // The choice is written straight to the defaults, as the settings pane would store it, and no
    // events are processed before the check: the shell has to react within setString.
    const QString key = QString::fromLatin1(AppearancePreferences::key);
    running->defaults().setString(key, QStringLiteral("dark"));
    EXPECT_EQ(AppearancePreferences::current(), Appearance::dark);
    running->defaults().setString(key, QStringLiteral("light"));
    EXPECT_EQ(AppearancePreferences::current(), Appearance::light);
}

TEST_F(AppShellTest, TheFirstWindowOpensOnTheOverview) {
    registerApplicationParts();
    auto running = shell(options({"--demo", "--no-welcome"}));
    running->showMainWindow();
    // With the parts registered the screen stands inside the detail area, beside its panel.
    QWidget* detail = running->mainWindow()->detailArea();
    // The detail area may be the screen host itself or a container around it, so both are tried.
    auto* host = qobject_cast<ScreenHost*>(detail);
    if (!host) host = detail->findChild<ScreenHost*>();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->screen(), Screen::overview);
    // Compared by class name, which needs the moc data but not the screen's header.
    EXPECT_STREQ(host->screenView()->metaObject()->className(), "quendar::app::OverviewScreen");
}

// The trailing panel opened before a screen was first shown: that screen's controls are made
// after the panel's, yet Tab from the sidebar goes into the screen, and only then into the panel.
TEST_F(AppShellTest, TabFromTheSidebarEntersTheScreenBeforeThePanelBesideIt) {
    registerApplicationParts();
    auto running = shell(options({"--demo", "--no-welcome"}));
    running->showMainWindow();
    MainWindow* window = running->mainWindow();
    window->activateWindow();
    // Tab moves the keyboard focus only in an active window, so nothing below means anything until
    // the window system has activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    running->model().toggleFilters();
    auto* panel = window->findChild<FiltersPanel*>();
    ASSERT_NE(panel, nullptr);
    running->model().setScreen(Screen::sessions);
    auto* host = window->detailArea()->findChild<ScreenHost*>();
    ASSERT_NE(host, nullptr);
    // The table is looked up again on each try because the screen may build it late. It must also
    // be visible and hold rows, so that Tab meets the screen in its final state and not while it
    // is loading.
    ASSERT_TRUE(waitUntil([&] {
        auto* table = host->screenView()->findChild<UsageTableView*>();
        return table != nullptr && table->isVisible() && table->model()->rowCount() > 0;
    }));

    // The focus is put on the sidebar by hand, so a single Tab shows where the order leads next.
    // Any widget inside the screen will do, as long as it is not in the panel.
    window->sidebar()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->sidebar(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(host->isAncestorOf(focused)) << focused->metaObject()->className();
    EXPECT_FALSE(panel->isAncestorOf(focused));
}

TEST_F(AppShellTest, StartActivatesTheModelOnce) {
    auto running = shell(options({"--demo", "--no-welcome"}));
    // The model counts as started as soon as start returns, while the loading goes on behind the
    // future. The menu bar's state is ready only after that future has finished.
    QFuture<void> started = running->start();
    EXPECT_TRUE(running->model().hasStarted());
    ASSERT_TRUE(waitUntil([&] { return started.isFinished(); }, 20000));
    EXPECT_TRUE(std::holds_alternative<MenuBarReady>(running->model().menuBarState()));
    EXPECT_TRUE(running->start().isFinished());  // a second start does nothing more
}

}  // namespace
