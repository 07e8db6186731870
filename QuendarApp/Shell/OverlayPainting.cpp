/*
 * Both painters work inside a save and restore pair, so the antialiasing hint, pen and brush they
 * set don't leak into the caller's later drawing. The shadow is a stack of translucent rounded
 * shapes, while the card is one fill with one stroke on top.
 */
#include "Shell/OverlayPainting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quendar::app::OverlayPainting {

void paintSoftShadow(QPainter& painter, const QRectF& shape, double radius, double blur, double offsetY,
                     const QColor& color) {
    if (blur <= 0 || color.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Rings from the outside in, each a little darker: together an approximate Gaussian falloff.
    const int steps = std::max(4, static_cast<int>(std::ceil(blur / 2)));
    const QRectF base = shape.translated(0, offsetY);
    double drawn = 0;
    for (int step = steps; step >= 1; --step) {
        // With a blur of 8 there are 4 steps, giving spreads of 8, 6, 4 and 2. Half of each goes
        // on either side, so the widest layer reaches 4 beyond the shape.
        const double spread = blur * step / steps;
        // The weight rises as the layers shrink: for 4 steps about 0.08, 0.25, 0.54 and 0.86 of
        // the colour's alpha.
        const double weight = std::exp(-2.5 * (static_cast<double>(step) / steps) * (static_cast<double>(step) / steps));
        const double target = color.alphaF() * weight;
        // Layers stack: each adds what is missing up to its target at this spread.
        const double add = std::max(0.0, (target - drawn) / std::max(1e-6, 1 - drawn));
        drawn = target;
        QColor layer = color;
        layer.setAlphaF(std::clamp(add, 0.0, 1.0));
        QPainterPath path;
        path.addRoundedRect(base.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2), radius + spread / 2,
                            radius + spread / 2);
        painter.fillPath(path, layer);
    }
    painter.restore();
}

void paintRoundedCard(QPainter& painter, const QRectF& shape, double radius, const QColor& fill, const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, fill);
    QPen pen(border, 1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so insetting by half its width keeps the whole stroke inside
    // the shape. The radius shrinks by the same half to keep the corners parallel.
    painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.restore();
}

}  // namespace quendar::app::OverlayPainting
