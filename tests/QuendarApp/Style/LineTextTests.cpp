/*
 * Checks that LineText::draw gives the same pixels as QPainter::drawText on a single line.
 * lineDrawn renders a case either way onto equal images, which are then compared whole. LineText
 * keeps lines between calls and is shared by the tests, so each line is drawn repeatedly, after
 * many others and after forget, and has to match Qt every time.
 */
#include "Style/LineText.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

using namespace quendar::app;

namespace {

struct LineCase {
    QString text;
    QRectF rect;
    int flags;
    // The cases fill these fields by position, so one that sets the pixel ratio has to spell out
    // the font size too.
    int pixelSize = 13;
    double pixelRatio = 1;
};

QImage lineDrawn(const LineCase& c, bool kept) {
    // The size is in device pixels. At ratio 2 only 210 by 45 units are left, which still holds
    // that case's box, ending at 182.5 by 33.5.
    QImage image(420, 90, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.pixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(c.pixelSize);
    painter.setFont(font);
    // The pen is translucent, so glyphs painted twice would come out darker than Qt's and fail the
    // comparison.
    painter.setPen(QColor(20, 30, 200, 180));
    if (kept)
        LineText::draw(painter, c.rect, c.flags, c.text);
    else
        painter.drawText(c.rect, c.flags | Qt::TextSingleLine, c.text);
    return image;
}

}  // namespace

TEST(LineText, DrawsWhatQtDrawsFromTheKeptLine) {
    const LineCase cases[] = {
        {"Overview", {10.5, 4.25, 200, 24}, Qt::AlignLeft | Qt::AlignVCenter},
        {"$1,234.5678", {0, 0, 120.75, 30}, Qt::AlignRight | Qt::AlignVCenter},
        {"claude-opus-4-1", {3, 2, 90.5, 17.5}, Qt::AlignHCenter | Qt::AlignBottom, 15},
        {"a-long-project-name-in-a-narrow-cell", {8, 0, 60, 24}, Qt::AlignLeft | Qt::AlignVCenter},  // clipped
        {"12.3K", {5, 5, -4, 24}, Qt::AlignRight | Qt::AlignVCenter},                                 // no width at all
        {"trailing ", {0, 10, 150, 12}, Qt::AlignRight | Qt::AlignTop, 22},                            // taller than its box
        {"\u65e5\u672c\u8a9e \u2014 \u0645\u0631\u062d\u0628\u0627", {4, 4, 300, 40}, Qt::AlignHCenter | Qt::AlignVCenter},
        {"Sessions 19,720", {2.5, 3.5, 180, 30}, Qt::AlignLeft | Qt::AlignVCenter, 13, 2},
        {"tab\there", {0, 0, 200, 30}, Qt::AlignLeft | Qt::AlignVCenter},  // left to Qt
    };
    for (const LineCase& c : cases) {
        const QImage qt = lineDrawn(c, false);
        // The same call is made twice so that the second can be served from what the first one
        // kept.
        EXPECT_EQ(lineDrawn(c, true), qt) << c.text.toStdString() << " first";
        EXPECT_EQ(lineDrawn(c, true), qt) << c.text.toStdString() << " kept";
    }
}

TEST(LineText, StaysRightAsLinesComeAndGo) {
    const LineCase early {"early line", {4, 4, 200, 24}, Qt::AlignLeft | Qt::AlignVCenter};
    const QImage qt = lineDrawn(early, false);
    EXPECT_EQ(lineDrawn(early, true), qt);
    // Enough other lines to move the early one to the older generation and then out of both.
    for (int round = 0; round < 3; ++round) {
        QImage scratch(40, 20, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        // round * 1100 + i makes all 3300 texts distinct, from 0 to 3299, so each one is a new
        // line and not a repeat of a kept one.
        for (int i = 0; i < 1100; ++i) LineText::draw(painter, QRectF(0, 0, 40, 20), Qt::AlignLeft, QString::number(round * 1100 + i));
        painter.end();
        EXPECT_EQ(lineDrawn(early, true), qt) << round;
    }
    LineText::forget();
    EXPECT_EQ(lineDrawn(early, true), qt);
}
