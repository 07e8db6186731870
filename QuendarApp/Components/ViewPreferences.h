#pragma once
// The view preferences cards keep across launches (collapsed cards, chart pickers): Booleans and
// raw texts in the application's user defaults (or the store a launch mode chooses), with a change
// notice per key so every card built on the same key stays in step.

#include <QObject>
#include <QString>

#include <functional>

namespace quendar::app {
class UserDefaults;
}

namespace quendar::app::ViewPreferences {

// The store the preferences live in from now on; null: the standard suite. Views made before the
// change keep following the store they were made with.
void setStore(UserDefaults* store);
UserDefaults& store();

bool boolValue(const QString& key, bool fallback);
void setBool(const QString& key, bool value);
QString textValue(const QString& key, const QString& fallback);
void setText(const QString& key, const QString& value);

// Runs `changed` on the GUI thread whenever the key's value changes, while `context` lives.
QMetaObject::Connection onChange(const QString& key, QObject* context, std::function<void()> changed);

}  // namespace quendar::app::ViewPreferences
