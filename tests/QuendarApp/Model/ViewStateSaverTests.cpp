// The view state saver: bursts end in one write of the last state, an unchanged state is never
// written, the caller never waits for a write in progress, and nothing handed over is lost at the end.

#include "Model/ViewStateSaver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace quendar::app;
using namespace std::chrono_literals;

namespace {

PersistedState onScreen(Screen screen, std::string search = {}) {
    return PersistedState {UsageFilter::standard(), std::move(search), screen};
}

// Records the states written; can hold a write until released.
struct Disk {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PersistedState> written;
    bool held = false;
    bool writing = false;

    ViewStateSaver::Write writer() {
        return [this](const PersistedState& state) {
            std::unique_lock lock(mutex);
            writing = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
            written.push_back(state);
            writing = false;
        };
    }
    std::vector<PersistedState> states() {
        std::lock_guard lock(mutex);
        return written;
    }
};

}  // namespace

TEST(ViewStateSaver, ABurstEndsInOneWriteOfItsLastStateAndAnUnchangedStateIsNotWritten) {
    Disk disk;
    const PersistedState saved = onScreen(Screen::overview);
    ViewStateSaver saver(disk.writer(), saved, 10s);
    saver.save(saved);  // what the store holds already
    saver.flush();
    EXPECT_TRUE(disk.states().empty());

    // Fifty screen switches and a search typed letter by letter.
    for (int index = 0; index < 50; ++index) saver.save(onScreen(index % 2 ? Screen::tools : Screen::models));
    for (const std::string typed : {"f", "fi", "fix"}) saver.save(onScreen(Screen::sessions, typed));
    saver.flush();
    EXPECT_EQ(disk.states(), std::vector<PersistedState>{onScreen(Screen::sessions, "fix")});

    saver.save(onScreen(Screen::sessions, "fix"));
    saver.flush();
    EXPECT_EQ(disk.states().size(), 1u);
}

TEST(ViewStateSaver, TheCallerNeverWaitsForAWriteAndTheLastStateWinsAtTheEnd) {
    Disk disk;
    {
        ViewStateSaver saver(disk.writer(), std::nullopt, 0ms);
        {
            std::lock_guard lock(disk.mutex);
            disk.held = true;  // a disk that stalls
        }
        saver.save(onScreen(Screen::cache));
        {
            std::unique_lock lock(disk.mutex);
            disk.changed.wait(lock, [&] { return disk.writing; });
        }
        // The write in progress is stuck; handing over more states returns all the same.
        saver.save(onScreen(Screen::budget));
        saver.save(onScreen(Screen::agents));
        {
            std::lock_guard lock(disk.mutex);
            disk.held = false;
        }
        disk.changed.notify_all();
        saver.save(onScreen(Screen::tools));
        // Quit: what was handed over last reaches the disk before the saver goes.
    }
    const std::vector<PersistedState> written = disk.states();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), onScreen(Screen::cache));
    EXPECT_EQ(written.back(), onScreen(Screen::tools));
    EXPECT_LE(written.size(), 3u);
}
