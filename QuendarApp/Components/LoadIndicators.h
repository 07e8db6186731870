#pragma once
// The two held-back load indicators. DelayedAppearance shows its content (a screen's skeleton)
// only once a delay has passed, so a load that finishes sooner never draws it. RefreshBar is the
// thin indeterminate bar laid over a screen's top edge while a value on screen is refreshed; it
// appears only when the refresh has lasted 0.15 s and lets clicks through to the screen.

#include <QWidget>

#include "Support/GuiTask.h"
#include "Support/Scheduler.h"

class QProgressBar;

namespace quendar::app {

// How long both indicators hold back.
inline constexpr Scheduler::Duration kLoadIndicatorDelay = std::chrono::milliseconds(150);

class DelayedAppearance final : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content`. The delay starts when the view is first shown.
    DelayedAppearance(Scheduler& scheduler, Scheduler::Duration delay, QWidget* content, QWidget* parent = nullptr);
    ~DelayedAppearance() override;

    // Once true, stays true for this view.
    bool isContentVisible() const { return isVisible_; }
    QWidget* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reveal();

    Scheduler& scheduler_;
    Scheduler::Duration delay_;
    QWidget* content_;
    bool isVisible_ = false;
    GuiTask wait_;
};

class RefreshBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 3;

    explicit RefreshBar(Scheduler& scheduler, QWidget* parent = nullptr);
    ~RefreshBar() override;

    // True while a value on screen is being refreshed; the bar follows 0.15 s later, and leaves at once.
    void setActive(bool active);
    bool isActive() const { return isActive_; }
    bool isShown() const { return isShown_; }

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void setShown(bool shown);
    void tint();

    Scheduler& scheduler_;
    QProgressBar* bar_;
    bool isActive_ = false;
    bool isShown_ = false;
    GuiTask wait_;
};

}  // namespace quendar::app
