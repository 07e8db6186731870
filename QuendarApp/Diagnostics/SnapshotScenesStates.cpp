// The scene groups of states: the session open in the window, the empty states over a demo
// provider without usage, and the loading states over providers that leave screens unanswered.
#include "Diagnostics/SnapshotScenes.h"

#include <array>

#include "Demo/DemoProvider.h"
#include "Diagnostics/StalledProvider.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"

namespace quendar::app {

namespace {

constexpr std::array<Screen, 5> kLoadingScreens = {Screen::overview, Screen::activity, Screen::sessions, Screen::agents,
                                                   Screen::budget};

// A phase's loads are stopped and its model dropped once its pictures are taken, so no stalled
// request outlives the phase or holds a pool thread the next one needs.
void dropModel(std::unique_ptr<AppModel>& model) {
    model->screens().resetAll();
    model.reset();
}

}  // namespace

std::vector<QString> SnapshotScenes::renderSessionInWindow(AppModel& model) {
    settle(model, Screen::sessions);
    const std::shared_ptr<const std::vector<SessionRow>> rows = model.screens().sessions().value();
    if (!rows) return {};
    const std::optional<size_t> chosen = firstLongSession(*rows);
    if (!chosen) return {};
    model.setSelectedSessionID((*rows)[*chosen].id);
    try {
        captureMain(model, windowSize, QStringLiteral("11-session-detail-window"));
    } catch (...) {
        model.setSelectedSessionID(std::nullopt);
        throw;
    }
    model.setSelectedSessionID(std::nullopt);
    return {QStringLiteral("11-session-detail-window")};
}

std::vector<QString> SnapshotScenes::renderStates() {
    std::unique_ptr<AppModel> model = makeModel(demoProvider(false));
    // A new model already shows the overview.
    settle(*model, Screen::overview, false);
    captureMain(*model, windowSize, QStringLiteral("16-empty-overview"));
    settle(*model, Screen::sessions);
    captureMain(*model, windowSize, QStringLiteral("17-empty-sessions"));
    dropModel(model);
    return {QStringLiteral("16-empty-overview"), QStringLiteral("17-empty-sessions")};
}

std::vector<QString> SnapshotScenes::renderLoadingStates() {
    std::vector<QString> names;
    const auto stalled = [this](bool answersOnce) {
        auto base = std::static_pointer_cast<DemoProvider>(demoProvider(true));
        return makeModel(std::make_shared<StalledProvider>(std::move(base), answersOnce));
    };

    std::unique_ptr<AppModel> model = stalled(false);
    for (Screen screen : kLoadingScreens) {
        model->setScreen(screen);
        model->show(screen);
        const QString name = QStringLiteral("18-loading-") + QString::fromUtf8(toString(screen));
        captureMain(*model, windowSize, name);
        names.push_back(name);
    }
    dropModel(model);

    model = stalled(true);
    settle(*model, Screen::overview, false);
    // A data change while the window shows screens: the reload it asks for never ends.
    model->setIsWindowShowingScreens(true);
    model->raiseDataVersion();
    if (const std::optional<Screen> shown = model->shownScreen(); shown && model->isWindowShowingScreens())
        model->show(*shown, LoadTrigger::dataChange);
    captureMain(*model, windowSize, QStringLiteral("18-refreshing-overview"));
    names.push_back(QStringLiteral("18-refreshing-overview"));
    dropModel(model);
    return names;
}

}  // namespace quendar::app
