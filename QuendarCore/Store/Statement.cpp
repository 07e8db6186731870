/*
 * Carries one use of a compiled statement that is shared with the connection's cache: bind, step,
 * read columns, reset. The bind and step methods set dirty_ before they call SQLite, so that a
 * failed call is still reset when the use ends. A set interrupt flag refuses a step before SQLite
 * is entered, and failures leave as StoreError.
 */
#include "Store/Statement.h"

#include <sqlite3.h>

#include <cerrno>
#include <utility>

#include "Foundation/Unicode.h"
#include "Store/StoreError.h"

namespace quendar::core {

namespace detail {

CompiledStatement::~CompiledStatement() { sqlite3_finalize(pointer); }

}  // namespace detail

// The source loses its statement and its dirty mark, so its destructor cannot reset the statement
// now used here.
Statement::Statement(Statement&& other) noexcept
    : compiled_(std::move(other.compiled_)),
      dirty_(std::exchange(other.dirty_, false)),
      borrowTexts_(std::exchange(other.borrowTexts_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old statement may live on in the cache, so its cursor and bindings are dropped
        // before this object lets go of it.
        reset();
        compiled_ = std::move(other.compiled_);
        dirty_ = std::exchange(other.dirty_, false);
        borrowTexts_ = std::exchange(other.borrowTexts_, false);
    }
    return *this;
}

Statement::~Statement() { reset(); }

void Statement::reset() noexcept {
    // A use that was moved from, or has neither bound nor stepped, does nothing: the compiled
    // statement may be in use by another Statement for the same text. borrowTexts_ outlasts a
    // reset.
    if (!compiled_ || !dirty_) return;
    sqlite3_reset(compiled_->pointer);
    sqlite3_clear_bindings(compiled_->pointer);
    dirty_ = false;
}

void Statement::check(int code) {
    if (code != SQLITE_OK) throw StoreError::sqlite(code, sqlite3_errmsg(compiled_->database), compiled_->sql);
}

void Statement::bindInteger(int index, int64_t value) {
    dirty_ = true;
    check(sqlite3_bind_int64(compiled_->pointer, index, value));
}

void Statement::bindReal(int index, double value) {
    dirty_ = true;
    check(sqlite3_bind_double(compiled_->pointer, index, value));
}

void Statement::bindText(int index, std::string_view value) {
    dirty_ = true;
    // A null pointer would bind NULL, so an empty view binds "". The 64-bit length form refuses an
    // oversized text with SQLITE_TOOBIG instead of truncating it.
    const char* bytes = value.data() ? value.data() : "";
    check(sqlite3_bind_text64(compiled_->pointer, index, bytes, value.size(),
                              borrowTexts_ ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindNull(int index) {
    dirty_ = true;
    check(sqlite3_bind_null(compiled_->pointer, index));
}

void Statement::bindValue(int index, const SQLValue& value) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, int64_t>) bindInteger(index, v);
            else if constexpr (std::is_same_v<V, double>) bindReal(index, v);
            else if constexpr (std::is_same_v<V, std::string>) bindText(index, v);
            else bindNull(index);
        },
        value.payload());
}

Statement& Statement::bindAll(std::span<const SQLValue> values) {
    int index = 0;
    // SQLite numbers parameters from 1, hence the increment first: three values go to parameters
    // 1, 2 and 3.
    for (const SQLValue& value : values) bindValue(++index, value);
    return *this;
}

void Statement::refuseWhenInterrupted() const {
    // The acquire load pairs with the release store in SQLiteConnection::interrupt. A statement
    // compiled without a flag is never refused here.
    if (compiled_->interrupted && compiled_->interrupted->load(std::memory_order_acquire))
        throw StoreError::sqlite(SQLITE_INTERRUPT, "interrupted", compiled_->sql);
}

bool Statement::step() {
    refuseWhenInterrupted();
    dirty_ = true;
    // Cleared so that a value found after a failure comes from this step and not from an earlier
    // call; it is saved below before building the error can change it.
    errno = 0;
    int code = sqlite3_step(compiled_->pointer);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    const int callErrno = errno;
    throw StoreError::sqlite(code, sqlite3_errmsg(compiled_->database), compiled_->sql, compiled_->database, callErrno);
}

void Statement::run() {
    refuseWhenInterrupted();
    dirty_ = true;
    int code = SQLITE_ROW;
    errno = 0;
    while (code == SQLITE_ROW) code = sqlite3_step(compiled_->pointer);
    if (code != SQLITE_DONE) {
        const int callErrno = errno;
        // Built before the reset, since sqlite3_errmsg describes the connection's latest call. The
        // reset then comes before the throw, so a Statement that outlives the exception holds no
        // open cursor.
        StoreError error = StoreError::sqlite(code, sqlite3_errmsg(compiled_->database), compiled_->sql,
                                              compiled_->database, callErrno);
        reset();
        throw error;
    }
    reset();
}

int64_t Statement::int64(int column) const { return sqlite3_column_int64(compiled_->pointer, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(compiled_->pointer, column) == SQLITE_NULL; }

std::optional<int64_t> Statement::optionalInt64(int column) const {
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

std::string_view Statement::rawText(int column) const {
    // The text is fetched before its length: SQLite may convert the column to UTF-8 here, and the
    // byte count must be that of the converted text. An integer 42 reads as "42" with length 2.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(compiled_->pointer, column));
    if (!bytes) return {};
    return {bytes, static_cast<size_t>(sqlite3_column_bytes(compiled_->pointer, column))};
}

std::string Statement::text(int column) const {
    std::string_view raw = rawText(column);
    if (unicode::isValidUtf8(raw)) return std::string(raw);
    return unicode::repairedUtf8(raw);
}

std::optional<std::string> Statement::optionalText(int column) const {
    // The type is asked before the text is read, because SQLite leaves a column's type undefined
    // after a conversion.
    if (sqlite3_column_type(compiled_->pointer, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

}  // namespace quendar::core
