/*
 * Tests the main window with a model, a hand-driven clock and a counter in place of quitting. The
 * tests change the model and watch the window follow, or send keys and clicks and read the model
 * back. Focus and visibility may settle only when events run, so many checks wait for them, while
 * the times of notices are stepped through exactly on the harness clock. Some state belongs to the
 * whole process: the reduced motion override and the registered shell parts. What the window shows
 * for a first run depends on the parts registered before it is built.
 */
#include "Shell/MainWindow.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <utility>

#include "Settings/ScanControl.h"
#include "Shell/PartRegistry.h"
#include "Shell/ShellParts.h"
#include "Shell/CommandPalette.h"
#include "Shell/ShellTestSupport.h"
#include "Shell/Sidebar.h"
#include "Style/Motion.h"
#include "support/AppTestSupport.h"
#include "support/RenderToPng.h"

using namespace quendar::app;
using namespace quendar::app::test;
using namespace std::chrono_literals;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // The setup is a parameter so that a derived fixture can ask for a first run; by default there
    // is no welcome.
    explicit MainWindowTest(AppModel::Setup setup = withoutWelcome())
        : harness(std::move(setup)), window(*harness.model, [this] { ++quits; }) {
        // The override holds for the whole process, so the destructor takes it back for the tests
        // that follow.
        Motion::setReduceMotionOverride(true);
        window.show();
        // Widgets can report the focus only in the active window.
        QApplication::setActiveWindow(&window);
    }
    ~MainWindowTest() override { Motion::setReduceMotionOverride(std::nullopt); }

    AppModel& model() { return *harness.model; }

    // The window uses the model and its quit callback writes to the counter, so both are declared
    // before it and outlive it.
    ShellHarness harness;
    int quits = 0;
    MainWindow window;
};

// Return moves to the sessions from a screen that has no search of its own, and takes the text
// along. Projects, agents and tools can be searched themselves, so there it stays on the screen.
TEST_F(MainWindowTest, ReturnInTheSearchLeavesAScreenThatCannotBeSearched) {
    SearchField* search = window.toolbar()->searchField();
    for (Screen screen : {Screen::overview, Screen::activity, Screen::models, Screen::cache, Screen::budget,
                          Screen::insights}) {
        model().setScreen(screen);
        // Clears what the pass before typed, or the second screen would search for "cartcart".
        search->clear();
        QTest::keyClicks(search, QStringLiteral("cart"));
        QTest::keyClick(search, Qt::Key_Return);
        EXPECT_EQ(model().screen(), Screen::sessions) << toString(screen);
        EXPECT_EQ(model().search(), "cart");
    }
    for (Screen screen : {Screen::projects, Screen::agents, Screen::tools}) {
        model().setScreen(screen);
        // Nothing is typed in this loop: the field still holds "cart" from the first one.
        QTest::keyClick(search, Qt::Key_Return);
        EXPECT_EQ(model().screen(), screen) << toString(screen);
    }
    // The model's text reaches the field too.
    model().setSearch("blog");
    EXPECT_EQ(search->text(), "blog");
}

TEST_F(MainWindowTest, FindFocusesTheSearchFieldEveryTime) {
    SearchField* search = window.toolbar()->searchField();
    // The second round shows that a repeated request works like the first and is not dropped
    // because nothing seems to have changed.
    for (int press = 0; press < 2; ++press) {
        window.sidebar()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return !search->hasFocus(); }));
        model().requestSearchFocus();
        EXPECT_TRUE(waitUntil([&] { return search->hasFocus(); })) << "press " << press;
    }
}

TEST_F(MainWindowTest, TheSearchFieldTakesTheKeysOnlyWhenAsked) {
    SearchField* search = window.toolbar()->searchField();
    ASSERT_TRUE(waitUntil([&] { return window.sidebar()->hasFocus(); }));  // the window opens on the screen list
    // The palette gives the keys back to where they were, the screen list or the search field.
    for (QWidget* before : {static_cast<QWidget*>(window.sidebar()), static_cast<QWidget*>(search)}) {
        before->setFocus();
        ASSERT_TRUE(waitUntil([&] { return before->hasFocus(); }));
        model().setIsPaletteOpen(true);
        // The palette must really have taken the keys before it closes; otherwise the last check
        // would pass without any handing back.
        ASSERT_TRUE(waitUntil([&] { return window.paletteOverlay()->palette()->queryField()->hasFocus(); }));
        model().setIsPaletteOpen(false);
        EXPECT_TRUE(waitUntil([&] { return before->hasFocus(); })) << before->metaObject()->className();
    }
}

