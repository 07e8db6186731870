// The view between the model and the outside: opening a link of the scheme, copying the current
// view's link, and following an insight's suggestion.
#include "Model/AppModel.h"

#include "Model/Pasteboard.h"

namespace quendar::app {

void AppModel::open(std::string_view link) {
    // The reader's today is the user's own; the model's today bounds the filter afterwards.
    const CalendarDay readerToday = CalendarDay::at(nowMillis(), zoneClock(TimeZoneChoice::local));
    std::optional<DeepLink> read = DeepLink::read(link, filter_, readerToday);
    if (!read) {
        setNotice("That link isn't a QuendarMeter link.");
        trace("deep link rejected");
        return;
    }
    std::set<std::string> known;
    for (const ModelInfo& model : catalog_.models) known.insert(model.id);
    const DeepLink narrowed = read->keepingKnownModels(known);
    const UsageFilter validated = narrowed.filter.validated(today());

    setFilter(validated);
    setSearch(narrowed.search);
    setScreen(narrowed.screen);
    setSelectedSessionID(narrowed.sessionID);
    traceLazily([&validated, &narrowed] {
        const int64_t models = validated.models ? int64_t(validated.models->size()) : -1;
        return "deep link opened: screen=" + std::string(toString(narrowed.screen)) +
               " range=" + DeepLink::rangeID(validated.range) + " models=" + std::to_string(models) +
               " projects=" + std::to_string(validated.projects.size());
    });
}

DeepLink AppModel::deepLink() const {
    DeepLink link;
    link.screen = screen_;
    link.filter = filter_;
    link.search = search_;
    if (screen_ == Screen::sessions) link.sessionID = selectedSessionID_;
    return link;
}

void AppModel::copyLink() {
    // Without a pasteboard nothing was copied, so nothing is announced.
    if (!pasteboard_) return;
    pasteboard_->setText(deepLink().url().toString(QUrl::FullyEncoded));
    setNotice("Link copied");
}

void AppModel::apply(const InsightAction& action) {
    UsageFilter narrowed;
    narrowed.range = action.range.value_or(filter_.range);
    narrowed.models = action.models ? action.models : filter_.models;
    narrowed.projects = action.project ? NameSet{*action.project} : filter_.projects;
    narrowed.branches = narrowed.projects == filter_.projects ? filter_.branches : NameSet{};
    narrowed.timeZone = filter_.timeZone;
    setFilter(narrowed);

    using Kind = InsightDestination::Kind;
    switch (action.destination.kind()) {
        case Kind::overview: setScreen(Screen::overview); break;
        case Kind::activity: setScreen(Screen::activity); break;
        case Kind::models: setScreen(Screen::models); break;
        case Kind::projects: setScreen(Screen::projects); break;
        case Kind::agents: setScreen(Screen::agents); break;
        case Kind::tools: setScreen(Screen::tools); break;
        case Kind::cache: setScreen(Screen::cache); break;
        case Kind::budget: setScreen(Screen::budget); break;
        case Kind::session:
            // An earlier search could hide the very session the insight opens.
            setSearch(std::string());
            setScreen(Screen::sessions);
            setSelectedSessionID(action.destination.sessionID());
            break;
    }
}

}  // namespace quendar::app
