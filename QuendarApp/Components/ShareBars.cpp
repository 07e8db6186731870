/*
 * Turns shares into widths in static functions and paints the result, so the width rules also work
 * without a widget. The setters keep the values as given and ask for a repaint only when they
 * differ from those held. Limits are applied when the widths are worked out, not when the values
 * are stored.
 */
#include "Components/ShareBars.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quendar::app {

ProportionBar::ProportionBar(double fraction, PaletteColor color, QWidget* parent)
    : QWidget(parent), fraction_(fraction), color_(color) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

void ProportionBar::setFraction(double fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
}

double ProportionBar::filledWidth(double fraction, double width) {
    // At a width of 120, a fraction of 0.25 fills 30; 0.01 would fill 1.2 and is raised to 2; 1.5
    // is held to 1 and fills 120.
    const double held = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    return std::max(minimumFill, width * held);
}

void ProportionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The minimum fill can be more than a very narrow widget offers, so the widget's own width
    // caps it.
    const QRectF filled(0, 0, std::min<double>(filledWidth(fraction_, width()), width()), height());
    QPainterPath capsule;
    capsule.addRoundedRect(filled, height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, Ink(color_, 0.7).resolve(palette()));
}

SegmentedShareBar::SegmentedShareBar(std::vector<double> shares, std::vector<PaletteColor> colors, QWidget* parent)
    : QWidget(parent), shares_(std::move(shares)), colors_(std::move(colors)) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedShareBar::setShares(std::vector<double> shares, std::vector<PaletteColor> colors) {
    if (shares == shares_ && colors == colors_) return;
    shares_ = std::move(shares);
    colors_ = std::move(colors);
    update();
}

std::vector<double> SegmentedShareBar::segmentWidths(const std::vector<double>& shares, double width) {
    std::vector<double> widths;
    // Leaving early also keeps the unsigned size() - 1 below from wrapping round.
    if (shares.empty()) return widths;
    // Shares of 0.5, 0.3 and 0.2 in a width of 200 divide 196 between them: 98, 58.8 and 39.2.
    const double room = std::max(0.0, width - gap * static_cast<double>(shares.size() - 1));
    for (const double share : shares) {
        const double scaled = std::isfinite(share) ? share * room : 0.0;
        // Raising thin segments to 1 can make the row slightly wider than the bar; paintEvent's
        // clip cuts off the excess.
        widths.push_back(std::max(1.0, scaled));
    }
    return widths;
}

void SegmentedShareBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // The clip rounds only the outer ends of the row; the edges between segments stay straight.
    painter.setClipPath(capsule);
    const std::vector<double> widths = segmentWidths(shares_, width());
    double x = 0;
    for (size_t index = 0; index < widths.size(); ++index) {
        // A missing colour (callers pass one per share) leaves its segment's place empty.
        if (index < colors_.size()) painter.fillRect(QRectF(x, 0, widths[index], height()), colors_[index].resolve(palette()));
        x += widths[index] + gap;
    }
}

}  // namespace quendar::app
