// The session detail panel over a provider of fixed records: its load, failure and retry, the
// scope a run sets, the layout that follows the panel's width, the copy button, the charts' hover,
// and pictures of it in both appearances.
#include "Components/TextLine.h"
#include "Components/ChartCanvas.h"
#include "Components/RowButton.h"
#include "Components/ShareBars.h"
#include "Components/SmallComponents.h"
#include "Components/StateViews.h"
#include "Components/SymbolButton.h"
#include "Screens/SessionAgentRuns.h"
#include "Screens/SessionDetailHeader.h"
#include "Screens/SessionDetailView.h"
#include "Components/SelectableLine.h"
#include "Screens/SessionTurnCharts.h"
#include "Screens/SessionTurnList.h"
#include "Screens/ScreensFixture.h"
#include "support/RenderToPng.h"

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

class SessionDetailViewTest : public ScreensTest {
protected:
    // Returns as soon as the view is shown, normally before its answer has arrived, so callers
    // wait for loaded() or for the error view before they read anything from it.
    std::unique_ptr<SessionDetailView> open(const std::string& id, int width = 760) {
        auto view = std::make_unique<SessionDetailView>(*model, id);
        view->resize(width, 900);
        view->show();
        return view;
    }
    // The content pointer is null until a first answer is in, which makes it the sign that loading
    // succeeded.
    static bool loaded(SessionDetailView& view) { return view.content() != nullptr; }
};

}  // namespace

TEST_F(SessionDetailViewTest, ShowsProgressThenTheSessionAndAFailureWithARetry) {
    provider->details["0123abcd-9999"] = sessionDetail("0123abcd-9999", 40);
    // Held before the view opens, so the answer cannot arrive before the two null checks have seen
    // the loading state.
    provider->hold();
    auto view = open("0123abcd-9999");
    EXPECT_EQ(view->content(), nullptr);
    EXPECT_EQ(view->errorView(), nullptr);
    provider->release();
    ASSERT_TRUE(waitUntil([&] { return loaded(*view); }));
    EXPECT_TRUE(shows(view->content()->header(), "Tighten the scan coordinator's retry path"));

    // A session gone from the store.
    auto gone = open("0123abcd-gone");
    // No record exists for this id, so the provider throws sessionNotFound and the view ends up
    // with an error view instead of content.
    ASSERT_TRUE(waitUntil([&] { return gone->errorView() != nullptr; }));
    EXPECT_TRUE(shows(gone->errorView(), "Couldn't load this view"));
    // The message gives the short form 0123abcd of the id, not the whole 0123abcd-gone.
    EXPECT_TRUE(shows(gone->errorView(), "The session 0123abcd is no longer in the database."));
    const int calls = provider->detailCalls;
    {
        // The view is open and the provider can be called from a worker, so the new record goes in
        // under the provider's lock.
        std::lock_guard lock(provider->mutex_);
        provider->details["0123abcd-gone"] = sessionDetail("0123abcd-gone", 3);
    }
    gone->errorView()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return loaded(*gone); }));
    // The failed request was counted before calls was read, so one more means that the click asked
    // exactly once.
    EXPECT_EQ(provider->detailCalls, calls + 1);
}

TEST_F(SessionDetailViewTest, TheToolsSectionListsEightOfTwelveAndSaysWhenNoneWereCalled) {
    provider->details["many"] = sessionDetail("many", 10, 12);
    // With no tools at all, the section still has to say so and show a count of zero.
    provider->details["none"] = sessionDetail("none", 2, 0);
    auto many = open("many");
    auto none = open("none");
    ASSERT_TRUE(waitUntil([&] { return loaded(*many) && loaded(*none); }));
    QWidget* tools = many->content()->toolsSection();
    EXPECT_EQ(tools->findChildren<ProportionBar*>().size(), 8);
    // Bars are measured against the most called tool: the first has 40 calls out of 40, so it is
    // full.
    EXPECT_EQ(tools->findChildren<ProportionBar*>().front()->fraction(), 1.0);
    EXPECT_TRUE(shows(tools, "282 calls"));  // 40 + 37 + … + 7, all twelve
    // The second tool's raw name is mcp__github__create_issue; the section shows its server and
    // tool parts.
    EXPECT_TRUE(shows(tools, QString::fromUtf8("github \u00B7 create_issue")));
    EXPECT_TRUE(shows(none->content()->toolsSection(), "No tools were called."));
    EXPECT_TRUE(shows(none->content()->toolsSection(), "0 calls"));
}

