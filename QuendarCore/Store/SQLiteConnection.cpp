#include "Store/SQLiteConnection.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "Foundation/MemoryAdvice.h"
#include "Store/StoreError.h"

namespace quendar::core {

namespace {

// The page caches of all connections take their pages from one buffer, made ready at once: a
// scan's writer fills a cache of some 32 MB, and where each page fault costs more than writing
// the page (some virtual machines) faulting the pages in one by one took a sixth of its time.
// Pages beyond the buffer, or larger than its slots, come from malloc as before. The buffer
// lives as long as the process.
void reservePageCache() {
    constexpr size_t bufferBytes = size_t{40} << 20;
    constexpr size_t slotPageBytes = 16384;  // new files' pages; smaller ones take a slot each
    int header = 0;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK || header < 0) return;
    const size_t slotBytes = slotPageBytes + static_cast<size_t>(header);
    const size_t slots = bufferBytes / slotBytes;
    void* buffer = mmap(nullptr, slots * slotBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) return;
    memory::adviseHugePages(buffer, slots * slotBytes);
    memory::populateForWriting(buffer, slots * slotBytes);
    if (sqlite3_config(SQLITE_CONFIG_PAGECACHE, buffer, static_cast<int>(slotBytes), static_cast<int>(slots)) != SQLITE_OK)
        munmap(buffer, slots * slotBytes);
}

std::atomic<bool> sharedPageCacheWanted{true};

// Only possible before SQLite initialises, so it is done before the process's first open.
void configureSQLiteOnce() {
    static const bool configured = [] {
        // SQLite's memory statistics take a global mutex around every allocation; nothing here
        // reads them. Refused once SQLite runs: harmless.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        if (sharedPageCacheWanted.load()) reservePageCache();
        return true;
    }();
    (void)configured;
}

}  // namespace

void SQLiteConnection::setSharedPageCache(bool wanted) { sharedPageCacheWanted.store(wanted); }

SQLiteConnection::SQLiteConnection(std::string path, bool readOnly) : path_(std::move(path)) {
    configureSQLiteOnce();
    int flags = readOnly ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)
                         : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(path_.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK || !handle) {
        std::string message = handle ? sqlite3_errmsg(handle) : "code " + std::to_string(code);
        if (handle) sqlite3_close_v2(handle);
        throw StoreError::cannotOpen(path_, std::move(message));
    }
    handle_ = handle;
    sqlite3_busy_timeout(handle_, busyTimeoutMillis);
}

SQLiteConnection::~SQLiteConnection() {
    // Statements still used elsewhere keep the handle alive; close_v2 closes it after them.
    statements_.clear();
    sqlite3_close_v2(handle_);
}

Statement SQLiteConnection::prepare(std::string_view sql) {
    if (auto found = statements_.find(sql); found != statements_.end()) {
        sqlite3_reset(found->second->pointer);
        sqlite3_clear_bindings(found->second->pointer);
        return Statement(found->second);
    }
    std::string text(sql);
    sqlite3_stmt* pointer = nullptr;
    errno = 0;
    int code = sqlite3_prepare_v2(handle_, text.c_str(), -1, &pointer, nullptr);
    if (code != SQLITE_OK || !pointer) {
        const int callErrno = errno;
        sqlite3_finalize(pointer);
        throw StoreError::sqlite(code, sqlite3_errmsg(handle_), std::move(text), handle_, callErrno);
    }
    auto compiled = std::make_shared<detail::CompiledStatement>(pointer, handle_, text, interrupted_);
    statements_.emplace(std::move(text), compiled);
    return Statement(std::move(compiled));
}

void SQLiteConnection::execute(const std::string& sql) {
    if (isInterrupted()) throw StoreError::sqlite(SQLITE_INTERRUPT, "interrupted", sql);
    char* error = nullptr;
    errno = 0;
    int code = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (code == SQLITE_OK) return;
    const int callErrno = errno;
    std::string message = error ? error : sqlite3_errmsg(handle_);
    sqlite3_free(error);
    throw StoreError::sqlite(code, std::move(message), sql, handle_, callErrno);
}

int64_t SQLiteConnection::dataVersion() {
    Statement statement = prepare("PRAGMA data_version");
    return statement.step() ? statement.int64(0) : 0;
}

int32_t SQLiteConnection::userVersion() {
    Statement statement = prepare("PRAGMA user_version");
    return statement.step() ? static_cast<int32_t>(statement.int64(0)) : 0;
}

void SQLiteConnection::setUserVersion(int32_t version) { execute(fmt::format("PRAGMA user_version = {}", version)); }

void SQLiteConnection::setCheckpointOnClose(bool checkpoint) {
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1, nullptr);
}

bool SQLiteConnection::opensFileReadOnly() const { return sqlite3_db_readonly(handle_, "main") == 1; }

int64_t SQLiteConnection::changes() const { return sqlite3_changes64(handle_); }

int64_t SQLiteConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(handle_); }

int64_t SQLiteConnection::cacheBytes() const {
    int current = 0, highest = 0;
    if (sqlite3_db_status(handle_, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK) return 0;
    return current;
}

void SQLiteConnection::interrupt() noexcept {
    // The flag first: a statement that starts after this call is refused by it, one already
    // running is stopped by SQLite.
    interrupted_->store(true, std::memory_order_release);
    sqlite3_interrupt(handle_);
}

void SQLiteConnection::stopStatementsWhen(bool (*stopped)() noexcept) {
    // Asked every thousand virtual machine steps: a few microseconds apart, at no measurable cost.
    constexpr int kStepsBetweenChecks = 1000;
    statementsStopped_ = stopped;
    sqlite3_progress_handler(handle_, stopped ? kStepsBetweenChecks : 0, stopped ? &SQLiteConnection::progress : nullptr,
                             this);
}

int SQLiteConnection::progress(void* connection) noexcept {
    return static_cast<SQLiteConnection*>(connection)->statementsStopped_() ? 1 : 0;
}

void SQLiteConnection::clearInterrupt() noexcept { interrupted_->store(false, std::memory_order_release); }

void SQLiteConnection::rollbackQuietly() noexcept {
    // Some failures (a full disk, an interrupted COMMIT) already rolled back; the extra error is moot.
    // An interrupt landing on the ROLLBACK itself would leave the transaction open: once more.
    for (int attempt = 0; attempt < 2 && sqlite3_get_autocommit(handle_) == 0; ++attempt)
        sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace quendar::core
