#pragma once
// The core's one facade over a usage database: scans, the price book, the budget, plan and
// log-folder settings, change notices, backups and (through the query engine) every report.
// Safe to call from any thread. Its own lock covers only its short steps (settings, price book,
// roots cache) and is never held across a scan or a query-engine visit, so reports keep
// answering while a scan runs.
//
// Member definitions are split by concern: UsageService.cpp (start-up, roots, change notices),
// UsageServiceOperations.cpp (scans, prices, settings, backup). Report queries go in files of
// their own and follow one pattern:
//     auto context = queryContext(timeZone);   // the zone's clock and the book as it is now
//     return engine_->someQuery(filter, context.clock, context.book);
// or, for reports folded from the priced cube, aggregator(filter, context) and a fold of it. An
// operation that visits the engine several times takes a fresh queryContext for each visit.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Analyses/BudgetSettings.h"
#include "Analyses/BudgetStatus.h"
#include "Analyses/Forecast.h"
#include "Analyses/Insights.h"
#include "Analyses/PeriodComparison.h"
#include "Analyses/PlanValue.h"
#include "Analyses/Streaks.h"
#include "Analyses/WhatIf.h"
#include "Foundation/ExportReports.h"
#include "Foundation/ExportTable.h"
#include "Analyses/SubscriptionPlan.h"
#include "Cube/StoreReader.h"
#include "Foundation/PriceBook.h"
#include "Foundation/PriceBookStore.h"
#include "Foundation/ZoneClock.h"
#include "Ingest/ScanCoordinator.h"
#include "Ingest/ScanSummary.h"
#include "Service/ChangeBroadcaster.h"
#include "Service/QueryEngine.h"
#include "Service/ServiceReports.h"
#include "Service/ServiceConfiguration.h"
#include "Store/Database.h"
#include "Store/SQLiteConnection.h"

namespace quendar::core {

class SettingsStore;

// Seams for tests; the defaults are what the application uses.
struct UsageServiceHooks {
    ScanHooks scan;
    StoreReader::NowMillis engineNow;
};

class UsageService {
public:
    // Creates the database (folder, file, schema) when missing and opens its three connections:
    // the scanner's, the query engine's and the settings'. Throws StoreError when the database
    // cannot be opened. A damaged price-book file never fails: the built-in book is used and
    // priceBookProblem() tells why. Nor does a damaged "logRoots" value, which only
    // updateLogRoots() can replace: effectiveRoots(), logRoots() and a scan of the saved roots
    // throw StoreError::invalidSetting until then, and the configured roots stand meanwhile as
    // the roots last resolved.
    // With StoreAccess::readOnly (the tool's report commands) the three connections write
    // nothing to a store that can be read as it is (Database::open): such a service answers
    // queries and never scans.
    explicit UsageService(ServiceConfiguration configuration, UsageServiceHooks hooks = {},
                          StoreAccess access = StoreAccess::readWrite);
    ~UsageService();
    UsageService(const UsageService&) = delete;
    UsageService& operator=(const UsageService&) = delete;

    const ServiceConfiguration& configuration() const { return configuration_; }
    // The query engine, for the command-line tool's report commands.
    QueryEngine& engine() { return *engine_; }

    // Why the built-in prices replaced the saved file at start-up; absent once prices are saved
    // or reset.
    std::optional<PriceBookProblem> priceBookProblem() const;

    // ---- Log roots ----
    // The roots last resolved that exist now (file or folder), in order. Never waits for the
    // service and never fails.
    std::vector<std::filesystem::path> existingRoots() const;
    // The saved roots, else the configured ones; remembered as the roots last resolved.
    std::vector<std::filesystem::path> effectiveRoots();
    // The saved roots; absent when none are saved.
    std::optional<std::vector<std::filesystem::path>> logRoots();
    // Saves the folders' standardised paths ("." and ".." resolved lexically, no links followed);
    // absent or empty deletes the setting, so the configured roots apply again. Replaces a
    // damaged value either way.
    void updateLogRoots(const std::optional<std::vector<std::filesystem::path>>& roots);

    // ---- Change notices ----
    // From any thread, without waiting for the service.
    ChangeSubscription changes();

