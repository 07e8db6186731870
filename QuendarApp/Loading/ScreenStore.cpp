/*
 * Builds one loader per screen on a shared scheduler and gives access to each by a Screen value
 * chosen at run time. status() maps the screen to its loader as the common base type. The
 * store-wide operations walk kAllScreens through status(), so they need not know the value types.
 */
#include "Loading/ScreenStore.h"

#include <string>

namespace quendar::app {

// The header declares these instantiations extern, so other units link against the code generated
// here.
template class ScreenLoader<OverviewData>;
template class ScreenLoader<ActivityData>;
template class ScreenLoader<ModelsData>;
template class ScreenLoader<ProjectsData>;
template class ScreenLoader<std::vector<SessionRow>>;
template class ScreenLoader<AgentsData>;
template class ScreenLoader<ToolsData>;
template class ScreenLoader<CacheData>;
template class ScreenLoader<BudgetData>;
template class ScreenLoader<std::vector<Insight>>;

namespace {

// The screen fixes both value type and name, so the two cannot disagree: Screen::sessions gives a
// loader of SessionRow vectors.
template <Screen S>
std::unique_ptr<ScreenLoader<ScreenValue<S>>> makeLoader(Scheduler& scheduler) {
    return std::make_unique<ScreenLoader<ScreenValue<S>>>(std::string(toString(S)),
                                                         ScreenStore::kMinimumRefreshInterval,
                                                         ScreenStore::kCacheLimit, scheduler);
}

}  // namespace

ScreenStore::ScreenStore(Scheduler& scheduler)
    : overview_(makeLoader<Screen::overview>(scheduler)),
      activity_(makeLoader<Screen::activity>(scheduler)),
      models_(makeLoader<Screen::models>(scheduler)),
      projects_(makeLoader<Screen::projects>(scheduler)),
      sessions_(makeLoader<Screen::sessions>(scheduler)),
      agents_(makeLoader<Screen::agents>(scheduler)),
      tools_(makeLoader<Screen::tools>(scheduler)),
      cache_(makeLoader<Screen::cache>(scheduler)),
      budget_(makeLoader<Screen::budget>(scheduler)),
      insights_(makeLoader<Screen::insights>(scheduler)) {}

ScreenStore::~ScreenStore() = default;

// loader() casts this result down unchecked, so each case must return the loader whose type
// ScreenValueOf gives for that screen.
ScreenLoaderBase& ScreenStore::status(Screen screen) {
    switch (screen) {
        case Screen::overview: return *overview_;
        case Screen::activity: return *activity_;
        case Screen::models: return *models_;
        case Screen::projects: return *projects_;
        case Screen::sessions: return *sessions_;
        case Screen::agents: return *agents_;
        case Screen::tools: return *tools_;
        case Screen::cache: return *cache_;
        case Screen::budget: return *budget_;
        case Screen::insights: return *insights_;
    }
    // Reached only by a value without a case above, which then acts on the overview loader.
    return *overview_;
}

void ScreenStore::resetAll() {
    for (Screen screen : kAllScreens) status(screen).reset();
}

void ScreenStore::keepShownOnly() {
    for (Screen screen : kAllScreens) status(screen).keepShownOnly();
}

void ScreenStore::setTraceSink(TraceSink* sink) {
    for (Screen screen : kAllScreens) status(screen).setTraceSink(sink);
}

}  // namespace quendar::app
