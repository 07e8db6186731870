/*
 * Makes a fixed-size button that picks its symbol's colour afresh at each paint from the enabled,
 * pointer, press and focus state, so no colour is stored.
 */
#include "Components/SymbolButton.h"

#include "Components/TextLine.h"
#include "Style/ControlStyle.h"
#include "Style/Palette.h"
#include "Style/Symbols.h"

#include <QPainter>

namespace quendar::app {

SymbolButton::SymbolButton(const QString& symbol, int side, const QString& help, const QString& accessibleName,
                           QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), side_(side) {
    setPlainToolTip(this, help);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool strong = underMouse() || isDown() || hasFocus();
    // Disabled is tested first, so a button that is off keeps the tertiary tone even with the
    // pointer over it.
    const QColor color =
        (!isEnabled() ? Palette::tertiaryText : strong ? Palette::primaryText : Palette::secondaryText).resolve(palette());
    // Centred: at the hinted size of `side_` + 6 this leaves 3 pixels on each side.
    const QRectF box((width() - side_) / 2.0, (height() - side_) / 2.0, side_, side_);
    Symbols::paint(painter, box, symbol_, color);
    // The darker glyph alone is what the pointer's hover gives too: the keys' focus needs its ring.
    if (hasFocus()) paintFocusRing(painter, *this, QRectF(rect()), 4);
}

}  // namespace quendar::app
