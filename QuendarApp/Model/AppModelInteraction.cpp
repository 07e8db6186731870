// What views call while the user edits the filter, opens and closes the trailing panel, dismisses
// an insight, picks a day in a chart or asks which series a chart shows.
#include "Model/AppModel.h"

#include <chrono>

namespace quendar::app {

namespace {

constexpr std::chrono::milliseconds kStagingPause {200};

}  // namespace

std::optional<TrailingPanel> AppModel::trailingPanel() const {
    if (screen_ == Screen::sessions && selectedSessionID_) return TrailingPanel::session(*selectedSessionID_);
    if (screen_ == Screen::tools && selectedTool_) return TrailingPanel::tool(*selectedTool_);
    if (isFilterPanelOpen_) return TrailingPanel::filters();
    return std::nullopt;
}

void AppModel::toggleFilters() {
    const std::optional<TrailingPanel> shown = trailingPanel();
    if (!shown || shown->isFilters()) {
        setIsFilterPanelOpen(!isFilterPanelOpen_);
    } else {
        // The first press replaces the session or tool with the filters.
        if (screen_ == Screen::tools) setSelectedTool(std::nullopt);
        if (screen_ == Screen::sessions) setSelectedSessionID(std::nullopt);
        setIsFilterPanelOpen(true);
    }
    setIsFilterOverlayRequested(isFilterPanelOpen_);
}

bool AppModel::hasActiveFilters() const { return stagedFilter_.value_or(filter_) != UsageFilter::standard(); }

void AppModel::stage(const UsageFilter& filter) {
    setStagedFilter(filter);
    stagedCommit_.cancel();
    // A burst of edits commits once, a pause after the last.
    stagedCommit_ = GuiTask::start(this, [this](std::stop_token token) {
        // Not a direct continuation: the commit cancels this very task, and with it the sleep.
        return whenEnded(scheduler_.sleep(kStagingPause, token), this, [this, token] {
            if (!token.stop_requested()) commitStagedFilter();
        });
    });
}

void AppModel::commitStagedFilter() {
    stagedCommit_.cancel();
    stagedCommit_ = GuiTask();
    if (!stagedFilter_) return;
    const UsageFilter staged = *stagedFilter_;
    setStagedFilter(std::nullopt);
    if (staged != filter_) setFilter(staged);
}

void AppModel::resetFilters() {
    stagedCommit_.cancel();
    stagedCommit_ = GuiTask();
    setStagedFilter(std::nullopt);
    if (filter_ != UsageFilter::standard()) setFilter(UsageFilter::standard());
}

void AppModel::dismissInsight(const std::string& id) {
    DismissedInsights updated = dismissedInsights_;
    updated.ids.insert(id);
    setDismissedInsights(updated);
    if (!isSnapshot_) persistence_.setDismissedInsights(updated);
}

void AppModel::restoreInsight(const std::string& id) {
    DismissedInsights updated = dismissedInsights_;
    updated.ids.erase(id);
    setDismissedInsights(updated);
    if (!isSnapshot_) persistence_.setDismissedInsights(updated);
}

void AppModel::showDay(const CalendarDay& day) {
    const DateRangeSelection oneDay = DateRangeSelection::custom(day, day);
    if (RangeBounds::clamp(oneDay, today()) != std::optional<DateRangeSelection>(oneDay)) {
        trace("heatmap day outside the allowed range ignored");
        return;
    }
    UsageFilter narrowed = filter_;
    narrowed.range = oneDay;
    setFilter(narrowed);
}

SeriesVisibility AppModel::visibility(const std::string& chartKey) const {
    auto found = legendVisibility_.find(chartKey);
    return found == legendVisibility_.end() ? SeriesVisibility::allVisible() : found->second;
}

}  // namespace quendar::app
