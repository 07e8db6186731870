#pragma once
// Saves the view state off the GUI thread: a new state is handed over at once and written by a
// thread of its own a moment later, so a burst of keystrokes or screen switches ends in one write
// of the last state. A state equal to the last one handed over is not written again. Waiting is
// left to flush() (quit, tests), which writes the last state at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "Model/StatePersistence.h"

namespace quendar::app {

class ViewStateSaver {
public:
    using Write = std::function<void(const PersistedState&)>;

    static constexpr std::chrono::milliseconds kQuietTime {300};

    // `write` runs on the saver's thread, one state at a time; `saved` is what the store already
    // holds (absent: nothing known), so handing it over again writes nothing.
    explicit ViewStateSaver(Write write, std::optional<PersistedState> saved = std::nullopt,
                            std::chrono::milliseconds quietTime = kQuietTime);
    // Writes the last state handed over, then ends its thread.
    ~ViewStateSaver();
    ViewStateSaver(const ViewStateSaver&) = delete;
    ViewStateSaver& operator=(const ViewStateSaver&) = delete;

    // Never waits for the disk: the state is written later, unless a newer one replaces it first.
    void save(const PersistedState& state);
    // Returns once the last state handed over has been written (or was already).
    void flush();

private:
    void run(std::stop_token stop);

    const Write write_;
    const std::chrono::milliseconds quietTime_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable written_;
    std::optional<PersistedState> last_;     // the newest state handed over (or known saved)
    std::optional<PersistedState> pending_;  // not yet written
    uint64_t handed_ = 0;                    // states handed over
    uint64_t done_ = 0;                      // the newest of them written (or dropped as equal)
    bool hurry_ = false;                     // a flush waits: no quiet time
    std::jthread thread_;                    // last: starts once the rest is ready
};

}  // namespace quendar::app
