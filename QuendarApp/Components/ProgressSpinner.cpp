/*
 * Draws a ring with an arc whose start follows angle_. The animation exists only while the widget
 * is shown: showEvent() creates it, each tick stores the angle and asks for a repaint, and
 * hideEvent() deletes it.
 */
#include "Components/ProgressSpinner.h"

#include "Style/Motion.h"
#include "Style/Palette.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quendar::app {

ProgressSpinner::ProgressSpinner(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Loading"));
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // With reduced motion no animation is made, so the arc stays at its last angle.
    if (turning_ || Motion::reduceMotion()) return;
    turning_ = new QVariantAnimation(this);
    turning_->setStartValue(0.0);
    turning_->setEndValue(360.0);
    turning_->setDuration(900);
    turning_->setLoopCount(-1);
    connect(turning_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        update();
    });
    turning_->start();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    delete turning_;
    turning_ = nullptr;
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A side of 16 gives a pen of 2; below 12 the minimum of 1.5 applies.
    const double pen = std::max(1.5, side_ / 8.0);
    const QRectF circle = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(Palette::track.resolve(this), pen));
    painter.drawEllipse(circle);
    painter.setPen(QPen(Palette::accent.resolve(this), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise, so the minus sign turns this
    // 100-degree arc clockwise.
    painter.drawArc(circle, static_cast<int>(-angle_ * 16), 100 * 16);
}

}  // namespace quendar::app
