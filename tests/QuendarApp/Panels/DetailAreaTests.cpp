// The detail area: where the trailing panel stands for the area's width, resizing by its edge,
// stored widths and closing the session panel.
#include "Panels/DetailArea.h"

#include "Components/PlainControls.h"
#include "Components/SymbolButton.h"
#include "Components/ScreenHost.h"
#include "Screens/SessionDetailView.h"
#include "Style/Motion.h"
#include "Support/UserDefaults.h"

#include "support/PaneTestSupport.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace quendar::app;
using namespace quendar::app::test;
using Mode = PanelLayout::Mode;

namespace {

// Gives each test a model and builds the detail area around it. The harness is a member, so it
// outlives the areas made inside a test, which refer to its model.
class DetailAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Many checks read the geometry straight after a change, so nothing may still be moving
        // then.
        Motion::setReduceMotionOverride(true);
        // Drags and some tests write these widths to the shared defaults; one left over from an
        // earlier test would change the starting width of the next.
        UserDefaults::standard().remove(QStringLiteral("panel.sessionWidth"));
        UserDefaults::standard().remove(QStringLiteral("panel.toolWidth"));
    }

    // Makes an area of the given width and a height of 600, which the expected rectangles rely on.
    // It counts as shown, so layout and visibility work, but no window appears on the screen.
    std::unique_ptr<DetailArea> area(int width) {
        auto made = std::make_unique<DetailArea>(*harness.model);
        made->setAttribute(Qt::WA_DontShowOnScreen);
        made->resize(width, 600);
        made->show();
        ManualScheduler::settle();
        return made;
    }
    void openTool() {
        harness.model->setScreen(Screen::tools);
        harness.model->setSelectedTool(ToolUsage{});
    }
    void openSession(const std::string& id = "S1") {
        harness.model->setScreen(Screen::sessions);
        harness.model->setSelectedSessionID(id);
    }

    PaneHarness harness;
};

}  // namespace

TEST_F(DetailAreaTest, ToolPanelStandsBesideOrFloatsByTheSpareWidth) {
    auto detail = area(1000);
    EXPECT_EQ(detail->placement().mode, Mode::none);
    EXPECT_EQ(detail->screenHost()->width(), 1000);

    openTool();
    // Beside the screen, the panel takes its 380 from the area: 1000 - 380 leaves 620 for the
    // screen, which is also where the panel begins.
    EXPECT_EQ(detail->placement(), (PanelLayout::Placement{Mode::column, 380}));
    EXPECT_EQ(detail->screenHost()->width(), 620);
    EXPECT_EQ(detail->panelFrame()->geometry(), QRect(620, 0, 380, 600));
    EXPECT_FALSE(detail->hasShadow());

    detail->resize(950, 600);
    // A column would leave the screen just 570 here, so the panel floats instead: the screen keeps
    // all 950, and the panel covers its right end from 950 - 380 = 570.
    EXPECT_EQ(detail->placement(), (PanelLayout::Placement{Mode::floating, 380}));
    EXPECT_EQ(detail->screenHost()->width(), 950);
    EXPECT_EQ(detail->panelFrame()->geometry(), QRect(570, 0, 380, 600));
    EXPECT_TRUE(detail->hasShadow());
}

TEST_F(DetailAreaTest, FiltersFloatOnlyOnRequestAndTheRequestEndsWhenThereIsRoom) {
    auto detail = area(850);
    harness.model->setIsFilterPanelOpen(true);
    // Being open is not enough in a narrow area: unlike the tool panel, the filters stay hidden
    // until an overlay is asked for.
    EXPECT_EQ(detail->placement().mode, Mode::hidden);
    EXPECT_FALSE(detail->panelFrame()->isVisible());

    harness.model->toggleFilters();
    harness.model->toggleFilters();  // closed and opened again: an overlay is requested
    EXPECT_TRUE(harness.model->isFilterOverlayRequested());
    EXPECT_EQ(detail->placement(), (PanelLayout::Placement{Mode::floating, 290}));

    // At 890 there is room for a column, 890 - 290 = 600 for the screen, and that ends the
    // request. Going back to 850 therefore hides the filters instead of floating them again.
    detail->resize(890, 600);
    EXPECT_EQ(detail->placement(), (PanelLayout::Placement{Mode::column, 290}));
    EXPECT_FALSE(harness.model->isFilterOverlayRequested());
    detail->resize(850, 600);
    EXPECT_EQ(detail->placement().mode, Mode::hidden);
}

