#include "Components/ScreenPage.h"
#include "Components/ScrollFocusRing.h"
#include "Components/TabOrder.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {

// A window whose middle part gets its controls after the part below it was made, as a screen's
// rows arrive with its data, and whose first control was raised (a splitter does that); and what
// Tab passes over: hidden, disabled and unfocusable widgets.
TEST(TabOrder, FollowsWhereWidgetsSitNotWhenTheyWereMade) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("first"));
    auto* middle = new QWidget;
    auto* last = new QPushButton(QStringLiteral("last"));
    column->addWidget(first);
    column->addWidget(middle);
    column->addWidget(last);
    auto* hidden = new QPushButton(QStringLiteral("hidden"));
    column->addWidget(hidden);
    window.show();
    hidden->hide();

    auto* rows = new QVBoxLayout(middle);
    auto* row = new QPushButton(QStringLiteral("row"));
    auto* disabled = new QPushButton(QStringLiteral("disabled"));
    disabled->setEnabled(false);
    auto* label = new QLabel(QStringLiteral("label"));
    auto* spin = new QSpinBox;  // its field lends its focus to the box
    for (QWidget* widget : std::initializer_list<QWidget*>{row, disabled, label, spin}) rows->addWidget(widget);
    QApplication::processEvents();  // a layout shows what it is given on the next turn
    first->raise();  // last in the stacking order, still first in its layout

    EXPECT_EQ(TabOrder::next(&window, first, true), row);
    EXPECT_EQ(TabOrder::next(&window, row, true), spin);
    EXPECT_EQ(TabOrder::next(&window, spin, true), last);
    EXPECT_EQ(TabOrder::next(&window, last, true), first);  // around
    EXPECT_EQ(TabOrder::next(&window, first, false), last);
    EXPECT_EQ(TabOrder::next(&window, last, false), spin);
    EXPECT_EQ(TabOrder::next(&window, label, true), nullptr);  // not a stop: Qt's own order decides
}

// A page that scrolls is a stop of its own (the keys scroll it): reached by the keys it wears a
// ring, as every other stop shows its focus; a click or leaving it takes the ring away.
TEST(TabOrder, AScrollingPageReachedByTheKeysShowsItsFocus) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"));
    auto* page = new ScreenPage(Screen::overview, new QPushButton(QStringLiteral("inside")));
    column->addWidget(before);
    column->addWidget(page);
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(page->focusPolicy() & Qt::TabFocus);

    page->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ScrollFocusRing::shows(page));
    before->setFocus(Qt::BacktabFocusReason);
    EXPECT_FALSE(ScrollFocusRing::shows(page));
    page->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(ScrollFocusRing::shows(page));
}

// A page thrown away while it holds the focus, as a screen's page is made anew: its end sends the
// ring's filters events after it is a scrolling area no more (the sanitizer build catches a call
// into it then).
TEST(TabOrder, APageWithItsRingShownEndsCleanly) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* page = new ScreenPage(Screen::overview, new QPushButton(QStringLiteral("inside")));
    column->addWidget(new QPushButton(QStringLiteral("before")));
    column->addWidget(page);
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    page->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ScrollFocusRing::shows(page));

    page->deleteLater();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(window.findChild<ScreenPage*>(), nullptr);
}

}  // namespace
