#pragma once
// The application's one model. It holds what the window shows (committed and staged filter, search
// text, screen, selections, panels, notice), what the data holds (catalog, menu-bar figures, data
// version, scan state, log folders) and the background work for the current data provider: change
// listening, the 30-second safety refresh, folder watching, scans and throttled reference refreshes.
//
// It lives on the GUI thread and is used from there only. Every observed property has a getter, a
// setter and a change signal emitted only when the value changes (the provider's on every write);
// a setter's side effects (the panel flag) run on every write, equal or not. The view state is
// handed to a saver of its own that writes only a changed state, off the GUI thread, after a burst.
// Derived values (today, resolved range, menu-bar state, description, trailing panel, link) signal
// whenever one of their inputs changes. Asynchronous operations return the future of their end;
// those that take a stop token end early once it is stopped, as cancelling their task would.

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Data/DashboardProviding.h"
#include "Data/ExportKind.h"
#include "Data/InsightRecords.h"
#include "Data/MenuBarRecords.h"
#include "Data/ModelCatalog.h"
#include "Data/UsageFilter.h"
#include "Loading/LoadKey.h"
#include "Loading/Screen.h"
#include "Model/BudgetAlertDelivery.h"
#include "Model/DeepLink.h"
#include "Model/ProviderCall.h"
#include "Model/ScanState.h"
#include "Model/StatePersistence.h"
#include "Model/TrailingPanel.h"
#include "Model/ViewStateSaver.h"
#include "Support/AppTrace.h"
#include "Support/FilterSummary.h"
#include "Support/FolderWatchTree.h"
#include "Support/GuiTask.h"
#include "Support/Scheduler.h"
#include "Support/SeriesVisibility.h"
#include "Support/TrailingThrottle.h"

namespace quendar::app {

class FolderWatcher;
class Pasteboard;
class ScreenStore;
class UserDefaults;

class AppModel final : public QObject {
    Q_OBJECT

public:
    // Builds the demo (true) or live (false) provider for a switch of demo mode.
    using ProviderFactory = std::function<std::shared_ptr<DashboardProviding>(bool demo)>;

    // The arguments of construction.
    struct Setup {
        std::shared_ptr<DashboardProviding> provider {};  // required
        bool isDemo = false;                           // whether `provider` is the demo provider
        // Snapshot mode: nothing of the view state reaches the defaults, no first-run sheet, no
        // first scan, no folder watcher, no budget alerts.
        bool isSnapshot = false;
        UserDefaults* defaults = nullptr;  // required: view state, flags and dismissed insights
        bool showWelcome = true;           // whether the first-run sheet may show at all
        bool databaseExists = true;        // whether the usage database existed at launch
        ProviderFactory makeProvider {};   // empty: demo mode never switches
        Scheduler* scheduler = nullptr;    // sleeps and throttles; the real clock when null
        Pasteboard* pasteboard = nullptr;  // where copyLink() puts the link; none: nothing is copied
        BudgetAlertDelivery deliverBudgetAlerts {};  // empty: no alerts are delivered
        std::function<int64_t()> wallClock {};    // epoch milliseconds; the system clock when empty
        TraceSink* trace = nullptr;               // the process's trace when null
    };

    // Restores the saved view state and decides the first-run sheet; calls nothing on the provider
    // and starts no work: the shell's start-up calls activateProvider() once.
    explicit AppModel(Setup setup, QObject* parent = nullptr);
    // Stops the background work, the watcher and every provider call still running, and ends every
    // chain of work before any member goes.
    ~AppModel() override;

    // --- Construction choices and owned parts
    const std::shared_ptr<DashboardProviding>& provider() const { return provider_; }
    bool isDemo() const { return isDemo_; }
    bool isSnapshot() const { return isSnapshot_; }
    ScreenStore& screens() { return *screens_; }
    const StatePersistence& persistence() const { return persistence_; }
    // Returns once the view state handed over so far is in the defaults (the saver writes it a
    // moment after the last change, and at the latest when the model goes).
    void flushViewState();
    Scheduler& scheduler() const { return scheduler_; }
    // At rest: each screen keeps only the value it shows, and the provider lets go of its kept
    // views; what is asked for next is fetched again. The process's memory upkeep calls it.
    void releaseHeldAtRest();

