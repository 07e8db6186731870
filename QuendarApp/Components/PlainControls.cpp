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
