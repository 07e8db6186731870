/*
 * Shows a popup window centred over an anchor widget and painted as a card. openAbove() sizes,
 * places and shows it; hideEvent() records the time, which justClosed() compares with the clock
 * for 250 ms.
 */
#include "Components/Popover.h"

#include "Components/Card.h"

#include <QDateTime>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace quendar::app {

Popover::Popover(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void Popover::openAbove(QWidget* anchor) {
    // The placement below reads width() and height(), so the size must be settled first.
    adjustSize();
    const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    QPoint corner(top.x() - width() / 2, top.y() - height() - 6);
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        if (corner.y() < area.top()) corner.setY(anchor->mapToGlobal(QPoint(0, anchor->height())).y() + 6);
        // The inner max keeps the clamp's bounds in order when the popover is wider than the
        // screen.
        corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(corner);
    show();
}

bool Popover::justClosed() const { return closedAt_ != 0 && QDateTime::currentMSecsSinceEpoch() - closedAt_ < 250; }

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSurface(painter, rect(), Palette::appearanceOf(this));
}

void Popover::hideEvent(QHideEvent* event) {
    closedAt_ = QDateTime::currentMSecsSinceEpoch();
    QFrame::hideEvent(event);
    emit closed();
}

}  // namespace quendar::app
