#pragma once
// The inotify side of the folder watcher: one watch on every folder beneath the watched roots,
// kept up to date as folders come and go, and the reading of event buffers into "a log changed".
// Used only from the watcher's thread.

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::app {

// The logs that one batch of changes touched: the files written, created or renamed into place,
// or, when the batch holds something a list of files cannot say exactly (lost events, a folder
// that came or went, a log removed or renamed away, very many files), the word to look at
// everything.
struct LogChanges {
    // More files than this are looked at as a whole: a scan of every log then costs less.
    static constexpr std::size_t mostFiles = 256;

    std::vector<std::filesystem::path> files;  // sorted, each once; empty when `everything`
    bool everything = false;

    // Adds later changes to these (batches gathered until a scan, or while one runs); past
    // `mostFiles` files they become everything, as one batch would.
    void merge(const LogChanges& later);
    bool empty() const { return files.empty() && !everything; }

    friend bool operator==(const LogChanges&, const LogChanges&) = default;
};

}  // namespace quendar::app

namespace quendar::app::detail {

class FolderWatchTree {
public:
    // Watches each root that exists, recursively; a root that does not exist yet, or that goes
    // (removed or moved away, or a folder above it), is awaited through its nearest existing parent
    // and watched once it appears.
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
    // were lost); which logs, for takeChanges. Folders that appear are watched at once.
    bool handle(const char* buffer, std::size_t length);

    // What the events read since the last call said, and forgets it.
    LogChanges takeChanges();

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
    // Stops watching the folder and everything beneath it (moved away); returns the roots that
    // were there or awaited there, for the caller to await again.
    std::set<std::size_t> forgetTree(const std::string& folder);
    void forget(int wd);
    bool handleEvent(int wd, unsigned mask, std::string_view name);
    // handleEvent without the files: true for a log seen otherwise than as one changed file,
    // `sawFile` for one that was.
    bool handleTreeEvent(int wd, unsigned mask, std::string_view name, bool& sawFile);

    int fd_ = -1;
    std::vector<std::string> roots_;
    std::map<int, Watch> watches_;
    std::set<std::string> changedFiles_;
    bool changedEverything_ = false;
};

}  // namespace quendar::app::detail