// Run-1 owns turns 11 to 14 of the 20, which gives the count of 4 below. The run rows, the scope,
// the list and the pill are checked together because one click has to move them all.
TEST_F(SessionDetailViewTest, ChoosingARunNarrowsTheTurnListAndChoosingItAgainShowsAll) {
    provider->details["runs"] = sessionDetail("runs", 20);
    auto view = open("runs");
    ASSERT_TRUE(waitUntil([&] { return loaded(*view); }));
    SessionDetailContent* content = view->content();
    SessionTurnList* list = content->turnList();
    EXPECT_EQ(list->detailText(), "20 of 20");
    EXPECT_EQ(list->scopePill(), nullptr);

    const std::vector<RowButton*>& runs = content->agentRuns()->rows();
    ASSERT_EQ(runs.size(), 2u);
    runs[0]->click();
    EXPECT_EQ(content->scope(), TurnListScope::agent("run-1"));
    EXPECT_EQ(list->detailText(), "4 of 20");
    EXPECT_EQ(list->listModel()->rowCount(), 4);
    ASSERT_NE(list->scopePill(), nullptr);
    EXPECT_EQ(list->scopePill()->text(), "Explore run");
    EXPECT_TRUE(runs[0]->isSelected());

    runs[1]->click();  // the selection moves to the second run, which has no turns here
    EXPECT_EQ(list->detailText(), "0 of 20");
    EXPECT_FALSE(runs[0]->isSelected());
    EXPECT_TRUE(runs[1]->isSelected());
    // A click on the run already chosen clears the scope instead of setting it again.
    runs[1]->click();
    EXPECT_EQ(content->scope(), TurnListScope::all());
    EXPECT_FALSE(runs[1]->isSelected());

    runs[0]->click();
    // The second way back to all turns. It has to clear the row's selection too, although the row
    // itself was not clicked.
    static_cast<QAbstractButton*>(list->showAllButton())->click();
    EXPECT_EQ(content->scope(), TurnListScope::all());
    EXPECT_FALSE(runs[0]->isSelected());
    // The figures, charts and tools describe the whole session whatever the scope.
    EXPECT_EQ(content->charts()->figures().turnCount(), 20);
}

TEST_F(SessionDetailViewTest, AnotherSessionKeepsTheOldOneUntilItArrivesThenShowsAllTurns) {
    provider->details["first"] = sessionDetail("first", 20);
    provider->details["second"] = sessionDetail("second", 12);
    auto view = open("first");
    ASSERT_TRUE(waitUntil([&] { return loaded(*view); }));
    // A scope is set so that the switch has something to drop. The second session has a run-1 as
    // well, with turns 7 to 10, so a scope carried over by mistake would still find turns and go
    // unnoticed in the list.
    view->content()->agentRuns()->rows()[0]->click();

    // Holding the answer keeps the view between the two sessions for as long as the checks need.
    provider->hold();
    view->setSessionID("second");
    // Gives the view its chance to react to the new id; the old content has to survive that.
    QApplication::processEvents();
    ASSERT_NE(view->content(), nullptr);
    EXPECT_EQ(view->content()->detail().session.id, "first");
    provider->release();
    // The id is compared as well as the pointer, because the old content is there from the start
    // and would end the wait too early.
    ASSERT_TRUE(waitUntil([&] { return view->content() && view->content()->detail().session.id == "second"; }));
    EXPECT_EQ(view->content()->scope(), TurnListScope::all());
}

