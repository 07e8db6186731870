#include "Support/FolderWatchTree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendar::app {

void LogChanges::merge(const LogChanges& later) {
    if (!everything && !later.everything) {
        std::vector<std::filesystem::path> joined;
        joined.reserve(files.size() + later.files.size());
        std::set_union(files.begin(), files.end(), later.files.begin(), later.files.end(), std::back_inserter(joined));
        everything = joined.size() > mostFiles;
        if (!everything) files = std::move(joined);
    }
    if (later.everything) everything = true;
    if (everything) files.clear();
}

}  // namespace quendar::app

namespace quendar::app::detail {
namespace {

// Created, written, touched, removed or renamed: every change to a file counts alike.
constexpr unsigned treeMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// A folder above a root that does not exist yet: new entries matter, and its own move (its
// removal always ends the watch with IN_IGNORED), after which the root is awaited elsewhere.
constexpr unsigned awaitMask = IN_CREATE | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string joined(const std::string& folder, std::string_view name) {
    if (name.empty()) return folder;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

bool isWithin(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder.back() == '/' || path[folder.size()] == '/'));
}

}  // namespace

FolderWatchTree::FolderWatchTree(const std::vector<std::filesystem::path>& roots) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    for (const auto& root : roots) {
        std::string path = root.lexically_normal().string();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        roots_.push_back(path);
    }
    bool ignored = false;  // what exists already is not a change
    for (std::size_t root = 0; root < roots_.size(); ++root) watchRoot(root, ignored);
}

FolderWatchTree::~FolderWatchTree() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderWatchTree::namesLog(std::string_view path) {
    constexpr std::string_view ending = ".jsonl";
    return path.size() >= ending.size() && path.substr(path.size() - ending.size()) == ending;
}

void FolderWatchTree::watchRoot(std::size_t root, bool& sawLog) {
    const std::string& path = roots_[root];
    // The nearest folder at or above the root that exists; empty when none does.
    auto nearest = [&path] {
        std::filesystem::path folder = path;
        while (!folder.empty() && !isFolder(folder.string())) {
            if (folder == folder.root_path()) return std::filesystem::path();
            folder = folder.parent_path();
        }
        return folder;
    };
    while (true) {
        const std::filesystem::path above = nearest();
        if (above.empty()) return;
        if (above == path) {
            watchTree(path, true, true, sawLog);
            return;
        }
        // Wait for the next step down in the nearest folder that exists.
        const int wd = ::inotify_add_watch(fd_, above.c_str(), awaitMask);
        if (wd < 0) return;
        Watch& watch = watches_[wd];
        if (watch.path.empty()) watch.path = above.string();
        if (std::find(watch.awaiting.begin(), watch.awaiting.end(), root) == watch.awaiting.end())
            watch.awaiting.push_back(root);
        // A step made before the watch was in place sent no event: look again.
        if (nearest() == above) return;
        std::erase(watch.awaiting, root);
        if (watch.awaiting.empty() && !watch.tree) forget(wd);
    }
}

void FolderWatchTree::watchTree(const std::string& folder, bool followLink, bool collect, bool& sawLog) {
    // The watch comes before the listing, so an entry made in between is seen at least once.
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), treeMask | (followLink ? 0u : IN_DONT_FOLLOW));
    if (wd < 0) return;
    Watch& watch = watches_[wd];
    watch.path = folder;
    watch.tree = true;

    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, std::filesystem::directory_options::skip_permission_denied, error), end;
         !error && entries != end; entries.increment(error)) {
        const std::string child = entries->path().string();
        std::error_code kindError;
        if (entries->is_directory(kindError) && !entries->is_symlink(kindError)) {
            watchTree(child, false, collect, sawLog);
        } else if (collect && namesLog(child)) {
            sawLog = true;
        }
    }
}

void FolderWatchTree::forget(int wd) {
    ::inotify_rm_watch(fd_, wd);
    watches_.erase(wd);
}

std::set<std::size_t> FolderWatchTree::forgetTree(const std::string& folder) {
    // Every watch at or beneath the folder names a stale path now, those that awaited roots too.
    std::set<std::size_t> homeless;
    std::vector<int> gone;
    for (const auto& [wd, watch] : watches_) {
        if (!isWithin(watch.path, folder)) continue;
        homeless.insert(watch.awaiting.begin(), watch.awaiting.end());
        gone.push_back(wd);
    }
    for (int wd : gone) forget(wd);
    for (std::size_t root = 0; root < roots_.size(); ++root)
        if (isWithin(roots_[root], folder)) homeless.insert(root);
    return homeless;
}

