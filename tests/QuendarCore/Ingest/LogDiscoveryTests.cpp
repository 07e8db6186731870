/*
 * Checks how log files are found: which roots are used by default, which entries below a root
 * count as logs, and how paths, sizes, times and issues are reported. Most tests build a real
 * folder tree, walk it and compare the whole result. The one-thread walk serves as the reference
 * for walks with several threads or a shared pool. A helper class makes folders too deep to open
 * by path, which gives the walk a failure that can be repeated.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Foundation/ThreadPool.h"
#include "Ingest/LogDiscovery.h"
#include "IngestTestSupport.h"

using namespace quendar::core;
using quendar::core::testing::IngestFolder;

namespace {

std::vector<std::string> pathsOf(const FileDiscovery::Result& result) {
    std::vector<std::string> paths;
    for (const auto& file : result.files) paths.push_back(file.path);
    return paths;
}

// The walk reports paths below the resolved root, so expected paths are built from the resolved
// form as well. realpath allocates its result when given no buffer, hence the free; if it fails,
// the path is used unchanged.
std::string resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string text = real ? real : path;
    std::free(real);
    return text;
}

// `parent`/deep/nnnn.../nnnn...: folders made with relative calls until their paths pass
// PATH_MAX, removed again from inside. The first one whose path is too long to open stands for
// any folder the walk cannot enter (a permission test would not hold for root).
class UnreachableFolders {
public:
    // Each level is made and opened relative to its parent's descriptor, so no call is given the
    // long path, which is only put together as text. Every level adds 201 bytes: from a start of
    // 60 bytes and a PATH_MAX of 4096, level 20 reaches 4080 and level 21, at 4281, is the first
    // one out of reach.
    explicit UnreachableFolders(const std::string& parent) : parent_(parent) {
        const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
        std::string path = parent + "/deep";
        if (fd < 0 || ::mkdirat(fd, "deep", 0700) != 0) throw std::runtime_error("cannot make " + path);
        int at = ::openat(fd, "deep", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        for (int level = 0; level < levels; ++level) {
            if (::mkdirat(at, part.c_str(), 0700) != 0) throw std::runtime_error("cannot go deeper");
            const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(at);
            // The parent is closed only after its child is open, so the descent holds one
            // descriptor at a time.
            at = next;
            path += "/" + part;
            // PATH_MAX includes the terminating null byte, so a path of exactly that length is
            // already too long.
            if (firstUnreachable.empty() && path.size() >= PATH_MAX) firstUnreachable = path;
        }
        ::close(at);
    }
    // Goes down again by descriptor and keeps every parent open, because a folder can only be
    // removed once it is empty. fds[0] is the parent, fds[1] is "deep" and fds[25] holds the
    // deepest folder, so the removal runs from 25 back to 1 and takes "deep" last. In the tests
    // this object is declared after its IngestFolder and so destroyed first, before that folder is
    // removed by path.
    ~UnreachableFolders() {
        const int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY);
        std::vector<int> fds{fd};
        int current = ::openat(fd, "deep", O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < levels; ++level) {
            fds.push_back(current);
            current = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY);
        }
        ::close(current);
        for (int level = levels; level >= 1; --level) ::unlinkat(fds[static_cast<size_t>(level)], part.c_str(), AT_REMOVEDIR);
        ::unlinkat(fd, "deep", AT_REMOVEDIR);
        for (int descriptor : fds) ::close(descriptor);
    }
    // A copy would remove the same tree a second time.
    UnreachableFolders(const UnreachableFolders&) = delete;
    UnreachableFolders& operator=(const UnreachableFolders&) = delete;

    std::string firstUnreachable;

private:
    // 25 levels of 201 bytes come to 5025, past a PATH_MAX of 4096 whatever the length of the
    // parent's path.
    static constexpr int levels = 25;
    // Long enough to need few levels, yet below the usual limit of 255 bytes for a single name.
    const std::string part = std::string(200, 'n');
    std::string parent_;
};

}  // namespace

TEST(LogRoots, DefaultsAreTheTwoFoldersBelowHome) {
    EXPECT_EQ(LogRoots::defaults("/Users/a"),
              (std::vector<std::string>{"/Users/a/.claude/projects",
                                        "/Users/a/Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects"}));
    // A slash at the end of the home folder must not be doubled.
    EXPECT_EQ(LogRoots::defaults("/home/b/")[0], "/home/b/.claude/projects");
}

TEST(LogRoots, HomeComesFromTheEnvironmentElseThePasswordDatabase) {
    const char* saved = std::getenv("HOME");
    // Copied before the environment changes, since setenv may invalidate the pointer that getenv
    // returned.
    const std::string savedHome = saved ? saved : "";
    ::setenv("HOME", "/somewhere/else", 1);
    EXPECT_EQ(LogRoots::homeFolder(), "/somewhere/else");
    ::unsetenv("HOME");
    // The entry depends on the machine and user, so only its presence can be checked.
    auto fallback = LogRoots::homeFolder();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_FALSE(fallback->empty());
    if (saved) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(FileDiscovery, FindsOnlyVisibleJsonlRegularFilesSortedByPath) {
    IngestFolder folder;
    const std::string root = resolved(folder.folder("root"));
    folder.write("root/proj/b.jsonl", "12345");
    folder.write("root/proj/a.jsonl", "");
    folder.write("root/proj/x/subagents/agent-1.jsonl", "{}\n");
    folder.write("root/proj/a.JSONL", "");
    folder.write("root/proj/a.jsonl.bak", "");
    folder.write("root/proj/a.json", "");
    folder.write("root/proj/.a.jsonl", "");
    folder.write("root/.hidden/c.jsonl", "");
    folder.write("root/proj/c.jsonl/inside.jsonl", "");  // a folder named like a log
    folder.write("root/Z.jsonl", "");
    // Both links lead to things the walk finds by itself, so following either would show up as an
    // extra path.
    ASSERT_EQ(::symlink((root + "/proj/b.jsonl").c_str(), (root + "/link.jsonl").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/proj").c_str(), (root + "/linked-folder").c_str()), 0);

    auto result = FileDiscovery::discover({root});
    // The order is by bytes, which puts the capital "Z" before "proj".
    EXPECT_EQ(pathsOf(result), (std::vector<std::string>{
                                   root + "/Z.jsonl",
                                   root + "/proj/a.jsonl",
                                   root + "/proj/b.jsonl",
                                   root + "/proj/c.jsonl/inside.jsonl",
                                   root + "/proj/x/subagents/agent-1.jsonl",
                               }));
    EXPECT_TRUE(result.issues.empty());
    // Index 2 is b.jsonl with its five bytes, and index 4 is the subagent file with "{}\n".
    EXPECT_EQ(result.files[2].size, 5);
    EXPECT_EQ(result.files[4].size, 3);
}

TEST(FileDiscovery, SkipsMissingAndNonFolderRootsSilently) {
    IngestFolder folder;
    const std::string file = folder.write("plain.jsonl", "x\n");
    EXPECT_TRUE(FileDiscovery::discover({}).files.empty());
    // The second root is a regular file with a log's name; even so it is not listed.
    auto result = FileDiscovery::discover({folder / "missing", file});
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(result.issues.empty());
}

TEST(FileDiscovery, WalksALinkedRootAtItsTargetAndListsOverlapsOnce) {
    IngestFolder folder;
    const std::string target = resolved(folder.folder("real"));
    folder.write("real/p/s.jsonl", "abc\n");
    const std::string link = folder / "link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    // The link and `target` are one folder and the second root lies inside it, so the same file
    // can be reached three times. It is listed once, by its resolved path.
    auto result = FileDiscovery::discover({link, target + "/p", target});
    EXPECT_EQ(pathsOf(result), std::vector<std::string>{target + "/p/s.jsonl"});
}

TEST(FileDiscovery, ModificationTimeIsRoundedToTheNearestMillisecond) {
    // 62.5 ms lies halfway and goes up to 63. Before 1970 the nanoseconds still count forward: -1
    // s + 937.5 ms is -62.5 ms, which goes to -63, so halves move away from zero. In the last case
    // rounding carries into the next second.
    EXPECT_EQ(FileDiscovery::epochMillis(0, 62500000), 63);
    EXPECT_EQ(FileDiscovery::epochMillis(0, 62400000), 62);
    EXPECT_EQ(FileDiscovery::epochMillis(-1, 937500000), -63);  // 0.0625 s before 1970
    EXPECT_EQ(FileDiscovery::epochMillis(1700000000, 999999999), 1700000001000);

    IngestFolder folder;
    const std::string path = folder.write("t.jsonl", "");
    // UTIME_OMIT leaves the access time alone; only the second entry, the modification time, is
    // set.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 62500000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto result = FileDiscovery::discover({folder.path()});
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files[0].modifiedMillis, 1700000000063);
}

TEST(FileDiscovery, AFolderThatCannotBeEnteredGivesOneIssueAndTheWalkGoesOn) {
    IngestFolder folder;
    const std::string root = resolved(folder.folder("root"));
    folder.write("root/a/first.jsonl", "");
    folder.write("root/z/last.jsonl", "");
    // "deep" sorts between "a" and "z", so finding the file in "z" shows that the walk went on
    // after the failure.
    const UnreachableFolders deep(root);

    auto result = FileDiscovery::discover({root});
    EXPECT_EQ(pathsOf(result), (std::vector<std::string>{root + "/a/first.jsonl", root + "/z/last.jsonl"}));
    // Only the first folder out of reach is reported: those below it are never seen, as it could
    // not be listed.
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].path, deep.firstUnreachable);
    EXPECT_EQ(result.issues[0].message, "File name too long");
}

// Folders listed by several threads give the one-thread walk's result: files by path, issues in
// walk order (a folder before its subfolders, all of "a/" before "a-x/", unlike plain text order).
TEST(FileDiscovery, ListingFoldersAtOnceFindsWhatOneThreadFinds) {
    IngestFolder folder;
    const std::string root = resolved(folder.folder("root"));
    for (int p = 0; p < 6; ++p)
        for (int s = 0; s < 5; ++s) {
            const std::string session = std::string("root/p") + std::to_string(p) + std::string("/s") + std::to_string(s);
            // Sizes vary with p + s, so a size attached to the wrong file is likely to show when
            // the results are compared.
            folder.write(session + ".jsonl", std::string(static_cast<size_t>(p + s), 'x'));
            folder.write(session + std::string("/subagents/agent-") + std::to_string(s) + ".jsonl", "");
        }
    // Made in the reverse of the expected issue order, so creation order cannot pass for walk
    // order. As plain text "a-x" would come before "a/", because '-' sorts below '/'.
    const UnreachableFolders late(folder.folder("root/a-x"));
    const UnreachableFolders early(folder.folder("root/a"));
    const UnreachableFolders inner(folder.folder("root/a/b"));

    const FileDiscovery::Result alone = FileDiscovery::discover({root}, 1);
    // 6 projects with 5 sessions each, and two files per session.
    EXPECT_EQ(alone.files.size(), 60u);
    ASSERT_EQ(alone.issues.size(), 3u);
    // root/a lists "b" before "deep"; root/a-x comes after all of root/a.
    EXPECT_TRUE(alone.issues[0].path == inner.firstUnreachable);
    EXPECT_TRUE(alone.issues[1].path == early.firstUnreachable);
    EXPECT_TRUE(alone.issues[2].path == late.firstUnreachable);
    for (size_t threads : {2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        const FileDiscovery::Result together = FileDiscovery::discover({root}, threads);
        EXPECT_TRUE(together.files == alone.files);
        EXPECT_TRUE(together.issues == alone.issues);
    }
    // Helpers on a long-lived pool, walk after walk; overlapping roots still give each file once.
    ThreadPool pool(3, "test.walk");
    // Repeating the walk shows that nothing left on the pool by one walk changes the next.
    for (int walk = 0; walk < 3; ++walk) {
        SCOPED_TRACE(walk);
        const FileDiscovery::Result pooled = FileDiscovery::discover({root}, pool);
        EXPECT_TRUE(pooled.files == alone.files);
        EXPECT_TRUE(pooled.issues == alone.issues);
    }
    const FileDiscovery::Result overlapping = FileDiscovery::discover({root + "/p3", root, root + "/p1"}, pool);
    EXPECT_TRUE(overlapping.files == alone.files);
}

// A lone project folder of many sessions is looked at in slices by every lister: the same files,
// with their sizes, whatever the number of threads, and each subfolder among them entered once.
TEST(FileDiscovery, AFolderOfManySessionsGivesTheSameFilesOnAnyNumberOfThreads) {
    IngestFolder folder;
    const std::string root = resolved(folder.folder("root"));
    std::vector<std::string> expected;
    for (int s = 0; s < 2600; ++s) {
        // Four digits with leading zeros make the text order of the names match their numbers.
        const std::string name = fmt::format("proj/s{:04}", s);
        expected.push_back(folder.write("root/" + name + ".jsonl", std::string(static_cast<size_t>(s % 7), 'x')));
        // Six sessions, 0 to 2500 in steps of 500, also get a subfolder, so 2606 files are
        // expected.
        if (s % 500 == 0) expected.push_back(folder.write("root/" + name + "/subagents/agent-1.jsonl", ""));
    }
    folder.write("root/proj/notes.txt", "");
    // Neither the text file nor this link is added to `expected`, so listing either one fails the
    // comparison.
    ASSERT_EQ(::symlink((root + "/proj/s0001.jsonl").c_str(), (root + "/proj/s1999-link.jsonl").c_str()), 0);
    std::sort(expected.begin(), expected.end());

    ThreadPool pool(3, "test.walk");
    for (const FileDiscovery::Result& result :
         {FileDiscovery::discover({root}, 1), FileDiscovery::discover({root}, 4), FileDiscovery::discover({root}, pool)}) {
        EXPECT_EQ(pathsOf(result), expected);
        EXPECT_TRUE(result.issues.empty());
        ASSERT_EQ(result.files.size(), expected.size());
        // '.' sorts just before '/', so s0000.jsonl comes first and the file inside s0000/ second.
        EXPECT_EQ(result.files[1].size, 0);  // s0000's subagent
        EXPECT_EQ(result.files[expected.size() - 1].size, 2599 % 7);
    }
}

// One rule for the clean-up, a whole scan and a scan of named files: only a path with no entry
// left is gone, and a link at its end is an entry, as the walk sees it.
TEST(FileDiscovery, APathIsGoneOnlyWhereNoEntryIsLeft) {
    IngestFolder folder;
    const std::string file = folder.write("logs/a.jsonl", "x\n");
    // The target is never created: a check that followed the link would find nothing and call the
    // path gone.
    std::filesystem::create_symlink(folder / "logs/nowhere.jsonl", folder / "logs/dangling.jsonl");
    const struct {
        std::string path;
        bool gone;
    } cases[] = {
        {file, false},
        {folder / "logs/missing.jsonl", true},
        {file + "/below.jsonl", true},  // a file where a folder was
        {folder / "logs/dangling.jsonl", false},
    };
    // The path below a.jsonl fails because a parent is not a folder, a different error from a
    // missing name, yet both must count as gone.
    for (const auto& c : cases) EXPECT_EQ(FileDiscovery::isGone(c.path), c.gone) << c.path;
}
