#pragma once
// One use of a cached prepared statement: binding, stepping, reading columns. Ending the use resets
// it, so a read that stopped early never keeps its connection's snapshot or blocks a later write.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Store/SQLValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quendar::core {

namespace detail {

// The compiled statement held by a connection's cache; finalised when the last holder lets go.
class CompiledStatement {
public:
    CompiledStatement(sqlite3_stmt* pointer, sqlite3* database, std::string sql,
                      std::shared_ptr<const std::atomic<bool>> interrupted = {})
        : pointer(pointer), database(database), sql(std::move(sql)), interrupted(std::move(interrupted)) {}
    ~CompiledStatement();
    CompiledStatement(const CompiledStatement&) = delete;
    CompiledStatement& operator=(const CompiledStatement&) = delete;

    sqlite3_stmt* const pointer;
    sqlite3* const database;
    const std::string sql;
    // The connection's interrupt: while set, no step starts (see SQLiteConnection::interrupt).
    const std::shared_ptr<const std::atomic<bool>> interrupted;
};

template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;

}  // namespace detail

class Statement {
public:
    explicit Statement(std::shared_ptr<detail::CompiledStatement> compiled) : compiled_(std::move(compiled)) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds the values to parameters 1, 2, ... in order. Accepts integers and bool (as 0/1),
    // doubles, texts, SQLValue, std::nullopt, and optionals of those (absent binds NULL).
    template <typename... Values>
    Statement& bind(const Values&... values) & {
        int index = 0;
        (bindOne(++index, values), ...);
        return *this;
    }
    template <typename... Values>
    Statement&& bind(const Values&... values) && {
        int index = 0;
        (bindOne(++index, values), ...);
        return std::move(*this);
    }
    Statement& bindAll(std::span<const SQLValue> values);
    // Binds one value to parameter `index` (1-based), after a bind of the ones before it.
    template <typename Value>
    Statement& bindAt(int index, const Value& value) & {
        bindOne(index, value);
        return *this;
    }

    // Texts bound from now on are not copied: the caller keeps them alive until the use is run,
    // reset or rebound. For hot writes whose values outlive the statement's use.
    Statement& borrowingTexts() {
        borrowTexts_ = true;
        return *this;
    }

    // One sqlite3_step: true for a row, false when done.
    bool step();
    // Steps past every row to the end, then resets, also when it fails.
    void run();
    // Resets and clears the bindings now rather than when the use ends.
    void reset() noexcept;

    int64_t int64(int column) const;
    bool isNull(int column) const;
    std::optional<int64_t> optionalInt64(int column) const;
    // UTF-8 with invalid sequences replaced by U+FFFD; NULL reads as the empty text.
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    // The column's bytes as stored, valid until the next step or reset.
    std::string_view rawText(int column) const;

    const std::string& sql() const { return compiled_->sql; }
    sqlite3_stmt* handle() const { return compiled_->pointer; }

private:
    void bindInteger(int index, int64_t value);
    void bindReal(int index, double value);
    void bindText(int index, std::string_view value);
    void bindNull(int index);
    void bindValue(int index, const SQLValue& value);
    void check(int code);
    void refuseWhenInterrupted() const;

    template <typename T>
    void bindOne(int index, const T& value) {
        if constexpr (std::is_same_v<T, SQLValue>) {
            bindValue(index, value);
        } else if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
            bindNull(index);
        } else if constexpr (detail::isOptional<T>) {
            if (value) bindOne(index, *value);
            else bindNull(index);
        } else if constexpr (std::is_same_v<T, bool>) {
            bindInteger(index, value ? 1 : 0);
        } else if constexpr (std::is_integral_v<T>) {
            static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(int64_t), "unsigned 64-bit values do not fit");
            bindInteger(index, static_cast<int64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            bindReal(index, static_cast<double>(value));
        } else {
            static_assert(std::is_convertible_v<const T&, std::string_view>, "value cannot be bound");
            bindText(index, std::string_view(value));
        }
    }

    std::shared_ptr<detail::CompiledStatement> compiled_;
    bool dirty_ = false;  // bound or stepped since the last reset
    bool borrowTexts_ = false;
};

}  // namespace quendar::core