// A focused widget that hides (a screen left, a panel closed) hands the focus on as Tab does; it
// goes back to the screen list then, without the keyboard's ring that only a real Tab brings.
TEST_F(MainWindowTest, FocusPassedOnFromAHiddenWidgetIsNoTab) {
    // Sits on the application, so it sees focus events for whichever widget receives them and
    // keeps the latest reason. Returning false lets the events go on.
    struct LastFocus final : QObject {
        std::optional<Qt::FocusReason> reason;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::FocusIn) reason = static_cast<QFocusEvent*>(event)->reason();
            return false;
        }
    } last;
    qApp->installEventFilter(&last);
    auto* inside = new QPushButton(QStringLiteral("inside"), window.detailArea());
    inside->show();
    inside->setFocus();
    ASSERT_TRUE(waitUntil([&] { return inside->hasFocus(); }));
    // Forgets the reason from setFocus above, so that only the move caused by hiding is judged.
    last.reason.reset();
    inside->hide();
    // There is no wait here: the focus has to move on within hide() itself.
    ASSERT_TRUE(last.reason.has_value());
    EXPECT_NE(*last.reason, Qt::TabFocusReason);
    EXPECT_NE(*last.reason, Qt::BacktabFocusReason);
    EXPECT_TRUE(window.sidebar()->hasFocus());

    window.sidebar()->setFocus();
    last.reason.reset();
    // The counterpart: a real Tab must still arrive with the Tab reason, so the reason is not
    // simply changed for every move.
    QTest::keyClick(window.sidebar(), Qt::Key_Tab);
    EXPECT_EQ(last.reason, Qt::TabFocusReason);
    qApp->removeEventFilter(&last);
    // The detail area owns the button as its parent; deleting the button first takes it off that
    // parent's list.
    delete inside;
}

TEST_F(MainWindowTest, TheToolbarShowsTheScreenOverTheFilter) {
    model().setScreen(Screen::models);
    EXPECT_EQ(window.toolbar()->title(), "Models");
    EXPECT_EQ(window.toolbar()->subtitle(), QString::fromStdString(model().filterDescription()));
}

// A scan's summary of any length leaves the search field and the buttons where they stand, at the
// smallest width and the usual one.
TEST_F(MainWindowTest, TheToolbarsControlsStayPutWhateverTheScanStatusSays) {
    // The registration is kept for the whole process, and the fixture's window was built before
    // it. The test therefore makes a toolbar of its own afterwards, which gets the registered
    // controls.
    registerApplicationParts();  // the scan control, share menu and filter button
    MainToolbar toolbar(model());
    ASSERT_NE(toolbar.findChild<ScanControl*>(), nullptr);
    ScanSummary summary;
    summary.finishedAt = 1'773'144'000'000;
    // The states run from no text to very long text: idle, a scan that found nothing, a running
    // one, one with 200 turns, one with nine-digit numbers and a failure.
    std::vector<ScanState> states = {ScanState::idle(), ScanState::finished(summary), ScanState::running()};
    summary.updatedFiles = 1;
    summary.turnsAdded = 200;
    states.push_back(ScanState::finished(summary));
    summary.newFiles = 123456;
    summary.turnsAdded = 123'456'789;
    states.push_back(ScanState::finished(summary));
    states.push_back(ScanState::failed("gone"));
    for (const int width : {MainWindow::minimumContentWidth, MainWindow::defaultWidth}) {
        std::vector<std::vector<QRect>> places;
        for (const ScanState& state : states) {
            model().setScan(state);
            // Rendering gives the toolbar its size and a finished layout; the picture itself is
            // not used.
            renderWidget(toolbar, Appearance::light, QSize(width, MainToolbar::barHeight));
            std::vector<QRect> controls = {toolbar.searchField()->geometry()};
            // Buttons can sit inside other widgets, so their corners are mapped to the toolbar to
            // be comparable.
            for (const QToolButton* button : toolbar.findChildren<QToolButton*>())
                controls.emplace_back(button->mapTo(&toolbar, QPoint(0, 0)), button->size());
            places.push_back(controls);
        }
        // Each state is compared with the idle one at the same width, so a button that moves,
        // grows or disappears fails the test.
        for (size_t index = 1; index < places.size(); ++index) EXPECT_EQ(places[index], places[0]) << width << " " << index;
    }
}