    // --- What is shown
    const UsageFilter& filter() const { return filter_; }
    // Drops a different staged edit (cancelling its commit) and saves the view state when it changed.
    void setFilter(const UsageFilter& filter);
    const std::optional<UsageFilter>& stagedFilter() const { return stagedFilter_; }
    void setStagedFilter(const std::optional<UsageFilter>& filter);
    bool isFilterPanelOpen() const { return isFilterPanelOpen_; }
    // Stores the flag in the defaults (not in snapshot mode).
    void setIsFilterPanelOpen(bool open);
    bool isFilterOverlayRequested() const { return isFilterOverlayRequested_; }
    void setIsFilterOverlayRequested(bool requested);
    const std::string& search() const { return search_; }
    // Saves the view state when it changed.
    void setSearch(const std::string& search);
    Screen screen() const { return screen_; }
    // Saves the view state when it changed.
    void setScreen(Screen screen);
    const std::optional<std::string>& selectedSessionID() const { return selectedSessionID_; }
    void setSelectedSessionID(const std::optional<std::string>& id);
    // Follows the tools screen: when its value for the current filter arrives, the selected tool
    // takes that value's figures (none when the tool is unused there), so the inspector's header
    // and its lists always tell of the same filter.
    const std::optional<ToolUsage>& selectedTool() const { return selectedTool_; }
    void setSelectedTool(const std::optional<ToolUsage>& tool);
    const DismissedInsights& dismissedInsights() const { return dismissedInsights_; }
    void setDismissedInsights(const DismissedInsights& insights);
    const std::map<std::string, SeriesVisibility>& legendVisibility() const { return legendVisibility_; }
    void setLegendVisibility(const std::map<std::string, SeriesVisibility>& visibility);
    // One chart's entry of legendVisibility.
    void setVisibility(const std::string& chartKey, const SeriesVisibility& visibility);
    // Row orders of the export menus while they show; not observed.
    const std::map<ExportKind, std::vector<std::string>>& exportOrders() const { return exportOrders_; }
    void setExportOrders(const std::map<ExportKind, std::vector<std::string>>& orders) { exportOrders_ = orders; }
    bool isPaletteOpen() const { return isPaletteOpen_; }
    void setIsPaletteOpen(bool open);
    bool isFirstRunPresented() const { return isFirstRunPresented_; }
    void setIsFirstRunPresented(bool presented);
    int64_t focusSearchToken() const { return focusSearchToken_; }
    // The "Find…" command: asks the window's search field to take the focus.
    void requestSearchFocus();
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(const std::optional<std::string>& notice);

    // --- What the data holds
    const Catalog& catalog() const { return catalog_; }
    void setCatalog(const Catalog& catalog);
    int64_t dataVersion() const { return dataVersion_; }
    // One version more, as each change signal of the provider gives; the snapshot mode's picture
    // of a refreshing screen stands for a change with it.
    void raiseDataVersion();
    const ScanState& scan() const { return scan_; }
    void setScan(const ScanState& scan);
    const std::optional<MenuBarData>& menuBar() const { return menuBar_; }
    void setMenuBar(const std::optional<MenuBarData>& figures);
    const std::optional<std::string>& menuBarError() const { return menuBarError_; }
    void setMenuBarError(const std::optional<std::string>& message);
    const std::vector<std::filesystem::path>& logFolders() const { return logFolders_; }
    void setLogFolders(const std::vector<std::filesystem::path>& folders);

    // --- Plain fields of the shell
    bool hasStarted() const { return hasStarted_; }
    void setHasStarted(bool started) { hasStarted_ = started; }
    // Set by the screen host while it shows screens; a data change re-shows the shown screen only then.
    bool isWindowShowingScreens() const { return isWindowShowingScreens_; }
    void setIsWindowShowingScreens(bool showing) { isWindowShowingScreens_ = showing; }
    // The screen of the latest show().
    const std::optional<Screen>& shownScreen() const { return shownScreen_; }

    // --- Derived
    // The day of the catalog's moment in the filter's zone (not the clock's: it moves when a catalog
    // made after midnight arrives).
    CalendarDay today() const;
    ResolvedRange resolvedRange() const;
    MenuBarState menuBarState() const;
    // The window's subtitle: the range's days, then the narrowing parts, joined by " · ".
    std::string filterDescription() const;
    // How the filter narrows the data, plus "Demo data" in demo mode outside snapshot mode.
    std::vector<std::string> narrowingParts(FilterSummary::Naming naming) const;
    // The session on the sessions screen, the tool on the tools screen, else the filters when open.
    std::optional<TrailingPanel> trailingPanel() const;
    // Whether the filter in effect (the staged edit, else the committed one) is not the standard one.
    bool hasActiveFilters() const;
    // The current view: the committed filter, and the session only on the sessions screen.
    DeepLink deepLink() const;
    // A chart's legend choice; every series shown when none was made.
    SeriesVisibility visibility(const std::string& chartKey) const;

