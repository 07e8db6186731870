/*
 * Drives the command palette with key and mouse events sent to an overlay that lies over a plain
 * window. The model is the shared state: raising its palette flag makes the overlay build a
 * palette, and lowering it takes the palette away. Typing goes through the query field and filters
 * the rows, while the search for sessions waits on the harness clock, which the tests advance by
 * hand. Rows that run are judged mostly by what the model holds afterwards. A palette reference is
 * good only until that palette closes, so a test that closes one opens another before going on.
 */
#include "Shell/CommandPalette.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "Shell/ShellTestSupport.h"
#include "support/AppTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;
using namespace std::chrono_literals;

namespace {

class CommandPaletteTest : public ::testing::Test {
protected:
    // The overlay is sized by hand, since the window has no layout that would stretch it over the
    // 1000 by 700 area.
    CommandPaletteTest() : overlay(*harness.model, &window) {
        window.resize(1000, 700);
        overlay.setGeometry(window.rect());
        window.show();
    }

    AppModel& model() { return *harness.model; }

    // The flag must build the palette before the setter returns, as no event loop runs in between.
    // The null check is an EXPECT because gtest's ASSERT macros need a function that returns void.
    CommandPalette& open() {
        model().setIsPaletteOpen(true);
        EXPECT_NE(overlay.palette(), nullptr);
        return *overlay.palette();
    }

    // Keys go to the query field, not to the palette, as they would for a user. Arrows, Return and
    // Escape therefore have to work while the field has the focus.
    static void type(CommandPalette& palette, const QString& text) { QTest::keyClicks(palette.queryField(), text); }
    static void press(CommandPalette& palette, Qt::Key key) { QTest::keyClick(palette.queryField(), key); }

    // Titles come in the order of the rows, so comparing the list checks the order as well as the
    // filtering.
    static QStringList shownTitles(const CommandPalette& palette) {
        QStringList titles;
        for (const PaletteRowView* row : palette.rowViews()) titles << row->item().title;
        return titles;
    }

