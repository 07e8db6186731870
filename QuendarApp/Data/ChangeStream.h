#pragma once
// The stream of "something a screen shows may have changed" signals of a data provider. It keeps
// at most one undelivered signal: a burst while the reader is busy leaves one waiting, never a
// queue. Safe to use from any thread; the app model reads it on a worker and turns each signal
// into a queued Qt signal.

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace quendar::app {

class ChangeStream {
public:
    ChangeStream() = default;
    ChangeStream(const ChangeStream&) = delete;
    ChangeStream& operator=(const ChangeStream&) = delete;

    // Leaves one signal waiting for the reader; ignored once the stream is finished.
    void signal();
    // Ends the stream: a waiting signal is still delivered, then next() returns false.
    void finish();

    // Blocks until a signal is waiting (true, and takes it), or until the stream is finished or
    // a stop is requested with no signal waiting (false).
    bool next(std::stop_token stop);
    // Takes a waiting signal without blocking; false when none is waiting.
    bool tryNext();
    bool isFinished() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool pending_ = false;
    bool finished_ = false;
};

}  // namespace quendar::app
