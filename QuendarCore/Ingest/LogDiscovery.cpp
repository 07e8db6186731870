#include "Ingest/LogDiscovery.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/Saturating.h"
#include "Foundation/ThreadPool.h"
#include "Ingest/IngestError.h"

namespace quendar::core {

namespace {

std::string childPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool isLogName(const std::string& name) {
    constexpr std::string_view extension = ".jsonl";
    return name.size() > extension.size() && name.ends_with(extension);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Where a folder stands in a one-thread depth-first walk that lists each folder's entries by
// name and then enters its subfolders in that order: parents before children, siblings by name.
// Comparing paths component by component gives that order ('-' sorts before '/' in plain text).
bool walksBefore(std::string_view a, std::string_view b) {
    while (true) {
        const size_t aEnd = std::min(a.find('/'), a.size());
        const size_t bEnd = std::min(b.find('/'), b.size());
        const int order = a.substr(0, aEnd).compare(b.substr(0, bEnd));
        if (order != 0) return order < 0;
        if (aEnd == a.size() || bEnd == b.size()) return aEnd == a.size() && bEnd != b.size();
        a.remove_prefix(aEnd + 1);
        b.remove_prefix(bEnd + 1);
    }
}

// An issue with the place it would have in a one-thread walk: its folder, then its rank there.
struct PlacedIssue {
    std::string folder;
    size_t rank = 0;
    ScanIssue issue;
};

bool pathBefore(const DiscoveredFile& a, const DiscoveredFile& b) { return a.path < b.path; }

// Merges the sorted runs of `files` that end at `runEnds`, stably (of equal paths the earlier
// run's come first), pairwise so that each round is one pass.
void mergeRuns(std::vector<DiscoveredFile>& files, std::vector<size_t> runEnds) {
    while (runEnds.size() > 1) {
        std::vector<size_t> merged;
        size_t begin = 0;
        for (size_t i = 0; i < runEnds.size(); i += 2) {
            if (i + 1 < runEnds.size()) {
                std::inplace_merge(files.begin() + static_cast<std::ptrdiff_t>(begin),
                                   files.begin() + static_cast<std::ptrdiff_t>(runEnds[i]),
                                   files.begin() + static_cast<std::ptrdiff_t>(runEnds[i + 1]), pathBefore);
                merged.push_back(runEnds[i + 1]);
            } else {
                merged.push_back(runEnds[i]);
            }
            begin = merged.back();
        }
        runEnds = std::move(merged);
    }
}

// Walks one resolved root. Each folder is listed and closed once its entries are looked at, before
// its subfolders are entered, so deep trees do not hold one descriptor per level. Folders, and
// slices of a large folder's entries, wait in a shared queue; with more than one thread they are
// taken at once (the walk is mostly system calls), and the result is the same as one thread's:
// files are sorted afterwards, issues put back in walk order.
class Walk {
public:
    std::vector<DiscoveredFile> files;
    std::vector<PlacedIssue> issues;

    // `threads` listers at once: the calling thread and helpers on `pool` when given, else on
    // threads of their own.
    void run(const std::string& root, size_t threads, ThreadPool* pool) {
        root_ = root;
        rootFolder_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        rootError_ = errno;
        Lister first(*this);
        std::vector<Lister> listers(std::max<size_t>(threads, 1) - 1, Lister(*this));
        std::vector<std::thread> helpers;
        // Whatever happens, no helper outlives the walk; one that failed fails the walk.
        struct Joiner {
            Walk& walk;
            std::vector<std::thread>& helpers;
            ~Joiner() {
                walk.abandon();
                for (std::thread& helper : helpers) helper.join();
                walk.awaitPooledHelpers();
            }
        };
        {
            Joiner joiner{*this, helpers};
            busy_ = 1;  // the first lister holds the root
            std::optional<Task> next = first.folder(root);
            // A root without folders is not worth a helper; one with a single folder is, since that
            // folder may hold most of the files, and its entries are then looked at in slices by
            // every lister. No helper runs yet, so the queue is read without the lock.
            if (!listers.empty() && (next || !queued_.empty())) {
                try {
                    for (Lister& lister : listers) {
                        if (pool) {
                            {
                                std::lock_guard lock(mutex_);
                                ++pooledHelpers_;
                            }
                            try {
                                pool->post([this, &lister] {
                                    helper(lister);
                                    std::lock_guard lock(mutex_);
                                    if (--pooledHelpers_ == 0) changed_.notify_all();
                                });
                            } catch (...) {
                                std::lock_guard lock(mutex_);
                                --pooledHelpers_;
                                throw;
                            }
                        } else {
                            helpers.emplace_back([this, &lister] { helper(lister); });
                        }
                    }
                } catch (const std::system_error&) {
                    // No thread to be had: the calling thread walks on alone.
                }
            }
            first.drain(std::move(next), true);
            first.sortFiles();
        }
        if (failure_) std::rethrow_exception(failure_);
        // Each lister sorted its own files at once; merging those runs costs less than one sort.
        std::vector<size_t> runEnds;
        first.handOver(runEnds);
        for (Lister& lister : listers) lister.handOver(runEnds);
        mergeRuns(files, runEnds);
        std::stable_sort(issues.begin(), issues.end(), [](const PlacedIssue& a, const PlacedIssue& b) {
            if (a.folder != b.folder) return walksBefore(a.folder, b.folder);
            return a.rank < b.rank;
        });
        if (rootFolder_ >= 0) ::close(rootFolder_);
    }

private:
    struct Entry {
        std::string name;
        unsigned char type;
    };

    // A listed folder whose entries are looked at (each log file's status read) in slices, so
    // that a folder of many thousand sessions is not one thread's work while the others wait.
    struct Listing {
        Listing(std::string path, int fd) : path(std::move(path)), dir(fd) {}

        std::string path;
        Descriptor dir;  // open until the last slice is looked at
        std::vector<Entry> entries;  // by name
        size_t issueRank = 0;  // the entries' issues rank after those of the listing itself
    };
    static constexpr size_t sliceEntries = 1024;

    // A folder to list, or entries [begin, end) of a listed one to look at.
    struct Task {
        std::string folder;
        std::shared_ptr<const Listing> listing;
        size_t begin = 0;
        size_t end = 0;
    };

    // One thread's share of the walk.
    class Lister {
    public:
        explicit Lister(Walk& walk) : walk_(&walk) {}

        // Lists folders and looks at slices until none is left. `holding`: this lister already
        // counts as busy, with `next` (when given) as what it does next.
        void drain(std::optional<Task> next, bool holding) {
            for (;;) {
                if (!next) {
                    next = walk_->take(holding);
                    if (!next) return;
                }
                const Task task = std::move(*next);
                next = task.listing ? look(*task.listing, task.begin, task.end) : folder(task.folder);
                holding = true;
            }
        }

        // Lists one folder and looks at its first slice of entries, queueing the others.
        std::optional<Task> folder(const std::string& path) {
            size_t rank = 0;
            const auto issue = [&](std::string issuePath, int code) {
                issues_.push_back({path, rank++, {std::move(issuePath), systemErrorText(code)}});
            };
            const int fd = walk_->open(path);
            if (fd < 0) {
                issue(path, errno);
                return std::nullopt;
            }
            const auto listing = std::make_shared<Listing>(path, fd);
            std::vector<Entry>& entries = listing->entries;
            if (buffer_.empty()) buffer_.resize(bufferBytes);
            while (true) {
                const ssize_t filled = ::getdents64(fd, buffer_.data(), buffer_.size());
                if (filled < 0) {
                    if (errno == EINTR) continue;
                    issue(path, errno);
                    break;
                }
                if (filled == 0) break;
                for (ssize_t at = 0; at < filled;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
                    at += entry->d_reclen;
                    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
                    entries.push_back({entry->d_name, entry->d_type});
                }
            }
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
            listing->issueRank = rank;
            const size_t first = std::min(entries.size(), sliceEntries);
            walk_->queueSlices(listing, first);
            return look(*listing, 0, first);
        }

        // Looks at entries [begin, end) of a listed folder; queues their subfolders but the
        // first, which it hands back to be listed next by the same lister (a session's lone
        // subfolder then never passes the queue).
        std::optional<Task> look(const Listing& listing, size_t begin, size_t end) {
            const std::string& path = listing.path;
            std::vector<std::string> subfolders;
            for (size_t at = begin; at < end; ++at) {
                const Entry& entry = listing.entries[at];
                const bool logName = isLogName(entry.name);
                if (entry.type == DT_DIR) {
                    subfolders.push_back(childPath(path, entry.name));
                    continue;
                }
                if (entry.type == DT_LNK) continue;
                if (!logName && entry.type != DT_UNKNOWN) continue;

                struct stat status {};
                if (::fstatat(listing.dir.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (logName)
                        issues_.push_back({path, listing.issueRank + at,
                                           {childPath(path, entry.name), systemErrorText(errno)}});
                    continue;
                }
                if (S_ISDIR(status.st_mode)) {
                    subfolders.push_back(childPath(path, entry.name));
                    continue;
                }
                if (!logName || !S_ISREG(status.st_mode)) continue;
                files_.push_back({childPath(path, entry.name), static_cast<int64_t>(status.st_size),
                                  FileDiscovery::epochMillis(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)});
            }
            if (subfolders.empty()) return std::nullopt;
            std::optional<Task> kept(Task{std::move(subfolders.front()), {}});
            walk_->queue(std::make_move_iterator(subfolders.begin() + 1), std::make_move_iterator(subfolders.end()));
            return kept;
        }

        void sortFiles() {
            std::sort(files_.begin(), files_.end(), pathBefore);
        }

        void handOver(std::vector<size_t>& runEnds) {
            walk_->files.insert(walk_->files.end(), std::make_move_iterator(files_.begin()),
                                std::make_move_iterator(files_.end()));
            runEnds.push_back(walk_->files.size());
            walk_->issues.insert(walk_->issues.end(), std::make_move_iterator(issues_.begin()),
                                 std::make_move_iterator(issues_.end()));
        }

    private:
        static constexpr size_t bufferBytes = 64 * 1024;

        Walk* walk_;
        std::vector<char> buffer_;
        std::vector<DiscoveredFile> files_;
        std::vector<PlacedIssue> issues_;
    };

    // A root was resolved already; below it a folder that turned into a link is not followed.
    // Folders below the root are opened relative to it, which spares looking up the root's own
    // components each time; a path the system would refuse as too long is refused the same way.
    int open(const std::string& path) const {
        if (path == root_) {
            if (rootFolder_ < 0) errno = rootError_;
            return rootFolder_ < 0 ? -1 : ::dup(rootFolder_);
        }
        if (path.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const size_t skip = root_.size() + (root_.ends_with('/') ? 0 : 1);
        return ::openat(rootFolder_, path.c_str() + skip, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    }

    template <typename Iterator>
    void queue(Iterator begin, Iterator end) {
        if (begin == end) return;
        size_t added = 0;
        size_t waiting = 0;
        {
            std::lock_guard lock(mutex_);
            for (; begin != end; ++begin, ++added) queued_.push_back(Task{*begin, {}});
            waiting = waiting_;
        }
        wake(added, waiting);
    }

    // The listing's entries from `from` on, a slice a task.
    void queueSlices(const std::shared_ptr<const Listing>& listing, size_t from) {
        const size_t size = listing->entries.size();
        if (from >= size) return;
        size_t added = 0;
        size_t waiting = 0;
        {
            std::lock_guard lock(mutex_);
            for (size_t begin = from; begin < size; begin += sliceEntries, ++added)
                queued_.push_back(Task{{}, listing, begin, std::min(size, begin + sliceEntries)});
            waiting = waiting_;
        }
        wake(added, waiting);
    }

    // Only as many listers woken as there are tasks for them.
    void wake(size_t added, size_t waiting) {
        if (added >= waiting)
            changed_.notify_all();
        else
            for (size_t i = 0; i < added; ++i) changed_.notify_one();
    }

    // The next task; nothing once every folder is listed and looked at, or the walk was given up.
    // `finished`: the caller was doing a task and is done with it.
    std::optional<Task> take(bool finished) {
        std::unique_lock lock(mutex_);
        if (finished && --busy_ == 0 && queued_.empty()) changed_.notify_all();
        ++waiting_;
        changed_.wait(lock, [&] { return abandoned_ || !queued_.empty() || busy_ == 0; });
        --waiting_;
        if (abandoned_ || queued_.empty()) return std::nullopt;
        ++busy_;
        Task next = std::move(queued_.front());
        queued_.pop_front();
        return next;
    }

    void helper(Lister& lister) noexcept {
        try {
            lister.drain(std::nullopt, false);
            lister.sortFiles();
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Helpers handed to a pool hold this walk until they return.
    void awaitPooledHelpers() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return pooledHelpers_ == 0; });
    }

    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        changed_.notify_all();
    }

    void fail(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::move(error);
        }
        abandon();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> queued_;
    size_t busy_ = 0;     // tasks under way
    size_t waiting_ = 0;  // listers waiting for a folder
    size_t pooledHelpers_ = 0;  // helpers handed to a pool that have not returned
    bool abandoned_ = false;
    std::exception_ptr failure_;  // of a helper
    std::string root_;
    int rootFolder_ = -1;  // open for the whole walk
    int rootError_ = 0;
};

}  // namespace

std::vector<std::string> LogRoots::defaults(const std::string& home) {
    return {childPath(home, ".claude/projects"),
            childPath(home, "Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects")};
}

std::vector<std::string> LogRoots::defaults() {
    auto home = homeFolder();
    if (!home) return {};
    return defaults(*home);
}

std::optional<std::string> LogRoots::homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    while (true) {
        passwd entry {};
        passwd* found = nullptr;
        int code = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (code == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
        return std::string(found->pw_dir);
    }
}

int64_t FileDiscovery::epochMillis(int64_t seconds, int64_t nanoseconds) {
    // Exact in 128 bits: a double of seconds would blur the half-millisecond boundary.
    const __int128 nanos = static_cast<__int128>(seconds) * 1000000000 + nanoseconds;
    __int128 millis = nanos / 1000000;
    const __int128 rest = nanos % 1000000;  // same sign as nanos
    if (rest >= 500000) ++millis;
    if (rest <= -500000) --millis;
    if (millis > kInt64Max) return kInt64Max;
    if (millis < kInt64Min) return kInt64Min;
    return static_cast<int64_t>(millis);
}

namespace {

// A root's real path, or nothing when it is not a folder (missing roots are skipped).
std::optional<std::string> resolvedFolder(const std::string& root) {
    struct stat status {};
    if (root.empty() || ::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    std::string resolved = root;
    if (char* real = ::realpath(root.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    return resolved;
}

FileDiscovery::Result discoverWith(const std::vector<std::string>& roots, size_t threads, ThreadPool* pool) {
    FileDiscovery::Result result;
    std::vector<size_t> rootEnds;
    for (const std::string& root : roots) {
        const std::optional<std::string> resolved = resolvedFolder(root);
        if (!resolved) continue;

        Walk walk;
        walk.run(*resolved, threads, pool);
        if (result.files.empty())
            result.files = std::move(walk.files);
        else
            result.files.insert(result.files.end(), std::make_move_iterator(walk.files.begin()),
                                std::make_move_iterator(walk.files.end()));
        rootEnds.push_back(result.files.size());
        for (PlacedIssue& placed : walk.issues) result.issues.push_back(std::move(placed.issue));
    }
    // One entry per path (std::string order is byte order); where roots overlap, the later
    // root's look at a file is kept.
    mergeRuns(result.files, std::move(rootEnds));
    auto kept = result.files.begin();
    for (auto at = result.files.begin(); at != result.files.end(); ++at) {
        if (std::next(at) != result.files.end() && std::next(at)->path == at->path) continue;
        if (kept != at) *kept = std::move(*at);
        ++kept;
    }
    result.files.erase(kept, result.files.end());
    return result;
}

}  // namespace

namespace {

// The entry at a path as the walk sees it: 0 with its status, or why it could not be looked at.
int lookAt(const std::string& path, struct stat& status) { return ::lstat(path.c_str(), &status) == 0 ? 0 : errno; }

bool meansGone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

bool FileDiscovery::isGone(const std::string& path) {
    struct stat status {};
    const int error = lookAt(path, status);
    return error != 0 && meansGone(error);
}

FileDiscovery::PathsResult FileDiscovery::look(const std::vector<std::string>& roots,
                                               const std::vector<std::string>& paths) {
    struct Root {
        std::string given;
        std::string resolved;
    };
    std::vector<Root> folders;
    for (const std::string& root : roots) {
        std::optional<std::string> resolved = resolvedFolder(root);
        if (resolved) folders.push_back({root, std::move(*resolved)});
    }
    // What lies below `folder`, or nothing when the path is not beneath it.
    const auto below = [](const std::string& path, std::string folder) -> std::optional<std::string> {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder == "/") folder.clear();
        if (path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/')
            return std::nullopt;
        return path.substr(folder.size() + 1);
    };

    PathsResult result;
    std::set<std::string> gone;
    for (const std::string& path : paths) {
        for (const Root& root : folders) {
            std::optional<std::string> rest = below(path, root.resolved);
            if (!rest) rest = below(path, root.given);
            if (!rest) continue;
            // Every name below the root visible, as the walk enters and lists only those.
            bool visible = true;
            for (size_t start = 0; start <= rest->size();) {
                const size_t end = std::min(rest->find('/', start), rest->size());
                if (end == start || (*rest)[start] == '.') visible = false;
                start = end + 1;
            }
            if (!visible || !isLogName(rest->substr(rest->rfind('/') + 1))) break;
            const std::string found = childPath(root.resolved, *rest);
            // The walk follows no link on the way down: a file beyond one is not its to report.
            bool linked = false;
            for (size_t slash = rest->find('/'); !linked && slash != std::string::npos; slash = rest->find('/', slash + 1)) {
                struct stat folder {};
                const std::string step = childPath(root.resolved, rest->substr(0, slash));
                linked = ::lstat(step.c_str(), &folder) == 0 && S_ISLNK(folder.st_mode);
            }
            if (linked) break;
            struct stat status {};
            if (const int error = lookAt(found, status)) {
                // Gone as the clean-up tells it: nothing there, or a file where a folder was.
                if (meansGone(error))
                    gone.insert(found);
                else
                    result.issues.push_back({found, systemErrorText(error)});
                break;
            }
            if (S_ISREG(status.st_mode))
                result.files.push_back({found, static_cast<int64_t>(status.st_size),
                                        epochMillis(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)});
            break;
        }
    }
    std::sort(result.files.begin(), result.files.end(),
              [](const DiscoveredFile& a, const DiscoveredFile& b) { return a.path < b.path; });
    result.files.erase(std::unique(result.files.begin(), result.files.end(),
                                   [](const DiscoveredFile& a, const DiscoveredFile& b) { return a.path == b.path; }),
                       result.files.end());
    result.gone.assign(gone.begin(), gone.end());
    return result;
}

FileDiscovery::Result FileDiscovery::discover(const std::vector<std::string>& roots, size_t threads) {
    return discoverWith(roots, threads, nullptr);
}

FileDiscovery::Result FileDiscovery::discover(const std::vector<std::string>& roots, ThreadPool& helpers) {
    return discoverWith(roots, helpers.size() + 1, &helpers);
}

}  // namespace quendar::core

size_t std::hash<quendar::core::DiscoveredFile>::operator()(const quendar::core::DiscoveredFile& file) const noexcept {
    size_t h = std::hash<std::string>{}(file.path);
    h = h * 1000003u ^ std::hash<int64_t>{}(file.size);
    h = h * 1000003u ^ std::hash<int64_t>{}(file.modifiedMillis);
    return h;
}