// A refresh of the same session differs from a change of session: here the scope has to stay. With
// 21 turns the half is still 10, so run-1 keeps turns 11 to 14 and the scope still names a run
// that exists.
TEST_F(SessionDetailViewTest, ALineAppendedToTheShownSessionShowsWithoutLosingTheScope) {
    provider->details["live"] = sessionDetail("live", 20);
    auto view = open("live");
    ASSERT_TRUE(waitUntil([&] { return loaded(*view); }));
    view->content()->agentRuns()->rows()[0]->click();
    {
        std::lock_guard lock(provider->mutex_);
        provider->details["live"] = sessionDetail("live", 21);
    }
    model->raiseDataVersion();
    ASSERT_TRUE(waitUntil([&] { return view->content() && view->content()->charts()->figures().turnCount() == 21; }));
    EXPECT_EQ(view->content()->scope(), TurnListScope::agent("run-1"));

    // Hidden, the view asks once it shows again.
    const int calls = provider->detailCalls;
    // Data changes while hidden must not cost a request. Two changes are raised, and showing the
    // view again is expected to ask once, not once for each.
    view->hide();
    model->raiseDataVersion();
    model->raiseDataVersion();
    QApplication::processEvents();
    EXPECT_EQ(provider->detailCalls, calls);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return provider->detailCalls == calls + 1; }));
}

TEST_F(SessionDetailViewTest, ChartsStandBesideTheTurnsOnlyWhenBothFit) {
    // The limit itself counts as wide enough: 680 stands side by side, 679 does not.
    EXPECT_FALSE(ChartsAndTurns::sideBySide(679));
    EXPECT_TRUE(ChartsAndTurns::sideBySide(680));
    provider->details["wide"] = sessionDetail("wide", 30);
    // The same record opened at two view widths, one on each side of the limit, so any difference
    // in placement comes from the width alone.
    auto wide = open("wide", 760);
    auto narrow = open("wide", 560);
    ASSERT_TRUE(waitUntil([&] { return loaded(*wide) && loaded(*narrow); }));
    QApplication::processEvents();
    const auto placement = [](SessionDetailContent* content) {
        return std::pair(content->charts()->geometry(), content->turnList()->geometry());
    };
    const auto [wideCharts, wideList] = placement(wide->content());
    EXPECT_EQ(wideCharts.top(), wideList.top());
    // QRect::right() is the last pixel inside the rectangle, so this allows a gap of 19 empty
    // pixels or more. bottom() counts the same way in the stacked check below.
    EXPECT_GE(wideList.left(), wideCharts.right() + 20);
    const auto [narrowCharts, narrowList] = placement(narrow->content());
    EXPECT_GE(narrowList.top(), narrowCharts.bottom() + 20);
    EXPECT_EQ(narrowList.left(), narrowCharts.left());

    // Side by side the page is as tall as that layout: a view that holds it has nothing to scroll.
    QWidget* page = wide->widget();
    // The view is given the height the page reports for this width plus 8 spare pixels. A scroll
    // bar would then mean that the page lays out taller than it reports, for instance by still
    // reckoning with the stacked layout. The page also has to stretch over the spare pixels.
    wide->resize(860, page->heightForWidth(860) + 8);
    QApplication::processEvents();
    EXPECT_FALSE(wide->verticalScrollBar()->isVisible());
    EXPECT_EQ(page->height(), wide->viewport()->height());
}

TEST_F(SessionDetailViewTest, TheHeaderCopiesTheWholeIdAndSaysSo) {
    const std::string id = "0123abcd-0000-4000-8000-0123456789ab-with-a-long-tail";
    provider->details[id] = sessionDetail(id, 2);
    // Without a title the header falls back to "Untitled", in the label and in its tooltip.
    provider->details[id].session.title.reset();
    auto view = open(id, 360);
    ASSERT_TRUE(waitUntil([&] { return loaded(*view); }));
    // Loaded does not yet mean laid out. The id line has to shrink below 320 before its shortened
    // text can be checked, since at full width there may be nothing to cut.
    ASSERT_TRUE(waitUntil([&] { return view->content()->header()->idView()->width() < 320; }));
    SessionDetailHeader* header = view->content()->header();
    EXPECT_EQ(header->titleView()->text(), "Untitled");
    EXPECT_EQ(header->titleView()->toolTip(), plainToolTip(QStringLiteral("Untitled")));
    EXPECT_EQ(header->branchView()->text(), "main");
    EXPECT_NE(header->idView()->displayedText(), QString::fromStdString(id));  // cut in the middle
    // Clicked, it is whole for a selection, which copies it whole.
    header->window()->activateWindow();
    // Focus given with a mouse reason stands in for a click on the line, which swaps the shortened
    // id for the whole one.
    header->idView()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return header->idView()->displayedText() == QString::fromStdString(id); }));
    header->idView()->selectAll();
    header->idView()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(id));
    // Cleared so that the button has to fill the clipboard itself; otherwise the text copied from
    // the selection would satisfy the next check.
    QGuiApplication::clipboard()->clear();
    header->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(id));
    EXPECT_EQ(model->notice(), "Session ID copied");
}

