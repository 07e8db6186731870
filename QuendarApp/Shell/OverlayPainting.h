#pragma once
// Drawing shared by the window's floating layers (palette card, welcome card, notice, popup): a
// soft shadow under a rounded shape, and a card fill with its inner hairline border.

#include <QColor>
#include <QRectF>

class QPainter;

namespace quendar::app::OverlayPainting {

// A shadow of `color` under the rounded rectangle, spread over `blur` points and moved down by
// `offsetY`; it fades from the shape's edge outwards.
void paintSoftShadow(QPainter& painter, const QRectF& shape, double radius, double blur, double offsetY,
                     const QColor& color);

// The rounded shape filled with `fill`, with a 1-point `border` drawn inside it.
void paintRoundedCard(QPainter& painter, const QRectF& shape, double radius, const QColor& fill, const QColor& border);

}  // namespace quendar::app::OverlayPainting
