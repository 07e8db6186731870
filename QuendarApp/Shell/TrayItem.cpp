/*
 * Shows the application's tray icon with its menu, and a frameless popup that a plain click opens
 * or closes. The stored display setting and the availability of a tray together decide whether the
 * icon shows; the model's signals refresh the tooltip and the scan entry. The popup places itself
 * beside the icon, or beside the pointer when the icon's position is unknown, and closes as soon
 * as it loses activation.
 */
#include "Shell/TrayItem.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "Components/SmallGraphics.h"
#include "Model/AppModel.h"
#include "Shell/OverlayPainting.h"
#include "Shell/Shortcuts.h"
#include "Shell/WindowKeys.h"
#include "Style/Palette.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace {

QIcon trayIcon() {
    QIcon icon;
    // Each size is rendered on its own, so a panel asking for one of them gets it without scaling.
    for (int side : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(AppIconView::render(side)));
    return icon;
}

}  // namespace

// ---- Popup window

MenuBarPopupWindow::MenuBarPopupWindow(AppModel& model, MenuBarPopover::Actions actions)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      quit_(actions.quit) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("QuendarMeter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    // Ties the window's size to the layout's size hint, so it follows the popover when its content
    // grows or shrinks.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // quit_ took its copy in the initialiser list, before this move empties actions.
    popover_ = new MenuBarPopover(model, std::move(actions), this);
    layout->addWidget(popover_);
}

void MenuBarPopupWindow::openNear(const QRect& anchor, const QPoint& pointer) {
    // The size has to be settled first, as the placement below uses width() and height().
    adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(anchor.isValid() ? anchor.center() : pointer);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    QPoint corner;
    if (anchor.isValid()) {
        // Under an icon in a top panel, above one in a bottom panel.
        corner = QPoint(anchor.center().x() - width() / 2, anchor.bottom() + 6);
        // With an icon at y 1058 to 1079 on a screen 1080 high, a popup 400 high would start at
        // 1085 and run off, so it goes to 1058 - 6 - 400 = 652.
        if (corner.y() + height() > area.bottom()) corner.setY(anchor.top() - 6 - height());
    } else {
        corner = QPoint(pointer.x() - width() / 2, pointer.y() + 12);
        if (corner.y() + height() > area.bottom()) corner.setY(pointer.y() - 12 - height());
    }
    // Near the right edge the popup slides inwards: on an area 1920 wide, a wanted x of 1740 at
    // width 300 becomes 1619. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp does not allow; a popup wider than the area starts at its left edge.
    corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() - width())));
    corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    move(corner);
    show();
    raise();
    activateWindow();
}

bool MenuBarPopupWindow::justClosed() const {
    // Zero means the window was never hidden. A hide at 1000 ms counts as recent up to 1249 ms.
    return closedAt_ != 0 && QDateTime::currentMSecsSinceEpoch() - closedAt_ < 250;
}

bool MenuBarPopupWindow::event(QEvent* event) {
    // Closing can itself deactivate the window; the visibility test keeps that from starting a
    // second close.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) close();
    return QWidget::event(event);
}

void MenuBarPopupWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (WindowKeys::actOnUnclaimed(event, {quit_, [this] { close(); }})) return;
    QWidget::keyPressEvent(event);
}

void MenuBarPopupWindow::hideEvent(QHideEvent* event) {
    // Recorded on hiding, so Escape, a lost activation and a close from outside all leave the time
    // for justClosed.
    closedAt_ = QDateTime::currentMSecsSinceEpoch();
    QWidget::hideEvent(event);
}

void MenuBarPopupWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OverlayPainting::paintRoundedCard(painter, QRectF(rect()), 10, Palette::cardFill.resolve(this),
                                      Palette::hairline.resolve(this));
}

// ---- Tray item

TrayItem::TrayItem(AppModel& model, UserDefaults& standardDefaults, MenuBarPopover::Actions actions, QObject* parent,
                   Availability trayAvailable)
    : QObject(parent),
      model_(model),
      defaults_(standardDefaults),
      actions_(std::move(actions)),
      trayAvailable_(trayAvailable ? std::move(trayAvailable) : Availability(&QSystemTrayIcon::isSystemTrayAvailable)) {
    icon_.setIcon(trayIcon());

    menu_ = std::make_unique<QMenu>();
    const auto add = [this](const QString& title, const QKeySequence& shortcut, std::function<void()> action) {
        QAction* item = menu_->addAction(title);
        item->setShortcut(shortcut);
        item->setShortcutVisibleInContextMenu(true);
        connect(item, &QAction::triggered, this, [action = std::move(action)] {
            if (action) action();
        });
        return item;
    };
    add(QStringLiteral("Open QuendarMeter"), Shortcuts::openWindow(), actions_.openWindow);
    scanAction_ = add(QStringLiteral("Scan now"), Shortcuts::scanNow(), [this] {
        // Asked again at the moment of the click, so a scan already running is not requested
        // twice.
        if (!model_.scan().isRunning()) model_.requestScan(false);
    });
    add(QStringLiteral("Settings\u2026"), Shortcuts::settings(), actions_.openSettings);
    add(QStringLiteral("Quit QuendarMeter"), Shortcuts::quit(), actions_.quit);
    icon_.setContextMenu(menu_.get());

    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) togglePopup();
    });
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(MenuBarDisplays::key)) followDisplay();
    });
    connect(&model_, &AppModel::menuBarStateChanged, this, &TrayItem::followState);
    connect(&model_, &AppModel::scanChanged, this, &TrayItem::followState);
    // Comes last because it runs followState, which needs scanAction_ to exist.
    followDisplay();
}

TrayItem::~TrayItem() {
    // The popup has no parent and would outlive this object; closing it also deletes it.
    if (popup_) popup_->close();
    icon_.hide();
}

bool TrayItem::isShown() const { return icon_.isVisible(); }

bool TrayItem::showsNow() {
    // Tray availability is asked only in followDisplay, so the icon's visibility may be out of
    // date if a tray came or went since.
    followDisplay();
    return isShown();
}

void TrayItem::followDisplay() {
    display_ = MenuBarDisplays::stored(defaults_);
    const bool wanted = display_ != MenuBarDisplay::hidden && trayAvailable_();
    const bool was = icon_.isVisible();
    icon_.setVisible(wanted);
    if (!wanted && popup_) popup_->close();
    followState();
    // Compares the visibility before and after, so a setting that changes only the tooltip emits
    // nothing.
    if (was != icon_.isVisible()) emit shownChanged();
}

void TrayItem::followState() {
    icon_.setToolTip(MenuBarLabel::toolTip(display_, model_.menuBarState()));
    const bool scanning = model_.scan().isRunning();
    scanAction_->setText(scanning ? QStringLiteral("Scanning\u2026") : QStringLiteral("Scan now"));
    scanAction_->setEnabled(!scanning);
}

void TrayItem::togglePopup() {
    if (popup_ && popup_->isVisible()) {
        popup_->close();
        return;
    }
    // A click on the icon can first deactivate and close the popup; without this test the same
    // click could open it again.
    if (popup_ && popup_->justClosed()) return;
    if (!popup_) popup_ = new MenuBarPopupWindow(model_, actions_);
    popup_->openNear(icon_.geometry(), QCursor::pos());
}

}  // namespace quendar::app
