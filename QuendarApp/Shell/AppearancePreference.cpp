/*
 * Applies an appearance to the whole application by setting its style and palette. applyStored
 * reads the saved choice and passes it to apply, which remembers it, connects to the desktop's
 * colour-scheme signal and paints the result. The remembered choice, the painted appearance and
 * the connection are shared by the whole process, and the signal handler reads the same remembered
 * choice.
 */
#include "Shell/AppearancePreference.h"

#include <QApplication>
#include <QStyle>

#include "Style/ControlStyle.h"
#include "Style/DesktopSettings.h"
#include "Support/UserDefaults.h"

namespace quendar::app::AppearancePreferences {

namespace {

AppearancePreference chosen = AppearancePreference::system;
Appearance applied = Appearance::light;
QMetaObject::Connection following;

void paintAppearance(Appearance appearance) {
    applied = appearance;
    // The style is replaced once at most while a ControlStyle stays in place; later calls change
    // just the palette. QApplication takes ownership of the new style.
    if (qobject_cast<ControlStyle*>(QApplication::style()) == nullptr) QApplication::setStyle(new ControlStyle);
    QApplication::setPalette(Palette::applicationPalette(appearance));
}

}  // namespace

std::string_view toString(AppearancePreference preference) {
    switch (preference) {
        case AppearancePreference::system: return "system";
        case AppearancePreference::light: return "light";
        case AppearancePreference::dark: return "dark";
    }
    return "system";
}

std::optional<AppearancePreference> parse(std::string_view text) {
    for (AppearancePreference preference :
         {AppearancePreference::system, AppearancePreference::light, AppearancePreference::dark})
        if (toString(preference) == text) return preference;
    return std::nullopt;
}

AppearancePreference stored(const UserDefaults& defaults) {
    const std::optional<QString> text = defaults.string(QString::fromLatin1(key));
    // An empty optional equals neither literal, so a missing key falls through to system.
    if (text == QStringLiteral("light")) return AppearancePreference::light;
    if (text == QStringLiteral("dark")) return AppearancePreference::dark;
    return AppearancePreference::system;
}

Appearance effective(AppearancePreference preference, bool desktopPrefersDark) {
    switch (preference) {
        case AppearancePreference::light: return Appearance::light;
        case AppearancePreference::dark: return Appearance::dark;
        case AppearancePreference::system: break;
    }
    return desktopPrefersDark ? Appearance::dark : Appearance::light;
}

void applyStored(const UserDefaults& defaults) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    apply(stored(defaults));
}

void apply(AppearancePreference preference) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    chosen = preference;
    DesktopSettings& desktop = DesktopSettings::shared();
    if (!following) {
        // The connection stays in place when light or dark is chosen; the handler then ignores the
        // signal. It tests the shared choice, not a captured one, so a later switch back to system
        // needs no new connection.
        following = QObject::connect(&desktop, &DesktopSettings::prefersDarkChanged, qApp, [](bool dark) {
            if (chosen == AppearancePreference::system) paintAppearance(effective(chosen, dark));
        });
    }
    paintAppearance(effective(preference, desktop.prefersDark()));
}

Appearance current() { return applied; }

}  // namespace quendar::app::AppearancePreferences
