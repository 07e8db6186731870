#include "Components/Card.h"

#include "Components/TextLine.h"
#include "Style/Typography.h"

#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

// A card's outline: its fill and, half a pixel inside, its one-pixel border.
struct Outline {
    QPainterPath fill;
    QPainterPath border;

    explicit Outline(const QRectF& rect) {
        fill.addRoundedRect(rect, CardSurface::cornerRadius, CardSurface::cornerRadius);
        border.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), CardSurface::cornerRadius - 0.5,
                              CardSurface::cornerRadius - 0.5);
    }

    void paint(QPainter& painter, const QColor& fillColor, const QPen& pen) const {
        painter.fillPath(fill, fillColor);
        painter.setPen(pen);
        painter.drawPath(border);
    }
};

// Whether the rectangle falls on whole device pixels, one to a point, so its straight runs can be
// filled as rectangles with the very pixels the rounded path gives them. (At a higher pixel ratio
// the border is no longer a one-pixel line and the whole outline is as quick.)
bool onWholePixels(const QTransform& transform, const QRectF& rect) {
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::round(transform.dx()) &&
           transform.dy() == std::round(transform.dy()) && QRectF(rect.toRect()) == rect;
}

}  // namespace

void paintCardSurface(QPainter& painter, const QRectF& rect, Appearance appearance) {
    const QColor fillColor = Palette::cardFill.resolve(appearance);
    const QPen pen(Palette::cardBorder.resolve(appearance), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // Only the corners take the antialiased path: filling and stroking the whole outline hands
    // every long run of spans to Qt's fill threads, whose wake-ups cost the GUI thread more than the
    // drawing. The runs between the corners are the same pixels drawn as rectangles. A clip of the
    // painter's own moves how a stroke is clipped, so a clipped painter draws the whole outline.
    constexpr int band = CardSurface::cornerRadius + 2;
    const QRect whole = rect.toRect();
    const Outline outline(rect);
    const QTransform toDevice = painter.deviceTransform();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (painter.hasClipping() || fillColor.alpha() != 255 || whole.width() <= 2 * band || whole.height() <= 2 * band ||
        !onWholePixels(toDevice, rect)) {
        outline.paint(painter, fillColor, pen);
        painter.restore();
        return;
    }
    const int left = whole.left(), top = whole.top(), width = whole.width(), height = whole.height();
    const int right = left + width, bottom = top + height;
    // A repaint of part of a card (a skeleton's sheen passing) rasterizes no corner it leaves alone.
    const QRegion repainted = painter.paintEngine() != nullptr ? painter.paintEngine()->systemClip() : QRegion();
    for (const QRect& corner : {QRect(left, top, band, band), QRect(right - band, top, band, band),
                                QRect(left, bottom - band, band, band), QRect(right - band, bottom - band, band, band)}) {
        if (!repainted.isEmpty() && !repainted.intersects(toDevice.mapRect(corner))) continue;
        painter.save();
        painter.setClipRect(corner, Qt::IntersectClip);
        outline.paint(painter, fillColor, pen);
        painter.restore();
    }
    // Antialiased, a rectangle's edge inside a clip region may come out a shade off full cover.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(left + band, top, width - 2 * band, height), fillColor);
    painter.fillRect(QRect(left, top + band, band, height - 2 * band), fillColor);
    painter.fillRect(QRect(right - band, top + band, band, height - 2 * band), fillColor);
    const QColor borderColor = pen.color();
    painter.fillRect(QRect(left + band, top, width - 2 * band, 1), borderColor);
    painter.fillRect(QRect(left + band, bottom - 1, width - 2 * band, 1), borderColor);
    // Sides in pieces short enough for the GUI thread to blend them itself.
    constexpr int piece = 64;
    for (int y = top + band; y < bottom - band; y += piece) {
        const int rows = std::min(piece, bottom - band - y);
        painter.fillRect(QRect(left, y, 1, rows), borderColor);
        painter.fillRect(QRect(right - 1, y, 1, rows), borderColor);
    }
    painter.restore();
}

CardSurface::CardSurface(int padding, QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSurface(painter, rect(), Palette::appearanceOf(this));
}

CardHeader::CardHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent),
      title_(new TextLine(title, Typo::cardTitle(), Ink(Palette::primaryText))),
      subtitle_(new WrappingText(subtitle.value_or(QString()), Typo::caption(), Ink(Palette::secondaryText))),
      row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    title_->setElideMode(Qt::ElideRight);
    // Given more height than its lines (a taller accessory beside it), the subtitle stays under the title.
    subtitle_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    subtitle_->setVisible(subtitle.has_value());
    hasSubtitle_ = subtitle.has_value();
    subtitleText_ = subtitle.value_or(QString());
    row_->addLayout(texts, 1);
    row_->addSpacing(0);
    setAccessibleName(title);
}

void CardHeader::setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
}

void CardHeader::setSubtitle(const std::optional<QString>& subtitle) {
    // The same subtitle again changes nothing, so it asks for no new layout.
    if (subtitle.has_value() == hasSubtitle_ && (!subtitle || *subtitle == subtitleText_)) return;
    subtitleText_ = subtitle.value_or(QString());
    subtitle_->setText(subtitleText_);
    subtitle_->setVisible(subtitle.has_value());
    hasSubtitle_ = subtitle.has_value();
    updateGeometry();
}

int CardHeader::textHeightForWidth(int width) const {
    const int title = title_->sizeHint().height();
    return hasSubtitle_ ? title + 2 + subtitle_->heightForWidth(std::max(1, width)) : title;
}


QString CardHeader::title() const { return title_->text(); }

std::optional<QString> CardHeader::subtitle() const {
    if (!hasSubtitle_) return std::nullopt;
    return subtitle_->text();
}

void CardHeader::setAccessory(QWidget* accessory) {
    if (accessory_ == accessory) return;
    delete accessory_;
    accessory_ = accessory;
    if (accessory_) row_->addWidget(accessory_, 0, Qt::AlignTop);
}

Card::Card(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : CardSurface(padding, parent), header_(new CardHeader(title, subtitle)) {
    contentLayout()->setSpacing(spacing);
    contentLayout()->addWidget(header_);
    contentLayout()->addStretch(1);
}

void Card::setContent(QWidget* content) {
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content_) contentLayout()->insertWidget(1, content_);
}

EqualHeightRow::EqualHeightRow(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void EqualHeightRow::addItem(QWidget* item) {
    // Equal shares of the width whatever each card's own width would be.
    QSizePolicy policy = item->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    item->setSizePolicy(policy);
    layout_->addWidget(item, 1);
}

AdaptiveRow::AdaptiveRow(bool stacked, QWidget* parent)
    : QWidget(parent), layout_(new QBoxLayout(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this)), stacked_(stacked) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void AdaptiveRow::addItem(QWidget* item) { layout_->addWidget(item, 1); }

void AdaptiveRow::setStacked(bool stacked) {
    if (stacked == stacked_) return;
    stacked_ = stacked;
    layout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

}  // namespace quendar::app
