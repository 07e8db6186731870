#include "Components/WhenShown.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quendar::app;

TEST(WhenShown, AHiddenViewDoesItsWorkOnceWhenItShowsAgain) {
    QWidget window;
    auto* kept = new QWidget(&window);
    auto* other = new QWidget(&window);
    int redraws = 0;
    int reloads = 0;
    const auto redraw = whenShown(kept, [&] { ++redraws; });
    const auto reload = whenShown(kept, [&] { ++reloads; });

    // Never shown yet: at once, so what it first shows is current.
    redraw();
    EXPECT_EQ(redraws, 1);

    window.show();
    redraw();
    EXPECT_EQ(redraws, 2);

    // Switched away: changes are only marked, and any number of them run once on showing.
    kept->hide();
    other->show();
    redraw();
    redraw();
    reload();
    EXPECT_EQ(redraws, 2);
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(WhenShown::of(kept).isHolding());
    kept->show();
    EXPECT_EQ(redraws, 3);
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(WhenShown::of(kept).isHolding());

    // The whole window hidden (closed to the tray): the shown view waits too.
    window.hide();
    reload();
    EXPECT_EQ(reloads, 1);
    window.show();
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(redraws, 3);
}

TEST(WhenShown, ASlotOutlivingItsViewDoesNothing) {
    std::function<void()> slot;
    int runs = 0;
    {
        QWidget view;
        slot = whenShown(&view, [&] { ++runs; });
    }
    slot();
    EXPECT_EQ(runs, 0);
}
