#pragma once
// The application's menus: File (scans, the Share submenu, Settings…, Quit), Edit (Find…,
// Go to…, the link to this view), View (the filters and the ten screens) and Help (About). Titles
// and enabled states follow the model: the filters item's title, the scan items while a scan runs,
// the reset item while filters are active. The shortcuts defined here are the application's.

#include <QObject>

#include <array>
#include <functional>

#include "Loading/Screen.h"

class QAction;
class QMenu;
class QMenuBar;

namespace quendar::app {

class AppModel;

class AppCommands final : public QObject {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> openSettings;
        std::function<void()> openAbout;
        std::function<void()> quit;
    };

    // Fills the menu bar; the actions belong to it and work while its window is active.
    AppCommands(AppModel& model, QMenuBar& menuBar, Callbacks callbacks);

    QAction* toggleFilters() const { return toggleFilters_; }
    QAction* resetFilters() const { return resetFilters_; }
    QAction* screen(Screen screen) const;
    QAction* scanNow() const { return scanNow_; }
    QAction* fullRescan() const { return fullRescan_; }
    QAction* find() const { return find_; }
    QAction* goTo() const { return goTo_; }
    QAction* copyLinkToView() const { return copyLinkToView_; }
    QMenu* shareMenu() const { return share_; }
    QAction* copyLink() const { return copyLink_; }
    QAction* saveSummary() const { return saveSummary_; }
    QAction* copySummary() const { return copySummary_; }
    QAction* settings() const { return settings_; }
    QAction* closeWindow() const { return closeWindow_; }
    QAction* quit() const { return quit_; }

    // "Hide filters" while the filters panel is shown, else "Show filters".
    static QString filtersTitle(bool filtersShown);

private:
    void follow();

    AppModel& model_;
    QAction* toggleFilters_;
    QAction* resetFilters_;
    std::array<QAction*, 10> screens_ {};
    QAction* scanNow_;
    QAction* fullRescan_;
    QAction* find_;
    QAction* goTo_;
    QAction* copyLinkToView_;
    QMenu* share_;
    QAction* copyLink_;
    QAction* saveSummary_;
    QAction* copySummary_;
    QAction* settings_;
    QAction* closeWindow_;
    QAction* quit_;
};

}  // namespace quendar::app
