#pragma once
// The application's lasting presence on the desktop: a tray icon whose hover text carries the
// chosen figure (today's cost or the month to date), a click that toggles the 340-point popup
// beside the icon (or by the pointer when the icon's place is unknown), and a context menu with
// the popup's four actions. The choice "menuBar.display" of the standard user defaults decides
// what it shows, and "hidden" removes it; changes apply at once.

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>

#include "Shell/MenuBarDisplay.h"
#include "Shell/MenuBarPopover.h"

class QMenu;

namespace quendar::app {

class AppModel;
class UserDefaults;

// The frameless window the popup content sits in; it closes when it loses the focus.
class MenuBarPopupWindow final : public QWidget {
    Q_OBJECT

public:
    MenuBarPopupWindow(AppModel& model, MenuBarPopover::Actions actions);

    MenuBarPopover* popover() const { return popover_; }
    // Opens beside `anchor` (a global rectangle) when it is valid, else by `pointer`.
    void openNear(const QRect& anchor, const QPoint& pointer);
    // True for a moment after it closed, so the click that closed it does not reopen it.
    bool justClosed() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    MenuBarPopover* popover_;
    std::function<void()> quit_;
    qint64 closedAt_ = 0;
};

class TrayItem final : public QObject {
    Q_OBJECT

public:
    // Whether a tray host can show an item now; QSystemTrayIcon::isSystemTrayAvailable by default.
    using Availability = std::function<bool()>;

    TrayItem(AppModel& model, UserDefaults& standardDefaults, MenuBarPopover::Actions actions, QObject* parent = nullptr,
             Availability trayAvailable = {});
    ~TrayItem() override;

    // Whether the item is on the desktop as last decided (a tray existed and the display is not hidden).
    bool isShown() const;
    // The same after asking again whether a tray exists: its host may have gone since the display
    // was last chosen (closing the window must not hide the app with no way back).
    bool showsNow();
    MenuBarDisplay display() const { return display_; }
    QSystemTrayIcon& icon() { return icon_; }
    MenuBarPopupWindow* popup() const { return popup_.data(); }
    QMenu* contextMenu() const { return menu_.get(); }
    // Opens or closes the popup.
    void togglePopup();

signals:
    void shownChanged();

private:
    void followDisplay();
    void followState();

    AppModel& model_;
    UserDefaults& defaults_;
    MenuBarPopover::Actions actions_;
    Availability trayAvailable_;
    MenuBarDisplay display_ = MenuBarDisplay::todayCost;
    QSystemTrayIcon icon_;
    std::unique_ptr<QMenu> menu_;
    QAction* scanAction_ = nullptr;
    QPointer<MenuBarPopupWindow> popup_;
};

}  // namespace quendar::app
