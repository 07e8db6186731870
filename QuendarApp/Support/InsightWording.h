#pragma once
// Every insight text the application shows: a finding (what a rule found, as a data provider hands
// it over) becomes the title, detail, figure, evidence line and "Show me" target of one Insight.
// Pure; numbers and days are written in the display locale.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Data/CalendarDay.h"
#include "Data/InsightRecords.h"
#include "Data/ModelCatalog.h"
#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

// One found insight before it is worded. Fractions are 0 to 1, amounts US dollars; which optional
// fields a kind fills is told beside each kind.
struct Finding {
    enum class Kind {
        costSpike,           // metric: the day's cost over the median active day; day, amount, baseline
        expensiveSession,    // metric: the session's share of cost; sessionID, sessionTitle, project, amount
        modelMixShift,       // metric: the signed change of the model's token share; model, amount, baseline,
                             // baselineRange
        lowCacheHitRate,     // metric: the hit rate
        heavySubagentShare,  // metric: the subagents' share of tokens
        peakShare,           // metric: the share of turns in peak hours; notice when high, info when low
        spendChange,         // metric: the signed relative change of cost; amount, baseline, baselineRange
    };

    std::string id;  // becomes the insight's id, which dismissals remember
    Kind kind = Kind::costSpike;
    InsightSeverity severity = InsightSeverity::info;
    double metric = 0;
    std::optional<CalendarDay> day;
    std::optional<std::string> sessionID;
    std::optional<ModelInfo> model;
    std::optional<double> amount;
    std::optional<double> baseline;
    std::optional<ResolvedRange> baselineRange;
    std::optional<std::string> sessionTitle;
    std::optional<std::string> project;

    size_t hashValue() const;
    friend bool operator==(const Finding&, const Finding&) = default;
};

inline constexpr std::array<Finding::Kind, 7> kAllFindingKinds = {
    Finding::Kind::costSpike,          Finding::Kind::expensiveSession, Finding::Kind::modelMixShift,
    Finding::Kind::lowCacheHitRate,    Finding::Kind::heavySubagentShare, Finding::Kind::peakShare,
    Finding::Kind::spendChange};
// The case names: "costSpike", "expensiveSession", ...
std::string_view toString(Finding::Kind kind);
std::optional<Finding::Kind> parseFindingKind(std::string_view text);

struct InsightWording {
    InsightWording() = delete;

    // The insight of a finding: its texts with days in the calendar's zone, its action (always
    // present) and its evidence line over the query's range.
    static Insight insight(const Finding& finding, const std::optional<ResolvedRange>& range,
                           const core::ZoneClock& calendar);

    // "Based on <range>, compared with <baseline range>", either part alone (capitalised), or
    // nothing when the finding has neither.
    static std::optional<std::string> evidence(const Finding& finding, const std::optional<ResolvedRange>& range,
                                               const core::ZoneClock& calendar);
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::Finding> : quendar::app::RecordHash<quendar::app::Finding> {};
