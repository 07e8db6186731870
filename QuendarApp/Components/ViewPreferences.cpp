#include "Components/ViewPreferences.h"

#include "Support/UserDefaults.h"

namespace quendar::app::ViewPreferences {

bool boolValue(const QString& key, bool fallback) { return UserDefaults::standard().boolean(key).value_or(fallback); }

void setBool(const QString& key, bool value) { UserDefaults::standard().setBool(key, value); }

QString textValue(const QString& key, const QString& fallback) { return UserDefaults::standard().string(key).value_or(fallback); }

void setText(const QString& key, const QString& value) { UserDefaults::standard().setString(key, value); }

QMetaObject::Connection onChange(const QString& key, QObject* context, std::function<void()> changed) {
    return QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, context,
                            [key, changed = std::move(changed)](const QString& which) {
                                if (which == key) changed();
                            });
}

}  // namespace quendar::app::ViewPreferences
