#pragma once
// The inotify side of the folder watcher: one watch on every folder beneath the watched roots,
// kept up to date as folders come and go, and the reading of event buffers into "a log changed".
// Used only from the watcher's thread.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::app::detail {

class FolderWatchTree {
public:
    // Watches each root that exists, recursively; a root that does not exist yet is awaited through
    // its nearest existing parent and watched once it appears.
    explicit FolderWatchTree(const std::vector<std::filesystem::path>& roots);
    ~FolderWatchTree();
    FolderWatchTree(const FolderWatchTree&) = delete;
    FolderWatchTree& operator=(const FolderWatchTree&) = delete;

    // The inotify descriptor (non-blocking), or -1 when the system gave none.
    int fileDescriptor() const { return fd_; }

    // Reads every event waiting on the descriptor; true when one names a log.
    bool readPending();
    // One buffer of inotify events. True when an event names a path ending exactly in ".jsonl",
    // when a folder that appeared holds such a file, or when the kernel's queue overflowed (events
    // were lost). Folders that appear are watched at once.
    bool handle(const char* buffer, std::size_t length);

    static bool namesLog(std::string_view path);
    std::size_t watchCount() const { return watches_.size(); }

private:
    struct Watch {
        std::string path;
        bool tree = false;                  // a folder at or beneath a root
        std::vector<std::size_t> awaiting;  // roots that do not exist yet, below this folder
    };

    void watchRoot(std::size_t root, bool& sawLog);
    void watchTree(const std::string& folder, bool followLink, bool collect, bool& sawLog);
    void forgetTree(const std::string& folder);
    void forget(int wd);
    bool handleEvent(int wd, unsigned mask, std::string_view name);

    int fd_ = -1;
    std::vector<std::string> roots_;
    std::map<int, Watch> watches_;
};

}  // namespace quendar::app::detail
