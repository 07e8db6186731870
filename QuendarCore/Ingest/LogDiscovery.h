#pragma once
// Where Claude Code keeps its session logs (LogRoots), and the walk that finds every `.jsonl`
// file below a list of root folders with its size and modification time (FileDiscovery).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Ingest/ScanResults.h"

namespace quendar::core {

class ThreadPool;

struct LogRoots {
    // `home`/.claude/projects and `home`/Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects,
    // in that order, whether or not they exist.
    static std::vector<std::string> defaults(const std::string& home);
    // The same under the user's home folder; none when no home folder can be found.
    static std::vector<std::string> defaults();
    // $HOME when set and not empty, else the password database's entry for this user.
    static std::optional<std::string> homeFolder();
};

struct DiscoveredFile {
    std::string path;            // absolute, below the root with its symbolic links resolved
    int64_t size = 0;            // bytes, at the time of the walk
    int64_t modifiedMillis = 0;  // content modification time, epoch milliseconds

    friend bool operator==(const DiscoveredFile&, const DiscoveredFile&) = default;
};

struct FileDiscovery {
    struct Result {
        std::vector<DiscoveredFile> files;  // one per path, sorted by path bytes
        std::vector<ScanIssue> issues;      // in the order met, root by root
    };

    // Never fails: a missing root, or one that is not a folder, is skipped silently; an unreadable
    // folder or file becomes an issue and the walk goes on. Hidden names (leading dot) are neither
    // listed nor entered; symbolic links below a root are not followed, though a root may be one.
    // `threads` folders are listed at once (the result does not depend on it).
    static Result discover(const std::vector<std::string>& roots, size_t threads = 1);
    // The same with the calling thread and `helpers`' threads listing at once (the pool's threads
    // are long-lived, so a walk starts none). Must not be called from one of the pool's threads.
    static Result discover(const std::vector<std::string>& roots, ThreadPool& helpers);

    // Looks only at `paths` (log files said to have changed), as the walk of `roots` would see
    // them: a path counts when it lies below a root (in the form given or with the root's links
    // resolved, as the walk reports it), every name below the root is visible and a folder that
    // is no link, and it is a regular log file. `gone` lists the counted paths where nothing is
    // any more, sorted; they cannot be files of the walk.
    struct PathsResult {
        std::vector<DiscoveredFile> files;  // sorted by path bytes, one per path
        std::vector<ScanIssue> issues;
        std::vector<std::string> gone;
    };
    static PathsResult look(const std::vector<std::string>& roots, const std::vector<std::string>& paths);

    // Whether nothing is at `path` any more as the walk sees it (a link at its end is not
    // followed): the system says there is no such entry. Any other failure to look is not gone.
    static bool isGone(const std::string& path);

    // Seconds and nanoseconds since 1970 as milliseconds, rounded half away from zero.
    static int64_t epochMillis(int64_t seconds, int64_t nanoseconds);
};

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::DiscoveredFile> {
    size_t operator()(const quendar::core::DiscoveredFile& file) const noexcept;
};
