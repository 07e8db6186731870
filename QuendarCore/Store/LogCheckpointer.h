#pragma once
// Checkpoints a writing connection's log on a thread of its own ("qm.checkpoint"), so that its
// commits do not wait while the log is synced to disk and copied back into the file: in a first
// scan each such wait held up the writer, and the parse threads behind it.

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Store/SQLiteConnection.h"

namespace quendar::core {

class LogCheckpointer {
public:
    // Takes over `writer`'s checkpoints from SQLite's automatic ones: once its log holds
    // `startBytes`, each commit that added a further half of that asks the thread (started then)
    // for a checkpoint on a connection of its own. Checkpoints there never block a commit, but a
    // log they cannot start over (the writer never pauses between commits) would grow for ever:
    // from `startBytes` x `writerCheckpointsFrom` the writer checkpoints itself after its commits
    // when the thread is not checkpointing (by then there is little left to copy), and from twice
    // that it waits for the thread first. `writer` must outlive this.
    LogCheckpointer(SQLiteConnection& writer, int64_t startBytes, int writerCheckpointsFrom = 4);
    // Waits for a checkpoint under way; the writer checkpoints as SQLite does by itself again.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

    // Called on the writer's thread after each of its commits, before any checkpoint.
    void observeCommits(std::function<void(sqlite3*)> observer) { observer_ = std::move(observer); }

    // Checkpoints that the thread has finished.
    int64_t finished() const;

    // For the writer's last commit in a while (a scan's end): a log that grew to where
    // checkpoints start since it was last cut is copied into the file and cut to nothing on the
    // thread, so a first scan's long log does not hold its disk space while the process runs.
    // Only when no reader or writer is in the way: a busy store leaves it for the next call.
    void trimLog();
    // Logs cut so far.
    int64_t trimmed() const;

    // While set, the writer's commits never checkpoint themselves, however long the log: for the
    // last commits before a trimLog (a scan's index builds and agent-type pass), whose own
    // checkpoint would only sync and copy on the writer what the thread cuts back after them.
    // Set and read on the writer's thread.
    void leaveToThread(bool leave) { leaveToThread_ = leave; }

private:
    static int onCommit(void* self, sqlite3* database, const char* name, int frames);
    void committed(sqlite3* database, const char* name, int64_t frames);
    void run();

    sqlite3* writerHandle_ = nullptr;
    std::function<void(sqlite3*)> observer_;
    std::string path_;
    int64_t startFrames_ = 0;
    int64_t writerFrames_ = 0;
    int64_t askedAtFrames_ = 0;  // the log's length at the last request, on the writer's thread
    bool leaveToThread_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> grewLong_ = false;  // the log reached the start since it was last cut
    bool asked_ = false;
    bool trimAsked_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    int64_t finished_ = 0;
    int64_t trimmed_ = 0;
    std::thread thread_;
};

}  // namespace quendar::core
