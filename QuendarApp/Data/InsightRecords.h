#pragma once
// One insight as the application shows it: a worded finding about the user's usage, its severity,
// and where following it leads.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Data/RecordHasher.h"
#include "Data/UsageFilter.h"

namespace quendar::app {

// Ordered by how much it matters: info < notice < warning.
enum class InsightSeverity { info, notice, warning };
inline constexpr std::array<InsightSeverity, 3> kAllInsightSeverities = {
    InsightSeverity::info, InsightSeverity::notice, InsightSeverity::warning};
std::string_view toString(InsightSeverity severity);
std::optional<InsightSeverity> parseInsightSeverity(std::string_view text);

// The screen an insight's action shows; `session` also selects one session. There is none for the
// insights screen itself.
class InsightDestination {
public:
    enum class Kind { overview, activity, models, projects, agents, tools, cache, budget, session };

    // A destination without a session; `Kind::session` gives the session with the empty id.
    static InsightDestination screen(Kind kind) { return InsightDestination(kind, {}); }
    static InsightDestination session(std::string id) { return InsightDestination(Kind::session, std::move(id)); }

    Kind kind() const { return kind_; }
    // The session to select; the empty text for every other kind.
    const std::string& sessionID() const { return sessionID_; }

    size_t hashValue() const;
    friend bool operator==(const InsightDestination&, const InsightDestination&) = default;

private:
    InsightDestination(Kind kind, std::string sessionID) : kind_(kind), sessionID_(std::move(sessionID)) {}

    Kind kind_;
    std::string sessionID_;
};

// What following an insight does: each present field replaces that part of the filter first.
struct InsightAction {
    InsightDestination destination = InsightDestination::screen(InsightDestination::Kind::overview);
    std::optional<DateRangeSelection> range;
    std::optional<std::set<std::string>> models;
    std::optional<std::string> project;  // the one project to narrow to

    size_t hashValue() const;
    friend bool operator==(const InsightAction&, const InsightAction&) = default;
};

struct Insight {
    // Stable for the same finding from one load to the next: dismissals are remembered by it.
    std::string id;
    InsightSeverity severity = InsightSeverity::info;
    std::string title;
    std::string detail;
    std::optional<std::string> figure;  // already formatted
    std::optional<InsightAction> action;
    std::optional<std::string> evidence;

    size_t hashValue() const;
    friend bool operator==(const Insight&, const Insight&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::InsightDestination> : quendar::app::RecordHash<quendar::app::InsightDestination> {};
template <>
struct std::hash<quendar::app::InsightAction> : quendar::app::RecordHash<quendar::app::InsightAction> {};
template <>
struct std::hash<quendar::app::Insight> : quendar::app::RecordHash<quendar::app::Insight> {};
