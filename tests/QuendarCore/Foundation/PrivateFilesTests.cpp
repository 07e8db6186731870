/*
 * Checks, on a real folder on disk, how files and folders are created, replaced and narrowed to
 * owner-only access. Each test gets a fresh temporary folder as root and works below it, and
 * teardown deletes that folder whatever state the test left it in. The helpers use stat, chmod and
 * plain streams, so results are judged without going through the functions being tested. Some
 * steps depend on the effective user id, because the superuser can give files away and isn't held
 * back by folder permissions.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/PrivateFiles.h"

using namespace quendar::core;
namespace fs = std::filesystem;

namespace {

class PrivateFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable string, and root
        // can be taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "qm-private-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Deleting entries needs write and search permission on their folder, so the owner's
        // access is restored first. Errors go into a code that is not read, which keeps cleanup
        // from throwing.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    static unsigned modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // Drops the file type bits but keeps set-user-id, set-group-id and sticky along with the
        // permissions, so an unexpected special bit fails the comparison too.
        return info.st_mode & 07777;
    }
    // The mode is set with chmod after the temporary stream has closed, so the umask can't take
    // bits from it. A failed open is not reported: for an existing file without write permission,
    // only the mode then changes.
    static void put(const fs::path& path, const std::string& text, unsigned mode) {
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts only the entries directly in root, without descending; the empty braces become the
    // end iterator.
    size_t entryCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(root), {})); }

    fs::path root;
};

TEST_F(PrivateFilesTest, EnsureFolderCreatesEveryLevelOwnerOnly) {
    // Under this umask a folder made with 0777 would come out as 0755, so the 0700 checks below
    // can't pass by luck.
    mode_t old = ::umask(022);
    fs::path deep = root / "a" / "b" / "c";
    PrivateFiles::ensureFolder(deep, false);
    ::umask(old);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(modeOf(deep), 0700u);
    EXPECT_EQ(modeOf(root / "a"), 0700u);
}

TEST_F(PrivateFilesTest, EnsureFolderTightensExistingOnlyWhenAsked) {
    fs::path folder = root / "shared";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    PrivateFiles::ensureFolder(folder, false);
    EXPECT_EQ(modeOf(folder), 0755u);
    PrivateFiles::ensureFolder(folder, true);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(PrivateFilesTest, EnsureFolderReportsTheFailingPath) {
    put(root / "file", "x", 0600);
    try {
        PrivateFiles::ensureFolder(root / "file" / "sub", false);
        FAIL() << "expected a FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOTDIR);
        // The blocking component is "file", but the error carries the whole path that was asked
        // for.
        EXPECT_EQ(error.path(), root / "file" / "sub");
    }
}

TEST_F(PrivateFilesTest, CreateExclusivelyMakesEmptyPrivateFileOnce) {
    fs::path file = root / "db.sqlite";
    PrivateFiles::createExclusively(file);
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(modeOf(file), 0600u);

    // Gives the file content and a wider mode, so that a second call that truncated it or changed
    // its mode would show in the checks after the catch.
    put(file, "keep", 0644);
    try {
        PrivateFiles::createExclusively(file);
        FAIL() << "expected a FileExistsError";
    } catch (const FileExistsError& error) {
        // The message is just the system's text for the error number; the path has to be read
        // separately.
        EXPECT_STREQ(error.what(), std::generic_category().message(EEXIST).c_str());
        EXPECT_EQ(error.path(), file);
    }
    EXPECT_EQ(contents(file), "keep");
    EXPECT_EQ(modeOf(file), 0644u);

    // Any cause is reported as the same error type, with its own text.
    try {
        PrivateFiles::createExclusively(root / "missing" / "x");
        FAIL() << "expected a FileExistsError";
    } catch (const FileExistsError& error) {
        // The parent folder is not created on the way, which is why this is ENOENT.
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}

TEST_F(PrivateFilesTest, RestrictDatabaseChangesOnlyWhatExists) {
    fs::path db = root / "usage.sqlite";
    put(db, "", 0644);
    PrivateFiles::restrictDatabase(db);
    EXPECT_EQ(modeOf(db), 0600u);
    EXPECT_FALSE(fs::exists(root / "usage.sqlite-wal"));
    EXPECT_FALSE(fs::exists(root / "usage.sqlite-shm"));

    put(root / "usage.sqlite-wal", "", 0644);
    put(root / "usage.sqlite-shm", "", 0666);
    PrivateFiles::restrictDatabase(db);
    EXPECT_EQ(modeOf(root / "usage.sqlite-wal"), 0600u);
    EXPECT_EQ(modeOf(root / "usage.sqlite-shm"), 0600u);

    PrivateFiles::restrict(root / "nothing-here");  // must not throw
}

// A database file of this user's that is read-only refuses every writer: it and its companions
// are made exactly 0600. A link is never followed to do so, and another user's file is never
// given permissions: both are only narrowed, as any file is.
TEST_F(PrivateFilesTest, RestrictDatabaseMakesThisUsersFilesExactlyPrivateAndOnlyNarrowsTheRest) {
    const fs::path db = root / "usage.sqlite";
    // The three modes lack write, read, or both. Masking alone would give 0400, 0200 and 0000, so
    // reaching 0600 means that missing owner bits were added.
    put(db, "", 0444);
    put(root / "usage.sqlite-wal", "", 0200);
    put(root / "usage.sqlite-shm", "", 0000);
    PrivateFiles::restrictDatabase(db);
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(db.native() + suffix), 0600u) << suffix;

    const fs::path target = root / "elsewhere.sqlite";
    put(target, "", 0444);
    fs::create_symlink(target, root / "linked.sqlite");
    PrivateFiles::restrictDatabase(root / "linked.sqlite");
    // 0444 without the group and other bits is 0400: the target is narrowed through the link but
    // gains no write bit.
    EXPECT_EQ(modeOf(target), 0400u);

    if (::geteuid() == 0) {  // only the superuser can give a file away
        const fs::path other = root / "other.sqlite";
        put(other, "", 0444);
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
        PrivateFiles::restrictDatabase(other);
        EXPECT_EQ(modeOf(other), 0400u);
    }
}

// Permissions are only ever taken away: a file or folder the user made stricter stays so.
TEST_F(PrivateFilesTest, RestrictingNarrowsModesAndNeverWidensThem) {
    // Each result is the old mode and 0700. For example, 0755 keeps the owner's execute bit and
    // becomes 0700, while 0440 becomes 0400.
    const struct {
        unsigned before;
        unsigned after;
    } files[] = {{0644, 0600}, {0666, 0600}, {0600, 0600}, {0400, 0400}, {0440, 0400}, {0000, 0000}, {0755, 0700}};
    for (const auto& mode : files) {
        fs::path file = root / "file";
        // The same file is reused, so after the 0400 round an ordinary user can't open it for
        // writing. That does no harm here, as the text is empty and chmod still sets the next
        // mode.
        put(file, "", mode.before);
        PrivateFiles::restrict(file);
        EXPECT_EQ(modeOf(file), mode.after) << std::oct << mode.before;
    }
    const struct {
        unsigned before;
        unsigned after;
    } folders[] = {{0755, 0700}, {0555, 0500}, {0500, 0500}, {0711, 0700}};
    for (const auto& mode : folders) {
        fs::path folder = root / "QuendarMeter";
        // From the second round on the folder exists already, which create_directory does not
        // treat as an error; chmod then sets the mode for the round.
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), mode.before), 0);
        PrivateFiles::ensureFolder(folder, true);
        EXPECT_EQ(modeOf(folder), mode.after) << std::oct << mode.before;
        ::chmod(folder.c_str(), 0700);
    }
}

TEST_F(PrivateFilesTest, WriteReplacesContentAndLeavesOwnerOnlyMode) {
    fs::path file = root / "prices.json";
    // The old text is longer than the new one, so overwriting without truncation would leave a
    // tail behind.
    put(file, "old content that is longer", 0644);
    mode_t old = ::umask(0);  // a lax umask must not leak into the file's mode
    PrivateFiles::write("new", file);
    ::umask(old);
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(entryCount(), 1u);  // no temporary file left behind

    PrivateFiles::write("", root / "empty");
    EXPECT_EQ(fs::file_size(root / "empty"), 0u);
    EXPECT_EQ(modeOf(root / "empty"), 0600u);
}

TEST_F(PrivateFilesTest, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
    fs::path file = root / "prices.json";
    put(file, "old", 0644);
    fs::create_directory(root / "dir");
    // Renaming a file over a folder fails after the temporary was written.
    EXPECT_THROW(PrivateFiles::write("x", root / "dir"), FileError);
    EXPECT_TRUE(fs::is_directory(root / "dir"));
    // The two entries are prices.json and dir; a third would be a leftover temporary.
    EXPECT_EQ(entryCount(), 2u);

    if (::geteuid() != 0) {  // root ignores folder permissions
        ::chmod(root.c_str(), 0500);
        // The file itself is still writable, so overwriting it in place would succeed. The
        // expected error shows that a write needs to add an entry to the folder.
        EXPECT_THROW(PrivateFiles::write("new", file), FileError);
        ::chmod(root.c_str(), 0700);
        EXPECT_EQ(contents(file), "old");
    }
}

}  // namespace
