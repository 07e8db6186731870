#pragma once
// Waiting on the GUI thread inside a local event loop, for the one-shot launch modes that run
// their steps one after another (snapshot, screen bench): windows lay out, timers fire and queued
// results arrive while the caller waits. Never used while the application's own loop runs.

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

#include <chrono>

namespace quendar::app::LocalWait {

// Returns once the future has ended, however it ended.
template <typename T>
void until(const QFuture<T>& future) {
    if (future.isFinished()) return;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
}

// Handles events for the given time.
void pause(std::chrono::milliseconds duration);

}  // namespace quendar::app::LocalWait
