#pragma once
// The snapshot mode's scene list: which views are captured, in which model state, over which data
// provider, at which size and under which file name. Groups run one after another on the GUI
// thread; each returns the names it wrote, in order. The groups that take the run model find it as
// the group before left it and leave it in a defined state.
//
// Files: 01-overview … 10-insights and their "-full" forms, the session detail (narrow, wide and in
// the window), the tool inspector, the insights screen with one insight dismissed, the command
// palette, the menu-bar popup, the welcome card, the five settings panes, the two empty states,
// the loading and refreshing states, the filters in seven states and the summary card.

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Data/DashboardProviding.h"
#include "Loading/Screen.h"

class QWidget;

namespace quendar::app {

class AppModel;
class SnapshotCapture;
class UserDefaults;

class SnapshotScenes {
public:
    static constexpr QSize windowSize {1440, 900};
    static constexpr QSize fullSize {1440, 2100};
    static constexpr QSize narrowSize {980, 640};
    // A session shows in detail when it has more turns than this.
    static constexpr int64_t longSessionTurns = 60;

    // `referenceNow` is the moment every demo provider of the run is made for.
    SnapshotScenes(const SnapshotCapture& capture, UserDefaults& defaults, int64_t referenceNow);

    // Every group in order; the names written. The first error ends the run.
    std::vector<QString> renderAll();

    // "01-overview" … "10-insights": the screen's place from 1, two digits, and its raw value.
    static QString screenName(Screen screen);
    // The first row of more than 60 turns, in the given order.
    static std::optional<size_t> firstLongSession(const std::vector<SessionRow>& rows);

private:
    // A model over the provider as every scene's model is made, with its reference data loaded.
    std::unique_ptr<AppModel> makeModel(std::shared_ptr<DashboardProviding> provider) const;
    std::shared_ptr<DashboardProviding> demoProvider(bool populated) const;
    // Screen set (unless told not to), shown, and its loader settled.
    static void settle(AppModel& model, Screen screen, bool setScreen = true);
    // A new main window over the model, captured with chrome.
    void captureMain(AppModel& model, QSize size, const QString& name) const;
    void capture(std::unique_ptr<QWidget> view, QSize size, const QString& name, bool chrome) const;

    std::vector<QString> renderScreens(AppModel& model);
    std::vector<QString> renderSessionDetail(AppModel& model);
    std::vector<QString> renderSessionInWindow(AppModel& model);
    std::vector<QString> renderDrillDowns(AppModel& model);
    std::vector<QString> renderPalette(AppModel& model);
    std::vector<QString> renderPanels(AppModel& model);
    std::vector<QString> renderStates();
    std::vector<QString> renderLoadingStates();
    std::vector<QString> renderFilters(AppModel& model);
    std::vector<QString> renderSummaryCard(AppModel& model);

    const SnapshotCapture& capture_;
    UserDefaults& defaults_;
    int64_t referenceNow_;
};

}  // namespace quendar::app
