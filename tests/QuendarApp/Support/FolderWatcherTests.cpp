/*
 * Checks that changes to log files below the watched folders reach a callback in batches, against
 * real temporary folders and real inotify events. FolderWatchTree is tested directly for the
 * suffix rule and queue overflow; the other tests run a FolderWatcher and collect its batches in a
 * Counter. A batch either names the written logs or asks for everything to be read again. Since
 * delivery is delayed, tests wait for an expected batch with waitUntil and use letBatchesPass to
 * show that none came or to separate two steps.
 */
#include "Support/FolderWatchTree.h"
#include "Support/FolderWatcher.h"
#include "support/AppTestSupport.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <filesystem>
#include <fstream>

#include <sys/inotify.h>

using quendar::app::FolderWatcher;
using quendar::app::LogChanges;
using quendar::app::detail::FolderWatchTree;
using quendar::app::test::waitUntil;
namespace fs = std::filesystem;

namespace {

// Append mode creates a missing file, and the temporary stream closes at the end of the statement,
// so the line is on disk when this returns.
void append(const fs::path& file, const char* line = "{}\n") {
    std::ofstream(file, std::ios::app) << line;
}

// Long enough for any batch the watcher would deliver (0.5 s latency), with room to spare.
void letBatchesPass() { QThread::msleep(1200); }

// Collects batches arriving on another thread, hence the atomics and the mutex. The callback keeps
// a pointer to this object, so a Counter must be declared before its watcher and so outlive it.
struct Counter {
    std::atomic<int> calls = 0;
    std::atomic<bool> onGuiThread = false;
    std::mutex mutex;
    std::vector<LogChanges> changes;
    FolderWatcher::Callback callback(QThread* gui) {
        return [this, gui](LogChanges batch) {
            if (QThread::currentThread() == gui) onGuiThread = true;
            {
                std::lock_guard lock(mutex);
                changes.push_back(std::move(batch));
            }
            // Counted only after the batch is stored, so a test that sees the new count finds that
            // batch in last().
            ++calls;
        };
    }
    LogChanges last() {
        std::lock_guard lock(mutex);
        return changes.empty() ? LogChanges{} : changes.back();
    }
};

}  // namespace

TEST(FolderWatcher, OnlyPathsEndingExactlyInTheLogSuffixCount) {
    struct Case {
        const char* path;
        bool counts;
    };
    // The suffix must match in case and stand at the very end. Only the path text is judged, so
    // /logs/p.jsonl counts wherever it lies.
    for (const Case& c : {Case {"/logs/p/s.jsonl", true}, Case {"/logs/p/s.JSONL", false},
                          Case {"/logs/p/x.jsonl.tmp", false}, Case {"/logs/p", false},
                          Case {"/logs/p.jsonl", true}, Case {"/logs/p/s.json", false}})
        EXPECT_EQ(FolderWatchTree::namesLog(c.path), c.counts) << c.path;
}

TEST(FolderWatcher, ALostEventQueueCountsAsAChange) {
    QTemporaryDir root;
    FolderWatchTree tree({root.path().toStdString()});
    ASSERT_GE(tree.fileDescriptor(), 0);
    // Builds the record inotify sends when its queue overflows: it belongs to no watch, hence the
    // descriptor -1, and the lost events can't be named.
    inotify_event overflow {};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    EXPECT_TRUE(tree.handle(reinterpret_cast<const char*>(&overflow), sizeof overflow));
    EXPECT_EQ(tree.takeChanges(), (LogChanges{{}, true}));
    // Taking the changes clears them, so a second take is empty.
    EXPECT_EQ(tree.takeChanges(), LogChanges{});
}

TEST(FolderWatcher, AnEmptyFolderListWatchesNothing) {
    Counter counter;
    FolderWatcher watcher({}, counter.callback(QThread::currentThread()));
    EXPECT_FALSE(watcher.isWatching());
}

TEST(FolderWatcher, ALogInAProjectFolderMadeLaterIsReportedOnceOtherNamesNever) {
    QTemporaryDir root;
    const fs::path logs = root.path().toStdString();
    Counter counter;
    FolderWatcher watcher({logs}, counter.callback(QThread::currentThread()));
    ASSERT_TRUE(watcher.isWatching());

    fs::create_directories(logs / "-home-me-app" / "notes");
    append(logs / "-home-me-app" / "s.JSONL");
    append(logs / "-home-me-app" / "x.jsonl.tmp");
    append(logs / "-home-me-app" / "notes" / "readme.txt");
    letBatchesPass();
    EXPECT_EQ(counter.calls, 0);

    fs::create_directories(logs / "-home-me-other");
    append(logs / "-home-me-other" / "session.jsonl");
    ASSERT_TRUE(waitUntil([&] { return counter.calls > 0; }, 10000));
    letBatchesPass();
    // Making the folder, creating the log and writing to it are several events but give one batch.
    EXPECT_EQ(counter.calls, 1);
    EXPECT_FALSE(counter.onGuiThread);
    // The folder may be listed before or after the log is written in it: either way, a log that came
    // with a new folder is never missed.
    const LogChanges seen = counter.last();
    EXPECT_TRUE(seen.everything || seen.files == std::vector<fs::path>{logs / "-home-me-other" / "session.jsonl"});
}

