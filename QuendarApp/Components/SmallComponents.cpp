/*
 * Composes small widgets from text lines and a shared row layout, or paints them directly from
 * palette colours resolved at paint time. Composed widgets join their label and value into one
 * accessible name, which has to follow when the value changes. In the painted ones, the padding in
 * sizeHint and the insets in paintEvent are the same numbers and must change together, or text is
 * cut although the widget has its preferred size. BudgetBar's static colour and share rules also
 * serve the progress ring.
 */
#include "Components/SmallComponents.h"

#include "Components/TextLine.h"
#include "Style/ChartScales.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

// Installs the layout on the owner, so widgets added to it become the owner's children even when
// they were created without a parent. Call it once for a widget, as a widget holds one layout.
QHBoxLayout* row(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

SectionHeader::SectionHeader(const QString& title, const std::optional<QString>& detail, QWidget* parent) : QWidget(parent) {
    QHBoxLayout* layout = row(this, 6);
    auto* titleLine = new TextLine(title, Typo::cardTitle(), Ink(Palette::secondaryText));
    // Title and detail use different fonts, so they are lined up on their baselines instead of
    // their centres.
    layout->addWidget(titleLine, 0, Qt::AlignBaseline);
    if (detail) layout->addWidget(new TextLine(*detail, Typo::caption(), Ink(Palette::secondaryText)), 0, Qt::AlignBaseline);
    layout->addStretch(1);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

Pill::Pill(const QString& text, PaletteColor tint, bool filled, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint), filled_(filled) {
    // The font is set on the widget so that sizeHint measures with the same font that the painter
    // starts with.
    setFont(Typo::weighted(Typo::caption(), QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QColor Pill::foreground(Appearance appearance) const {
    // The tint counts only for a filled pill; otherwise text and background both come from neutral
    // palette colours.
    return filled_ ? tint_.resolve(appearance) : Palette::secondaryText.resolve(appearance);
}

QColor Pill::background(Appearance appearance) const {
    return filled_ ? Ink(tint_, 0.12).resolve(appearance) : Palette::track.resolve(appearance);
}

QSize Pill::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The 12 and 4 are the insets of 6 at each side and 2 above and below that paintEvent takes
    // off again. Rounding up keeps a fractional text width from being elided at the preferred
    // size.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 12, static_cast<int>(std::ceil(metrics.height())) + 4};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Palette::appearanceOf(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, background(appearance));
    painter.setPen(foreground(appearance));
    painter.drawText(rect().adjusted(6, 2, -6, -2), Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, width() - 12));
}

Swatch::Swatch(Ink ink, int side, QWidget* parent) : QWidget(parent), ink_(ink) { setFixedSize(side, side); }

void Swatch::setInk(Ink ink) {
    ink_ = ink;
    update();
}

void Swatch::setHollow(bool hollow) {
    hollow_ = hollow;
    update();
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = ink_.resolve(palette());
    if (hollow_) {
        QPainterPath edge;
        // Moving the path in by half the pen width keeps the whole stroke inside the widget: with
        // a side of 8 the path runs from 0.5 to 7.5 and the stroke covers 0 to 8. The radius of 2
        // plus that half gives the same outer corner of 2.5 as the filled shape.
        edge.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter.setPen(QPen(color, 1));
        painter.drawPath(edge);
    } else {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 2.5, 2.5);
        painter.fillPath(shape, color);
    }
}

LegendItem::LegendItem(Ink color, const QString& label, const std::optional<QString>& value, QWidget* parent) : QWidget(parent) {
    QHBoxLayout* layout = row(this, 6);
    layout->addWidget(new Swatch(color, 8), 0, Qt::AlignVCenter);
    auto* labelLine = new TextLine(label, Typo::caption(), Ink(Palette::secondaryText));
    labelLine->setElideMode(Qt::ElideMiddle);
    // The label takes the stretch and is elided in the middle when room is short, so the value
    // beside it keeps its width.
    layout->addWidget(labelLine, 1, Qt::AlignVCenter);
    if (value) {
        layout->addWidget(new TextLine(*value, Typo::weighted(Typo::caption(), QFont::Medium), Ink(Palette::primaryText)), 0,
                          Qt::AlignVCenter);
    }
    setAccessibleName(value ? label + QLatin1Char(' ') + *value : label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

TokenLegend::TokenLegend(const std::vector<TokenKind>& kinds, QWidget* parent) : QWidget(parent) {
    QHBoxLayout* layout = row(this, 12);
    // Items appear in the order given, and a kind listed twice gets two items. They receive their
    // parent when the layout takes them.
    for (const TokenKind kind : kinds) layout->addWidget(new LegendItem(Ink(ChartScales::tokenKindColor(kind)), ChartScales::tokenKindTitle(kind)));
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

KeyValueRow::KeyValueRow(const QString& label, const QString& value, bool emphasised, QWidget* parent)
    : QWidget(parent),
      label_(label),
      value_(new TextLine(value, emphasised ? Typo::weighted(Typo::body(), QFont::DemiBold) : Typo::body(), Ink(Palette::primaryText))) {
    QHBoxLayout* layout = row(this, 12);
    auto* labelLine = new TextLine(label, Typo::body(), Ink(Palette::secondaryText));
    labelLine->setElideMode(Qt::ElideRight);
    layout->addWidget(labelLine, 1, Qt::AlignBaseline);
    // When even the value has to be cut, it loses its start and keeps its end, while the label
    // loses its end.
    value_->setElideMode(Qt::ElideLeft);
    layout->addWidget(value_, 0, Qt::AlignBaseline);
    setAccessibleName(label + QLatin1Char(' ') + value);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KeyValueRow::setValue(const QString& value) {
    value_->setText(value);
    // The accessible name contains the old value, so it is rebuilt with the stored label.
    setAccessibleName(label_ + QLatin1Char(' ') + value);
}

BudgetBar::BudgetBar(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Budget used"));
    // Goes through the setter so that the accessible description is filled from the start.
    setFraction(fraction);
}

void BudgetBar::setFraction(double fraction) {
    fraction_ = fraction;
    // The description gets the fraction unclamped, so an overrun such as 1.3 is passed on in full
    // although the painted bar stops at its full width.
    setAccessibleDescription(QString::fromStdString(Fmt::percent(fraction, 0)));
    update();
}

PaletteColor BudgetBar::fillColor(double fraction) {
    // The higher limit is tested first, as 1.2 would otherwise already count as a warning. NaN
    // fails both comparisons and gets the accent colour.
    if (fraction >= 1.0) return Palette::critical;
    if (fraction >= 0.8) return Palette::warning;
    return Palette::accent;
}

double BudgetBar::filledShare(double fraction) {
    // Positive infinity fills the bar; negative infinity and NaN leave it empty.
    if (!std::isfinite(fraction)) return fraction > 0 ? 1.0 : 0.0;
    return std::clamp(fraction, 0.0, 1.0);
}

void BudgetBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Palette::appearanceOf(this);
    const QRectF track(0, 0, width(), height());
    const double radius = height() / 2.0;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, Palette::track.resolve(appearance));
    const double filled = width() * filledShare(fraction_);
    if (filled > 0) {
        QPainterPath fill;
        // A fill narrower than the bar's height gets a smaller horizontal radius: at a height of
        // 6, a fill 3 wide uses 1.5 across and 3 down, so it stays a rounded sliver.
        fill.addRoundedRect(QRectF(0, 0, filled, height()), std::min(radius, filled / 2), radius);
        painter.fillPath(fill, fillColor(fraction_).resolve(appearance));
    }
}

CardLink::CardLink(const QString& title, std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(Typo::weighted(Typo::label(), QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty function is not connected, because calling one would throw. The connected copy
    // lives as long as the connection, which ends with this button.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize CardLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Adds a gap of 2 and a chevron of 9, the 11 that paintEvent reserves.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2 + 9, static_cast<int>(std::ceil(metrics.height()))};
}

void CardLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = Palette::accent.resolve(palette());
    const QFontMetricsF metrics(font());
    // The chevron follows the text, not the right edge: a text 70.4 wide in a widget of 82 puts it
    // at 72.4. In a narrow widget the text gives way first.
    const double textWidth = std::min(metrics.horizontalAdvance(text()), std::max(0.0, width() - 11.0));
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, textWidth + 0.5));
    Symbols::paint(painter, QRectF(textWidth + 2, (height() - 9) / 2.0, 9, 9), QStringLiteral("chevron.right"), color);
    if (hasFocus()) {
        painter.setPen(QPen(color, 1, Qt::DotLine));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

}  // namespace quendar::app