    // The order of these members matters: the overlay needs the model and the window when it is
    // built. Destruction runs the other way, so the overlay is gone before the window and the
    // model it was given.
    ShellHarness harness {withoutWelcome()};
    QWidget window;
    CommandPaletteOverlay overlay;
};

TEST_F(CommandPaletteTest, EachOpeningStartsAfreshAndEscapeCloses) {
    model().setScreen(Screen::cache);
    CommandPalette& palette = open();
    EXPECT_EQ(palette.rowViews().size(), 15u);
    EXPECT_EQ(palette.highlighted(), 0);
    type(palette, QStringLiteral("budg"));
    EXPECT_EQ(shownTitles(palette), QStringList({"Budget"}));
    press(palette, Qt::Key_Escape);
    EXPECT_FALSE(model().isPaletteOpen());
    EXPECT_EQ(overlay.palette(), nullptr);

    // The first palette closed with "budg" in its field and one row left. An empty field and the
    // full 15 rows show that nothing of that query is carried over.
    CommandPalette& again = open();
    EXPECT_EQ(again.queryField()->text(), "");
    EXPECT_EQ(again.rowViews().size(), 15u);
}

namespace {

// Collects what a widget is asked to repaint.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted |= static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace

TEST_F(CommandPaletteTest, AShrinkingCardTakesItsOldShadowAlongAndOnlyTheBackdropCloses) {
    CommandPalette& palette = open();
    // Runs the event loop for a moment so that the card has its final place before its geometry is
    // read. The same wait after typing lets it shrink.
    QTest::qWait(20);
    const QRect before = palette.geometry();
    PaintRecorder recorder;
    overlay.installEventFilter(&recorder);
    type(palette, QStringLiteral("budg"));
    QTest::qWait(20);
    const QRect after = palette.geometry();
    // The card must really have become smaller, or the shadow check below would say nothing about
    // shrinking. QRect::bottom() is the last row inside the card, so the checked strip covers the
    // 16 rows from the second one under it.
    ASSERT_LT(after.height(), before.height());
    // What the backdrop repaints around the card reaches the old shadow under the old bottom edge.
    EXPECT_TRUE(CommandPaletteOverlay::shadowBounds(before).contains(QRect(before.left(), before.bottom() + 2, before.width(), 16)));

    // A click on the card between its parts (the search row's margin, the divider) keeps it open.
    QTest::mouseClick(&palette, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseClick(&palette, Qt::LeftButton, {}, QPoint(palette.width() / 2, palette.queryField()->geometry().bottom() + 8));
    EXPECT_TRUE(model().isPaletteOpen());
    // The same pointer means the card was never closed and built again by the two clicks.
    EXPECT_EQ(overlay.palette(), &palette);
    // The backdrop closes it.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(10, overlay.height() - 10));
    EXPECT_FALSE(model().isPaletteOpen());
}

TEST_F(CommandPaletteTest, ArrowsWrapAndTypingOrHoverMoveTheHighlight) {
    CommandPalette& palette = open();
    const int count = static_cast<int>(palette.rowViews().size());
    // Up from row 0 wraps to the last row, and Down from there wraps back to 0.
    press(palette, Qt::Key_Up);
    EXPECT_EQ(palette.highlighted(), count - 1);
    press(palette, Qt::Key_Down);
    EXPECT_EQ(palette.highlighted(), 0);
    // Leaves row 0 first, so that the return to 0 after typing can be seen. A single space changes
    // the query yet keeps enough rows for indexes 2 and 3 below.
    press(palette, Qt::Key_Down);
    type(palette, QStringLiteral(" "));
    EXPECT_EQ(palette.highlighted(), 0);

    // A row appearing under a resting pointer is entered but not moved over: the highlight stays.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(palette.rowViews()[2], &enter);
    EXPECT_EQ(palette.highlighted(), 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), QPointF(6, 6), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(palette.rowViews()[2], &move);
    EXPECT_EQ(palette.highlighted(), 2);
    // Keys and pointer share one highlight: Down goes on from the hovered row 2 to row 3, not from
    // where the keys had left it.
    press(palette, Qt::Key_Down);
    EXPECT_EQ(palette.highlighted(), 3);
    EXPECT_TRUE(palette.rowViews()[3]->isHighlighted());
}

TEST_F(CommandPaletteTest, TabKeepsTheKeysInTheFieldSoEscapeStillCloses) {
    // Gives Tab another place to go. Without a second focusable widget the focus could stay in the
    // query field for want of a choice. The window owns it.
    auto* before = new QLineEdit(&window);
    before->show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so the focus checks need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CommandPalette& palette = open();
    ASSERT_TRUE(palette.queryField()->hasFocus());
    press(palette, Qt::Key_Tab);
    EXPECT_TRUE(palette.queryField()->hasFocus());
    // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier still set.
    QTest::keyClick(palette.queryField(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(palette.queryField()->hasFocus());
    EXPECT_EQ(palette.highlighted(), 0);
    press(palette, Qt::Key_Escape);
    EXPECT_FALSE(model().isPaletteOpen());
}

TEST_F(CommandPaletteTest, ReturnOnNoMatchesDoesNothing) {
    model().setScreen(Screen::cache);
    CommandPalette& palette = open();
    // No row matches this text on the cache screen, so Down and Return act on an empty list. The
    // palette staying open and the screen staying put show that neither key picked anything.
    type(palette, QStringLiteral("csv"));
    EXPECT_TRUE(palette.rowViews().empty());
    press(palette, Qt::Key_Down);
    press(palette, Qt::Key_Return);
    EXPECT_TRUE(model().isPaletteOpen());
    EXPECT_EQ(model().screen(), Screen::cache);
}

TEST_F(CommandPaletteTest, ReturnRunsTheHighlightedRow) {
    CommandPalette& palette = open();
    type(palette, QStringLiteral("over"));
    press(palette, Qt::Key_Return);
    EXPECT_FALSE(model().isPaletteOpen());
    EXPECT_EQ(model().screen(), Screen::overview);

    // Moves to a third screen, so that arriving at the tools can only come from the second Return.
    model().setScreen(Screen::models);
    CommandPalette& second = open();
    type(second, QStringLiteral("tool"));
    press(second, Qt::Key_Return);
    EXPECT_EQ(model().screen(), Screen::tools);
}

TEST_F(CommandPaletteTest, RangeAndProjectRowsWriteTheCommittedFilter) {
    // Fills the other parts of the filter, so that a row which resets more than it should is
    // noticed. The range row may change the range alone and must leave the screen as it is.
    UsageFilter chosen;
    chosen.models = NameSet {"claude-opus-4"};
    chosen.projects = {"shop"};
    chosen.branches = {"main"};
    chosen.timeZone = TimeZoneChoice::utc;
    model().setFilter(chosen);
    model().setScreen(Screen::activity);

    open().run(PaletteItem::range(RangePreset::last7));
    UsageFilter expected = chosen;
    expected.range = DateRangeSelection::preset(RangePreset::last7);
    EXPECT_EQ(model().filter(), expected);
    EXPECT_EQ(model().screen(), Screen::activity);

    // The project already chosen alone keeps its branches ...
    open().run(PaletteItem::project("shop"));
    EXPECT_EQ(model().filter().branches, NameSet {"main"});
    EXPECT_EQ(model().screen(), Screen::projects);
    // ... another project clears them.
    open().run(PaletteItem::project("blog"));
    EXPECT_EQ(model().filter().projects, NameSet {"blog"});
    EXPECT_TRUE(model().filter().branches.empty());
    // Only the branches depend on the project; the chosen models outlive the change from "shop" to
    // "blog".
    EXPECT_EQ(model().filter().models, chosen.models);
}

TEST_F(CommandPaletteTest, SessionAndFilterRowsActOnTheModel) {
    SessionRow row;
    row.id = "abcdef0123";
    open().run(PaletteItem::session(row));
    EXPECT_EQ(model().screen(), Screen::sessions);
    EXPECT_EQ(model().selectedSessionID(), "abcdef0123");

    // With the session's panel shown, the filters row offers to show them and replaces the panel.
    CommandPalette& palette = open();
    type(palette, QStringLiteral("filters"));
    ASSERT_EQ(shownTitles(palette), QStringList({"Show filters"}));
    press(palette, Qt::Key_Return);
    // The trailing panel holds either a session or the filters, so showing the filters also drops
    // the selected session.
    EXPECT_EQ(model().selectedSessionID(), std::nullopt);
    ASSERT_TRUE(model().trailingPanel());
    EXPECT_TRUE(model().trailingPanel()->isFilters());

    // Index 1 is a position in the list of actions for this screen. A change in their order
    // changes what this line runs.
    open().run(PaletteActions::items(Screen::sessions, true, false)[1]);  // copy link
    EXPECT_EQ(harness.pasteboard.texts.size(), 1u);
    EXPECT_EQ(model().notice(), "Link copied");
}

// The delay is 120 ms and each key starts it anew. After "a" 60 ms pass, then "r" is typed: at 119
// ms more nothing has been searched, although "a" is 179 ms old by then. One further millisecond
// sends a single search for "Car".
TEST_F(CommandPaletteTest, TypingWithinTheDelayMakesOneSessionSearch) {
    harness.provider->rows.resize(2);
    harness.provider->rows[0].id = "first-session";
    harness.provider->rows[0].title = "Fix the cart";
    harness.provider->rows[1].id = "second-session";
    UsageFilter chosen;
    chosen.projects = {"shop"};
    model().setFilter(chosen);

    CommandPalette& palette = open();
    type(palette, QStringLiteral("C"));
    harness.clock.advance(200ms);
    EXPECT_TRUE(harness.provider->searches().empty());  // one character searches nothing

    type(palette, QStringLiteral("a"));
    harness.clock.advance(60ms);
    type(palette, QStringLiteral("r"));
    harness.clock.advance(119ms);
    EXPECT_TRUE(harness.provider->searches().empty());
    harness.clock.advance(1ms);
    // The clock only starts the search; its answer arrives later, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return palette.sessions().size() == 2; }));
    EXPECT_EQ(harness.provider->searches(), std::vector<std::string>{"Car"});
    // All of history, within the chosen projects.
    UsageFilter searched = chosen;
    searched.range = DateRangeSelection::preset(RangePreset::allTime);
    EXPECT_EQ(harness.provider->filters().front(), searched);
    // The provider returned two sessions, but only one carries this title, and it must be shown
    // once.
    EXPECT_EQ(shownTitles(palette).filter(QStringLiteral("Fix the cart")).size(), 1);

    // A failed search empties the found sessions.
    harness.provider->fail = true;
    type(palette, QStringLiteral("t"));
    harness.clock.advance(120ms);
    ASSERT_TRUE(waitUntil([&] { return palette.sessions().empty(); }));
    // The second search was really made, so the empty list comes from its failure. "Cart" matches
    // no fixed row either, which leaves nothing to show.
    EXPECT_EQ(harness.provider->searches().size(), 2u);
    EXPECT_TRUE(shownTitles(palette).isEmpty());
}

}  // namespace
