// The model's screen dispatch: a screen's load key, and the request that hands its loader a fetch
// of the matching provider requirement.

#include "Model/AppModel.h"

#include "Loading/ScreenStore.h"

#include <utility>

namespace quendar::app {
namespace {

// The fetch of one screen: a copy of the provider and of the filter taken now, so a later provider
// switch never reaches it. It runs on a pool thread and passes the provider's error on unchanged.
template <Screen S, typename Ask>
void requestScreen(ScreenStore& screens, const LoadKey& key, int64_t version, LoadTrigger trigger,
                   std::shared_ptr<DashboardProviding> provider, Ask ask) {
    screens.loader<S>().request(key, version, trigger,
                                [provider = std::move(provider), filter = key.filter, ask](std::stop_token stop) {
                                    return ask(*provider, filter, stop);
                                });
}

}  // namespace

void AppModel::followToolFigures() {
    if (!selectedTool_ || closing_) return;
    ScreenLoader<ToolsData>& tools = screens_->tools();
    const std::shared_ptr<const ToolsData> value = tools.value();
    // Only figures for the filter in force: a value kept on screen while a new key loads is older.
    if (!value || tools.valueKey() != std::optional<LoadKey>(loadKey(Screen::tools))) return;
    const std::string id = selectedTool_->id();
    for (const std::vector<ToolUsage>* list : {&value->tools, &value->mcpServers, &value->skills, &value->plugins}) {
        for (const ToolUsage& row : *list) {
            if (row.id() != id) continue;
            setSelectedTool(row);
            return;
        }
    }
    // Unused under this filter: no figures, as the lists beside them say.
    ToolUsage unused = *selectedTool_;
    unused.calls = 0;
    unused.turns = 0;
    unused.turnCost = 0;
    setSelectedTool(unused);
}

LoadKey AppModel::loadKey(Screen screen) const {
    return LoadKey {filter_, screen == Screen::sessions ? search_ : std::string()};
}

void AppModel::show(Screen screen, std::optional<LoadTrigger> trigger) {
    if (closing_) return;
    // The same screen again means its key changed; anything else is a move to it.
    const LoadTrigger chosen = trigger.value_or(shownScreen_ == screen ? LoadTrigger::filter : LoadTrigger::navigation);
    shownScreen_ = screen;
    const LoadKey key = loadKey(screen);
    const int64_t version = dataVersion_;
    ScreenStore& store = *screens_;
    const std::shared_ptr<DashboardProviding>& provider = provider_;
    using Stop = std::stop_token;
    switch (screen) {
        case Screen::overview:
            return requestScreen<Screen::overview>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.overview(f, s); });
        case Screen::activity:
            return requestScreen<Screen::activity>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.activity(f, s); });
        case Screen::models:
            return requestScreen<Screen::models>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.models(f, s); });
        case Screen::projects:
            return requestScreen<Screen::projects>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.projects(f, s); });
        case Screen::sessions:
            return requestScreen<Screen::sessions>(store, key, version, chosen, provider,
                [search = key.search](DashboardProviding& p, const UsageFilter& f, Stop s) {
                    return p.sessions(f, search, s);
                });
        case Screen::agents:
            return requestScreen<Screen::agents>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.agents(f, s); });
        case Screen::tools:
            return requestScreen<Screen::tools>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.tools(f, s); });
        case Screen::cache:
            return requestScreen<Screen::cache>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.cache(f, s); });
        case Screen::budget:
            return requestScreen<Screen::budget>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.budget(f, s); });
        case Screen::insights:
            return requestScreen<Screen::insights>(store, key, version, chosen, provider,
                [](DashboardProviding& p, const UsageFilter& f, Stop s) { return p.insights(f, s); });
    }
}

}  // namespace quendar::app
