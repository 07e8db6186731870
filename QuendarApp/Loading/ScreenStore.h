#pragma once
// The ten screen loaders of the application model, one per screen in screen order, each named
// after its screen, refreshing at most every 1.5 s after data changes and keeping six values.

#include "Data/ActivityRecords.h"
#include "Data/AgentRecords.h"
#include "Data/BudgetRecords.h"
#include "Data/CacheRecords.h"
#include "Data/InsightRecords.h"
#include "Data/ModelsRecords.h"
#include "Data/OverviewRecords.h"
#include "Data/ProjectsRecords.h"
#include "Data/SessionRecords.h"
#include "Data/ToolsRecords.h"
#include "Loading/ScreenLoader.h"

#include <memory>
#include <vector>

namespace quendar::app {

// The value each screen shows.
template <Screen S> struct ScreenValueOf;
template <> struct ScreenValueOf<Screen::overview> { using type = OverviewData; };
template <> struct ScreenValueOf<Screen::activity> { using type = ActivityData; };
template <> struct ScreenValueOf<Screen::models> { using type = ModelsData; };
template <> struct ScreenValueOf<Screen::projects> { using type = ProjectsData; };
template <> struct ScreenValueOf<Screen::sessions> { using type = std::vector<SessionRow>; };
template <> struct ScreenValueOf<Screen::agents> { using type = AgentsData; };
template <> struct ScreenValueOf<Screen::tools> { using type = ToolsData; };
template <> struct ScreenValueOf<Screen::cache> { using type = CacheData; };
template <> struct ScreenValueOf<Screen::budget> { using type = BudgetData; };
template <> struct ScreenValueOf<Screen::insights> { using type = std::vector<Insight>; };

template <Screen S>
using ScreenValue = typename ScreenValueOf<S>::type;

extern template class ScreenLoader<OverviewData>;
extern template class ScreenLoader<ActivityData>;
extern template class ScreenLoader<ModelsData>;
extern template class ScreenLoader<ProjectsData>;
extern template class ScreenLoader<std::vector<SessionRow>>;
extern template class ScreenLoader<AgentsData>;
extern template class ScreenLoader<ToolsData>;
extern template class ScreenLoader<CacheData>;
extern template class ScreenLoader<BudgetData>;
extern template class ScreenLoader<std::vector<Insight>>;

class ScreenStore {
public:
    static constexpr ScreenLoaderBase::Duration kMinimumRefreshInterval = std::chrono::milliseconds(1500);
    static constexpr int kCacheLimit = 6;

    explicit ScreenStore(Scheduler& scheduler);
    ~ScreenStore();
    ScreenStore(const ScreenStore&) = delete;
    ScreenStore& operator=(const ScreenStore&) = delete;

    ScreenLoader<OverviewData>& overview() { return *overview_; }
    ScreenLoader<ActivityData>& activity() { return *activity_; }
    ScreenLoader<ModelsData>& models() { return *models_; }
    ScreenLoader<ProjectsData>& projects() { return *projects_; }
    ScreenLoader<std::vector<SessionRow>>& sessions() { return *sessions_; }
    ScreenLoader<AgentsData>& agents() { return *agents_; }
    ScreenLoader<ToolsData>& tools() { return *tools_; }
    ScreenLoader<CacheData>& cache() { return *cache_; }
    ScreenLoader<BudgetData>& budget() { return *budget_; }
    ScreenLoader<std::vector<Insight>>& insights() { return *insights_; }

    // The typed loader of a screen known at compile time.
    template <Screen S>
    ScreenLoader<ScreenValue<S>>& loader() {
        return static_cast<ScreenLoader<ScreenValue<S>>&>(status(S));
    }

    // A screen's loader as the shell sees it.
    ScreenLoaderBase& status(Screen screen);
    // Empties every loader, in screen order; their generation counters go on.
    void resetAll();
    // Every loader keeps only the value it shows (and the one it waits for).
    void keepShownOnly();
    // Trace lines of every loader go to this sink (tests); null restores the process's.
    void setTraceSink(TraceSink* sink);

private:
    std::unique_ptr<ScreenLoader<OverviewData>> overview_;
    std::unique_ptr<ScreenLoader<ActivityData>> activity_;
    std::unique_ptr<ScreenLoader<ModelsData>> models_;
    std::unique_ptr<ScreenLoader<ProjectsData>> projects_;
    std::unique_ptr<ScreenLoader<std::vector<SessionRow>>> sessions_;
    std::unique_ptr<ScreenLoader<AgentsData>> agents_;
    std::unique_ptr<ScreenLoader<ToolsData>> tools_;
    std::unique_ptr<ScreenLoader<CacheData>> cache_;
    std::unique_ptr<ScreenLoader<BudgetData>> budget_;
    std::unique_ptr<ScreenLoader<std::vector<Insight>>> insights_;
};

}  // namespace quendar::app