    // --- Provider and activation
    // Switches between the demo and the live provider (no-op when already in that mode or
    // without a factory); returns when the new provider's activation has finished.
    QFuture<void> setDemoMode(bool on);
    // Closes the first-run sheet for good and asks for the first scan.
    void completeFirstRun();
    // Refreshes the reference data, starts the change listener and the safety refresh, starts
    // watching and asks for the first scan. A later activation overtakes an earlier one.
    QFuture<void> activateProvider();
    // Stops the change listener and the safety refresh (the screen bench's end).
    void cancelBackground();
    // The catalog, the menu-bar figures and due budget alerts. Never fails: failures go to
    // `notice` (and `menuBarError` while no figures exist).
    QFuture<void> refreshReferenceData(std::stop_token token = {});

    // --- Watching and scans
    // Replaces the folder watcher with one over the provider's watched folders.
    QFuture<void> startWatching();
    // The one way to ask for a scan: starts one, or marks a follow-up (full when any asker wanted
    // full) while one runs; the follow-ups run in the task of the request that started the scan.
    QFuture<void> requestScan(bool full, std::stop_token token = {});
    // What the folder watcher saw: a scan of those log files alone (of every log when `everything`),
    // once the watcher's throttle lets it; changes that arrive meanwhile join it.
    void logsChanged(const std::vector<std::filesystem::path>& files, bool everything);

    // --- Links
    // Applies a link of the scheme, or says in the notice that it is none.
    void open(std::string_view link);
    // Puts the current view's link on the pasteboard.
    void copyLink();
    // Narrows the filter as an insight suggests and moves to its screen.
    void apply(const InsightAction& action);

    // --- Staging, panels and view choices
    void toggleFilters();
    void resetFilters();
    // Records an edit and commits it 0.2 s after the last one.
    void stage(const UsageFilter& filter);
    void commitStagedFilter();
    void dismissInsight(const std::string& id);
    void restoreInsight(const std::string& id);
    // Narrows the filter to one day, from 2000-01-01 through tomorrow.
    void showDay(const CalendarDay& day);

    // --- Screens (defined with the screen loaders)
    // What a screen's value depends on: the filter, and the search text on the sessions screen.
    LoadKey loadKey(Screen screen) const;
    // Hands the screen's loader a request for its key at the current data version.
    void show(Screen screen, std::optional<LoadTrigger> trigger = std::nullopt);

signals:
    void providerChanged();
    void isDemoChanged();
    void filterChanged();
    void stagedFilterChanged();
    void isFilterPanelOpenChanged();
    void isFilterOverlayRequestedChanged();
    void searchChanged();
    void screenChanged();
    void catalogChanged();
    void dataVersionChanged();
    void scanChanged();
    void menuBarChanged();
    void menuBarErrorChanged();
    void logFoldersChanged();
    void selectedSessionIDChanged();
    void selectedToolChanged();
    void dismissedInsightsChanged();
    void legendVisibilityChanged();
    void isPaletteOpenChanged();
    void isFirstRunPresentedChanged();
    void focusSearchTokenChanged();
    void noticeChanged();
    // Derived values.
    void rangeChanged();  // today and resolvedRange
    void menuBarStateChanged();
    void filterDescriptionChanged();
    void trailingPanelChanged();
    void hasActiveFiltersChanged();
    void deepLinkChanged();

private:
    struct Loop;

    void persist();
    // A new provider in place of the current one: old answers dropped, loaders emptied.
    void replaceProvider(std::shared_ptr<DashboardProviding> replacement);
    // When the error says the database file was deleted or replaced, opens the one at the path
    // again (created when missing), says so in the notice and activates it, which scans; true then.
    bool reopenIfReplaced(const std::exception_ptr& error);
    int64_t nowMillis() const;
    // A catalog of another day arrived: what was fetched for the old one is reloaded.
    void dayTurned();
    // A catalog arrived that names some model otherwise than the values fetched before do.
    void modelsRenamed();
    bool tracing() const;
    void trace(std::string_view message) const;
    template <typename MakeMessage>
    void traceLazily(MakeMessage&& makeMessage) const {
        if (tracing()) trace(makeMessage());
    }

