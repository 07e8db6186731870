// The model's state: construction, the writes of its properties with their side effects, the
// derived values, the demo-mode switch and the end of the first run.
#include "Model/AppModel.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>

#include "Data/CoreBridge.h"
#include "Loading/ScreenStore.h"
#include "Support/Fmt.h"
#include "Support/FolderWatcher.h"
#include "Support/MemoryUpkeep.h"
#include "Support/UserDefaults.h"
#include "Support/SystemClock.h"

namespace quendar::app {

namespace {

const QString kFiltersOpenKey = QStringLiteral("quendarmeter.filtersOpen");
const QString kFirstRunCompletedKey = QStringLiteral("quendarmeter.firstRunCompleted");
const QString kDemoModeKey = QStringLiteral("quendarmeter.demoMode");
constexpr size_t kLongestSearch = 200;

// Stores the value and says whether it changed.
template <typename T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

bool firstRunPresented(bool showWelcome, bool isSnapshot, bool completed, bool databaseExists, bool isDemo) {
    if (!showWelcome || isSnapshot) return false;
    if (!completed) return true;
    // A user who finished it sees it again when the database has gone, unless demo data shows.
    return !databaseExists && !isDemo;
}

}  // namespace

AppModel::AppModel(Setup setup, QObject* parent)
    : QObject(parent),
      provider_(std::move(setup.provider)),
      isDemo_(setup.isDemo),
      isSnapshot_(setup.isSnapshot),
      defaults_(*setup.defaults),
      traceSink_(setup.trace),
      persistence_(*setup.defaults, setup.trace),
      makeProvider_(std::move(setup.makeProvider)),
      ownScheduler_(setup.scheduler ? nullptr : std::make_unique<TimerScheduler>()),
      scheduler_(setup.scheduler ? *setup.scheduler : *ownScheduler_),
      pasteboard_(setup.pasteboard),
      deliverBudgetAlerts_(std::move(setup.deliverBudgetAlerts)),
      wallClock_(setup.wallClock ? std::move(setup.wallClock) : std::function<int64_t()>(SystemClock::nowMillis)),
      screens_(std::make_unique<ScreenStore>(scheduler_)),
      catalog_(Catalog::empty()),
      alertDeliveries_(readyFuture()),
      watcherThrottle_(scheduler_, std::chrono::seconds(1)),
      referenceRefresh_(scheduler_, std::chrono::milliseconds(1500)) {
    if (traceSink_) screens_->setTraceSink(traceSink_);
    // A new key always comes with its value's signal, after the key is set: one refresh each time.
    connect(&screens_->tools(), &ScreenLoaderBase::valueChanged, this, &AppModel::followToolFigures);
    // A change wait blocks its thread for good; a scan of the old provider may still run beside
    // the new one's after a switch. Enough threads that neither ever queues behind the other.
    workers_.setMaxThreadCount(std::max(QThread::idealThreadCount(), 6));
    const std::optional<PersistedState> saved = persistence_.load();
    if (saved) {
        // Bounded against the clock's today in the saved zone: no catalog exists yet.
        filter_ = saved->filter.validated(saved->filter.today(nowMillis()));
        search_ = cleanedText(saved->search, kLongestSearch);
        screen_ = saved->screen;
    } else {
        filter_ = UsageFilter::standard();
    }
    if (!isSnapshot_) {
        // What the defaults hold already is not written again; a state made safe on restoring is.
        const PersistedState restored {filter_, search_, screen_};
        viewState_ = std::make_unique<ViewStateSaver>(
            [persistence = persistence_](const PersistedState& state) { persistence.save(state); },
            saved == restored ? saved : std::nullopt);

        dismissedInsights_ = persistence_.dismissedInsights();
        isFilterPanelOpen_ = defaults_.flag(kFiltersOpenKey);
    }
    const bool completed = defaults_.flag(kFirstRunCompletedKey);
    isFirstRunPresented_ =
        firstRunPresented(setup.showWelcome, isSnapshot_, completed, setup.databaseExists, isDemo_);
    if (!isSnapshot_) persistence_.removeLegacyAlertMarks();
    if (!isSnapshot_) MemoryUpkeep::whenResting(this, [this] { releaseHeldAtRest(); });
}

void AppModel::releaseHeldAtRest() {
    if (closing_) return;
    screens_->keepShownOnly();
    if (provider_) provider_->releaseHeldAtRest();
}

AppModel::~AppModel() {
    // A chain's next step runs at once when the future it follows ends, and members going end
    // such futures: every chain ends here, while each member still stands, and no step it reaches
    // starts anything new. Every wait and provider call sees the stop.
    closing_ = true;
    lifetime_.request_stop();
    background_.cancel();
    stagedCommit_.cancel();
    watcherThrottle_.cancel();
    referenceRefresh_.cancel();
    watcher_.reset();
    screens_.reset();
    workers_.waitForDone();
    endWaitsOf(this);
    // Children (the settings' write queue, say) end their own waits, whose steps run on the model.
    while (!children().isEmpty()) delete children().constLast();
}

// --- Property writes

void AppModel::setFilter(const UsageFilter& filter) {
    const bool zoneChanged = filter.timeZone != filter_.timeZone;
    const bool changed = assign(filter_, filter);
    if (stagedFilter_ && *stagedFilter_ != filter) {
        stagedCommit_.cancel();
        setStagedFilter(std::nullopt);
    }
    persist();
    if (!changed) return;
    // The menu bar's today and month are counted in the filter's zone.
    if (zoneChanged && activation_ > 0)
        referenceRefresh_.request([this](std::stop_token token) { return refreshReferenceData(std::move(token)); });
    emit filterChanged();
    emit rangeChanged();
    emit filterDescriptionChanged();
    emit hasActiveFiltersChanged();
    emit deepLinkChanged();
}

void AppModel::setStagedFilter(const std::optional<UsageFilter>& filter) {
    if (!assign(stagedFilter_, filter)) return;
    emit stagedFilterChanged();
    emit hasActiveFiltersChanged();
}

void AppModel::setIsFilterPanelOpen(bool open) {
    const bool changed = assign(isFilterPanelOpen_, open);
    if (!isSnapshot_) defaults_.setBool(kFiltersOpenKey, open);
    if (!changed) return;
    emit isFilterPanelOpenChanged();
    emit trailingPanelChanged();
}

void AppModel::setIsFilterOverlayRequested(bool requested) {
    if (assign(isFilterOverlayRequested_, requested)) emit isFilterOverlayRequestedChanged();
}

void AppModel::setSearch(const std::string& search) {
    const bool changed = assign(search_, search);
    persist();
    if (!changed) return;
    emit searchChanged();
    emit deepLinkChanged();
}

void AppModel::setScreen(Screen screen) {
    const bool changed = assign(screen_, screen);
    persist();
    if (!changed) return;
    emit screenChanged();
    emit trailingPanelChanged();
    emit deepLinkChanged();
}

void AppModel::setSelectedSessionID(const std::optional<std::string>& id) {
    if (!assign(selectedSessionID_, id)) return;
    emit selectedSessionIDChanged();
    emit trailingPanelChanged();
    emit deepLinkChanged();
}

void AppModel::setSelectedTool(const std::optional<ToolUsage>& tool) {
    if (!assign(selectedTool_, tool)) return;
    emit selectedToolChanged();
    emit trailingPanelChanged();
}

void AppModel::setDismissedInsights(const DismissedInsights& insights) {
    if (assign(dismissedInsights_, insights)) emit dismissedInsightsChanged();
}

void AppModel::setLegendVisibility(const std::map<std::string, SeriesVisibility>& visibility) {
    if (assign(legendVisibility_, visibility)) emit legendVisibilityChanged();
}

void AppModel::setVisibility(const std::string& chartKey, const SeriesVisibility& visibility) {
    std::map<std::string, SeriesVisibility> updated = legendVisibility_;
    updated[chartKey] = visibility;
    setLegendVisibility(updated);
}

void AppModel::setIsPaletteOpen(bool open) {
    if (assign(isPaletteOpen_, open)) emit isPaletteOpenChanged();
}

void AppModel::setIsFirstRunPresented(bool presented) {
    if (assign(isFirstRunPresented_, presented)) emit isFirstRunPresentedChanged();
}

void AppModel::requestSearchFocus() {
    ++focusSearchToken_;
    emit focusSearchTokenChanged();
}

void AppModel::setNotice(const std::optional<std::string>& notice) {
    if (assign(notice_, notice)) emit noticeChanged();
}

void AppModel::setCatalog(const Catalog& catalog) {
    const bool hadCatalog = catalog_ != Catalog::empty();
    const CalendarDay dayBefore = today();
    // What was fetched before named its models as the catalog held until now did.
    const bool renamed = ModelNames(catalog_.models).renamedIn(catalog.models);
    if (!assign(catalog_, catalog)) return;
    emit catalogChanged();
    emit rangeChanged();
    emit menuBarStateChanged();
    emit filterDescriptionChanged();
    if (hadCatalog && today() != dayBefore) {
        dayTurned();
    } else if (renamed) {
        modelsRenamed();
    }
}

void AppModel::modelsRenamed() {
    // A model now shares its short name with another: the values fetched before call both by it.
    trace("models renamed");
    raiseDataVersion();
    if (shownScreen_ && isWindowShowingScreens_) show(*shownScreen_, LoadTrigger::dataChange);
}

void AppModel::dayTurned() {
    // A preset names other days now, and comparisons and "today" figures moved with them: every
    // value fetched before is stale although no log changed.
    traceLazily([this] { return "day turned: " + today().description(); });
    raiseDataVersion();
    if (shownScreen_ && isWindowShowingScreens_) show(*shownScreen_, LoadTrigger::dataChange);
}

void AppModel::setScan(const ScanState& scan) {
    if (assign(scan_, scan)) emit scanChanged();
}

void AppModel::setMenuBar(const std::optional<MenuBarData>& figures) {
    if (!assign(menuBar_, figures)) return;
    emit menuBarChanged();
    emit menuBarStateChanged();
}

void AppModel::setMenuBarError(const std::optional<std::string>& message) {
    if (!assign(menuBarError_, message)) return;
    emit menuBarErrorChanged();
    emit menuBarStateChanged();
}

void AppModel::setLogFolders(const std::vector<std::filesystem::path>& folders) {
    if (assign(logFolders_, folders)) emit logFoldersChanged();
}

void AppModel::raiseDataVersion() {
    ++dataVersion_;
    emit dataVersionChanged();
}

void AppModel::persist() {
    if (viewState_) viewState_->save(PersistedState{filter_, search_, screen_});
}

void AppModel::flushViewState() {
    if (viewState_) viewState_->flush();
}

// --- Derived values

CalendarDay AppModel::today() const { return CalendarDay::at(catalog_.now, filter_.clock()); }

ResolvedRange AppModel::resolvedRange() const {
    return filter_.range.resolved(today(), catalog_.earliestDay, catalog_.latestDay);
}

MenuBarState AppModel::menuBarState() const {
    if (menuBarError_) return MenuBarFailed{*menuBarError_};
    if (!menuBar_) return MenuBarLoading{};
    if (!catalog_.earliestDay) return MenuBarEmpty{};
    return MenuBarReady{*menuBar_};
}

std::string AppModel::filterDescription() const {
    std::string description = Fmt::range(resolvedRange(), filter_.clock());
    for (const std::string& part : narrowingParts(FilterSummary::Naming::singleName)) description += " · " + part;
    return description;
}

std::vector<std::string> AppModel::narrowingParts(FilterSummary::Naming naming) const {
    std::vector<std::string> parts = FilterSummary::narrowing(filter_, catalog_.models, naming);
    if (isDemo_ && !isSnapshot_) parts.push_back("Demo data");
    return parts;
}

// --- Demo mode and the first run

QFuture<void> AppModel::setDemoMode(bool on) {
    if (on == isDemo_ || !makeProvider_ || closing_) return readyFuture();
    std::shared_ptr<DashboardProviding> replacement = makeProvider_(on);
    if (!replacement) return readyFuture();
    defaults_.setBool(kDemoModeKey, on);
    isDemo_ = on;
    emit isDemoChanged();
    emit filterDescriptionChanged();
    replaceProvider(std::move(replacement));
    return activateProvider();
}

void AppModel::replaceProvider(std::shared_ptr<DashboardProviding> replacement) {
    provider_ = std::move(replacement);
    ++providerEpoch_;
    emit providerChanged();
    setScan(ScanState::idle());
    setMenuBar(std::nullopt);
    setMenuBarError(std::nullopt);
    referenceRefresh_.cancel();
    screens_->resetAll();
    raiseDataVersion();
    // The shown screen asks the new provider at once instead of waiting for its first change.
    if (shownScreen_ && isWindowShowingScreens_) show(*shownScreen_, LoadTrigger::dataChange);
}

bool AppModel::reopenIfReplaced(const std::exception_ptr& error) {
    if (!error || isDemo_ || !makeProvider_ || closing_) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ProviderError& failure) {
        if (failure.kind() != ProviderError::Kind::databaseReplaced) return false;
    } catch (...) {
        return false;
    }
    std::shared_ptr<DashboardProviding> reopened = makeProvider_(false);
    if (!reopened) return false;
    trace("database replaced: opening it again");
    replaceProvider(std::move(reopened));
    // The logs are the source: a scan into the file now at the path brings everything back.
    setNotice("The usage database was removed or replaced while QuendarMeter was open. It was opened again, and "
              "your logs are being read into it.");
    activateProvider();
    return true;
}

void AppModel::completeFirstRun() {
    defaults_.setBool(kFirstRunCompletedKey, true);
    setIsFirstRunPresented(false);
    QMetaObject::invokeMethod(this, [this] { requestScan(false); }, Qt::QueuedConnection);
}

// --- Helpers

int64_t AppModel::nowMillis() const { return wallClock_(); }

bool AppModel::tracing() const { return AppTrace::isEnabled(traceSink_); }

void AppModel::trace(std::string_view message) const { AppTrace::log(traceSink_, message); }

}  // namespace quendar::app
