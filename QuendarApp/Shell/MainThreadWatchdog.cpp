/*
 * Measures how long the GUI thread takes to reach a queued job. A ticking thread wakes at absolute
 * deadlines and posts a job carrying its send time; the job, run by the receiver's event loop,
 * computes the delay and logs it if long enough. The two sides meet only in the shared atomics,
 * which each job keeps alive through its own pointer.
 */
#include "Shell/MainThreadWatchdog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include <string>

#include "Support/AppTrace.h"

namespace quendar::app {

namespace {

int64_t monotonicNanos() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

timespec asTimespec(int64_t nanos) {
    return timespec {static_cast<time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
}

std::unique_ptr<MainThreadWatchdog>& running() {
    static std::unique_ptr<MainThreadWatchdog> watchdog;
    return watchdog;
}

}  // namespace

// What the ticking thread and the posted jobs share; it outlives the watchdog while jobs wait.
struct MainThreadWatchdog::Shared {
    TraceSink* trace = nullptr;  // the process's trace when null
    std::atomic<bool> inFlight {false};
    std::atomic<bool> stopped {false};
};

// The division cuts off the fraction: 99,999,999 ns gives nothing, 137,900,000 ns gives 137.
std::optional<int64_t> MainThreadWatchdog::stallMilliseconds(int64_t delayNanos) {
    if (delayNanos < stallThresholdNanos) return std::nullopt;
    return delayNanos / 1'000'000;
}

void MainThreadWatchdog::startIfTracing() {
    // The application object serves as the receiver, so it must exist before this call; otherwise
    // nothing starts.
    if (!AppTrace::isEnabled() || running() || QCoreApplication::instance() == nullptr) return;
    running() = std::make_unique<MainThreadWatchdog>(QCoreApplication::instance());
}

void MainThreadWatchdog::stopRunning() { running().reset(); }

bool MainThreadWatchdog::isRunning() { return running() != nullptr; }

MainThreadWatchdog::MainThreadWatchdog(QObject* receiver, TraceSink* trace)
    : receiver_(receiver), shared_(std::make_shared<Shared>()) {
    shared_->trace = trace;
    thread_ = std::jthread([this](std::stop_token stop) {
        pthread_setname_np(pthread_self(), "qm.watchdog");
        const int64_t period = std::chrono::nanoseconds(interval).count();
        int64_t deadline = monotonicNanos() + period;
        while (!stop.stop_requested()) {
            const timespec until = asTimespec(deadline);
            // An absolute deadline lets a sleep interrupted by a signal simply resume, without
            // adding to the wait.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
            if (stop.stop_requested()) break;
            tick();
            deadline += period;
            // After a long sleep of the thread itself, tick again from now rather than in a burst.
            const int64_t now = monotonicNanos();
            // With a 25 ms period, a deadline of 50 and a clock at 400, the next tick comes at
            // 425.
            if (deadline < now) deadline = now + period;
        }
    });
}

MainThreadWatchdog::~MainThreadWatchdog() {
    shared_->stopped = true;
    thread_.request_stop();
    // The thread notices the stop only on waking, so the join may wait up to about one interval.
    if (thread_.joinable()) thread_.join();
}

void MainThreadWatchdog::tick() {
    bool expected = false;
    // If the GUI thread blocks for 300 ms, the ticks meanwhile return here, and the one waiting
    // job reports the delay.
    if (!shared_->inFlight.compare_exchange_strong(expected, true)) return;
    const int64_t sent = monotonicNanos();
    QMetaObject::invokeMethod(
        receiver_,
        [shared = shared_, sent] {
            const int64_t delay = monotonicNanos() - sent;
            // Cleared before the early returns below, or a short delay would block every later
            // tick.
            shared->inFlight = false;
            if (shared->stopped) return;
            const std::optional<int64_t> stall = stallMilliseconds(delay);
            if (!stall) return;
            const std::string line = "main thread stalled " + std::to_string(*stall) + "ms";
            if (shared->trace == nullptr)
                AppTrace::log(line);
            else
                shared->trace->log(line);
        },
        Qt::QueuedConnection);
}

}  // namespace quendar::app
