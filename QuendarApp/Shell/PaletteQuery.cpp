/*
 * Turns the typed text and a snapshot of the palette's surroundings into the rows to list. The
 * query is trimmed and lower-cased once, then candidates are added in a fixed order of groups,
 * which also decides what the length limit cuts off.
 */
#include "Shell/PaletteQuery.h"

#include <algorithm>

#include "Data/RangePreset.h"

namespace quendar::app::PaletteQuery {

namespace {

// A tab is a control character and not in the space separator category, so it needs its own test.
bool isQuerySpace(QChar character) {
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

}  // namespace

QString trimmed(const QString& query) {
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && isQuerySpace(query[begin])) ++begin;
    while (end > begin && isQuerySpace(query[end - 1])) --end;
    return query.mid(begin, end - begin);
}

QString matchText(const QString& query) { return trimmed(query).toLower(); }

std::vector<PaletteItem> items(const QString& query, const Context& context) {
    const QString text = matchText(query);
    const std::vector<PaletteItem> actions =
        PaletteActions::items(context.screen, context.filtersShown, context.hasActiveFilters);

    std::vector<PaletteItem> rows;
    if (text.isEmpty()) {
        for (Screen screen : kAllScreens) rows.push_back(PaletteItem::screen(screen));
        rows.insert(rows.end(), actions.begin(), actions.end());
        return rows;
    }

    const auto keep = [&](const PaletteItem& row) {
        if (row.title.toLower().contains(text)) rows.push_back(row);
    };
    for (Screen screen : kAllScreens) keep(PaletteItem::screen(screen));
    for (RangePreset preset : kAllRangePresets) keep(PaletteItem::range(preset));
    for (const std::string& project : context.projects) keep(PaletteItem::project(project));
    for (const PaletteItem& action : actions) keep(action);
    // Sessions are already search results and skip the title test.
    const size_t found = std::min<size_t>(context.sessions.size(), sessionRowsShown);
    for (size_t index = 0; index < found; ++index) rows.push_back(PaletteItem::session(context.sessions[index]));
    // Sessions come last and are cut first: 5 matching titles and 6 sessions make 11 rows, of
    // which 4 sessions stay.
    if (rows.size() >= 10) rows.resize(longestFilteredList);
    return rows;
}

// An index of 8 in a list of 3 gives 2, the same row from which PaletteSelection::moved starts.
int highlighted(const PaletteSelection& selection, int count) {
    if (count <= 0) return -1;
    return std::max(0, std::min(selection.index, count - 1));
}

}  // namespace quendar::app::PaletteQuery
