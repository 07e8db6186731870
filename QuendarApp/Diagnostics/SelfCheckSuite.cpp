/*
 * Runs the self-check from start to end and gathers the results in one list. run() reads the
 * catalog, builds named filters from it and from today's date, and passes each to screenChecks().
 * That method takes the overview first, sums its days into reference totals and measures other
 * screens against them, while facetChecks() does the same for the filter lists. An object keeps
 * just the provider and the clock source, so results depend on the provider's state during the
 * run.
 */
#include "Diagnostics/SelfCheckSuite.h"

#include <chrono>
#include <set>

#include "Diagnostics/SelfCheckGlobal.h"
#include "Support/SystemClock.h"

namespace quendar::app {

namespace {

UsageFilter withRange(RangePreset preset) {
    UsageFilter filter = UsageFilter::standard();
    filter.range = DateRangeSelection::preset(preset);
    return filter;
}

double facetSum(const std::map<std::string, FilterFacets::Amount>& amounts) {
    double sum = 0;
    // An amount without a cost counts as 0, so it neither stops the sum nor shows up in it.
    for (const auto& [name, amount] : amounts) sum += amount.cost.value_or(0);
    return sum;
}

}  // namespace

// The provider is held by reference and must outlive the suite. An empty `now` is replaced here,
// so now_ can be called without a test.
SelfCheckSuite::SelfCheckSuite(DashboardProviding& provider, NowSource now)
    : provider_(provider), now_(now ? std::move(now) : NowSource(SystemClock::nowMillis)) {}

std::vector<CheckResult> SelfCheckSuite::run() {
    const Catalog catalog = provider_.catalog({});
    std::vector<CheckResult> results = {
        Check::that("catalog has models", !catalog.models.empty()),
        Check::that("catalog has projects", !catalog.projects.empty()),
        Check::that("catalog has a first day", catalog.earliestDay.has_value()),
    };
    const CalendarDay today = CalendarDay::at(now_(), zoneClock(TimeZoneChoice::local));
    for (const auto& [name, filter] : filters(catalog, today)) {
        std::vector<CheckResult> scenario = screenChecks(name, filter);
        results.insert(results.end(), std::make_move_iterator(scenario.begin()), std::make_move_iterator(scenario.end()));
    }
    // Has to come after the scenarios: the global checks write prices, budgets and a plan to the
    // same provider, which could shift the figures the screens are compared on.
    std::vector<CheckResult> global = SelfCheckGlobal(provider_, catalog).run();
    results.insert(results.end(), std::make_move_iterator(global.begin()), std::make_move_iterator(global.end()));
    return results;
}

std::vector<SelfCheckSuite::Scenario> SelfCheckSuite::filters(const Catalog& catalog, const CalendarDay& today) {
    const core::ZoneClock local = zoneClock(TimeZoneChoice::local);
    std::vector<Scenario> scenarios = {
        {"30d", UsageFilter::standard()},
        {"7d", withRange(RangePreset::last7)},
        {"today", withRange(RangePreset::today)},
        {"yesterday", withRange(RangePreset::yesterday)},
        {"week", withRange(RangePreset::thisWeek)},
        {"last-month", withRange(RangePreset::lastMonth)},
        {"all", withRange(RangePreset::allTime)},
    };
    UsageFilter custom = UsageFilter::standard();
    // Both ends lie in the past, so the range never touches today. With today at 31 July it runs
    // from 16 June to 11 July.
    custom.range = DateRangeSelection::custom(today.adding(-45, local), today.adding(-20, local));
    scenarios.emplace_back("custom", custom);

    UsageFilter noModels = UsageFilter::standard();
    // An empty set differs from an unset one: it chooses no model, where unset means every model.
    // facetChecks() therefore skips the model sum for this scenario.
    noModels.models = NameSet{};
    scenarios.emplace_back("no models", noModels);

    UsageFilter utc = withRange(RangePreset::last90);
    utc.timeZone = TimeZoneChoice::utc;
    scenarios.emplace_back("utc 90d", utc);

    if (!catalog.models.empty()) {
        UsageFilter oneModel = UsageFilter::standard();
        oneModel.models = NameSet{catalog.models.front().id};
        scenarios.emplace_back("one model", oneModel);
    }
    if (!catalog.projects.empty()) {
        const std::string& project = catalog.projects.front();
        UsageFilter oneProject = UsageFilter::standard();
        oneProject.projects = NameSet{project};
        scenarios.emplace_back("one project", oneProject);

        // A project may have no entry or an empty branch list; the scenario is then left out.
        const auto branches = catalog.branches.find(project);
        if (branches != catalog.branches.end() && !branches->second.empty()) {
            // Copied from the project filter, so the branch is looked for within its own project.
            UsageFilter oneBranch = oneProject;
            oneBranch.branches = NameSet{branches->second.front()};
            scenarios.emplace_back("one branch", oneBranch);
        }
    }
    return scenarios;
}

std::vector<CheckResult> SelfCheckSuite::screenChecks(const std::string& scenario, const UsageFilter& filter) {
    namespace Invariants = SelfCheckInvariants;
    // Fetched before the other screens, since the totals they are checked against come from its
    // days.
    const OverviewData overview = provider_.overview(filter, {});
    const SelfCheckTotals totals(overview);
    const core::ZoneClock calendar = filter.clock();

    std::vector<CheckResult> results = Invariants::overview(scenario, overview, totals, calendar);
    const auto append = [&results](std::vector<CheckResult> more) {
        results.insert(results.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    append(Invariants::models(scenario, provider_.models(filter, {}), totals));
    append(Invariants::projects(scenario, provider_.projects(filter, {}), totals));
    append(Invariants::sessions(scenario, provider_.sessions(filter, "", {}), totals));
    append(Invariants::activity(scenario, provider_.activity(filter, {}), totals, calendar));
    append(Invariants::agents(scenario, provider_.agents(filter, {})));
    append(Invariants::tools(scenario, provider_.tools(filter, {}), totals));
    append(Invariants::cache(scenario, provider_.cache(filter, {}), totals, calendar));
    const BudgetData budget = provider_.budget(filter, {});
    // The current day is worked out in the filter's zone, not the local one used in run(). Near
    // midnight the UTC scenario can be on another day, even in another month.
    append(Invariants::budget(scenario, budget, calendar, CalendarDay::at(now_(), calendar)));

    const std::vector<Insight> insights = provider_.insights(filter, {});
    std::set<std::string> ids;
    for (const Insight& insight : insights) ids.insert(insight.id);
    // The set drops repeats, so five insights of which two share an id give four ids and fail.
    results.push_back(Check::that(scenario + ": insight ids unique", ids.size() == insights.size()));

    append(facetChecks(scenario, provider_.filterFacets(filter, {}), filter, totals));
    return results;
}

std::vector<CheckResult> SelfCheckSuite::facetChecks(const std::string& scenario, const FilterFacets& facets,
                                                     const UsageFilter& filter, const SelfCheckTotals& totals) {
    std::vector<CheckResult> results;
    // Each list is summed only where its own choice doesn't narrow the total. The "one project"
    // scenario skips this check but runs the branch one, and "one branch" skips both.
    if (filter.projects.empty() && filter.branches.empty())
        results.push_back(
            Check::equal(scenario + ": project facets add up to the total", facetSum(facets.projects), totals.cost));
    if (!filter.models)
        results.push_back(
            Check::equal(scenario + ": model facets add up to the total", facetSum(facets.models), totals.cost));
    if (filter.projects.size() == 1 && filter.branches.empty())
        results.push_back(
            Check::equal(scenario + ": branch facets add up to the total", facetSum(facets.branches), totals.cost));
    return results;
}

}  // namespace quendar::app