// A thousand turns are too many for a bar each, so a bar stands for several turns, and the hover
// box names a range. The cost chart ignores a pointer before its first bar, while the context
// chart takes the nearest point.
TEST_F(SessionDetailViewTest, TheCostChartHoversABucketAndNothingLeftOfTheFirst) {
    const SessionDetail detail = sessionDetail("hover", 1000);
    SessionTurnCharts charts(detail.turns, detail.compactions);
    charts.resize(360, charts.sizeHint().height());
    charts.show();
    QApplication::processEvents();
    ChartCanvas* cost = charts.costChart();
    const ChartScene& scene = cost->scene();
    ASSERT_FALSE(scene.regions.empty());
    // Taken as a copy, because hovering changes the scene that the region comes from.
    const QRectF first = scene.regions.front().rect;
    hoverAt(*cost, QPointF(first.left() - 1, 40));
    EXPECT_FALSE(charts.costTurn());
    EXPECT_FALSE(cost->scene().tooltip);
    hoverAt(*cost, QPointF(cost->width() / 2.0, 40));
    ASSERT_TRUE(charts.costTurn());
    ASSERT_TRUE(cost->scene().tooltip);
    EXPECT_TRUE(cost->scene().tooltip->content.title.startsWith("Turns "));
    // The box has to stay inside the canvas on the right; half a pixel is allowed for rounding.
    EXPECT_TRUE(cost->scene().tooltip->box.right() <= cost->width() + 0.5);

    ChartCanvas* context = charts.contextChart();
    // Close to the left edge and still a hit. The row reads "Largest context" and not "Context"
    // because the point stands for more than one turn.
    hoverAt(*context, QPointF(2, 40));
    ASSERT_TRUE(context->scene().tooltip);
    EXPECT_EQ(context->scene().tooltip->content.rows.front().label, "Largest context");
}

TEST_F(SessionDetailViewTest, SubagentBucketsAreTheAccentAtFortyPercentInBothAppearances) {
    // Turns 11 to 14 of 20 are a subagent's: one turn a bar, so four lighter bars among sixteen.
    const SessionDetail detail = sessionDetail("lighter", 20);
    // The figures and the scene are built directly, without a widget, so the colours can be read
    // from the scene items and not from pixels.
    const TurnChartFigures figures(detail.turns, detail.compactions);
    std::vector<int> percents;
    for (const SceneItem& item : TurnCharts::costScene(figures, std::nullopt, QSizeF(400, 96), 30).items) {
        const auto* bar = std::get_if<SceneRect>(&item);
        // The scene also holds items that are not rectangles, and they are skipped. The count of
        // 20 below then shows that the bars are its only rectangles.
        if (!bar) continue;
        EXPECT_EQ(bar->fill.color, Palette::accent);
        EXPECT_NEAR(bar->fill.resolve(Appearance::dark).alphaF(), bar->fill.resolve(Appearance::light).alphaF(), 1e-4);
        // Opacity is a fraction that may not be held exactly, so it is rounded to a whole percent
        // before the bars are counted.
        percents.push_back(static_cast<int>(std::lround(bar->fill.resolve(Appearance::dark).alphaF() * 100)));
    }
    ASSERT_EQ(percents.size(), 20u);
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 40), 4);
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 16);
}

