/*
 * Composes the message for a screen without data and rebuilds its state view when that message
 * changes. Model signals reach follow(), which refreshes at once or, while the view is explicitly
 * hidden, marks it stale for showEvent(). compose() chooses between no recorded usage and none in
 * the range, and the button's act() either requests a scan or sets the wider filter.
 */
#include "Components/NoUsageView.h"

#include <QLocale>
#include <QStringList>
#include <QVBoxLayout>

#include "Components/StateViews.h"
#include "Ingest/LogDiscovery.h"
#include "Model/AppModel.h"
#include "Support/Fmt.h"

namespace quendar::app {

namespace NoUsageText {

// Trailing slashes are dropped from the home first, so with "/home/al/" the path "/home/al/logs"
// becomes "~/logs". The character after the prefix must be a slash, or a sibling folder with a
// longer name would match.
std::string abbreviatingHome(const std::string& path, const std::string& home) {
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder == "/") return path;
    if (path == folder) return "~";
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
        return "~" + path.substr(folder.size());
    return path;
}

std::string message(const std::vector<std::filesystem::path>& folders, bool scanning, const std::string& home) {
    if (scanning) return "Reading your Claude Code logs\u2026";
    std::vector<std::string> roots;
    for (const std::filesystem::path& folder : folders) roots.push_back(folder.string());
    if (roots.empty()) roots = core::LogRoots::defaults(home);
    QStringList shown;
    for (const std::string& root : roots) shown << QString::fromStdString(abbreviatingHome(root, home));
    // Joined by the rules of the display locale, so separators and the final "and" follow its
    // language.
    const QString list = QLocale(QString::fromStdString(Fmt::locale())).createSeparatedList(shown);
    return "QuendarMeter found no Claude Code usage. Searched " + list.toStdString() +
           ". If your logs are somewhere else, add the folder in Settings \u203A Data.";
}

std::string message(const std::vector<std::filesystem::path>& folders, bool scanning) {
    // Without a known home folder the empty string is passed on, and abbreviatingHome() then
    // leaves paths whole.
    return message(folders, scanning, core::LogRoots::homeFolder().value_or(std::string()));
}

// Starts from a default filter and copies only the zone, which drops the other selections. If the
// last 30 days began on 1 June and the latest usage was on 20 May, that range would be empty and
// all time is offered; the same happens when the current filter already equals the widened one.
Widening widening(const UsageFilter& current, const CalendarDay& today, const std::optional<CalendarDay>& latestDay) {
    UsageFilter widened;
    widened.range = DateRangeSelection::preset(RangePreset::last30);
    widened.timeZone = current.timeZone;
    const bool olderThanRange =
        latestDay && *latestDay < widened.range.resolved(today, std::nullopt, latestDay).start;
    if (widened != current && !olderThanRange) return {"Show last 30 days", widened};
    widened.range = DateRangeSelection::preset(RangePreset::allTime);
    return {"Show all time", widened};
}

}  // namespace NoUsageText

NoUsageView::NoUsageView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    for (auto changed : {&AppModel::catalogChanged, &AppModel::logFoldersChanged, &AppModel::scanChanged,
                         &AppModel::rangeChanged, &AppModel::filterChanged})
        connect(&model_, changed, this, &NoUsageView::follow);
    refresh();
}

// A view that nobody has explicitly shown or hidden yet also counts as hidden in Qt, hence the
// second test: such a view is still refreshed straight away.
void NoUsageView::follow() {
    // Every screen keeps one, hidden while it has data: each scan and filter change would
    // otherwise compose texts nobody sees.
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        stale_ = true;
        return;
    }
    refresh();
}

void NoUsageView::showEvent(QShowEvent* event) {
    // Refreshed before the base handler, so a change skipped while hidden is in place when the
    // view appears.
    if (stale_) refresh();
    QWidget::showEvent(event);
}

NoUsageView::Shown NoUsageView::compose() const {
    // No earliest day means nothing is recorded at all, so widening the filter couldn't help and a
    // scan is offered instead.
    if (!model_.catalog().earliestDay) {
        const bool scanning = model_.scan().isRunning();
        Shown shown;
        shown.title = QStringLiteral("No usage yet");
        shown.message = QString::fromStdString(NoUsageText::message(model_.logFolders(), scanning));
        shown.symbol = QStringLiteral("tray");
        if (!scanning) shown.actionTitle = QStringLiteral("Scan now");
        shown.showsSettingsLink = !scanning;
        return shown;
    }
    Shown shown;
    shown.title = QStringLiteral("No usage in this range");
    shown.message = QString::fromStdString("Nothing matches " + Fmt::range(model_.resolvedRange(), model_.filter().clock()) +
                                           " with the current filters. Try a longer range or include more models.");
    shown.symbol = QStringLiteral("calendar.badge.exclamationmark");
    shown.actionTitle = QString::fromStdString(
        NoUsageText::widening(model_.filter(), model_.today(), model_.catalog().latestDay).title);
    shown.widens = true;
    return shown;
}

void NoUsageView::refresh() {
    stale_ = false;
    Shown shown = compose();
    // An unchanged message keeps the existing state view and its button. shown_ starts empty, so
    // the first call always builds one.
    if (shown_ == shown) return;
    shown_ = shown;
    if (state_ != nullptr) {
        // It may be the view whose button is being clicked.
        state_->hide();
        state_->deleteLater();
    }
    // Copied into the callback, so each button performs the action it was labelled with.
    const bool widens = shown.widens;
    state_ = new EmptyStateView(shown.title, shown.message, shown.symbol, shown.actionTitle,
                                [this, widens] { act(widens); }, shown.showsSettingsLink, this);
    layout()->addWidget(state_);
}

void NoUsageView::act(bool widens) {
    if (!widens) {
        // Starts the scan, or marks one to follow the running scan; nobody waits for it here.
        model_.requestScan(false);
        return;
    }
    // Worked out again from the model as it is at the click, by the same function that gave the
    // button its title.
    model_.setFilter(NoUsageText::widening(model_.filter(), model_.today(), model_.catalog().latestDay).filter);
}

}  // namespace quendar::app