TEST_F(DetailAreaTest, AWideSessionPanelFloatsAtTheAreaWidth) {
    // Stored before the area is made, and wider than the area will be: the 900 is cut to the 700
    // there is.
    UserDefaults::standard().setNumber(QStringLiteral("panel.sessionWidth"), 900);
    auto detail = area(700);
    openSession();
    EXPECT_EQ(detail->placement(), (PanelLayout::Placement{Mode::floating, 700}));
    // The content is one pixel narrower than the panel that holds it.
    EXPECT_EQ(detail->panelContent()->width(), 699);
}

TEST_F(DetailAreaTest, DraggingTheEdgeResizesWithinItsRange) {
    auto detail = area(1400);
    openSession();
    ResizeEdge& edge = *detail->resizeEdge();
    // The panel is on the right, so moving its edge left widens it. A step is measured from where
    // the drag began, not added to the step before: 500 to 400 gives 380 + 100 = 480, whereas
    // adding up 50 and 100 would give 530.
    edge.beginDrag(500);
    edge.dragTo(450);
    edge.dragTo(400);
    edge.endDrag();
    EXPECT_EQ(UserDefaults::standard().number(QStringLiteral("panel.sessionWidth")), 480.0);
    EXPECT_EQ(detail->placement().width, 480);

    // The next drag starts from where the first ended.
    edge.beginDrag(400);
    edge.dragTo(500);
    // 200 to the right asks for 480 - 200 = 280, which is held at the lower limit of 340.
    edge.dragTo(600);
    edge.endDrag();
    EXPECT_EQ(UserDefaults::standard().number(QStringLiteral("panel.sessionWidth")), 340.0);

    openTool();
    // The edge is fetched again, since the panel is now another one. The drag asks for 380 + 1000
    // and is held at the upper limit of 520, stored under the tool panel's own key.
    detail->resizeEdge()->beginDrag(0);
    detail->resizeEdge()->dragTo(-1000);
    detail->resizeEdge()->endDrag();
    EXPECT_EQ(UserDefaults::standard().number(QStringLiteral("panel.toolWidth")), 520.0);
}

TEST_F(DetailAreaTest, TheGripIsCentredOnTheDivider) {
    auto detail = area(1400);
    openSession();
    const QRect grip = detail->resizeEdge()->geometry();
    const int divider = detail->panelFrame()->x();
    EXPECT_EQ(grip.width(), ResizeEdge::gripWidth);
    // The grip reaches over both sides of the divider. The halving drops a remainder, so a width
    // of 9 would begin 4 pixels to the left.
    EXPECT_EQ(grip.left(), divider - ResizeEdge::gripWidth / 2);
    EXPECT_TRUE(detail->resizeEdge()->isVisible());
}

TEST_F(DetailAreaTest, EscapeClosesTheSessionWhereverFocusIs) {
    QWidget window;
    auto* field = new QLineEdit(&window);  // focus away from the panel, as on the screen's side
    // The window owns the area and the field and deletes them at the end of the test, while the
    // model in the fixture is still there.
    auto* detail = new DetailArea(*harness.model, &window);
    detail->setGeometry(0, 40, 1400, 600);
    window.resize(1400, 640);
    window.show();
    // A widget gets the keyboard focus only in an active window, so the focus checks below depend
    // on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    openSession();
    ManualScheduler::settle();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // The key goes to a field outside the detail area, so handling it in the panel alone would not
    // close the session.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(harness.model->selectedSessionID(), std::nullopt);
}

