/*
 * Turns one box layout between a row and a column, depending on whether the children's wanted
 * widths fit. A resize and a child's layout request both lead to fit(), which compares the width
 * at hand with widthWanted() and acts only when the answer changes. Hidden children and spacers
 * add nothing to either width.
 */
#include "Components/FitRow.h"

#include <QResizeEvent>

#include <algorithm>

namespace quendar::app {

FitRow::FitRow(int spacing, QWidget* parent) : QWidget(parent), box_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(spacing);
    // Leaves the minimum width to minimumSizeHint() rather than to the layout.
    box_->setSizeConstraint(QLayout::SetNoConstraint);
}

QSize FitRow::minimumSizeHint() const {
    int widest = 0;
    for (int index = 0; index < box_->count(); ++index) {
        QLayoutItem* item = box_->itemAt(index);
        if (item->widget() != nullptr && !item->isEmpty()) widest = std::max(widest, item->minimumSize().width());
    }
    return {widest, box_->minimumSize().height()};
}

int FitRow::widthWanted() const {
    int wanted = 0;
    int shown = 0;
    for (int index = 0; index < box_->count(); ++index) {
        QLayoutItem* item = box_->itemAt(index);
        if (item->widget() == nullptr || item->isEmpty()) continue;
        wanted += item->sizeHint().width();
        ++shown;
    }
    // Spacing lies only between shown children: two of 100 and 80 with a spacing of 12 want 192,
    // so a width of 191 stacks them and 192 does not.
    return wanted + std::max(0, shown - 1) * box_->spacing();
}

void FitRow::fit(int width) {
    const QBoxLayout::Direction wanted = width < widthWanted() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Without this return, a second pass while stacked would store the left alignment over the one
    // each child had in the row.
    if (box_->direction() == wanted) return;
    box_->setDirection(wanted);
    // Stacked, each keeps its own width at the leading edge instead of filling the row.
    for (int index = 0; index < box_->count(); ++index) {
        QLayoutItem* item = box_->itemAt(index);
        if (item->widget() == nullptr) continue;
        const Qt::Alignment kept = item->alignment();
        if (wanted == QBoxLayout::TopToBottom) {
            item->widget()->setProperty("fitRowAlignment", static_cast<int>(kept));
            box_->setAlignment(item->widget(), Qt::AlignLeft);
        } else {
            box_->setAlignment(item->widget(), Qt::Alignment(item->widget()->property("fitRowAlignment").toInt()));
        }
    }
    box_->activate();
}

bool FitRow::event(QEvent* event) {
    // A child shown, hidden or given new text asks for a new layout: its wanted width moved.
    if (event->type() == QEvent::LayoutRequest) fit(width());
    return QWidget::event(event);
}

void FitRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit(event->size().width());
}

}  // namespace quendar::app
