#pragma once
// What the tray item shows, kept in the standard user defaults under "menuBar.display" (the
// General settings pane edits it): the text beside the item and its hover text, decided from the
// model's menu-bar state.

#include <QString>

#include <array>
#include <optional>
#include <string_view>

#include "Data/MenuBarRecords.h"

namespace quendar::app {

class UserDefaults;

enum class MenuBarDisplay { todayCost, monthCost, iconOnly, hidden };

inline constexpr std::array<MenuBarDisplay, 4> kAllMenuBarDisplays = {
    MenuBarDisplay::todayCost, MenuBarDisplay::monthCost, MenuBarDisplay::iconOnly, MenuBarDisplay::hidden};

namespace MenuBarDisplays {

inline constexpr const char* key = "menuBar.display";

// "todayCost", "monthCost", "iconOnly", "hidden".
std::string_view toString(MenuBarDisplay display);
// Exact, case-sensitive.
std::optional<MenuBarDisplay> parse(std::string_view text);
// "Today's cost", "Month to date", "Icon only", "Hidden".
QString title(MenuBarDisplay display);

// The stored choice; missing or unknown text reads as todayCost.
MenuBarDisplay stored(const UserDefaults& defaults);
void store(UserDefaults& defaults, MenuBarDisplay display);

}  // namespace MenuBarDisplays

namespace MenuBarLabel {

inline constexpr const char* symbol = "gauge.with.dots.needle.33percent";

// No text for icon only and hidden; the cost when ready; "—" in every other state.
std::optional<QString> text(MenuBarDisplay display, const MenuBarState& state);
// The display's title, a space and the text; empty without a text.
QString accessibilityValue(MenuBarDisplay display, const MenuBarState& state);
// "QuendarMeter", with the accessibility value on a second line when there is one.
QString toolTip(MenuBarDisplay display, const MenuBarState& state);

}  // namespace MenuBarLabel

}  // namespace quendar::app