    // ---- Scans ----
    // Scans the given roots, or the saved ones (else the configured ones) when absent, and waits
    // for the summary. Other operations keep answering meanwhile. A scan that changed data sends
    // a data-changed notice before this returns. A stop ends the wait with OperationCancelled
    // and cancels the scan once no other caller waits for it (see ScanCoordinator::scan).
    ScanSummary scan(bool full, const std::optional<std::vector<std::filesystem::path>>& roots = std::nullopt,
                     ScanProgressHandler progress = {}, std::stop_token stop = {});
    // A scan of some log files only (a folder watcher's changed paths) below the given roots, or
    // the saved ones (else the configured ones) when absent; see ScanCoordinator::scanFiles.
    ScanSummary scanFiles(const std::vector<std::filesystem::path>& paths, ScanProgressHandler progress = {},
                          std::stop_token stop = {},
                          const std::optional<std::vector<std::filesystem::path>>& roots = std::nullopt);
    std::optional<LastScanRecord> lastCompletedScan();
    CleanupReport cleanUpMissingFiles();
    std::optional<ScanProgress> scanProgress();

    // ---- Prices ----
    PriceBook priceBook() const;
    // Refuses an invalid book (PriceBookError::invalid) and changes nothing then; moves a damaged
    // saved file aside first; saves, uses the book and sends a prices-changed notice.
    void updatePriceBook(const PriceBook& book);
    // Deletes the saved file (moving a damaged one aside first), uses the built-in book and sends
    // a prices-changed notice.
    PriceBook resetPriceBook();

    // ---- Settings ----
    // No limits and the default warning fraction when none are saved; a saved value as stored.
    BudgetSettings budgetSettings();
    void updateBudgetSettings(const BudgetSettings& settings);
    std::vector<BudgetAlertRecord> deliveredBudgetAlerts();
    // Adds the records (repeats dropped, first kept) and forgets those whose period ended more
    // than 62 days before the newest period end among them.
    void markBudgetAlertsDelivered(const std::vector<BudgetAlertRecord>& records);
    std::optional<SubscriptionPlan> subscriptionPlan();
    // Absent deletes the saved plan.
    void updateSubscriptionPlan(const std::optional<SubscriptionPlan>& plan);

    // ---- Backup ----
    // A complete private (0600) copy of the database at `destination`, never replacing a file.
    // StoreError::cannotOpen "A file already exists there." when something is there; the live
    // database's own files and the price book are refused as destinations.
    void backup(const std::filesystem::path& destination);

    // Keeps only the priced views asked for last (keptViewsAtRest), without the lists of
    // sessions kept with them; a report of another filter prices its rows again. For a process
    // at rest, whose views would otherwise outlive the screens that asked for them.
    static constexpr size_t keptViewsAtRest = 6;
    void releaseViews();

    // ---- Reports (defined in UsageServiceQueries.cpp and UsageServiceReports.cpp) ----
    // Days and hours are counted in `timeZone`; `nowMillis` is the caller's current instant in
    // epoch milliseconds, read once per call. Each engine visit takes the price book as it is at
    // that visit. Failures are the store's errors, passed on unchanged.

    static constexpr int64_t overviewProjectLimit = 10;

    // The preset's days for the local day of now; only "all" reads the first and last data days.
    DateRange resolve(RangePreset preset, int64_t nowMillis, const TimeZone& timeZone);
    // Prices and places the view that the reports of the filter share, so reports asked for it
    // on several threads afterwards all find it made (asked at once, each would make it).
    void prepareView(const UsageFilter& filter, const TimeZone& timeZone);
    UsageTotals totals(const UsageFilter& filter, const TimeZone& timeZone);
    std::vector<ModelUsage> models(const UsageFilter& filter, const TimeZone& timeZone);
    // One row per day of the range, zero on days without turns.
    std::vector<DailyUsage> daily(const UsageFilter& filter, const TimeZone& timeZone);
    FilterOptions filterOptions(const TimeZone& timeZone);
    // Calendar-day averages count the range's days up to today only.
    HourlyProfile hourly(const UsageFilter& filter, HourlyAveraging averaging, int64_t nowMillis,
                         const TimeZone& timeZone);
    std::vector<AgentTypeUsage> agentTypes(const UsageFilter& filter, const TimeZone& timeZone);
    // The first max(limit, 0) runs; all without a limit.
    std::vector<AgentRun> agentRuns(const UsageFilter& filter, std::optional<int64_t> limit, const TimeZone& timeZone);
    // Every project, by cost or by input plus output tokens.
    std::vector<ProjectUsage> projects(const UsageFilter& filter, ProjectRanking ranking, const TimeZone& timeZone);
    std::vector<BranchUsage> branches(const UsageFilter& filter, const TimeZone& timeZone);
    // Shared with the kept view of the filter while its rows, titles and the search text stay the
    // same: asking again copies no rows.
    SessionList sessions(const UsageFilter& filter, std::string_view search, std::optional<int64_t> limit,
                         const TimeZone& timeZone);
    ToolAnalytics tools(const UsageFilter& filter, const TimeZone& timeZone);
    ToolUsers toolUsers(const ToolSelector& selector, const UsageFilter& filter, int64_t limit, const TimeZone& timeZone);
    // Absent when the session has no turns.
    std::optional<SessionDetail> sessionDetail(const std::string& id);
    CacheReport cache(const UsageFilter& filter, const TimeZone& timeZone);
    DepthMetrics depth(const UsageFilter& filter, const TimeZone& timeZone);
    std::vector<DepthGroup> depthBreakdown(const UsageFilter& filter, DepthGrouping grouping, const TimeZone& timeZone);
    // Newest first; of one session when an id is given; the limit applies last.
    std::vector<APIErrorEvent> apiErrors(const UsageFilter& filter, const std::optional<std::string>& sessionId,
                                         std::optional<int64_t> limit, const TimeZone& timeZone);
    ActivityReport activity(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone);

