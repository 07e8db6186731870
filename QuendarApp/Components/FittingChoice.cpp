/*
 * Holds several versions of a view as children and shows one at a time over the whole area. Adding
 * a candidate, refit() and a resize all end in choose(), which asks chosenIndex() and hides the
 * rest. The size hints are taken over the candidates rather than from the shown one, so switching
 * does not move them.
 */
#include "Components/FittingChoice.h"

#include <QResizeEvent>

namespace quendar::app {

FittingChoice::FittingChoice(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittingChoice::addCandidate(QWidget* candidate) {
    candidate->setParent(this);
    candidates_.push_back(candidate);
    hint_ = sizeHint();
    smallest_ = minimumSizeHint();
    updateGeometry();
    choose();
}

void FittingChoice::refit() {
    const QSize hint = sizeHint();
    const QSize smallest = minimumSizeHint();
    if (hint != hint_ || smallest != smallest_) {
        hint_ = hint;
        smallest_ = smallest;
        updateGeometry();
    }
    choose();
}

int FittingChoice::chosenIndex(int width) const {
    // With ideal widths of 200, 120 and 60, a width of 150 gives index 1 and a width of 40 the
    // last, 2.
    for (size_t index = 0; index < candidates_.size(); ++index) {
        if (candidates_[index]->sizeHint().width() <= width) return static_cast<int>(index);
    }
    return candidates_.empty() ? -1 : static_cast<int>(candidates_.size()) - 1;
}

QSize FittingChoice::sizeHint() const {
    QSize hint;
    for (const QWidget* candidate : candidates_) hint = hint.expandedTo(candidate->sizeHint());
    return hint;
}

QSize FittingChoice::minimumSizeHint() const {
    if (candidates_.empty()) return {};
    QSize smallest = candidates_.back()->minimumSizeHint();
    // The width may shrink to the last candidate's minimum, but the tallest candidate sets the
    // height, so a switch needs no new one.
    for (const QWidget* candidate : candidates_) smallest.setHeight(std::max(smallest.height(), candidate->sizeHint().height()));
    return smallest;
}

void FittingChoice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choose();
}

void FittingChoice::choose() {
    shown_ = chosenIndex(width());
    for (size_t index = 0; index < candidates_.size(); ++index) {
        QWidget* candidate = candidates_[index];
        const bool visible = static_cast<int>(index) == shown_;
        candidate->setVisible(visible);
        if (visible) candidate->setGeometry(0, 0, width(), height());
    }
}

}  // namespace quendar::app
