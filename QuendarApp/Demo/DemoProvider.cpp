/*
 * Answers usage requests from one const universe built in the constructor. They pass through
 * query(), which checks for a stop, copies the current prices and builds a new DemoQuery, so a
 * price edit shows in the next request. Prices, budget, plan, log folders and the last scan sit in
 * settings_ under mutex_, and settings() hands out a copy. Edits to prices, budget or plan, and a
 * finished scan, store their value under the lock and signal changes_ after releasing it.
 */
#include "Demo/DemoProvider.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>

#include "Demo/DemoExportColumns.h"
#include "Demo/DemoGenerator.h"
#include "Demo/DemoPricing.h"
#include "Ingest/LogDiscovery.h"
#include "Live/PriceMapping.h"
#include "Service/ServiceConfiguration.h"
#include "Support/TableExport.h"
#include "Support/SystemClock.h"

namespace quendar::app {

namespace {

// The most users of one tool that toolUsers() asks the query for.
constexpr size_t kDemoToolUsersLimit = 10;

// Turns a requested stop into the exception that ends the call.
void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw core::OperationCancelled();
}

// With no home folder known this is an empty path, and the log folder built on it becomes
// relative.
std::filesystem::path home() { return core::LogRoots::homeFolder().value_or(""); }

// Where the live database would be by default; demo mode never creates it.
std::filesystem::path liveDefaultDatabase() {
    // The database override is removed from this copy of the environment, so the answer is the
    // default place even when the process was started with another one.
    core::ServiceConfiguration::Environment environment = core::ServiceConfiguration::processEnvironment();
    environment.erase(core::ServiceConfiguration::databaseEnvironmentKey);
    return core::ServiceConfiguration::defaultDatabaseURL(environment, home());
}

// Sleeps for the pause unless a stop is requested first; true when stopped.
bool pauseOrStop(std::chrono::milliseconds pause, const std::stop_token& stop) {
    // The mutex and condition are local and nobody notifies them; they exist because the wait
    // needs them. The predicate is always false, so the wait ends at the timeout or on a stop, and
    // the token itself tells which.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return woken.wait_for(lock, stop, pause, [] { return false; }) || stop.stop_requested();
}

}  // namespace

// The given moment fixes the universe, while the wall clock only times scans. An empty wall clock
// function is replaced by the system's.
DemoProvider::DemoProvider(int64_t now, bool populated, WallClock wallClock, std::chrono::milliseconds scanStepPause)
    : wallClock_(wallClock ? std::move(wallClock) : WallClock(SystemClock::nowMillis)), scanStepPause_(scanStepPause) {
    settings_.priceEntries = DemoPricing::defaults();
    settings_.budget = BudgetSettings{40, 600, true, true};
    settings_.plan = PlanSettings{SubscriptionPlan::max20, 200, ""};
    settings_.logFolders = {home() / ".claude" / "projects"};

    // The system's zone is read once here, so a later change of zone does not alter the universe.
    const core::ZoneClock clock(core::TimeZone::system());
    universe_ = std::make_shared<const DemoUniverse>(populated ? DemoGenerator(now, clock).make()
                                                               : DemoUniverse::empty(now, clock));
}

// A copy taken under the lock, so fields read from it belong to the same moment and can be used
// without holding the mutex.
DemoProvider::Settings DemoProvider::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

// The lock covers only the copying of the prices. The query works on its own list and never makes
// a writer of settings wait.
DemoQuery DemoProvider::query(const UsageFilter& filter, const std::stop_token& stop) const {
    throwIfStopped(stop);
    std::vector<PriceEntry> prices;
    {
        std::lock_guard lock(mutex_);
        prices = settings_.priceEntries;
    }
    return DemoQuery(universe_, filter, prices);
}

