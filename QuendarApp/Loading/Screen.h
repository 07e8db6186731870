#pragma once
// The ten screens of the main window, in sidebar order. The raw value is the screen's identity in
// links, stored view state and trace lines, so it is part of the external format.

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "Foundation/JsonFwd.h"

namespace quendar::app {

enum class Screen { overview, activity, models, projects, sessions, agents, tools, cache, budget, insights };

inline constexpr std::array<Screen, 10> kAllScreens = {
    Screen::overview, Screen::activity, Screen::models, Screen::projects, Screen::sessions,
    Screen::agents,   Screen::tools,    Screen::cache,  Screen::budget,   Screen::insights};

// The case name: "overview" … "insights".
std::string_view toString(Screen screen);
// Exact, case-sensitive match of a raw value.
std::optional<Screen> parseScreen(std::string_view text);

// "Overview" … "Insights".
std::string_view screenTitle(Screen screen);
// The symbol name shown beside the title.
std::string_view screenSymbol(Screen screen);
// The one-line description the sidebar shows as help.
std::string_view screenSummary(Screen screen);
// '1' … '9' down the list, '0' for the tenth.
char screenShortcutDigit(Screen screen);
// Whether the search text applies to the screen: projects, sessions, agents and tools.
bool screenIsSearchable(Screen screen);

// JSON form: the raw value; any other text throws core::json::DecodeError.
void to_json(core::json::Json& out, const Screen& screen);
void from_json(const core::json::Json& in, Screen& screen);

}  // namespace quendar::app

// Hashes the raw value, like every other place the screen is keyed by.
template <>
struct std::hash<quendar::app::Screen> {
    size_t operator()(quendar::app::Screen screen) const noexcept {
        return std::hash<std::string_view>{}(quendar::app::toString(screen));
    }
};