// Every control of the session's panel that takes the focus lets Escape through to close it.
TEST_F(DetailAreaTest, EscapeClosesTheSessionFromEveryControlInIt) {
    QWidget window;
    auto* detail = new DetailArea(*harness.model, &window);
    detail->setGeometry(0, 0, 1400, 800);
    window.resize(1400, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Finds the controls in the panel that Tab can reach now. The pointers hold only while this
    // panel exists, so the list is made again after each opening.
    const auto focusable = [&] {
        std::vector<QWidget*> found;
        for (QWidget* widget : detail->panelFrame()->findChildren<QWidget*>())
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled())
                found.push_back(widget);
        return found;
    };
    // A control is known by its class and name: the panel is built anew for each one.
    const auto key = [](QWidget* widget) {
        return std::string(widget->metaObject()->className()) + " " + widget->accessibleName().toStdString();
    };
    openSession();
    ManualScheduler::settle();
    ASSERT_NE(detail->panelFrame(), nullptr);
    std::vector<std::string> keys;
    for (QWidget* widget : focusable()) keys.push_back(key(widget));
    // With an empty list the loop below would pass without checking anything.
    EXPECT_GE(keys.size(), 2u);
    for (const std::string& wanted : keys) {
        // The Escape of the round before closed the panel, so it has to be opened again.
        openSession();
        ManualScheduler::settle();
        QWidget* control = nullptr;
        for (QWidget* widget : focusable())
            if (key(widget) == wanted) control = widget;
        if (control == nullptr) continue;
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return control->hasFocus(); })) << wanted;
        QTest::keyClick(control, Qt::Key_Escape);
        // Asks for no trailing panel at all, which is stricter than no selected session: another
        // panel in its place would fail too.
        EXPECT_EQ(harness.model->trailingPanel(), std::nullopt) << wanted;
    }
}

TEST_F(DetailAreaTest, AStoredWidthThatIsNoNumberReadsAsTheDefault) {
    // Limits alone would not do here: NaN compares false with both bounds, and infinity would end
    // at the upper limit, 520 for the tool panel. The expected 380 shows that such values are
    // dropped in favour of the default.
    UserDefaults::standard().setNumber(QStringLiteral("panel.sessionWidth"), std::numeric_limits<double>::quiet_NaN());
    UserDefaults::standard().setNumber(QStringLiteral("panel.toolWidth"), std::numeric_limits<double>::infinity());
    auto detail = area(1400);
    openSession();
    EXPECT_EQ(detail->placement(), (PanelLayout::Placement{Mode::column, 380}));
    openTool();
    EXPECT_EQ(detail->placement(), (PanelLayout::Placement{Mode::column, 380}));
}

TEST_F(DetailAreaTest, ClosingTheSessionShowsTheFiltersWhenOpen) {
    auto detail = area(1400);
    harness.model->setIsFilterPanelOpen(true);
    openSession();
    // Takes the first button of this type in the panel, so its name is checked before it is
    // clicked.
    auto* close = detail->panelFrame()->findChild<SymbolButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close session"));
    close->click();
    EXPECT_EQ(harness.model->selectedSessionID(), std::nullopt);
    ManualScheduler::settle();
    // The filters were open all along, with the session standing in their place; closing it brings
    // them back at their own width.
    EXPECT_EQ(detail->placement(), (PanelLayout::Placement{Mode::column, 290}));
}

TEST_F(DetailAreaTest, AnotherSessionKeepsThePanel) {
    auto detail = area(1400);
    openSession("S1");
    ASSERT_NE(detail->sessionView(), nullptr);
    QWidget* frame = detail->panelFrame();
    openSession("S2");
    // The same address means that the frame was kept and only the session inside it changed. A
    // tool, by contrast, takes the session view away.
    EXPECT_EQ(detail->panelFrame(), frame);
    EXPECT_EQ(detail->sessionView()->sessionID(), "S2");

    openTool();
    ASSERT_NE(detail->toolView(), nullptr);
    EXPECT_EQ(detail->sessionView(), nullptr);
}
