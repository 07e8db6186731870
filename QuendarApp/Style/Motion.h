#pragma once
// The two shared animations and the reduce-motion switch every animated view obeys. Motion is
// reduced when the desktop turns animations off, or when a launch mode or test says so.

#include <QEasingCurve>

#include <functional>
#include <optional>

class QObject;
class QVariantAnimation;

namespace quendar::app {

struct MotionStyle {
    QEasingCurve::Type curve = QEasingCurve::Linear;
    int durationMs = 0;

    friend bool operator==(const MotionStyle&, const MotionStyle&) = default;
};

namespace Motion {

inline constexpr MotionStyle quick{QEasingCurve::OutQuad, 180};
inline constexpr MotionStyle standard{QEasingCurve::InOutQuad, 250};

// True when animations should be skipped.
bool reduceMotion();
// Forces the choice (tests, capture modes); nullopt follows the desktop again.
void setReduceMotionOverride(std::optional<bool> reduce);

// Animates a value from `from` to `to` in the style, calling `apply` on each step and `finished`
// at the end; with motion reduced `apply(to)` and `finished` run at once and nothing is returned.
// The animation belongs to `owner` and stops with it.
QVariantAnimation* animate(QObject* owner, MotionStyle style, double from, double to,
                           const std::function<void(double)>& apply, const std::function<void()>& finished = {});
// The same with the reduce-motion choice given: a caller that still eases something when motion
// is reduced (a fade without its slide) passes false.
QVariantAnimation* animate(QObject* owner, MotionStyle style, double from, double to, bool reduced,
                           const std::function<void(double)>& apply, const std::function<void()>& finished = {});

}  // namespace Motion

}  // namespace quendar::app