    // Says in the notice when the built-in prices stand in for a saved list that could not be used.
    void tellOfPriceProblem();
    // Background work of one activation.
    GuiTask startBackground(std::shared_ptr<DashboardProviding> provider);
    QFuture<void> listen(std::shared_ptr<ChangeStream> changes, std::stop_token token);
    void awaitChange(std::shared_ptr<ChangeStream> changes, std::shared_ptr<Loop> loop);
    void changeArrived();
    QFuture<void> refreshPeriodically(std::stop_token token);
    void safetyCycle(std::shared_ptr<Loop> loop);
    // The reference refresh once the shown screen's fetch under way has ended.
    QFuture<void> refreshReferenceDataAfterScreen(std::stop_token token);
    void reportRefreshFailure(const std::exception_ptr& error);
    QFuture<Answer<std::vector<std::string>>> deliverBudgetAlerts(std::stop_token token);

    // The selected tool's figures from the tools screen's value for the current filter.
    void followToolFigures();

    // Scans.
    // A scan of every log (`files` absent) or of some only.
    QFuture<void> requestScanOf(bool full, std::optional<std::vector<std::filesystem::path>> files,
                                std::stop_token token);
    QFuture<void> performScan(bool full, std::optional<std::vector<std::filesystem::path>> files,
                              std::stop_token token);
    QFuture<void> runFollowUps(std::stop_token token, uint64_t epoch);
    QFuture<void> traceAllTimeTotals(std::stop_token token);

    // Construction's choices.
    std::shared_ptr<DashboardProviding> provider_;
    bool isDemo_;
    const bool isSnapshot_;
    UserDefaults& defaults_;
    TraceSink* const traceSink_;
    const StatePersistence persistence_;
    std::unique_ptr<ViewStateSaver> viewState_;  // none in snapshot mode
    const ProviderFactory makeProvider_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler& scheduler_;
    Pasteboard* const pasteboard_;
    const BudgetAlertDelivery deliverBudgetAlerts_;
    const std::function<int64_t()> wallClock_;
    std::unique_ptr<ScreenStore> screens_;

    // Observed state.
    UsageFilter filter_;
    std::optional<UsageFilter> stagedFilter_;
    GuiTask stagedCommit_;
    bool isFilterPanelOpen_ = false;
    bool isFilterOverlayRequested_ = false;
    std::string search_;
    Screen screen_ = Screen::overview;
    Catalog catalog_;
    int64_t dataVersion_ = 0;
    ScanState scan_;
    std::optional<MenuBarData> menuBar_;
    std::optional<std::string> menuBarError_;
    std::vector<std::filesystem::path> logFolders_;
    std::optional<std::string> selectedSessionID_;
    std::optional<ToolUsage> selectedTool_;
    DismissedInsights dismissedInsights_;
    std::map<std::string, SeriesVisibility> legendVisibility_;
    std::map<ExportKind, std::vector<std::string>> exportOrders_;
    bool isPaletteOpen_ = false;
    bool isFirstRunPresented_ = false;
    int64_t focusSearchToken_ = 0;
    std::optional<std::string> notice_;

    // Plain state.
    bool hasStarted_ = false;
    bool isWindowShowingScreens_ = false;
    std::optional<Screen> shownScreen_;
    bool pendingScan_ = false;
    bool pendingFullScan_ = false;
    LogChanges pendingLogs_;  // the follow-up's logs, unless it is full
    // What the watcher saw that no scan has been asked for yet.
    LogChanges watchedLogs_;
    // Rises with every provider switch: outcomes of work begun for an earlier provider are dropped.
    uint64_t providerEpoch_ = 0;
    // The provider epoch whose all-time totals were traced; they are worked out once per provider,
    // since a full all-time overview after every change would cost more than the change itself.
    std::optional<uint64_t> allTimeTotalsTraced_;
    // Rises with every activation: an overtaken one stops at its next step.
    uint64_t activation_ = 0;
    // Rises with every startWatching(): an overtaken one makes no watcher.
    uint64_t watching_ = 0;
    GuiTask background_;
    QFuture<void> alertDeliveries_;  // the end of the latest budget-alert delivery

    // Set first when the model goes: from then on nothing starts, whichever step asks.
    bool closing_ = false;
    // Stopped when the model goes, so no provider call or wait outlives it for long.
    std::stop_source lifetime_;
    TrailingThrottle watcherThrottle_;
    TrailingThrottle referenceRefresh_;
    std::unique_ptr<FolderWatcher> watcher_;
    // Change-stream waits and scans: long waits that must not hold the global pool's threads.
    QThreadPool workers_;
};

}  // namespace quendar::app
