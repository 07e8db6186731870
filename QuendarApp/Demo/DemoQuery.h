#pragma once
// One demo request: the generated universe seen through one filter and one price list. It
// resolves the filter's days and zone against the universe's own present, prices each demo model,
// and builds every screen's record from the universe's turns. A plain value used once; it shares
// the universe (never copies the turns), keeps nothing between requests and fails only for a
// session id no session has.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Data/ActivityRecords.h"
#include "Data/AgentRecords.h"
#include "Data/BudgetRecords.h"
#include "Data/CacheRecords.h"
#include "Data/InsightRecords.h"
#include "Data/MenuBarRecords.h"
#include "Data/ModelsRecords.h"
#include "Data/OverviewRecords.h"
#include "Data/PriceRecords.h"
#include "Data/ProjectsRecords.h"
#include "Data/SessionRecords.h"
#include "Data/ToolsRecords.h"
#include "Data/UsageFilter.h"
#include "Data/WhatIfScenario.h"
#include "Demo/DemoUniverse.h"
#include "Foundation/PriceBook.h"

namespace quendar::app {

// Turns of the shared universe, in universe order.
using DemoTurns = std::vector<const DemoTurn*>;

class DemoQuery {
public:
    DemoQuery(std::shared_ptr<const DemoUniverse> universe, UsageFilter filter, const std::vector<PriceEntry>& priceBook);

    const DemoUniverse& universe() const { return *universe_; }
    const UsageFilter& filter() const { return filter_; }
    // Gregorian days and hours in the filter's zone, weeks from Monday.
    const core::ZoneClock& clock() const { return clock_; }
    // The day of the universe's present in the filter's zone.
    const CalendarDay& today() const { return today_; }
    const ResolvedRange& range() const { return range_; }
    // One per demo model: the price row that prices it, absent when none does.
    const std::vector<std::optional<PriceEntry>>& rates() const { return rates_; }
    // The demo models, priced where a rate is present.
    const std::vector<ModelInfo>& models() const { return models_; }

    // Turns whose time lies in the days of the range (the query's when absent), from the start of
    // its first day up to, not including, the start of the day after its last; narrowed by the
    // filter's models, projects and branches.
    DemoTurns turns(const std::optional<ResolvedRange>& in = std::nullopt) const;
    // The same days, every model, project and branch.
    DemoTurns allTurns(const ResolvedRange& in) const;
    // One row per day of the range (the query's when absent), days without turns included.
    std::vector<DailyUsage> daily(const DemoTurns& turns, const std::optional<ResolvedRange>& in = std::nullopt) const;
    // Absent when the turn's model has no price.
    std::optional<double> cost(const DemoTurn& turn) const;
    // Unpriced turns add 0.
    double totalCost(const DemoTurns& turns) const;
    // Absent when no turn is priced.
    std::optional<double> optionalCost(const DemoTurns& turns) const;
    // Absent for the all-time range and when the previous period starts before the first day.
    std::optional<RangeComparison> comparison() const;
    // Shares of input and output tokens per model, most tokens first.
    std::vector<ModelShareSlice> modelShare(const DemoTurns& turns) const;
    std::set<size_t> sessionIndices(const DemoTurns& turns) const;

    // Nearest rank over values sorted ascending, p clamped to 0...1; 0 for no values.
    static double percentile(const std::vector<double>& sorted, double p);
    static TokenCounts summed(const DemoTurns& turns);

    // The screens' records.
    OverviewData overview(const BudgetSettings& settings) const;
    ProjectsData projectsData() const;
    std::vector<SessionRow> sessionRows(const std::string& search) const;
    // Throws ProviderError::sessionNotFound when no session has exactly this id.
    SessionDetail sessionDetail(const std::string& id) const;
    SessionRow sessionRow(size_t session, const DemoTurns& turns) const;
    AgentRunRow agentRunRow(size_t run) const;
    ToolsData toolsData() const;
    ToolUsersData toolUsers(const ToolRef& tool, size_t limit) const;
    ActivityData activity() const;
    AgentsData agentsData() const;
    CacheData cacheData() const;
    std::vector<Insight> insights() const;
    MenuBarData menuBar(const BudgetSettings& settings) const;
    ModelsData modelsData() const;
    WhatIfResult whatIf(const WhatIfScenario& scenario) const;

    // Budget figures: every turn of the universe, whatever the filter's range and choices.
    MonthForecast monthForecast() const;
    std::vector<PlanMonth> planMonths(const PlanSettings& plan) const;
    double spend(const ResolvedRange& days) const { return totalCost(allTurns(days)); }
    ResolvedRange monthToDate() const;

private:
    DemoTurns turnsBetween(const ResolvedRange& days, bool narrowed) const;
    std::set<int> peakHoursInZone() const;

    std::shared_ptr<const DemoUniverse> universe_;
    UsageFilter filter_;
    core::ZoneClock clock_;
    CalendarDay today_;
    ResolvedRange range_;
    std::vector<std::optional<PriceEntry>> rates_;
    std::vector<std::optional<core::PriceRates>> coreRates_;
    std::vector<ModelInfo> models_;
};

}  // namespace quendar::app