TEST_F(MainWindowTest, TheMinimumSizeIsTheContentsSoAMenuBarAddsToIt) {
    QMenuBar* bar = window.menuBar();
    bar->addMenu(QStringLiteral("File"));
    window.show();
    // The minimum belongs to the content, so a menu bar inside the window has to make the whole
    // window taller and must not take its room from the content.
    window.resize(10, 10);  // the layout holds the window at its minimum
    ASSERT_TRUE(waitUntil([&] { return window.centralWidget()->height() >= MainWindow::minimumContentHeight; }));
    EXPECT_GE(window.centralWidget()->width(), MainWindow::minimumContentWidth);
    const int barHeight = bar->isVisible() && !bar->isNativeMenuBar() ? bar->height() : 0;  // a native bar takes no room
    EXPECT_GE(window.height(), MainWindow::minimumContentHeight + barHeight);
}

TEST_F(MainWindowTest, ANoticeShowsForItsLengthFromWhenItWasSet) {
    NoticeBanner* banner = window.noticeBanner();
    // Length is counted in characters as a reader sees them. The emoji takes two UTF-16 units, so
    // this string has size 41 but counts as 40 and still gets the short time. One more character
    // makes 41 and gets 6000 ms.
    const QString forty = QString(38, QLatin1Char('a')) + QStringLiteral("\u00E9\U0001F600");  // 40 as seen
    ASSERT_EQ(NoticeBanner::displayTime(forty), 2000ms);
    ASSERT_EQ(NoticeBanner::displayTime(forty + QStringLiteral("x")), 6000ms);
    ASSERT_EQ(NoticeBanner::displayTime(QStringLiteral("Link copied")), 2000ms);

    model().setNotice("Link copied");
    EXPECT_TRUE(banner->isShowing());
    // The second notice is set at 1500 ms. After 1000 ms more the first one's 2000 ms are over,
    // but the new text must stay. It then goes after 1000 + 4999 + 1 = 6000 ms of its own.
    harness.clock.advance(1500ms);
    model().setNotice((forty + QStringLiteral("x")).toStdString());
    harness.clock.advance(1000ms);  // the first text's time is over; the new one keeps showing
    EXPECT_TRUE(model().notice().has_value());
    harness.clock.advance(4999ms);
    EXPECT_TRUE(model().notice().has_value());
    harness.clock.advance(1ms);
    EXPECT_FALSE(model().notice().has_value());
    EXPECT_TRUE(waitUntil([&] { return !banner->isShowing(); }));
}

TEST_F(MainWindowTest, TheSameTextAgainDoesNotExtendItAndClearingRemovesItAtOnce) {
    NoticeBanner* banner = window.noticeBanner();
    model().setNotice("Saved");
    harness.clock.advance(1500ms);
    model().setNotice("Saved");
    // 1500 + 500 ms is the full time counted from the first call, so setting the same text at 1500
    // ms did not start it again.
    harness.clock.advance(500ms);
    EXPECT_FALSE(model().notice().has_value());

    model().setNotice("Exported");
    model().setNotice(std::nullopt);
    EXPECT_FALSE(banner->isShowing());
    // No earlier timer clears a notice set afterwards.
    harness.clock.advance(1000ms);
    // "Exported" was set 1000 ms ago, so its timer, had it survived the clearing, would fire 1000
    // ms from now. "Copied" still standing after 1500 ms shows that it did not.
    model().setNotice("Copied");
    harness.clock.advance(1500ms);
    EXPECT_EQ(model().notice(), "Copied");
}

TEST_F(MainWindowTest, ClosingHidesWhileTheTrayItemShowsElseQuits) {
    // The window asks this function when it is closed. True only hides it and leaves the counter
    // at 0; false calls the quit callback once.
    window.setCloseHides([] { return true; });
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits, 0);
    window.show();
    window.setCloseHides([] { return false; });
    window.close();
    EXPECT_EQ(quits, 1);
}

