#pragma once
// The pure rules of the sessions screen and its table: the empty state and summary texts, the
// columns with their sort keys and cell texts, and the context menu's project filter.

#include "Components/UsageTableModel.h"
#include "Data/SessionRecords.h"
#include "Data/UsageFilter.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quendar::app::SessionTableRules {

// "No sessions match “<search>”" (the raw text, spaces and all).
std::string noMatchTitle(const std::string& search);
inline constexpr const char* kNoMatchMessage =
    "Search looks at session titles and ids, projects and branches within the current range.";
// "Matching “<search>”".
std::string matchingPill(const std::string& search);

// "<n> sessions", "<tokens> tokens" (all five kinds), and the summed cost (unpriced rows add 0).
std::string countText(const RowsInOrder<SessionRow>& rows);
std::string tokensText(const RowsInOrder<SessionRow>& rows);
std::string costText(const RowsInOrder<SessionRow>& rows);

enum class Column { id, title, project, lastActive, duration, model, turns, input, output, total, cost };
inline constexpr std::array<Column, 11> kColumns = {Column::id,    Column::title, Column::project, Column::lastActive,
                                                    Column::duration, Column::model, Column::turns,  Column::input,
                                                    Column::output,   Column::total, Column::cost};

struct ColumnLayout {
    const char* title;
    const char* identifier;  // what the column customization stores
    int minimumWidth;
    int idealWidth;
    int maximumWidth;  // 0: none
    bool hiddenByDefault;
    bool figure;  // a right-aligned figure cell
};
const ColumnLayout& layout(Column column);

// The column's sort key: texts by code points (case-sensitive, not localized), times, counts
// and costs (−1 without a price) by value.
SortValue sortValue(const SessionRow& row, Column column);
// The table's first order: last active, newest first.
SortOrder initialOrder();

// The cell text; the time in the filter's zone.
std::string cellText(const SessionRow& row, Column column, TimeZoneChoice zone);
// The cell's help: the zone note of "Last active"; none for the others.
std::optional<std::string> cellHelp(const SessionRow& row, Column column, TimeZoneChoice zone);

// The projects of the rows with these ids.
std::set<std::string> projects(const RowsInOrder<SessionRow>& rows, const std::set<std::string>& ids);
// "Filter by project “api”", "Filter by these projects", none without a project.
std::optional<std::string> projectFilterTitle(const std::set<std::string>& projects);
// The filter narrowed to the projects; the branches stay only when the projects do not change.
UsageFilter projectFilter(const UsageFilter& filter, const std::set<std::string>& projects);

// The ids of the rows, in the given (displayed) order, that are in the set.
std::vector<std::string> keys(const RowsInOrder<SessionRow>& displayed, const std::set<std::string>& ids);

}  // namespace quendar::app::SessionTableRules
