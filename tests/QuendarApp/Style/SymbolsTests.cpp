#include "Style/Symbols.h"

#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

using namespace quendar::app;

// Every symbol name the screens, menus, settings and panels draw.
TEST(Symbols, EveryNameTheAppUsesHasAnImage) {
    const QStringList used = {
        "arrow.clockwise", "arrow.down.right", "arrow.triangle.branch", "arrow.up.right", "arrow.uturn.backward",
        "bell.badge", "bell.slash", "bubble.left", "bubble.left.and.text.bubble.right", "calendar",
        "calendar.badge.exclamationmark", "checkmark.circle", "chevron.right", "cpu", "creditcard", "doc.on.doc",
        "doc.text.magnifyingglass", "dollarsign.circle", "equal", "exclamationmark", "exclamationmark.circle.fill",
        "exclamationmark.triangle", "exclamationmark.triangle.fill", "folder", "folder.badge.questionmark",
        "gauge.with.dots.needle.33percent", "gearshape", "info.circle", "internaldrive", "lightbulb",
        "line.3.horizontal.decrease.circle", "line.3.horizontal.decrease.circle.fill", "link", "lock", "macwindow",
        "magnifyingglass", "memorychip", "minus", "person.2", "photo", "plus", "power", "sparkle", "sparkles",
        "square.and.arrow.up", "square.grid.2x2", "tablecells", "tray", "wifi.slash", "wrench.and.screwdriver", "xmark"};
    for (const QString& name : used) {
        ASSERT_TRUE(Symbols::exists(name)) << name.toStdString();
        const QImage image = Symbols::image(name, 32, Qt::red);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 12) << name.toStdString();
    }
    EXPECT_EQ(Symbols::names().size(), used.size());
    EXPECT_TRUE(Symbols::image(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
}

TEST(Symbols, TintsInkAndLeavesHolesClear) {
    // The filled circle's exclamation mark is a hole: its middle stays clear while the ring is red.
    const QImage image = Symbols::image(QStringLiteral("exclamationmark.circle.fill"), 48, QColor(200, 0, 0));
    EXPECT_LT(qAlpha(image.pixel(24, 18)), 40);
    const QRgb ring = image.pixel(24, 40);
    EXPECT_GT(qAlpha(ring), 200);
    EXPECT_GT(qRed(ring), 150);
    EXPECT_EQ(qGreen(ring), 0);
}

// A symbol is drawn for the pixels it lands on: at the device's pixel ratio (an image's, a window's)
// and any scale of the painter, on whole device pixels, so it equals the drawing made at that
// many pixels, never a larger or smaller one resampled.
TEST(Symbols, PaintsAtThePixelRatioOfTheDeviceAndThePainter) {
    const QColor ink(30, 30, 30);
    const QString name = QStringLiteral("line.3.horizontal.decrease.circle");
    struct Case {
        double deviceRatio;
        double painterScale;
        QRectF box;
    };
    const Case cases[] = {
        {1, 1, QRectF(0, 0, 16, 16)},
        {2, 1, QRectF(0, 0, 16, 16)},
        {1, 2, QRectF(0, 0, 16, 16)},
        {3, 1, QRectF(0, 0, 16, 16)},
        {1, 1, QRectF(0.4, 0.3, 16, 16)},  // off the pixel grid: moved onto it
    };
    for (const Case& c : cases) {
        const double pixelsPerPoint = c.deviceRatio * c.painterScale;
        const int pixels = static_cast<int>(std::lround(16 * pixelsPerPoint));
        QImage target(pixels + 4, pixels + 4, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(c.deviceRatio);
        target.fill(Qt::transparent);
        {
            QPainter painter(&target);
            painter.scale(c.painterScale, c.painterScale);
            Symbols::paint(painter, c.box, name, ink);
        }
        target.setDevicePixelRatio(1);
        EXPECT_EQ(target.copy(0, 0, pixels, pixels), Symbols::image(name, pixels, ink))
            << c.deviceRatio << " x " << c.painterScale << " at " << c.box.x();
    }
}
