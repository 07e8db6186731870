/*
 * Keeps each setting as JSON text in one row of `settings`, reached through the connection's
 * cached statements. Writing checks the value, turns it into text and upserts it; reading hands
 * back the bare text, which the header's template parses.
 */
#include "Store/SettingsStore.h"

#include <cmath>

#include "Store/Database.h"

namespace quendar::core {
namespace {

// Looks through nested arrays and objects too. The JSON library writes NaN and infinity as null,
// so without this check a bad number would be stored silently as a null.
bool holdsNonFinite(const json::Json& value) {
    if (value.is_number_float()) return !std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& element : value)
            if (holdsNonFinite(element)) return true;
    return false;
}

}  // namespace

std::string_view SettingsStore::rawValue(Key key) {
    switch (key) {
    case Key::budgets: return "budgets";
    case Key::plan: return "plan";
    case Key::budgetAlerts: return "budgetAlerts";
    case Key::logRoots: return "logRoots";
    case Key::lastScan: return "lastScan";
    }
    return "";
}

SettingsStore::SettingsStore(SQLiteConnection& connection) : connection_(&connection) {}

// The raw pointer is taken from owned_, which the class declares before connection_ and so is
// initialised first.
SettingsStore::SettingsStore(const std::filesystem::path& database)
    : owned_(Database::open(database)), connection_(owned_.get()) {}

std::optional<std::string> SettingsStore::storedText(Key key) {
    Statement read = connection_->prepare("SELECT value FROM settings WHERE key = ?").bind(rawValue(key));
    if (!read.step() || read.isNull(0)) return std::nullopt;
    // Copied, because the view's bytes go when `read` is reset on return.
    return std::string(read.rawText(0));
}

void SettingsStore::store(Key key, const json::Json& value) {
    if (holdsNonFinite(value))
        throw SettingEncodingError("The " + std::string(rawValue(key)) + " setting holds a number that is not finite.");
    // Texts are kept as given; a byte sequence that is not UTF-8 is replaced rather than refused.
    std::string text = value.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    connection_
        ->prepare("INSERT INTO settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(rawValue(key), text)
        .run();
}

void SettingsStore::remove(Key key) {
    connection_->prepare("DELETE FROM settings WHERE key = ?").bind(rawValue(key)).run();
}

}  // namespace quendar::core
