#pragma once
// What the screen records of one filter must agree on: the overview's daily rows are the reference
// totals, and the other screens must add up to the same turns, tokens and cost, cover their ranges
// without gaps, keep shares within 0…1 and amounts finite and non-negative. Each group returns its
// results in a fixed order, named "<scenario>: <check>".

#include <cstdint>
#include <string>
#include <vector>

#include "Data/ActivityRecords.h"
#include "Data/AgentRecords.h"
#include "Data/BudgetRecords.h"
#include "Data/CacheRecords.h"
#include "Data/ModelsRecords.h"
#include "Data/OverviewRecords.h"
#include "Data/ProjectsRecords.h"
#include "Data/SessionRecords.h"
#include "Data/TokenCounts.h"
#include "Data/ToolsRecords.h"
#include "Diagnostics/CheckResult.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

// A scenario's reference figures: the sums over the overview's days (counts saturate).
struct SelfCheckTotals {
    double cost = 0;  // added in day order
    int64_t turns = 0;
    TokenCounts tokens;

    explicit SelfCheckTotals(const OverviewData& overview);

    // Both cache write lifetimes.
    int64_t cacheWrite() const { return tokens.cacheWrite(); }
};

namespace SelfCheckInvariants {

// `calendar` is the scenario's zone; `today` is the current day in it (the budget record always
// covers the current month).
std::vector<CheckResult> overview(const std::string& scenario, const OverviewData& data, const SelfCheckTotals& totals,
                                  const core::ZoneClock& calendar);
std::vector<CheckResult> models(const std::string& scenario, const ModelsData& data, const SelfCheckTotals& totals);
std::vector<CheckResult> projects(const std::string& scenario, const ProjectsData& data, const SelfCheckTotals& totals);
std::vector<CheckResult> sessions(const std::string& scenario, const std::vector<SessionRow>& rows,
                                  const SelfCheckTotals& totals);
std::vector<CheckResult> activity(const std::string& scenario, const ActivityData& data, const SelfCheckTotals& totals,
                                  const core::ZoneClock& calendar);
std::vector<CheckResult> agents(const std::string& scenario, const AgentsData& data);
std::vector<CheckResult> tools(const std::string& scenario, const ToolsData& data, const SelfCheckTotals& totals);
std::vector<CheckResult> cache(const std::string& scenario, const CacheData& data, const SelfCheckTotals& totals,
                               const core::ZoneClock& calendar);
std::vector<CheckResult> budget(const std::string& scenario, const BudgetData& data, const core::ZoneClock& calendar,
                                const CalendarDay& today);

// Passes when `days` equals the range's day list element by element; detail
// "<n> days for a <length>-day range".
CheckResult contiguous(std::string name, const std::vector<CalendarDay>& days, const ResolvedRange& range,
                       const core::ZoneClock& calendar);

}  // namespace SelfCheckInvariants

}  // namespace quendar::app
