#include "Support/Scheduler.h"

#include <QCoreApplication>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <QFuture>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>

namespace quendar::app {
namespace {

// One sleep: a precise single-shot timer towards the deadline, and a stop callback that ends the
// sleep early. It deletes itself once the sleep has ended.
class SleepTimer final : public QObject {
public:
    SleepTimer(Scheduler::Instant deadline, std::stop_token token)
        : QObject(QCoreApplication::instance()), deadline_(deadline) {
        promise_.start();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &SleepTimer::onTimeout);
        arm();
        // The callback may run on any thread (whoever stops the token): it only posts the end here.
        stopCallback_.emplace(std::move(token), [this] {
            QMetaObject::invokeMethod(this, &SleepTimer::end, Qt::QueuedConnection);
        });
    }

    QFuture<void> future() { return promise_.future(); }

private:
    void arm() {
        // Rounded up, so the timer never fires before the deadline; longer waits are re-armed.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - ContinuousClock::now());
        const auto capped = std::clamp<std::chrono::milliseconds::rep>(remaining.count(), 0, INT_MAX);
        timer_.start(std::chrono::milliseconds(capped));
    }

    void onTimeout() {
        // QTimer runs on the monotonic clock, which stands still during a suspend; the deadline is
        // on the continuous clock, so it has normally passed already.
        if (ContinuousClock::now() < deadline_) {
            arm();
            return;
        }
        end();
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        timer_.stop();
        promise_.finish();
        deleteLater();
    }

    Scheduler::Instant deadline_;
    QPromise<void> promise_;
    QTimer timer_;
    bool ended_ = false;
    // Last member: destroyed first, waiting for a callback that runs on another thread.
    std::optional<std::stop_callback<std::function<void()>>> stopCallback_;
};

}  // namespace

QFuture<void> TimerScheduler::sleepUntil(Instant deadline, std::stop_token token) {
    if (token.stop_requested() || deadline <= now()) return QtFuture::makeReadyFuture();
    auto* sleep = new SleepTimer(deadline, std::move(token));
    return sleep->future();
}

}  // namespace quendar::app
