/*
 * Runs the scene groups in order and holds the helpers they share. renderAll() makes one populated
 * demo model and passes it from group to group, while the empty and loading states build their
 * own. Within a group the usual path is to set the model's state, let settle() wait for the load,
 * then capture a new window over that model. The demo provider and the model's clock both give the
 * reference moment, so they agree on the date.
 */
#include "Diagnostics/SnapshotScenes.h"

#include <fmt/format.h>

#include "Demo/DemoProvider.h"
#include "Diagnostics/LocalWait.h"
#include "Diagnostics/SnapshotCapture.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Shell/MainWindow.h"

namespace quendar::app {

SnapshotScenes::SnapshotScenes(const SnapshotCapture& capture, UserDefaults& defaults, int64_t referenceNow)
    : capture_(capture), defaults_(defaults), referenceNow_(referenceNow) {}

std::vector<QString> SnapshotScenes::renderAll() {
    std::unique_ptr<AppModel> model = makeModel(demoProvider(true));
    std::vector<QString> names;
    const auto append = [&names](std::vector<QString> more) {
        names.insert(names.end(), more.begin(), more.end());
    };
    append(renderScreens(*model));
    append(renderSessionDetail(*model));
    append(renderSessionInWindow(*model));
    append(renderDrillDowns(*model));
    append(renderPalette(*model));
    append(renderPanels(*model));
    append(renderStates());
    append(renderLoadingStates());
    append(renderFilters(*model));
    // Stays last because it sets the standard filter and does not put the old one back.
    append(renderSummaryCard(*model));
    return names;
}

QString SnapshotScenes::screenName(Screen screen) {
    // The search has no end check, so the screen must be in kAllScreens. Position 0 gives
    // "01-overview".
    size_t position = 0;
    while (kAllScreens[position] != screen) ++position;
    return QString::fromStdString(fmt::format("{:02d}-{}", position + 1, toString(screen)));
}

// Strictly more: 60 turns are passed over, 61 are taken. Without such a row the session groups
// capture nothing and return no names.
std::optional<size_t> SnapshotScenes::firstLongSession(const std::vector<SessionRow>& rows) {
    for (size_t index = 0; index < rows.size(); ++index)
        if (rows[index].turns > longSessionTurns) return index;
    return std::nullopt;
}

std::shared_ptr<DashboardProviding> SnapshotScenes::demoProvider(bool populated) const {
    const int64_t now = referenceNow_;
    return std::make_shared<DemoProvider>(now, populated, [now] { return now; });
}

std::unique_ptr<AppModel> SnapshotScenes::makeModel(std::shared_ptr<DashboardProviding> provider) const {
    AppModel::Setup setup;
    setup.provider = std::move(provider);
    setup.isDemo = true;
    setup.isSnapshot = true;
    setup.defaults = &defaults_;
    setup.showWelcome = false;
    const int64_t now = referenceNow_;
    setup.wallClock = [now] { return now; };
    auto model = std::make_unique<AppModel>(std::move(setup));
    // The check below reads the catalog, which this load may replace, so the load has to end
    // first.
    LocalWait::until(model->refreshReferenceData());
    // A new model starts from an empty catalog of the wall clock's moment, and an empty catalog
    // made for an earlier moment counts as fresh against it: without data the pictures would show
    // today's real dates instead of those of the reference moment.
    if (model->catalog().now != referenceNow_) model->setCatalog(model->provider()->catalog({}));
    return model;
}

// show() starts the load, and only then is there something to wait for. A stalled request would
// keep this waiting, so the loading scenes call show() themselves and capture at once.
void SnapshotScenes::settle(AppModel& model, Screen screen, bool setScreen) {
    if (setScreen) model.setScreen(screen);
    model.show(screen);
    LocalWait::until(model.screens().status(screen).settle());
}

void SnapshotScenes::capture(std::unique_ptr<QWidget> view, QSize size, const QString& name, bool chrome) const {
    capture_.window(std::move(view), size, name, chrome);
}

void SnapshotScenes::captureMain(AppModel& model, QSize size, const QString& name) const {
    capture(std::make_unique<MainWindow>(model, [] {}), size, name, true);
}

std::vector<QString> SnapshotScenes::renderScreens(AppModel& model) {
    std::vector<QString> names;
    for (Screen screen : kAllScreens) {
        // One load serves both sizes below.
        settle(model, screen);
        const QString name = screenName(screen);
        captureMain(model, windowSize, name);
        captureMain(model, fullSize, name + QStringLiteral("-full"));
        names.push_back(name);
        names.push_back(name + QStringLiteral("-full"));
    }
    return names;
}

}  // namespace quendar::app
