#include "Ingest/LogDiscovery.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/Saturating.h"
#include "Ingest/IngestError.h"

namespace quendar::core {

namespace {

std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool isLogName(const std::string& name) {
    constexpr std::string_view extension = ".jsonl";
    return name.size() > extension.size() && name.ends_with(extension);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Walks one resolved root depth-first. Each folder is listed and closed before its subfolders
// are entered, so deep trees do not hold one descriptor per level.
class Walk {
public:
    std::vector<DiscoveredFile> files;
    std::vector<ScanIssue> issues;

    // A root was resolved already; below it a folder that turned into a link is not followed.
    void folder(const std::string& path, bool isRoot = false) {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
        if (fd < 0) {
            issues.push_back({path, systemErrorText(errno)});
            return;
        }
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
        if (!dir) {
            int code = errno;
            ::close(fd);
            issues.push_back({path, systemErrorText(code)});
            return;
        }

        struct Entry {
            std::string name;
            unsigned char type;
        };
        std::vector<Entry> entries;
        while (true) {
            errno = 0;
            dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                if (errno != 0) issues.push_back({path, systemErrorText(errno)});
                break;
            }
            if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
            entries.push_back({entry->d_name, entry->d_type});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

        std::vector<std::string> subfolders;
        for (const Entry& entry : entries) {
            const bool logName = isLogName(entry.name);
            if (entry.type == DT_DIR) {
                subfolders.push_back(entry.name);
                continue;
            }
            if (entry.type == DT_LNK) continue;
            if (!logName && entry.type != DT_UNKNOWN) continue;

            struct stat status {};
            if (::fstatat(::dirfd(dir.get()), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (logName) issues.push_back({joined(path, entry.name), systemErrorText(errno)});
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                subfolders.push_back(entry.name);
                continue;
            }
            if (!logName || !S_ISREG(status.st_mode)) continue;
            files.push_back({joined(path, entry.name), static_cast<int64_t>(status.st_size),
                             FileDiscovery::epochMillis(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)});
        }
        dir.reset();

        for (const std::string& name : subfolders) folder(joined(path, name));
    }
};

}  // namespace

std::vector<std::string> LogRoots::defaults(const std::string& home) {
    return {joined(home, ".claude/projects"),
            joined(home, "Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects")};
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

FileDiscovery::Result FileDiscovery::discover(const std::vector<std::string>& roots) {
    std::map<std::string, DiscoveredFile> byPath;  // std::string order is byte order
    Result result;
    for (const std::string& root : roots) {
        struct stat status {};
        if (root.empty() || ::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;

        std::string resolved = root;
        if (char* real = ::realpath(root.c_str(), nullptr)) {
            resolved = real;
            std::free(real);
        }

        Walk walk;
        walk.folder(resolved, true);
        for (DiscoveredFile& file : walk.files) {
            std::string path = file.path;
            byPath.insert_or_assign(std::move(path), std::move(file));
        }
        result.issues.insert(result.issues.end(), walk.issues.begin(), walk.issues.end());
    }
    result.files.reserve(byPath.size());
    for (auto& [path, file] : byPath) result.files.push_back(std::move(file));
    return result;
}

}  // namespace quendar::core

size_t std::hash<quendar::core::DiscoveredFile>::operator()(const quendar::core::DiscoveredFile& file) const noexcept {
    size_t h = std::hash<std::string>{}(file.path);
    h = h * 1000003u ^ std::hash<int64_t>{}(file.size);
    h = h * 1000003u ^ std::hash<int64_t>{}(file.modifiedMillis);
    return h;
}
