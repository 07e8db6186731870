/*
 * Moves a value from one number to another, as a timed animation or, with motion reduced, in a
 * single jump. The short overload asks reduceMotion() once, at the call, so a later change of the
 * setting leaves a running animation alone.
 */
#include "Style/Motion.h"

#include "Style/DesktopSettings.h"

#include <QVariantAnimation>

namespace quendar::app::Motion {

namespace {
std::optional<bool> reduceOverride;
}

bool reduceMotion() {
    if (reduceOverride) return *reduceOverride;
    return !DesktopSettings::shared().animationsEnabled();
}

void setReduceMotionOverride(std::optional<bool> reduce) { reduceOverride = reduce; }

QVariantAnimation* animate(QObject* owner, MotionStyle style, double from, double to,
                           const std::function<void(double)>& apply, const std::function<void()>& finished) {
    return animate(owner, style, from, to, reduceMotion(), apply, finished);
}

QVariantAnimation* animate(QObject* owner, MotionStyle style, double from, double to, bool reduced,
                           const std::function<void(double)>& apply, const std::function<void()>& finished) {
    if (reduced || style.durationMs <= 0) {
        // Both callbacks run before the call returns, so a caller sees their effects before it
        // gets the null.
        apply(to);
        if (finished) finished();
        return nullptr;
    }
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(style.durationMs);
    animation->setEasingCurve(style.curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
                     [apply](const QVariant& value) { apply(value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, animation, [finished] {
        if (finished) finished();
    });
    // The animation deletes itself when it stops, so the returned pointer is good only until then.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

}  // namespace quendar::app::Motion
