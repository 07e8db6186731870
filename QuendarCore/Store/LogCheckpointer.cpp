#include "Store/LogCheckpointer.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "Foundation/TaskSupport.h"
#include "Store/StoreError.h"

namespace quendar::core {

LogCheckpointer::LogCheckpointer(SQLiteConnection& writer, int64_t startBytes, int writerCheckpointsFrom)
    : path_(writer.path()) {
    int64_t pageBytes = 4096;
    {
        Statement size = writer.prepare("PRAGMA page_size");
        if (size.step() && size.int64(0) > 0) pageBytes = size.int64(0);
        writerHandle_ = sqlite3_db_handle(size.handle());
    }
    startFrames_ = std::max<int64_t>(2, startBytes / pageBytes);
    writerFrames_ = startFrames_ * std::max(1, writerCheckpointsFrom);
    // In place of SQLite's own hook, which checkpoints inside the commit.
    sqlite3_wal_hook(writerHandle_, &LogCheckpointer::onCommit, this);
}

LogCheckpointer::~LogCheckpointer() {
    sqlite3_wal_autocheckpoint(writerHandle_, static_cast<int>(startFrames_));
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int64_t LogCheckpointer::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

int64_t LogCheckpointer::trimmed() const {
    std::lock_guard lock(mutex_);
    return trimmed_;
}

void LogCheckpointer::trimLog() {
    if (!grewLong_) return;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;  // no thread to be had: the long log stays
        trimAsked_ = true;
    }
    changed_.notify_all();
}

int LogCheckpointer::onCommit(void* self, sqlite3* database, const char* name, int frames) {
    auto* checkpointer = static_cast<LogCheckpointer*>(self);
    if (checkpointer->observer_) checkpointer->observer_(database);
    checkpointer->committed(database, name, frames);
    // The commit stands whatever a checkpoint does; an error here would be reported as its own.
    return SQLITE_OK;
}

void LogCheckpointer::committed(sqlite3* database, const char* name, int64_t frames) {
    if (frames < askedAtFrames_) askedAtFrames_ = 0;  // the log started over
    if (frames < startFrames_) return;
    grewLong_ = true;
    if (frames >= writerFrames_ && !leaveToThread_) {
        // The thread has copied most of the log by now, so the rest is little to copy. While its
        // checkpoint holds the lock that one needs, this one is refused at once and the next
        // commit tries again; only a log twice as long waits for it.
        if (frames >= 2 * writerFrames_) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !busy_; });
        }
        sqlite3_wal_checkpoint_v2(database, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return;
    }
    if (askedAtFrames_ > 0 && frames - askedAtFrames_ < startFrames_ / 2) return;
    {
        std::lock_guard lock(mutex_);
        if (busy_ || asked_) return;
        asked_ = true;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                asked_ = false;
                sqlite3_wal_checkpoint_v2(database, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                return;
            }
        }
    }
    askedAtFrames_ = frames;
    changed_.notify_all();
}

void LogCheckpointer::run() {
    detail::nameCurrentThread("qm.checkpoint");
    std::unique_ptr<SQLiteConnection> connection;
    sqlite3* handle = nullptr;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || asked_ || trimAsked_; });
        if (stopping_) break;
        const bool trim = std::exchange(trimAsked_, false);
        asked_ = false;
        busy_ = true;
        lock.unlock();
        bool cut = false;
        try {
            if (!connection) {
                connection = std::make_unique<SQLiteConnection>(path_, false);
                Statement first = connection->prepare("PRAGMA user_version");
                first.step();  // a first read opens the log
                handle = sqlite3_db_handle(first.handle());
            }
            if (trim) {
                // Without waiting: a reader on an older snapshot or a writer refuses it at once.
                sqlite3_busy_timeout(handle, 0);
                cut = sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
                sqlite3_busy_timeout(handle, SQLiteConnection::busyTimeoutMillis);
            } else {
                // Up to the oldest snapshot a reader still holds; what is left waits for the next.
                sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
        } catch (const StoreError&) {
            // The file stays as committed; the writer's own checkpoints catch up.
            connection.reset();
        }
        lock.lock();
        busy_ = false;
        ++finished_;
        if (cut) {
            ++trimmed_;
            grewLong_ = false;
        }
        changed_.notify_all();
    }
    lock.unlock();
    connection.reset();  // never the last one open, so closing it checkpoints nothing
}

}  // namespace quendar::core
