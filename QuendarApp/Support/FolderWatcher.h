#pragma once
// Tells the application that Claude Code wrote to a session log: watches folders recursively with
// inotify on a thread of its own and calls back at most once per batch of changes that names a
// path ending in ".jsonl", with the logs it touched. Batches are at least `latency` apart; the
// first after a quiet spell goes out at once. Watching stops when the watcher is destroyed.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Support/FolderWatchTree.h"

namespace quendar::app {

class FolderWatcher {
public:
    // Called on the watcher's thread, never on the GUI thread: hop to where the work belongs.
    using Callback = std::function<void(LogChanges)>;

    static constexpr std::chrono::milliseconds standardLatency {500};

    // Starts watching at once. An empty folder list, or a system that refuses inotify, gives an
    // inert watcher that never calls back. Folders need not exist yet.
    FolderWatcher(std::vector<std::filesystem::path> folders, Callback onChange,
                  std::chrono::milliseconds latency = standardLatency);
    // Stops watching and joins the thread: once this returns, the callback is never called again.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    bool isWatching() const { return thread_.joinable(); }

private:
    void run(detail::FolderWatchTree& tree);

    Callback onChange_;
    std::chrono::milliseconds latency_;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace quendar::app