// The lists describe the whole universe, not a filtered part; the standard query serves only to
// turn model indices into models.
Catalog DemoProvider::catalog(std::stop_token stop) {
    const DemoQuery q = query(UsageFilter::standard(), stop);
    const DemoUniverse& universe = *universe_;
    Catalog catalog;
    // Only models with at least one turn are offered, each once and in index order.
    std::set<int> used;
    for (const DemoTurn& turn : universe.turns) used.insert(turn.model);
    for (int model : used) catalog.models.push_back(q.models()[static_cast<size_t>(model)]);

    // The map and its sets sort the projects and branches and drop repeats, since many sessions
    // can share a branch.
    std::map<std::string, std::set<std::string>> branches;
    for (const DemoSession& session : universe.sessions) branches[session.project].insert(session.branch);
    for (const auto& [project, names] : branches) {
        catalog.projects.push_back(project);
        catalog.branches[project] = std::vector<std::string>(names.begin(), names.end());
    }
    // Takes the first turn for the earliest, so the universe must list its oldest turn first. An
    // empty universe leaves the day unset.
    if (!universe.turns.empty()) catalog.earliestDay = CalendarDay::at(universe.turns.front().timestamp, universe.clock);
    catalog.now = universe.now;
    return catalog;
}

OverviewData DemoProvider::overview(const UsageFilter& filter, std::stop_token stop) {
    const DemoQuery q = query(filter, stop);
    return q.overview(settings().budget);
}

ActivityData DemoProvider::activity(const UsageFilter& filter, std::stop_token stop) {
    return query(filter, stop).activity();
}

ModelsData DemoProvider::models(const UsageFilter& filter, std::stop_token stop) {
    return query(filter, stop).modelsData();
}

WhatIfResult DemoProvider::whatIf(const UsageFilter& filter, const WhatIfScenario& scenario, std::stop_token stop) {
    return query(filter, stop).whatIf(scenario);
}

ProjectsData DemoProvider::projects(const UsageFilter& filter, std::stop_token stop) {
    return query(filter, stop).projectsData();
}

std::vector<SessionRow> DemoProvider::sessions(const UsageFilter& filter, const std::string& search,
                                               std::stop_token stop) {
    return query(filter, stop).sessionRows(search);
}

// Uses the standard filter, so what the user has filtered elsewhere plays no part in opening a
// session.
SessionDetail DemoProvider::sessionDetail(const std::string& sessionId, std::stop_token stop) {
    return query(UsageFilter::standard(), stop).sessionDetail(sessionId);
}

AgentsData DemoProvider::agents(const UsageFilter& filter, std::stop_token stop) {
    return query(filter, stop).agentsData();
}

ToolsData DemoProvider::tools(const UsageFilter& filter, std::stop_token stop) {
    return query(filter, stop).toolsData();
}

ToolUsersData DemoProvider::toolUsers(const ToolRef& tool, const UsageFilter& filter, std::stop_token stop) {
    return query(filter, stop).toolUsers(tool, kDemoToolUsersLimit);
}

CacheData DemoProvider::cache(const UsageFilter& filter, std::stop_token stop) {
    return query(filter, stop).cacheData();
}

BudgetData DemoProvider::budget(const UsageFilter& filter, std::stop_token stop) {
    // One copy serves the settings, the snapshot and the plan months, so they cannot disagree
    // within an answer.
    const Settings current = settings();
    const DemoQuery q = query(filter, stop);
    const ResolvedRange month = q.monthToDate();
    BudgetData data;
    data.settings = current.budget;
    data.plan = current.plan;
    data.snapshot = BudgetSnapshot{q.spend(ResolvedRange{q.today(), q.today()}), current.budget.dailyBudget,
                                   q.spend(month), current.budget.monthlyBudget};
    data.forecast = q.monthForecast();
    // The range is given explicitly, so the chart covers the month to date and not the filter's
    // range.
    data.monthDays = q.daily(q.allTurns(month), month);
    data.planMonths = q.planMonths(current.plan);
    return data;
}

std::vector<Insight> DemoProvider::insights(const UsageFilter& filter, std::stop_token stop) {
    return query(filter, stop).insights();
}

// Only the zone is taken from the caller; the rest of the filter is the standard one.
MenuBarData DemoProvider::menuBar(TimeZoneChoice timeZone, std::stop_token stop) {
    UsageFilter filter = UsageFilter::standard();
    filter.timeZone = timeZone;
    const DemoQuery q = query(filter, stop);
    return q.menuBar(settings().budget);
}