    // The range up to today against the period before it.
    PeriodComparison comparison(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone);
    UsageOverview overview(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone);

    // One report as CSV (the report's table) or JSON (its records). The hourly report's today is
    // the local day of the moment of the call, or of `nowMillis` when given.
    std::string exportReport(ExportReport report, const UsageFilter& filter, ExportFormat format,
                             const TimeZone& timeZone, std::optional<int64_t> nowMillis = std::nullopt);
    ExportTable table(ExportReport report, const UsageFilter& filter, const TimeZone& timeZone,
                      std::optional<int64_t> nowMillis = std::nullopt);

    // This month to today; an absent filter counts all usage, a given one only its name sets.
    MonthForecast forecast(const std::optional<UsageFilter>& filter, int64_t nowMillis, const TimeZone& timeZone);
    // Always over all usage.
    BudgetStatus budgetStatus(const BudgetSettings& settings, int64_t nowMillis, const TimeZone& timeZone);
    // The saved budgets' alerts not yet recorded as delivered; reads only.
    std::vector<BudgetAlertRecord> budgetAlertsToDeliver(int64_t nowMillis, const TimeZone& timeZone);

    std::vector<Insight> insights(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone);
    WhatIfResult whatIf(const WhatIfScenario& scenario, const UsageFilter& filter, const TimeZone& timeZone);
    PlanValueReport planValue(const SubscriptionPlan& plan, const UsageFilter& filter, const TimeZone& timeZone);
    // The five-hour window open at now over all usage; absent when none is.
    std::optional<BurnWindow> burnRate(int64_t nowMillis);
    // ---- End of reports ----

private:
    // What one engine visit needs: the zone's clock and a copy of the current price book.
    struct QueryContext {
        ZoneClock clock;
        PriceBook book;
    };
    QueryContext queryContext(const TimeZone& timeZone) const;
    // The engine's current cube priced and placed for the filter: reused from the last few such
    // aggregators while the cube's rows, the filter, the zone and the book stay the same.
    CubeAggregator aggregator(const UsageFilter& filter, const QueryContext& context);
    // The same with a fresh context for the zone.
    PricedSlice pricedSlice(const UsageFilter& filter, const TimeZone& timeZone);

    // The saved "logRoots" paths; caller holds mutex_.
    std::optional<std::vector<std::filesystem::path>> savedRootsLocked();
    void replaceRootsCache(std::vector<std::filesystem::path> roots);

    // Declared in construction order.
    ServiceConfiguration configuration_;
    std::shared_ptr<ChangeBroadcaster> broadcaster_;
    std::unique_ptr<ScanCoordinator> scanner_;
    std::vector<std::string> scanRoots(const std::optional<std::vector<std::filesystem::path>>& roots);
    std::unique_ptr<QueryEngine> engine_;
    PriceBookStore priceStore_;
    std::unique_ptr<SQLiteConnection> settingsConnection_;
    std::unique_ptr<SettingsStore> settings_;

    // Guards the settings connection, the book and its problem: one short step at a time.
    mutable std::mutex mutex_;
    PriceBook book_;
    std::optional<PriceBookProblem> priceBookProblem_;

    // Guards only the roots cache; no other lock is taken while it is held.
    mutable std::mutex rootsMutex_;
    std::vector<std::filesystem::path> rootsCache_;

    // Locks itself, never across an engine visit or a build. Room for the views one screen, the
    // menu bar and the budget ask for after a change (some six), so none pushes out another.
    AggregatorCache aggregators_{12};
};

}  // namespace quendar::core
