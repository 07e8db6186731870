#pragma once
// Work a kept view does when the filter, the search or the data changes, held back while the view
// is off screen: a hidden screen is only marked stale, and does the work once, when it shows
// again. A view that has never been shown does the work at once, so what it first shows is
// current.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace quendar::app {

class WhenShown final : public QObject {
    Q_OBJECT

public:
    // The one follower of `view`, made on first use; a child of the view.
    static WhenShown& of(QWidget* view);

    // A slot for a change signal: runs `work` at once while the view is visible (or before it was
    // first shown), else marks it to run once when the view shows. Runs of one hidden spell fold
    // into one; held work runs in the order it was made.
    std::function<void()> slot(std::function<void()> work);

    // Whether some work waits for the view to show.
    bool isHolding() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WhenShown(QWidget* view);

    struct Work {
        std::function<void()> run;
        bool held = false;
    };

    QWidget* view_;
    bool shownOnce_ = false;
    std::vector<std::shared_ptr<Work>> works_;
};

// WhenShown::of(view).slot(work).
std::function<void()> whenShown(QWidget* view, std::function<void()> work);

}  // namespace quendar::app
