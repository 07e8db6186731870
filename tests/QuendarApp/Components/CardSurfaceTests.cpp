#include "Components/Card.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <optional>

using namespace quendar::app;

namespace {

// What a card surface is: its rounded outline filled, then its inset outline stroked.
void paintRoundedOutline(QPainter& painter, const QRectF& rect, Appearance appearance) {
    const double radius = CardSurface::cornerRadius;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(rect, radius, radius);
    painter.fillPath(fill, Palette::cardFill.resolve(appearance));
    QPainterPath border;
    border.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(QPen(Palette::cardBorder.resolve(appearance), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(border);
    painter.restore();
}

struct SurfaceCase {
    QRectF rect;
    QPoint offset;                      // the painter's translation
    std::optional<QRegion> systemClip;  // what a paint event's region would clip to
    double pixelRatio = 1;
};

QImage drawn(const SurfaceCase& c, Appearance appearance, bool outline) {
    QImage image(700, 420, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.pixelRatio);
    image.fill(Palette::canvas.resolve(appearance));
    if (c.systemClip) image.paintEngine()->setSystemClip(*c.systemClip);
    QPainter painter(&image);
    painter.translate(c.offset);
    if (outline)
        paintRoundedOutline(painter, c.rect, appearance);
    else
        paintCardSurface(painter, c.rect, appearance);
    return image;
}

}  // namespace

TEST(CardSurface, IsItsRoundedOutlinePixelForPixel) {
    const QRegion ragged = QRegion(35, 166, 252, 71) + QRegion(35, 237, 266, 41) + QRegion(84, 278, 217, 82);
    const SurfaceCase cases[] = {
        {QRectF(0, 0, 600, 400), {}, std::nullopt},
        {QRectF(3, 5, 29, 29), {}, std::nullopt},      // just past two corners each way
        {QRectF(0, 0, 28, 300), {}, std::nullopt},     // too narrow for runs between its corners
        {QRectF(0, 0, 437, 93), {7, 2}, std::nullopt},  // sides in a piece and a part
        {QRectF(1, 0, 238, 274), {1, 0}, ragged},      // edges of a clip region inside its runs
        {QRectF(10, 20, 300, 200), {}, QRegion(0, 0, 120, 420)},
        {QRectF(0.5, 0, 300, 200), {}, std::nullopt},  // off the pixel grid
        {QRectF(0, 0, 300, 200), {}, std::nullopt, 2},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark})
        for (const SurfaceCase& c : cases)
            EXPECT_EQ(drawn(c, appearance, false), drawn(c, appearance, true))
                << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height() << " dark "
                << (appearance == Appearance::dark);
}