// Plays a scan without reading a file: it pauses and reports step by step, then stores a summary.
// A stop during the pauses throws before anything is stored, so the previous scan's summary
// remains.
ScanSummary DemoProvider::scanNow(bool full, const ScanProgressHandler& progress, std::stop_token stop) {
    throwIfStopped(stop);
    const int64_t started = wallClock_();
    for (int step = 1; step <= scanSteps; ++step) {
        if (pauseOrStop(scanStepPause_, stop)) throw core::OperationCancelled();
        // Steps count from 1, so the last report has done at exactly 1 and shows the full file and
        // byte totals. Halfway, both stand at half, rounded down.
        const double done = static_cast<double>(step) / scanSteps;
        if (progress)
            progress(ScanProgress{static_cast<int64_t>(static_cast<double>(scanFiles) * done), scanFiles,
                                  static_cast<int64_t>(done * static_cast<double>(scanBytes)), scanBytes});
    }
    ScanSummary summary;
    // A full scan reports the universe's real numbers of turns and sessions; a quick one reports
    // fixed figures.
    if (full) {
        summary = ScanSummary{scanFiles, 0, 0, static_cast<int64_t>(universe_->turns.size()), 0,
                              static_cast<int64_t>(universe_->sessions.size()), 0, 0};
    } else {
        summary = ScanSummary{3, 7, 1274, 412, 18, 4, 0, 0};
    }
    // Milliseconds become seconds: 1500 gives 1.5. The pauses are included.
    summary.duration = static_cast<double>(wallClock_() - started) / 1000.0;
    summary.finishedAt = wallClock_();
    {
        // The lock ends with this block, before the signal, so that whoever is woken can read the
        // settings without waiting for this call.
        std::lock_guard lock(mutex_);
        settings_.lastScan = summary;
    }
    changes_->signal();
    return summary;
}

// The date of the built-in prices is worked out on the first call and kept for the process. Edited
// lists carry it too, since it dates the defaults and not the edits.
PriceBook DemoProvider::priceBookOf(const std::vector<PriceEntry>& entries) const {
    static const std::string defaultsDate = PriceMapping::book(core::PriceBook::defaults()).defaultsDate;
    return PriceBook{entries, defaultsDate, std::nullopt};
}

PriceBook DemoProvider::priceBook(std::stop_token stop) {
    throwIfStopped(stop);
    return priceBookOf(settings().priceEntries);
}

// Replaces the whole list; entries missing from the new one are gone.
void DemoProvider::updatePriceBook(const std::vector<PriceEntry>& entries, std::stop_token stop) {
    throwIfStopped(stop);
    {
        std::lock_guard lock(mutex_);
        settings_.priceEntries = entries;
    }
    changes_->signal();
}

// The answer is built from the local copy, so it shows the defaults even if another thread changes
// the prices right after the lock is released.
PriceBook DemoProvider::resetPriceBook(std::stop_token stop) {
    throwIfStopped(stop);
    std::vector<PriceEntry> defaults = DemoPricing::defaults();
    {
        std::lock_guard lock(mutex_);
        settings_.priceEntries = defaults;
    }
    changes_->signal();
    return priceBookOf(defaults);
}

// Both parts come from a single copy, so the pair is consistent.
std::pair<BudgetSettings, PlanSettings> DemoProvider::budgetSettings(std::stop_token stop) {
    throwIfStopped(stop);
    const Settings current = settings();
    return {current.budget, current.plan};
}

void DemoProvider::updateBudgetSettings(const BudgetSettings& budget, std::stop_token stop) {
    throwIfStopped(stop);
    {
        std::lock_guard lock(mutex_);
        settings_.budget = budget;
    }
    changes_->signal();
}

void DemoProvider::updatePlanSettings(const PlanSettings& plan, std::stop_token stop) {
    throwIfStopped(stop);
    {
        std::lock_guard lock(mutex_);
        settings_.plan = plan;
    }
    changes_->signal();
}

