/*
 * Fills the menu bar with actions that call the model, the shared shell actions or the callbacks
 * given by the owner. The constructor creates the actions, connects three model signals to one
 * refresh step and runs that step once. The refresh step reads the model afresh and sets titles
 * and enabled states, so no scan or filter state is kept here.
 */
#include "Shell/AppCommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Shell/ShellParts.h"
#include "Shell/Shortcuts.h"

namespace quendar::app {

namespace {

QAction* addMenuAction(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> action) {
    QAction* item = menu->addAction(withoutMnemonics(title));
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    // The menu is the connection's context, so the link ends with the menu. Calling an empty
    // std::function throws, so the callbacks for settings, about and quit must be set before their
    // items are used.
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return item;
}

}  // namespace

QString AppCommands::filtersTitle(bool filtersShown) {
    return filtersShown ? QStringLiteral("Hide filters") : QStringLiteral("Show filters");
}

// The menu bar becomes the parent and deletes this object, so a caller can create it with new and
// keep no pointer.
AppCommands::AppCommands(AppModel& model, QMenuBar& menuBar, Callbacks callbacks)
    : QObject(&menuBar), model_(model) {
    // The handlers hold the model's address, so the model has to stay alive while the menus can be
    // used. Deferred work has the model as the timer's context and is dropped if the model goes
    // first.
    AppModel* target = &model_;
    // Work that opens a dialog runs on the next turn of the event loop, not inside the menu's call.
    const auto later = [target](std::function<void()> work) { QTimer::singleShot(0, target, std::move(work)); };

    QMenu* file = menuBar.addMenu(QStringLiteral("&File"));
    scanNow_ = addMenuAction(file, QStringLiteral("Scan now"), Shortcuts::scanNow(), [target] { target->requestScan(false); });
    fullRescan_ = addMenuAction(file, QStringLiteral("Full rescan"), Shortcuts::fullRescan(), [target] { target->requestScan(true); });
    file->addSeparator();
    share_ = file->addMenu(QStringLiteral("Share"));
    copyLink_ = addMenuAction(share_, QStringLiteral("Copy link"), {}, [target] { target->copyLink(); });
    saveSummary_ = addMenuAction(share_, QStringLiteral("Save summary image\u2026"), Shortcuts::saveSummary(),
                       [target, later] { later([target] { ShellActions::saveSummaryImage(*target); }); });
    copySummary_ = addMenuAction(share_, QStringLiteral("Copy summary image"), {},
                       [target, later] { later([target] { ShellActions::copySummaryImage(*target); }); });
    file->addSeparator();
    settings_ = addMenuAction(file, QStringLiteral("Settings\u2026"), Shortcuts::settings(), callbacks.openSettings);
    settings_->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    // Both act from any of the application's windows (Settings among them), as the desktop's own
    // File menu does; closing the main window leaves the application in the tray.
    closeWindow_ = addMenuAction(file, QStringLiteral("Close Window"), Shortcuts::closeWindow(), [] {
        if (QWidget* window = QApplication::activeWindow()) window->close();
    });
    closeWindow_->setShortcutContext(Qt::ApplicationShortcut);
    quit_ = addMenuAction(file, QStringLiteral("Quit QuendarMeter"), Shortcuts::quit(), callbacks.quit);
    quit_->setMenuRole(QAction::QuitRole);
    quit_->setShortcutContext(Qt::ApplicationShortcut);

    QMenu* edit = menuBar.addMenu(QStringLiteral("&Edit"));
    find_ = addMenuAction(edit, QStringLiteral("Find\u2026"), Shortcuts::find(), [target] { target->requestSearchFocus(); });
    goTo_ = addMenuAction(edit, QStringLiteral("Go to\u2026"), Shortcuts::goTo(), [target] { target->setIsPaletteOpen(true); });
    edit->addSeparator();
    // Does the same as "Copy link" in the Share submenu, but carries the shortcut. Giving both
    // items the same keys would make them ambiguous, and Qt would trigger neither.
    copyLinkToView_ =
        addMenuAction(edit, QStringLiteral("Copy link to this view"), Shortcuts::copyLink(), [target] { target->copyLink(); });

    QMenu* view = menuBar.addMenu(QStringLiteral("&View"));
    toggleFilters_ = addMenuAction(view, filtersTitle(false), Shortcuts::toggleFilters(), [target] { target->toggleFilters(); });
    resetFilters_ = addMenuAction(view, QStringLiteral("Reset filters"), {}, [target] { target->resetFilters(); });
    view->addSeparator();
    // Fills screens_ in the order of kAllScreens, which the lookup in screen() relies on. The
    // array has ten slots and the index goes unchecked, so kAllScreens must not outgrow it.
    for (size_t index = 0; index < kAllScreens.size(); ++index) {
        const Screen screen = kAllScreens[index];
        const std::string_view title = screenTitle(screen);
        // The size is passed along because a string_view need not end in a null character.
        screens_[index] = addMenuAction(view, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                              Shortcuts::screen(screen), [target, screen] { target->setScreen(screen); });
    }

    QMenu* help = menuBar.addMenu(QStringLiteral("&Help"));
    QAction* about = addMenuAction(help, QStringLiteral("About QuendarMeter"), {}, callbacks.openAbout);
    about->setMenuRole(QAction::AboutRole);

    connect(&model_, &AppModel::trailingPanelChanged, this, &AppCommands::follow);
    connect(&model_, &AppModel::hasActiveFiltersChanged, this, &AppCommands::follow);
    connect(&model_, &AppModel::scanChanged, this, &AppCommands::follow);
    // The signals report later changes; this call sets the starting state, and the four actions it
    // touches must exist by now.
    follow();
}

QAction* AppCommands::screen(Screen screen) const {
    for (size_t index = 0; index < kAllScreens.size(); ++index)
        if (kAllScreens[index] == screen) return screens_[index];
    return nullptr;
}

void AppCommands::follow() {
    const std::optional<TrailingPanel> panel = model_.trailingPanel();
    // No panel at all counts as filters hidden, as does a panel of another kind.
    toggleFilters_->setText(filtersTitle(panel && panel->isFilters()));
    resetFilters_->setEnabled(model_.hasActiveFilters());
    const bool scanning = model_.scan().isRunning();
    scanNow_->setEnabled(!scanning);
    fullRescan_->setEnabled(!scanning);
}

}  // namespace quendar::app
