/*
 * Keeps the fixed texts of the screens in one table and answers the name, title, symbol and
 * summary lookups from it. Parsing searches the same raw names, so what toString gives reads back
 * as the same screen, and the JSON functions build on that pair. The shortcut digit and
 * searchability come from the enumerator alone.
 */
#include "Loading/Screen.h"

#include <string>

#include "Foundation/JsonSupport.h"

namespace quendar::app {
namespace {

struct ScreenFacts {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
    std::string_view summary;
};

// In the order of the enumeration.
constexpr std::array<ScreenFacts, 10> kFacts = {{
    {"overview", "Overview", "square.grid.2x2", "Cost, tokens and trends at a glance"},
    {"activity", "Activity", "calendar", "When you work: hours, weekdays and streaks"},
    {"models", "Models", "cpu", "Model share, spend by model and what-if pricing"},
    {"projects", "Projects", "folder", "Spend by project and branch"},
    {"sessions", "Sessions", "bubble.left.and.text.bubble.right", "Every conversation, with turn-by-turn detail"},
    {"agents", "Agents", "person.2", "Subagent types, runs and their share"},
    {"tools", "Tools", "wrench.and.screwdriver", "Tools, MCP servers, skills and depth metrics"},
    {"cache", "Cache", "memorychip", "Hit rate and what caching saves"},
    {"budget", "Budget", "gauge.with.dots.needle.33percent", "Budgets, forecast and plan value"},
    {"insights", "Insights", "lightbulb", "Plain-language findings"},
}};

// The enumerator's value is the row index, with no bounds check: a new screen needs its row at the
// same position, and a place in kAllScreens before parseScreen can find it.
const ScreenFacts& facts(Screen screen) { return kFacts[static_cast<size_t>(screen)]; }

}  // namespace

std::string_view toString(Screen screen) { return facts(screen).raw; }

std::optional<Screen> parseScreen(std::string_view text) {
    for (Screen screen : kAllScreens)
        if (facts(screen).raw == text) return screen;
    return std::nullopt;
}

std::string_view screenTitle(Screen screen) { return facts(screen).title; }
std::string_view screenSymbol(Screen screen) { return facts(screen).symbol; }
std::string_view screenSummary(Screen screen) { return facts(screen).summary; }

char screenShortcutDigit(Screen screen) {
    // Counted from 1, with the remainder wrapping the tenth: overview gives 0 + 1, so '1';
    // insights gives 9 + 1 = 10, so '0'.
    const auto position = static_cast<int>(screen) + 1;
    return static_cast<char>('0' + position % 10);
}

bool screenIsSearchable(Screen screen) {
    return screen == Screen::projects || screen == Screen::sessions || screen == Screen::agents ||
           screen == Screen::tools;
}

void to_json(core::json::Json& out, const Screen& screen) { out = std::string(toString(screen)); }

void from_json(const core::json::Json& in, Screen& screen) {
    // JSON that is not a string fails like an unknown name; the throw comes before the assignment,
    // so the caller's screen keeps its value.
    const std::optional<Screen> parsed = in.is_string() ? parseScreen(in.get<std::string>()) : std::nullopt;
    if (!parsed) throw core::json::DecodeError("unknown screen " + in.dump());
    screen = *parsed;
}

}  // namespace quendar::app
