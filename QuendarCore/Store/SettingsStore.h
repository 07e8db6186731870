#pragma once
// The core's persistent settings: one JSON document per key in the database's `settings` table,
// shared by the application and the command-line tool.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Foundation/JsonSupport.h"
#include "Store/SQLiteConnection.h"
#include "Store/StoreError.h"

namespace quendar::core {

// A value that cannot be written as JSON (a number that is not finite).
class SettingEncodingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class SettingsStore {
public:
    // Stored values: BudgetSettings, SubscriptionPlan, a list of BudgetAlertRecord, a list of
    // folder paths, LastScanRecord.
    enum class Key { budgets, plan, budgetAlerts, logRoots, lastScan };
    static std::string_view rawValue(Key key);

    // Over a connection the caller keeps open.
    explicit SettingsStore(SQLiteConnection& connection);
    // Opens the database itself (throws what Database::open throws).
    explicit SettingsStore(const std::filesystem::path& database);

    SQLiteConnection& connection() { return *connection_; }

    // Absent when never written; a stored text that does not decode throws invalidSetting.
    template <typename T>
    std::optional<T> value(Key key) {
        std::optional<std::string> text = storedText(key);
        if (!text) return std::nullopt;
        try {
            return json::Json::parse(*text).template get<T>();
        } catch (const std::exception& error) {
            throw StoreError::invalidSetting(std::string(rawValue(key)), error.what());
        }
    }

    // Absent deletes the key; otherwise replaces the stored text with the value's JSON.
    template <typename T>
    void set(const std::optional<T>& value, Key key) {
        if (!value) return remove(key);
        store(key, json::Json(*value));
    }
    template <typename T>
    void set(const T& value, Key key) {
        store(key, json::Json(value));
    }

private:
    std::optional<std::string> storedText(Key key);
    void store(Key key, const json::Json& value);
    void remove(Key key);

    std::unique_ptr<SQLiteConnection> owned_;
    SQLiteConnection* connection_;
};

}  // namespace quendar::core
