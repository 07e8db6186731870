/*
 * Works out the texts, sort values and filters of the sessions table from session rows, keeping no
 * state of its own. One constant table holds the columns' layouts, and two switches over the same
 * column enumeration supply a cell's text and its sort value, so a new column needs an entry in
 * each of them. The summary functions fold over the rows they are given. The context menu's
 * functions work in steps: row ids give a set of projects, which then gives the menu title and the
 * narrowed filter.
 */
#include "Screens/SessionTableRules.h"

#include "Foundation/Formatting.h"
#include "Foundation/Saturating.h"
#include "Support/Fmt.h"

namespace quendar::app::SessionTableRules {

namespace {

// layout() indexes this table by the enumerator's value, so its entries must stand in the order of
// Column's enumerators. Only the ID column has an upper width, 90; the 0 elsewhere means no limit.
constexpr std::array<ColumnLayout, 11> kColumnLayouts = {{
    {"ID", "id", 70, 78, 90, false, false},
    {"Title", "title", 160, 240, 0, false, false},
    {"Project", "project", 110, 150, 0, false, false},
    {"Last active", "lastActive", 110, 120, 0, false, false},
    {"Duration", "duration", 60, 70, 0, false, true},
    {"Model", "model", 80, 96, 0, false, false},
    {"Turns", "turns", 44, 54, 0, false, true},
    {"Input", "input", 52, 62, 0, false, true},
    {"Output", "output", 52, 62, 0, false, true},
    {"Total tokens", "total", 56, 72, 0, true, true},
    {"Estimated cost", "cost", 76, 92, 0, false, true},
}};

}  // namespace

std::string noMatchTitle(const std::string& search) { return "No sessions match \u201C" + search + "\u201D"; }

std::string matchingPill(const std::string& search) { return "Matching \u201C" + search + "\u201D"; }

std::string countText(const RowsInOrder<SessionRow>& rows) {
    return Fmt::integer(static_cast<int64_t>(rows.size())) + " sessions";
}

// The sum saturates, so huge counts stop at the integer limit instead of overflowing.
std::string tokensText(const RowsInOrder<SessionRow>& rows) {
    int64_t total = 0;
    for (const SessionRow& row : rows) total = core::saturatingAdd(total, row.totalTokens());
    return Fmt::compact(total) + " tokens";
}

std::string costText(const RowsInOrder<SessionRow>& rows) {
    double total = 0;
    // An empty list counts as priced and shows a zero amount. Otherwise one row with a cost is
    // enough: 0.50 beside an unpriced row gives 0.50, while unpriced rows alone give the no-value
    // text.
    bool priced = rows.empty();
    for (const SessionRow& row : rows) {
        total += row.cost.value_or(0);
        priced = priced || row.cost.has_value();
    }
    // Sessions of unpriced models alone have no known cost, which is not $0.00.
    return priced ? Fmt::currency(total) : std::string(Fmt::noValue);
}

const ColumnLayout& layout(Column column) { return kColumnLayouts[static_cast<size_t>(column)]; }

// Keys are the unrounded values, so two rows whose compact cell texts look the same still sort by
// their real counts.
SortValue sortValue(const SessionRow& row, Column column) {
    switch (column) {
    case Column::id: return CodePointText{row.shortID()};
    case Column::title: return CodePointText{row.displayTitle()};
    case Column::project: return CodePointText{row.project};
    case Column::lastActive: return row.lastActive;
    case Column::duration: return row.duration();
    case Column::model: return CodePointText{row.modelName()};
    case Column::turns: return row.turns;
    case Column::input: return row.input();
    case Column::output: return row.output();
    case Column::total: return row.totalTokens();
    case Column::cost: return row.costSortKey();
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return int64_t{0};
}

SortOrder initialOrder() { return SortOrder{{SortKey{QString::fromUtf8(layout(Column::lastActive).identifier), true}}}; }

std::string cellText(const SessionRow& row, Column column, TimeZoneChoice zone) {
    switch (column) {
    case Column::id: return row.shortID();
    case Column::title: return row.displayTitle();
    case Column::project: return row.project;
    case Column::lastActive: return core::Formatting::dateTime(row.lastActive, timeZone(zone));
    case Column::duration: return core::Formatting::duration(row.duration());
    case Column::model: return row.model->displayName;
    case Column::turns: return Fmt::integer(row.turns);
    case Column::input: return Fmt::compact(row.tokens.input);
    case Column::output: return Fmt::compact(row.tokens.output);
    case Column::total: return Fmt::compact(row.totalTokens());
    case Column::cost: return row.cost ? Fmt::currencyPrecise(*row.cost) : std::string(Fmt::noValue);
    }
    return {};
}

std::optional<std::string> cellHelp(const SessionRow& row, Column column, TimeZoneChoice zone) {
    if (column == Column::lastActive) return Fmt::zoneNote(row.lastActive, zone);
    return std::nullopt;
}

std::set<std::string> projects(const RowsInOrder<SessionRow>& rows, const std::set<std::string>& ids) {
    std::set<std::string> found;
    for (const SessionRow& row : rows)
        if (ids.contains(row.id)) found.insert(row.project);
    return found;
}

std::optional<std::string> projectFilterTitle(const std::set<std::string>& projects) {
    if (projects.empty()) return std::nullopt;
    if (projects.size() == 1) return "Filter by project \u201C" + *projects.begin() + "\u201D";
    return "Filter by these projects";
}

UsageFilter projectFilter(const UsageFilter& filter, const std::set<std::string>& projects) {
    UsageFilter narrowed = filter;
    narrowed.projects = NameSet(projects.begin(), projects.end());
    // Branches chosen under other projects may not occur in the new ones, so a changed project set
    // drops them. Choosing the same set again leaves the filter as it was.
    if (narrowed.projects != filter.projects) narrowed.branches.clear();
    return narrowed;
}

// Walking the displayed rows, not the set, is what gives the result the table's order. Ids without
// a displayed row drop out.
std::vector<std::string> keys(const RowsInOrder<SessionRow>& displayed, const std::set<std::string>& ids) {
    std::vector<std::string> found;
    for (const SessionRow& row : displayed)
        if (ids.contains(row.id)) found.push_back(row.id);
    return found;
}

}  // namespace quendar::app::SessionTableRules
