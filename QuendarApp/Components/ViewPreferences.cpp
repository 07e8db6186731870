/*
 * Reads and writes single keys in whichever store is current, handing back the caller's fallback
 * when the store returns no value. Each read and write picks the store anew through store(), so
 * one set later serves the next call.
 */
#include "Components/ViewPreferences.h"

#include "Support/UserDefaults.h"

namespace quendar::app::ViewPreferences {

namespace {

// Not owned: the store set here has to outlive its use.
UserDefaults* chosenStore = nullptr;

}  // namespace

void setStore(UserDefaults* store) { chosenStore = store; }

UserDefaults& store() { return chosenStore != nullptr ? *chosenStore : UserDefaults::standard(); }

bool boolValue(const QString& key, bool fallback) { return store().boolean(key).value_or(fallback); }

void setBool(const QString& key, bool value) { store().setBool(key, value); }

QString textValue(const QString& key, const QString& fallback) { return store().string(key).value_or(fallback); }

void setText(const QString& key, const QString& value) { store().setString(key, value); }

QMetaObject::Connection onChange(const QString& key, QObject* context, std::function<void()> changed) {
    return QObject::connect(&store(), &UserDefaults::changed, context,
                            [key, changed = std::move(changed)](const QString& which) {
                                // The signal names the key that changed, so others are dropped
                                // here.
                                if (which == key) changed();
                            });
}

}  // namespace quendar::app::ViewPreferences
