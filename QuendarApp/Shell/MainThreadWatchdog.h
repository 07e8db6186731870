#pragma once
// A tracing diagnostic: every 25 ms a thread of its own posts a small job to the GUI thread and,
// when that job ran 100 ms or more after it was posted, writes "main thread stalled <n>ms". At most
// one job waits at a time, so one stall gives one line with its whole length. Timed on
// CLOCK_MONOTONIC, so a suspend of the machine is no stall.

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace quendar::app {

class TraceSink;

class MainThreadWatchdog {
public:
    static constexpr std::chrono::milliseconds interval {25};
    static constexpr int64_t stallThresholdNanos = 100'000'000;

    // The whole milliseconds to report for a delay, or none below the threshold.
    static std::optional<int64_t> stallMilliseconds(int64_t delayNanos);

    // With the process's tracing on, starts the one watchdog of the process (a second call does
    // nothing); it runs until stopRunning().
    static void startIfTracing();
    // Ends the process's watchdog, before the application object goes.
    static void stopRunning();
    static bool isRunning();

    // Watches the thread of `receiver` (a QObject on the GUI thread, which must outlive the
    // watchdog) and writes to `trace` (the process's trace when null).
    MainThreadWatchdog(QObject* receiver, TraceSink* trace = nullptr);
    // Stops the ticking thread; a job already posted does nothing once it runs.
    ~MainThreadWatchdog();
    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

private:
    struct Shared;
    void tick();

    QObject* const receiver_;
    std::shared_ptr<Shared> shared_;
    std::jthread thread_;
};

}  // namespace quendar::app
