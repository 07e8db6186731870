#pragma once
// The appearance the user chose (follow the desktop, light or dark), kept under "appearance" in
// the user defaults, and how it is applied to the whole application: the Fusion style with the
// light or dark palette; "system" follows the desktop's colour scheme and its later changes.

#include <optional>
#include <string_view>

#include "Style/Palette.h"

namespace quendar::app {

class UserDefaults;

enum class AppearancePreference { system, light, dark };

namespace AppearancePreferences {

inline constexpr const char* key = "appearance";

std::string_view toString(AppearancePreference preference);
// Exact raw values "system", "light", "dark".
std::optional<AppearancePreference> parse(std::string_view text);
// The stored choice: "light" and "dark" as they are, anything else (nothing, "Dark") system.
AppearancePreference stored(const UserDefaults& defaults);
// What the windows show for a choice when the desktop prefers dark or not.
Appearance effective(AppearancePreference preference, bool desktopPrefersDark);

// Applies the stored choice to the application (nothing without a QApplication) and keeps
// following the desktop while the choice is system.
void applyStored(const UserDefaults& defaults);
// Applies a choice at once (the General pane calls this when the user changes it).
void apply(AppearancePreference preference);
// The appearance now applied to the application (light before anything was applied).
Appearance current();

}  // namespace AppearancePreferences

}  // namespace quendar::app
