/*
 * Paints a few small controls by hand and turns a named symbol into a QIcon. The widgets resolve
 * their palette colours inside paintEvent(), so a repaint picks up the current appearance, while a
 * symbol icon keeps the fixed colour it was given. The toolbar button notes in lit_ what its last
 * paint showed, and event() compares that with the present pointer state to decide whether to
 * repaint. Its size hint, symbol square and title position all build on the same padding, gap and
 * side, so a change to one has to be carried to the others.
 */
#include "Components/PlainControls.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Components/TextLine.h"
#include "Style/ControlStyle.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"

namespace quendar::app {

namespace {

// Draws the symbol afresh for each size and device pixel ratio asked for, so an icon is never a
// scaled copy of another size's pixels. Disabled icons fade.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, int side, QColor color) : name_(std::move(name)), side_(side), color_(color) {}

    // QIcon owns its engine and asks for a clone when a shared icon is about to change; the caller
    // owns the copy.
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, side_, color_); }
    QString key() const override { return QStringLiteral("QuendarSymbol"); }
    // Every requested size is granted as it is, because the symbol is drawn to fit;
    // availableSizes() only names the preferred side.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(side_, side_)}; }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        Symbols::paint(*painter, rect, name_, colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels already (QIcon multiplies by the ratio before it asks).
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The shorter side decides, so a request for 24 by 16 pixels draws the symbol with a side
        // of 16.
        QImage image = Symbols::image(name_, std::min(size.width(), size.height()), colorFor(mode));
        if (image.isNull()) return {};
        // The ratio turns device pixels back into points: 32 pixels at a scale of 2 are shown 16
        // points wide. A scale below 1 counts as 1.
        image.setDevicePixelRatio(std::max<qreal>(1.0, scale));
        return QPixmap::fromImage(image);
    }

private:
    QColor colorFor(QIcon::Mode mode) const {
        // Active and selected icons keep the plain colour. The fade below multiplies the colour's
        // own alpha, so 0.5 becomes 0.15.
        if (mode != QIcon::Disabled) return color_;
        QColor faded = color_;
        // Primary text at this opacity is the tertiary text of disabled labels.
        faded.setAlphaF(faded.alphaF() * 0.3f);
        return faded;
    }

    QString name_;
    int side_;
    QColor color_;
};

}  // namespace

QIcon symbolIcon(const QString& name, int side, const QColor& color) {
    return QIcon(new SymbolIconEngine(name, side, color));
}

TextLinkButton::TextLinkButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    // QAbstractButton reads an ampersand in its text as a shortcut marker, so the title passes
    // through withoutMnemonics() first; the accessible name takes it unchanged.
    setText(withoutMnemonics(title));
    setAccessibleName(title);
    setFont(Typo::caption());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Fractional text metrics are rounded up so the last letter is not clipped: an advance of 41.3
    // gives 42, plus 2 makes 44.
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
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole focus
        // line inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

ToolbarButton::ToolbarButton(const QString& title, const QString& symbol, int symbolSide, QWidget* parent)
    : QToolButton(parent), symbol_(symbol), side_(symbolSide), tone_(Palette::primaryText) {
    setText(title);
    setAccessibleName(title);
    setAutoRaise(true);
    setFont(Typo::label());
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolbarButton::setSymbol(const QString& symbol, Ink tone) {
    if (symbol == symbol_ && tone == tone_) return;
    symbol_ = symbol;
    tone_ = tone;
    update();
}

// With a height of 26 and a side of 16 the square starts at x 8 and y (26 - 16) / 2 - 1 = 4.
QRectF ToolbarButton::symbolRect() const {
    // A point above the middle sits the symbol level with the title's letters.
    return {static_cast<double>(padding), (height() - side_) / 2.0 - 1, static_cast<double>(side_), static_cast<double>(side_)};
}

QSize ToolbarButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int title = static_cast<int>(std::ceil(metrics.horizontalAdvance(text())));
    // A 16-point symbol with a title 40 wide and 15 high gives 8 + 16 + 5 + 40 + 8 = 77 by 16 + 10
    // = 26.
    return {padding + side_ + symbolGap + title + padding, std::max(side_, static_cast<int>(std::ceil(metrics.height()))) + 10};
}

bool ToolbarButton::pointerInside() const { return underMouse() && rect().contains(mapFromGlobal(QCursor::pos())); }

bool ToolbarButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::Enter:
    case QEvent::Leave:
        // This has to be the same condition that paintEvent() stores in lit_, otherwise the fill
        // could stay on or stay missing. Moves that do not change the result request no repaint
        // here, and the event still goes on to QToolButton.
        if (lit_ != (isEnabled() && (pointerInside() || isDown()))) update();
        break;
    default:
        break;
    }
    return QToolButton::event(event);
}

void ToolbarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    lit_ = isEnabled() && (pointerInside() || isDown());
    if (lit_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::track.resolve(this));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    const Appearance appearance = Palette::appearanceOf(this);
    const QColor title = (isEnabled() ? Palette::primaryText : Palette::tertiaryText).resolve(appearance);
    // The tone set through setSymbol() counts only while the button is enabled; it is kept and
    // returns when the button is enabled again.
    const QColor mark = isEnabled() ? tone_.resolve(appearance) : Palette::tertiaryText.resolve(appearance);
    Symbols::paint(painter, symbolRect(), symbol_, mark);
    painter.setFont(font());
    painter.setPen(title);
    const double left = padding + side_ + symbolGap;
    // The title as it stands: the toolbar's titles are fixed texts, drawn without mnemonics.
    painter.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    // Drawn last so that the focus mark lies over the fill, the symbol and the title.
    paintToolButtonFocus(painter, *this);
}

HairlineDivider::HairlineDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
    // The thickness is fixed and the length expands, so a layout can stretch the line but not
    // thicken it.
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
