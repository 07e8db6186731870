#pragma once
// What the command palette lists for a query: the screens and the actions when nothing is typed;
// otherwise the screens, presets, projects and actions whose title holds the typed text (case
// ignored), the sessions the provider found, and at most 9 rows once there are 10 or more.

#include <QString>

#include <string>
#include <vector>

#include "Data/SessionRecords.h"
#include "Loading/Screen.h"
#include "Shell/PaletteItems.h"

namespace quendar::app::PaletteQuery {

inline constexpr int sessionRowsShown = 6;
inline constexpr int longestFilteredList = 9;
// The session search needs this many characters.
inline constexpr int shortestSessionSearch = 2;

// Space separators and tabs removed at both ends; line breaks stay.
QString trimmed(const QString& query);
// The text titles are matched with: trimmed, then lower-cased.
QString matchText(const QString& query);

struct Context {
    Screen screen = Screen::overview;
    bool filtersShown = false;
    bool hasActiveFilters = false;
    std::vector<std::string> projects;  // in catalog order
    std::vector<SessionRow> sessions;   // from the last session search
};

std::vector<PaletteItem> items(const QString& query, const Context& context);

// The highlighted position for a selection in a list of `count` rows; -1 for an empty list.
int highlighted(const PaletteSelection& selection, int count);

}  // namespace quendar::app::PaletteQuery
