/*
 * Paints one symbol across a fixed square, resolving its tone against the widget's palette at each
 * paint; a changed name, tone or angle needs a repaint but no new layout.
 */
#include "Components/SymbolView.h"

#include "Style/Symbols.h"

#include <QPainter>

namespace quendar::app {

SymbolView::SymbolView(const QString& name, int side, Ink tone, QWidget* parent)
    : QWidget(parent), name_(name), side_(side), tone_(tone) {
    setFixedSize(side, side);
}

void SymbolView::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void SymbolView::setTone(Ink tone) {
    tone_ = tone;
    update();
}

void SymbolView::setRotation(double degrees) {
    rotation_ = degrees;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    if (rotation_ != 0) {
        // Turns about the centre: without the two shifts the symbol would swing around the
        // top-left corner.
        painter.translate(box.center());
        painter.rotate(rotation_);
        painter.translate(-box.center());
    }
    Symbols::paint(painter, box, name_, tone_.resolve(palette()));
}

}  // namespace quendar::app
