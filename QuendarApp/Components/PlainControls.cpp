#include "Components/PlainControls.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Components/TextLine.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"

namespace quendar::app {

QIcon symbolIcon(const QString& name, int side, const QColor& color) {
    QImage image = Symbols::image(name, side * 2, color);
    image.setDevicePixelRatio(2);
    return QIcon(QPixmap::fromImage(image));
}

TextLinkButton::TextLinkButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(withoutMnemonics(title));
    setAccessibleName(title);
    setFont(Typo::caption());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
            static_cast<int>(std::ceil(metrics.height())) + 2};
}

void TextLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const PaletteColor tone = isEnabled() ? Palette::accent : Palette::tertiaryText;
    QColor color = tone.resolve(this);
    if (isDown()) color.setAlphaF(color.alphaF() * 0.6);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accent.resolve(this), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

IconButton::IconButton(const QString& symbol, int side, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), side_(side) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setTone(Ink tone) {
    tone_ = tone;
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::track.resolve(this));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    QColor color = isEnabled() ? tone_.resolve(palette()) : Palette::tertiaryText.resolve(this);
    const QRectF box((width() - side_) / 2.0, (height() - side_) / 2.0, side_, side_);
    Symbols::paint(painter, box, symbol_, color);
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accent.resolve(this), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
}

HairlineDivider::HairlineDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void HairlineDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::hairline.resolve(this));
}

}  // namespace quendar::app
