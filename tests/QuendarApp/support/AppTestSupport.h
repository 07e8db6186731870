#pragma once
// Helpers shared by the application tests.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace quendar::app::test {

// Runs the event loop until the condition holds or the timeout passes; returns the condition.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace quendar::app::test