TEST_F(SessionDetailViewTest, Pictures) {
    provider->details["small"] = sessionDetail("small", 24);
    provider->details["long"] = sessionDetail("long", 1000, 12);
    auto small = open("small", 760);
    auto longOne = open("long", 560);
    // No record is stored under this id, so the view opens straight into its failed state for the
    // picture.
    auto gone = open("gone", 560);
    ASSERT_TRUE(waitUntil([&] { return loaded(*small) && loaded(*longOne) && gone->errorView(); }));
    small->content()->agentRuns()->rows()[0]->click();
    const auto [light, dark] = renderBoth(*small, "session-detail-wide", QSize(760, 1500));
    EXPECT_TRUE(hasVisibleContent(light));
    // A corner pixel that differs between the two pictures shows that the appearance really
    // changed the drawing.
    EXPECT_NE(pixelAt(light, QPointF(4, 4)), pixelAt(dark, QPointF(4, 4)));
    renderBoth(*longOne, "session-detail-narrow-long", QSize(560, 1900));
    renderBoth(*gone, "session-detail-failed", QSize(560, 500));

    // Held while both loading pictures are drawn, so that an answer cannot turn them into pictures
    // of the session.
    provider->hold();
    auto waiting = open("small", 560);
    renderBoth(*waiting, "session-detail-loading", QSize(560, 400));
    provider->release();

    const SessionDetail detail = sessionDetail("hover", 1000);
    SessionTurnCharts charts(detail.turns, detail.compactions);
    charts.resize(380, charts.sizeHint().height());
    // These charts are never shown, so they are rendered once at their final size before the
    // pointer positions are applied.
    renderWidget(charts, Appearance::light, QSize(380, charts.sizeHint().height()));
    hoverAt(*charts.costChart(), QPointF(300, 40));
    hoverAt(*charts.contextChart(), QPointF(140, 40));
    renderBoth(charts, "session-turn-charts-hover", QSize(380, charts.sizeHint().height()));
}

// Odd turns have no tools and even turns do, so the first two rows cover both row heights. The
// list is built on its own, without the detail view around it.
TEST_F(SessionDetailViewTest, TurnRowsWithoutToolsAreOneLineAndTheTitlesStandOverTheirFigures) {
    std::vector<TurnPoint> turns;
    for (int64_t index = 1; index <= 40; ++index) {
        TurnPoint turn;
        turn.index = index;
        // Counted back from kScreensNow a minute at a time: turn 40 falls on it and turn 1 is 39
        // minutes earlier.
        turn.timestamp = kScreensNow - (40 - index) * 60'000;
        turn.modelID = "claude-sonnet-4-5";
        turn.tokens = TokenCounts{1200, 300, 40'000, 2'000, 0};
        turn.cost = 0.0123;
        if (index % 2 == 0) turn.tools = {"Read", "Read"};
        turns.push_back(turn);
    }
    SessionTurnList list(*model, turns, [] {});
    list.resize(420, list.sizeHint().height());
    list.show();
    QApplication::processEvents();
    QListView* rows = list.listView();
    // Row 0 is turn 1, which has no tools, and row 1 is turn 2. This relies on the list showing
    // turns in the order given.
    const int oneLine = rows->visualRect(rows->model()->index(0, 0)).height();
    const int twoLines = rows->visualRect(rows->model()->index(1, 0)).height();
    EXPECT_EQ(oneLine, TurnRowDelegate::rowHeight(false));
    EXPECT_EQ(twoLines, TurnRowDelegate::rowHeight(true));
    EXPECT_LT(oneLine, twoLines);
    // The height is the sum of the rows until it reaches the limit passed in: two rows fit below
    // 360, while forty rows of two lines are capped at it.
    EXPECT_EQ(TurnRowDelegate::listHeight({false, true}, 360), oneLine + twoLines);
    EXPECT_EQ(TurnRowDelegate::listHeight(std::vector<bool>(40, true), 360), 360);

    // Forty turns overflow 360 points: a scroll bar takes width from the rows, and from the titles too.
    ASSERT_EQ(rows->height(), SessionTurnList::maximumListHeight);
    auto* header = list.findChild<TurnListHeader*>();
    ASSERT_NE(header, nullptr);
    // The titles follow the viewport and not the list's full width. Otherwise they would stand to
    // the right of their columns by the width of the scroll bar.
    EXPECT_EQ(header->rowWidth(), rows->viewport()->width());
}