TEST(FolderWatcher, WrittenLogsAreNamedRemovedOnesAskForEverything) {
    QTemporaryDir root;
    const fs::path project = fs::path(root.path().toStdString()) / "project";
    fs::create_directories(project);
    append(project / "b.jsonl");
    append(project / "gone.jsonl");
    Counter counter;
    FolderWatcher watcher({project.parent_path()}, counter.callback(QThread::currentThread()));

    append(project / "b.jsonl");
    append(project / "a.jsonl");
    append(project / "b.jsonl");
    append(project / "notes.txt");
    ASSERT_TRUE(waitUntil([&] { return counter.calls == 1; }, 10000));
    // The names come sorted and without repeats: b, a, b is reported as a, b, and notes.txt is
    // left out.
    EXPECT_EQ(counter.last(), (LogChanges{{project / "a.jsonl", project / "b.jsonl"}, false}));

    // Ends the first batch, so the removal and the next write are reported separately from it.
    letBatchesPass();
    fs::remove(project / "gone.jsonl");
    append(project / "a.jsonl");
    ASSERT_TRUE(waitUntil([&] { return counter.calls == 2; }, 10000));
    // One removal turns the whole batch into a request for everything, and the log written beside
    // it is no longer named.
    EXPECT_EQ(counter.last(), (LogChanges{{}, true}));
}

TEST(FolderWatcher, ReportsRemovalsAndRenamesButNotWhatCameBefore) {
    QTemporaryDir root;
    const fs::path project = fs::path(root.path().toStdString()) / "project";
    fs::create_directories(project / "subagents");
    append(project / "old.jsonl");
    append(project / "subagents" / "agent.jsonl");
    Counter counter;
    FolderWatcher watcher({project.parent_path()}, counter.callback(QThread::currentThread()));
    letBatchesPass();
    EXPECT_EQ(counter.calls, 0);

    fs::remove(project / "old.jsonl");
    ASSERT_TRUE(waitUntil([&] { return counter.calls == 1; }, 10000));
    letBatchesPass();
    // Renaming a log to a name without the suffix makes it vanish as a log, which must be reported
    // like a removal.
    fs::rename(project / "subagents" / "agent.jsonl", project / "subagents" / "agent.jsonl.bak");
    EXPECT_TRUE(waitUntil([&] { return counter.calls == 2; }, 10000));
}

TEST(FolderWatcher, AFolderThatAppearsLaterIsWatchedFromThen) {
    QTemporaryDir home;
    const fs::path logs = fs::path(home.path().toStdString()) / ".claude" / "projects";
    Counter counter;
    FolderWatcher watcher({logs}, counter.callback(QThread::currentThread()));

    fs::create_directories(logs / "-home-me-app");
    // Gives the watcher time to follow the newly made folders down to the project before the log
    // is written.
    letBatchesPass();
    append(logs / "-home-me-app" / "first.jsonl");
    EXPECT_TRUE(waitUntil([&] { return counter.calls > 0; }, 10000));
}

TEST(FolderWatcher, ALogFolderThatGoesWithTheFolderAboveItAndComesBackIsWatchedAgain) {
    for (const bool movedAway : {false, true}) {
        SCOPED_TRACE(movedAway ? "moved away" : "deleted");
        QTemporaryDir home;
        const fs::path claude = fs::path(home.path().toStdString()) / ".claude";
        const fs::path logs = claude / "projects";
        fs::create_directories(logs / "-home-me-app");
        Counter counter;
        FolderWatcher watcher({logs}, counter.callback(QThread::currentThread()));

        // Each step is seen before the next: the gone root is awaited in ~/.claude, then that goes too.
        fs::remove_all(logs);
        letBatchesPass();
        if (movedAway)
            fs::rename(claude, claude.parent_path() / ".claude-old");
        else
            fs::remove_all(claude);
        letBatchesPass();
        fs::create_directories(logs / "-home-me-app");
        letBatchesPass();
        // Deleting and remaking the folders may already have caused batches, so only calls after
        // this count show that the new log was seen.
        const int before = counter.calls;
        append(logs / "-home-me-app" / "new.jsonl");
        EXPECT_TRUE(waitUntil([&] { return counter.calls > before; }, 10000));
        // The log is named rather than covered by a request for everything, which shows that the
        // remade folder itself is being watched.
        EXPECT_EQ(counter.last(), (LogChanges{{logs / "-home-me-app" / "new.jsonl"}, false}));
    }
}

TEST(FolderWatcher, NothingIsReportedAfterTheWatcherIsGone) {
    QTemporaryDir root;
    const fs::path logs = root.path().toStdString();
    Counter counter;
    {
        FolderWatcher watcher({logs}, counter.callback(QThread::currentThread()));
        append(logs / "a.jsonl");
        ASSERT_TRUE(waitUntil([&] { return counter.calls > 0; }, 10000));
    }
    // Read after the watcher is destroyed, so a batch delivered up to that point is not mistaken
    // for a late one.
    const int before = counter.calls;
    append(logs / "a.jsonl");
    letBatchesPass();
    EXPECT_EQ(counter.calls, before);
}