// Demo mode raises no budget alerts, whatever the budget says; a stop is still honoured.
std::vector<BudgetAlertNotice> DemoProvider::budgetAlertsToDeliver(TimeZoneChoice, std::stop_token stop) {
    throwIfStopped(stop);
    return {};
}

void DemoProvider::markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>&, std::stop_token stop) {
    throwIfStopped(stop);
}

// The size is an estimate that grows with the number of turns, so an empty universe reports 0. The
// path only tells where the live database would be.
DataLocations DemoProvider::dataLocations(std::stop_token stop) {
    throwIfStopped(stop);
    const Settings current = settings();
    return DataLocations{current.logFolders, liveDefaultDatabase(),
                         bytesPerTurn * static_cast<int64_t>(universe_->turns.size()), current.lastScan};
}

// The folders are kept for dataLocations() to show; usage figures come from the universe and do
// not change with them.
void DemoProvider::updateLogFolders(const std::vector<std::filesystem::path>& folders, std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    settings_.logFolders = folders;
}

// The stop is checked first, so a cancelled call ends as cancelled and not as a storage error.
void DemoProvider::backupDatabase(const std::filesystem::path&, std::stop_token stop) {
    throwIfStopped(stop);
    throw ProviderError::storage("Demo mode has no database to back up; turn demo mode off first.");
}

int64_t DemoProvider::cleanUpMissingFiles(std::stop_token stop) {
    throwIfStopped(stop);
    return 0;
}

// An empty list leaves a watcher nothing to follow.
std::vector<std::filesystem::path> DemoProvider::watchedFolders(std::stop_token) { return {}; }

// Builds the table for the kind from the same query records the other requests return, arranges
// its rows if asked to, and renders it as text.
std::string DemoProvider::exportTable(ExportKind kind, const UsageFilter& filter, const std::string& search,
                                      ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                                      std::stop_token stop) {
    // Only the session and agent run tables are given the zone.
    const core::TimeZone zone = timeZone(filter.timeZone);
    const Settings current = settings();
    const DemoQuery q = query(filter, stop);
    core::ExportTable table;
    switch (kind) {
        case ExportKind::models: table = TableExport::table(q.modelsData().rows, DemoExportColumns::models()); break;
        case ExportKind::daily:
            // Daily rows are taken from the overview, so the export has the same days as its
            // chart.
            table = TableExport::table(q.overview(current.budget).days, DemoExportColumns::daily());
            break;
        case ExportKind::hourly: table = TableExport::table(q.activity().hourly, DemoExportColumns::hourly()); break;
        case ExportKind::sessions: table = DemoExportColumns::sessions(q.sessionRows(search), zone); break;
        case ExportKind::projects:
            table = TableExport::table(q.projectsData().projects, DemoExportColumns::projects());
            break;
        case ExportKind::branches:
            table = TableExport::table(q.projectsData().branches, DemoExportColumns::branches());
            break;
        case ExportKind::agentTypes:
            table = TableExport::table(q.agentsData().byType, DemoExportColumns::agentTypes());
            break;
        case ExportKind::agentRuns: table = DemoExportColumns::agentRuns(q.agentsData().runs, zone); break;
        case ExportKind::tools: {
            ToolsData tools = q.toolsData();
            // The four lists become one table, with plain tools first, then servers, skills and
            // plugins. Only the first list is moved from, so the others can still be copied.
            std::vector<ToolUsage> all = std::move(tools.tools);
            for (auto* list : {&tools.mcpServers, &tools.skills, &tools.plugins})
                all.insert(all.end(), list->begin(), list->end());
            table = TableExport::table(all, DemoExportColumns::tools());
            break;
        }
    }
    // Without a row list the table keeps the query's order.
    if (rows) table = ExportOrdering::arrange(table, coreReport(kind), *rows);
    // Failures while rendering are passed on as export errors with their text. Errors from the
    // query or the arranging happen outside this block and keep their own type.
    try {
        return TableExport::text(table, format);
    } catch (const std::exception& error) {
        throw ProviderError::exportFailed(error.what());
    }
}

}  // namespace quendar::app
