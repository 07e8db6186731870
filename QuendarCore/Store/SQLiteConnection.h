#pragma once
// One open SQLite database with its cache of prepared statements keyed by SQL text, and the
// immediate-transaction wrapper every writer uses. One owner, one thread at a time, except that
// any thread may interrupt it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "Store/Statement.h"

struct sqlite3;

namespace quendar::core {

class SQLiteConnection {
public:
    static constexpr int busyTimeoutMillis = 5000;

    // Whether the page caches of the process's connections take their pages from one 40 MB
    // buffer made ready at the first open (the default): a scan's writer then never waits on a
    // page fault. A process that will not scan turns it off before its first open and keeps
    // the 40 MB. Later calls change nothing.
    static void setSharedPageCache(bool wanted);

    // Opens without SQLite's mutex; read-write also creates the file. Throws StoreError.
    SQLiteConnection(std::string path, bool readOnly);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // The cached statement for this exact text (compiled on first use), reset and unbound.
    // Preparing a text again while an earlier use still steps through it restarts that use.
    Statement prepare(std::string_view sql);

    // Runs one or more ';'-separated statements without reading rows.
    void execute(const std::string& sql);

    // Changes whenever another connection commits to the file.
    int64_t dataVersion();
    int32_t userVersion();
    void setUserVersion(int32_t version);

    // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
    int64_t changes() const;
    // The row id of the last successful INSERT on this connection.
    int64_t lastInsertRowId() const;
    // Bytes the connection's page cache holds now.
    int64_t cacheBytes() const;

    const std::string& path() const { return path_; }

    // Whether SQLite opened the database file for reading only: asked to write, it does so when
    // the file refuses writing, and keeps that descriptor for the connection's life.
    bool opensFileReadOnly() const;

    // Whether closing the process's last connection to the file copies its log back into it
    // (SQLite's default). A connection that must write nothing turns it off.
    void setCheckpointOnClose(bool checkpoint);

    // Stops the statement running now and refuses every one after it (StoreError with
    // SQLITE_INTERRUPT) until `clearInterrupt`, so the owner's transaction fails and is rolled
    // back whole. Safe from any thread while the connection is open.
    void interrupt() noexcept;
    // Lets statements run again; the owner calls it before work a stop may interrupt.
    void clearInterrupt() noexcept;
    bool isInterrupted() const noexcept { return interrupted_->load(std::memory_order_acquire); }
    // A statement of this connection stops (StoreError with SQLITE_INTERRUPT) soon after
    // `stopped`, asked on the statement's thread as it runs, says true. Null: never.
    void stopStatementsWhen(bool (*stopped)() noexcept);

    // BEGIN IMMEDIATE, body, COMMIT; on any failure ROLLBACK (its own error ignored) and rethrow.
    template <typename Body>
    auto immediateTransaction(Body&& body) -> std::invoke_result_t<Body&> {
        execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                execute("COMMIT");
            } else {
                auto result = body();
                execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // Rolls an open transaction back, whatever the interrupt says; its own error is moot.
    void rollbackQuietly() noexcept;

private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    static int progress(void* connection) noexcept;

    sqlite3* handle_ = nullptr;
    bool (*statementsStopped_)() noexcept = nullptr;
    std::shared_ptr<std::atomic<bool>> interrupted_ = std::make_shared<std::atomic<bool>>(false);
    std::unordered_map<std::string, std::shared_ptr<detail::CompiledStatement>, TextHash, std::equal_to<>> statements_;
    std::string path_;
};

}  // namespace quendar::core
