/*
 * Checks that a row of blocks stacks when their widths and gaps exceed the space, and lines them
 * up again once they fit.
 */
#include "Components/FitRow.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {

QWidget* fixedBlock(int width) {
    auto* block = new QWidget;
    block->setFixedSize(width, 20);
    return block;
}

}  // namespace

TEST(FitRow, StacksOnlyWhileTooNarrowAndFollowsAChildShownLater) {
    FitRow row(10);
    row.box()->addWidget(fixedBlock(100));
    QWidget* late = fixedBlock(80);
    row.box()->addWidget(late);
    late->hide();

    row.resize(150, 60);
    row.show();
    // Showing and resizing take effect through queued events, so these must run before the layout
    // is read.
    QApplication::processEvents();
    EXPECT_FALSE(row.isStacked()) << "one block of 100 fits in 150";

    late->show();  // 100 + 10 + 80 no longer fits
    QApplication::processEvents();
    EXPECT_TRUE(row.isStacked());
    EXPECT_EQ(late->geometry().left(), 0) << "stacked blocks start at the leading edge";

    // 100 + 10 + 80 is exactly 190, and the second block starts at 110.
    row.resize(190, 60);
    QApplication::processEvents();
    EXPECT_FALSE(row.isStacked()) << "exactly wide enough";
    EXPECT_EQ(late->geometry().left(), 110);
}