bool FolderWatchTree::readPending() {
    if (fd_ < 0) return false;
    alignas(inotify_event) char buffer[64 * 1024];
    bool sawLog = false;
    while (true) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length > 0) {
            sawLog = handle(buffer, static_cast<std::size_t>(length)) || sawLog;
            continue;
        }
        if (length < 0 && errno == EINTR) continue;
        return sawLog;  // EAGAIN: nothing more for now
    }
}

bool FolderWatchTree::handle(const char* buffer, std::size_t length) {
    bool sawLog = false;
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= length) {
        inotify_event event {};
        std::memcpy(&event, buffer + offset, sizeof event);
        const char* nameStart = buffer + offset + sizeof event;
        offset += sizeof event + event.len;
        if (offset > length) break;
        const std::string_view name(nameStart, ::strnlen(nameStart, event.len));
        sawLog = handleEvent(event.wd, event.mask, name) || sawLog;
    }
    return sawLog;
}

LogChanges FolderWatchTree::takeChanges() {
    LogChanges changes;
    changes.everything = changedEverything_ || changedFiles_.size() > LogChanges::mostFiles;
    if (!changes.everything) changes.files.assign(changedFiles_.begin(), changedFiles_.end());
    changedFiles_.clear();
    changedEverything_ = false;
    return changes;
}

bool FolderWatchTree::handleEvent(int wd, unsigned mask, std::string_view name) {
    // A log seen through a folder that came, went or moved, or through lost events, is not one
    // file to look at: the whole tree is.
    bool sawLog = false;
    const bool sawLogOfTree = handleTreeEvent(wd, mask, name, sawLog);
    if (sawLogOfTree) changedEverything_ = true;
    return sawLog || sawLogOfTree;
}

bool FolderWatchTree::handleTreeEvent(int wd, unsigned mask, std::string_view name, bool& sawFile) {
    bool sawLog = false;
    if (mask & IN_Q_OVERFLOW) {
        // Events were lost, folders made meanwhile among them: count it as a change, and watch
        // whatever is not watched yet.
        for (std::size_t root = 0; root < roots_.size(); ++root) watchRoot(root, sawLog);
        return true;
    }
    auto found = watches_.find(wd);
    if (found == watches_.end()) return false;
    const std::string folder = found->second.path;
    const bool tree = found->second.tree;
    const std::string path = joined(folder, name);

    if (mask & IN_IGNORED) {
        // The folder itself is gone. A root that went is awaited again, and so is every root that
        // was awaited here: losing those would leave a log folder made again unwatched for good.
        const std::vector<std::size_t> awaited = found->second.awaiting;
        watches_.erase(found);
        for (std::size_t root = 0; root < roots_.size(); ++root)
            if (roots_[root] == folder || std::find(awaited.begin(), awaited.end(), root) != awaited.end())
                watchRoot(root, sawLog);
        return tree && namesLog(path);
    }

    if (mask & IN_MOVE_SELF) {
        // Its path is stale now: the roots it held or awaited are awaited again at their places.
        for (std::size_t root : forgetTree(folder)) watchRoot(root, sawLog);
        return sawLog;
    }

    if (tree) {
        if (namesLog(path)) {
            // Written, created or renamed into place: that file alone. Removed or renamed away:
            // looked at as a whole, as is a folder whose name ends like a log.
            constexpr unsigned fileChanged = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO;
            if (!(mask & IN_ISDIR) && (mask & fileChanged) && !(mask & (IN_DELETE | IN_MOVED_FROM))) {
                changedFiles_.insert(path);
                sawFile = true;
            } else {
                sawLog = true;
            }
        }
        if ((mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO))) watchTree(path, false, true, sawLog);
        if ((mask & IN_ISDIR) && (mask & IN_MOVED_FROM))
            for (std::size_t root : forgetTree(path)) watchRoot(root, sawLog);
    }

    // A step towards an awaited root appeared: watch the root, or wait further down.
    found = watches_.find(wd);
    if (found != watches_.end() && !found->second.awaiting.empty() && (mask & (IN_CREATE | IN_MOVED_TO))) {
        std::vector<std::size_t> ready;
        std::erase_if(found->second.awaiting, [&](std::size_t root) {
            if (!isWithin(roots_[root], path)) return false;
            ready.push_back(root);
            return true;
        });
        if (found->second.awaiting.empty() && !found->second.tree) forget(wd);
        for (std::size_t root : ready) watchRoot(root, sawLog);
    }
    return sawLog;
}

}  // namespace quendar::app::detail
