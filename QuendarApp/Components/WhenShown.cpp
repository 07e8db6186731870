/*
 * Defers a hidden widget's work by watching that widget's own events. The callback from `slot`
 * either runs the work or sets its held flag, and the next Show event runs what is flagged. Both
 * reach the same record through a shared pointer.
 */
#include "Components/WhenShown.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace quendar::app {

WhenShown& WhenShown::of(QWidget* view) {
    if (auto* existing = view->findChild<WhenShown*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    return *new WhenShown(view);
}

WhenShown::WhenShown(QWidget* view) : QObject(view), view_(view) {
    // A view that is already visible had its first Show event before the filter was installed.
    // Without this line, its slots would go on running at once after it is hidden.
    shownOnce_ = view_->isVisible();
    view_->installEventFilter(this);
}

std::function<void()> WhenShown::slot(std::function<void()> work) {
    auto held = std::make_shared<Work>(Work{std::move(work), false});
    works_.push_back(held);
    return [self = QPointer<WhenShown>(this), held] {
        if (!self) return;
        if (!self->shownOnce_ || self->view_->isVisible()) {
            held->held = false;
            held->run();
        } else {
            held->held = true;
        }
    };
}

bool WhenShown::isHolding() const {
    return std::any_of(works_.begin(), works_.end(), [](const auto& work) { return work->held; });
}

bool WhenShown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Show) {
        shownOnce_ = true;
        // Before the view's own show handling, so what it does on showing sees current state. A
        // copy: held work may add slots.
        const std::vector<std::shared_ptr<Work>> works = works_;
        for (const std::shared_ptr<Work>& work : works) {
            if (!work->held) continue;
            // Cleared before the run, so a hold set again during the run is kept for the next
            // show.
            work->held = false;
            work->run();
        }
    }
    return QObject::eventFilter(watched, event);
}

std::function<void()> whenShown(QWidget* view, std::function<void()> work) {
    return WhenShown::of(view).slot(std::move(work));
}

}  // namespace quendar::app
