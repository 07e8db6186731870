/*
 * Runs a nested event loop that a precise single-shot timer quits, so events are handled until the
 * duration has passed.
 */
#include "Diagnostics/LocalWait.h"

#include <QTimer>

namespace quendar::app::LocalWait {

void pause(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(duration);
    loop.exec();
}

}  // namespace quendar::app::LocalWait
