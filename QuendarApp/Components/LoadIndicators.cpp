/*
 * Holds back two load indicators until a delay has passed, then fades them in. Both start a
 * cancellable wait through waitThen() and keep it in wait_; when the reason for showing goes away
 * first, the wait is cancelled and nothing appears. A wait that runs out clears wait_ and starts
 * the fade. The delayed content stays revealed for good, while the bar can come and go.
 */
#include "Components/LoadIndicators.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Style/Motion.h"
#include "Style/Palette.h"

namespace quendar::app {
namespace {

// Fades a widget in or out with the quick motion; a widget faded out is hidden at the end.
void fade(QObject* owner, QWidget* widget, bool in) {
    // Made visible before the fade, since a hidden widget would draw none of it; the effect starts
    // it at opacity 0.
    if (in) widget->setVisible(true);
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(in ? 0.0 : 1.0);
    // The widget owns its effect and deletes the one it replaces, so an earlier fade still running
    // finds its pointer null and stops changing the opacity.
    widget->setGraphicsEffect(effect);
    QPointer<QWidget> target = widget;
    QPointer<QGraphicsOpacityEffect> opacity = effect;
    Motion::animate(
        owner, Motion::quick, in ? 0.0 : 1.0, in ? 1.0 : 0.0,
        [opacity](double value) {
            if (opacity) opacity->setOpacity(value);
        },
        [target, opacity, in] {
            // A fade overtaken by a newer one must not finish: an old fade-out would otherwise
            // strip the new effect and hide a widget that is being shown again.
            if (!target || target->graphicsEffect() != opacity) return;
            target->setGraphicsEffect(nullptr);
            if (!in) target->setVisible(false);
        });
}

// A wait on the scheduler that calls `then` unless it was cancelled first.
GuiTask waitThen(QObject* owner, Scheduler& scheduler, Scheduler::Duration delay, std::function<void()> then) {
    // The token is checked once the sleep has ended, because a cancelled sleep may end too and
    // must not run `then`.
    return GuiTask::start(owner, [owner, &scheduler, delay, then = std::move(then)](std::stop_token token) {
        return whenEnded(scheduler.sleep(delay, token), owner, [token, then] {
            if (!token.stop_requested()) then();
        });
    });
}

}  // namespace

DelayedAppearance::DelayedAppearance(Scheduler& scheduler, Scheduler::Duration delay, QWidget* content, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), delay_(delay), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_, 0, Qt::AlignTop);
    // Hidden explicitly, so that showing this view doesn't show the content along with it.
    content_->setVisible(false);
    // Holds a point's height while the content waits.
    setMinimumHeight(1);
}

// The waiting callback captures this view, so it must not run once the view is gone.
DelayedAppearance::~DelayedAppearance() { wait_.cancel(); }

void DelayedAppearance::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing to start when the content is already revealed or a wait is still pending.
    if (isVisible_ || !wait_.isNull()) return;
    wait_ = waitThen(this, scheduler_, delay_, [this] { reveal(); });
}

// Hiding the view before the delay is over drops the wait, and the next show starts the full delay
// again. wait_ has to become null here, as showEvent() takes a non-null one for a pending wait.
void DelayedAppearance::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    wait_.cancel();
    wait_ = GuiTask();
}

void DelayedAppearance::reveal() {
    wait_ = GuiTask();
    isVisible_ = true;
    fade(this, content_, true);
}

RefreshBar::RefreshBar(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), bar_(new QProgressBar(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    bar_->setRange(0, 0);  // no value: the style's busy animation
    bar_->setTextVisible(false);
    bar_->setFixedHeight(barHeight);
    bar_->setAccessibleName(QStringLiteral("Updating"));
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar_, 0, Qt::AlignTop);
}

RefreshBar::~RefreshBar() { wait_.cancel(); }

QSize RefreshBar::sizeHint() const { return {0, barHeight}; }

// Repeating the current value does nothing, so a second true doesn't restart the delay. A refresh
// of 100 ms is cancelled before the bar appears; one of 400 ms shows it at 150 ms and starts
// fading it out at 400 ms.
void RefreshBar::setActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    wait_.cancel();
    wait_ = GuiTask();
    if (!active) {
        setShown(false);
        return;
    }
    wait_ = waitThen(this, scheduler_, kLoadIndicatorDelay, [this] {
        wait_ = GuiTask();
        setShown(true);
    });
}

void RefreshBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A bar that isn't shown can skip this, since setShown() tints it on its next appearance.
    if (event->type() == QEvent::PaletteChange && isShown_) tint();
}

void RefreshBar::tint() {
    // A style sheet: the style's own busy bar is a framed, striped groove at this height.
    const auto rgba = [](const QColor& colour) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(colour.alpha());
    };
    bar_->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; } "
                                       "QProgressBar::chunk { background: %2; }")
                            .arg(rgba(Palette::accentSelection.resolve(this)), rgba(Palette::accent.resolve(this))));
}

void RefreshBar::setShown(bool shown) {
    if (shown == isShown_) return;
    // Set when the fade starts, so during a fade-out isShown() is already false while the bar is
    // still partly visible.
    isShown_ = shown;
    // Tinted when it appears, so it follows the appearance the window has by then.
    if (shown) tint();
    fade(this, bar_, shown);
}

}  // namespace quendar::app