// A welcome card as the settings layer makes it: a button that completes the first run.
AppModel::Setup withWelcomeCard() {
    ShellParts::shared().firstRunSheet = [](AppModel& model, QWidget* parent) {
        auto* sheet = new QWidget(parent);
        sheet->setFixedSize(480, 300);
        auto* start = new QPushButton(QStringLiteral("Start scanning"), sheet);
        QObject::connect(start, &QPushButton::clicked, &model, [&model] { model.completeFirstRun(); });
        return sheet;
    };
    return AppModel::Setup {};
}

class WelcomeTest : public MainWindowTest {
protected:
    // The argument is evaluated before the base class is built, so the card is registered by the
    // time the window looks for it.
    WelcomeTest() : MainWindowTest(withWelcomeCard()) {}
    // Clears the shared factory so that later tests in the process do not get this card.
    ~WelcomeTest() override { ShellParts::shared().firstRunSheet = {}; }
};

TEST_F(WelcomeTest, TheWelcomeBlocksTheWindowAboveThePaletteAndTheNotice) {
    ASSERT_TRUE(model().isFirstRunPresented());
    WelcomeOverlay* welcome = window.welcomeOverlay();
    ASSERT_NE(welcome, nullptr);
    EXPECT_FALSE(window.toolbar()->isVisible());

    model().setIsPaletteOpen(true);
    model().setNotice("Link copied");
    // Qt keeps sibling widgets in stacking order, the last one on top, so a higher index in this
    // list means nearer to the user. The expected order is palette, notice, welcome.
    const QObjectList layers = welcome->parentWidget()->children();
    const auto position = [&](QObject* layer) { return layers.indexOf(layer); };
    EXPECT_LT(position(window.paletteOverlay()), position(window.noticeBanner()));
    EXPECT_LT(position(window.noticeBanner()), position(welcome));

    // A click on the dimmed part does nothing: the palette underneath stays open.
    clickAt(*welcome, QPointF(5, 5));
    EXPECT_TRUE(model().isPaletteOpen());

    // "Start scanning" closes it for good and brings the toolbar back.
    welcome->sheet()->findChild<QPushButton*>()->click();
    EXPECT_FALSE(model().isFirstRunPresented());
    EXPECT_EQ(window.welcomeOverlay(), nullptr);
    EXPECT_TRUE(window.toolbar()->isVisible());
    // The completion is also written to the defaults, not just held in the model.
    EXPECT_EQ(harness.defaults.boolean(QStringLiteral("quendarmeter.firstRunCompleted")), true);
}

TEST_F(WelcomeTest, StartingLeavesTheKeysOnTheScreenListNotInTheSearch) {
    WelcomeOverlay* welcome = window.welcomeOverlay();
    ASSERT_NE(welcome, nullptr);
    welcome->sheet()->findChild<QPushButton*>()->click();
    // With the card gone the focus needs a new home, and the search field must not be the one to
    // catch it.
    EXPECT_TRUE(waitUntil([&] { return window.sidebar()->hasFocus(); }));
    EXPECT_FALSE(window.toolbar()->searchField()->hasFocus());
}

TEST_F(MainWindowTest, WithoutAWelcomeCardNoWelcomeBlocksTheWindow) {
    // A test before this one in the same process may have registered the application's parts.
    struct WithoutWelcomeCard {
        // Takes the factory out and puts it back when the test ends, even if an ASSERT returns
        // early. It is declared before the window, so it is restored only after that window is
        // gone.
        ShellParts::ViewFactory registered = std::exchange(ShellParts::shared().firstRunSheet, {});
        ~WithoutWelcomeCard() { ShellParts::shared().firstRunSheet = registered; }
    } withoutWelcomeCard;
    AppModel::Setup setup;
    // The fixture's model has its welcome switched off, so this test needs a second harness with a
    // first run.
    ShellHarness firstRun(std::move(setup));
    ASSERT_TRUE(firstRun.model->isFirstRunPresented());
    MainWindow bare(*firstRun.model, [] {});
    // The model still presents a first run, but without a card to finish it an overlay would lock
    // the window for good.
    EXPECT_EQ(bare.welcomeOverlay(), nullptr);
}

}  // namespace
