#include "Screens/SessionTableRules.h"

#include "Foundation/Formatting.h"
#include "Foundation/Saturating.h"
#include "Support/Fmt.h"

namespace quendar::app::SessionTableRules {

namespace {

template <typename Value>
std::weak_ordering order(const Value& a, const Value& b) {
    if (a < b) return std::weak_ordering::less;
    if (b < a) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// Costs and durations are doubles: NaN below every number, so the order stays strict and weak.
std::weak_ordering orderNumbers(double a, double b) {
    const bool aNaN = a != a, bNaN = b != b;
    if (aNaN || bNaN) return aNaN == bNaN ? std::weak_ordering::equivalent : (aNaN ? std::weak_ordering::less : std::weak_ordering::greater);
    return order(a, b);
}

constexpr std::array<ColumnSpec, 11> kSpecs = {{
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

std::string countText(const std::vector<SessionRow>& rows) {
    return Fmt::integer(static_cast<int64_t>(rows.size())) + " sessions";
}

std::string tokensText(const std::vector<SessionRow>& rows) {
    int64_t total = 0;
    for (const SessionRow& row : rows) total = core::saturatingAdd(total, row.totalTokens());
    return Fmt::compact(total) + " tokens";
}

std::string costText(const std::vector<SessionRow>& rows) {
    double total = 0;
    for (const SessionRow& row : rows) total += row.cost.value_or(0);
    return Fmt::currency(total);
}

const ColumnSpec& spec(Column column) { return kSpecs[static_cast<size_t>(column)]; }

RowComparator<SessionRow> comparator(Column column, bool descending) {
    std::function<std::weak_ordering(const SessionRow&, const SessionRow&)> ascending;
    switch (column) {
    case Column::id: ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.shortID(), b.shortID()); }; break;
    case Column::title:
        ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.displayTitle(), b.displayTitle()); };
        break;
    case Column::project: ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.project, b.project); }; break;
    case Column::lastActive:
        ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.lastActive, b.lastActive); };
        break;
    case Column::duration:
        ascending = [](const SessionRow& a, const SessionRow& b) { return orderNumbers(a.duration(), b.duration()); };
        break;
    case Column::model: ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.modelName(), b.modelName()); }; break;
    case Column::turns: ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.turns, b.turns); }; break;
    case Column::input: ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.input(), b.input()); }; break;
    case Column::output: ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.output(), b.output()); }; break;
    case Column::total:
        ascending = [](const SessionRow& a, const SessionRow& b) { return order(a.totalTokens(), b.totalTokens()); };
        break;
    case Column::cost:
        ascending = [](const SessionRow& a, const SessionRow& b) { return orderNumbers(a.costSortKey(), b.costSortKey()); };
        break;
    }
    return RowComparator<SessionRow>{spec(column).identifier, descending, std::move(ascending)};
}

std::vector<RowComparator<SessionRow>> initialOrder() { return {comparator(Column::lastActive, true)}; }

std::string cellText(const SessionRow& row, Column column, TimeZoneChoice zone) {
    switch (column) {
    case Column::id: return row.shortID();
    case Column::title: return row.displayTitle();
    case Column::project: return row.project;
    case Column::lastActive: return core::Formatting::dateTime(row.lastActive, timeZone(zone));
    case Column::duration: return core::Formatting::duration(row.duration());
    case Column::model: return row.model.displayName;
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

std::set<std::string> projects(const std::vector<SessionRow>& rows, const std::set<std::string>& ids) {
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
    if (narrowed.projects != filter.projects) narrowed.branches.clear();
    return narrowed;
}

std::vector<std::string> keys(const std::vector<SessionRow>& displayed, const std::set<std::string>& ids) {
    std::vector<std::string> found;
    for (const SessionRow& row : displayed)
        if (ids.contains(row.id)) found.push_back(row.id);
    return found;
}

}  // namespace quendar::app::SessionTableRules
