/*
 * Puts the application together and owns its long-lived parts: it picks the defaults and the data
 * provider, builds the model on them, then the main window, the menus and, if asked, the tray
 * item, which share that model. Menus, tray and shared views reach back through callbacks that
 * open settings, show the main window or quit. The provider is activated by start(), not by the
 * constructor, and the destructor undoes the wiring before the model goes.
 */
#include "Shell/AppShell.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <iostream>

#include "Components/StateViews.h"
#include "Demo/DemoProvider.h"
#include "Export/ExportMenu.h"
#include "Ingest/LogDiscovery.h"
#include "Live/LiveProvider.h"
#include "Shell/AppCommands.h"
#include "Shell/AppearancePreference.h"
#include "Shell/ClipboardPasteboard.h"
#include "Shell/MainThreadWatchdog.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellParts.h"
#include "Shell/TrayItem.h"
#include "Support/AppTrace.h"
#include "Support/UserDefaults.h"
#include "Support/SystemClock.h"

namespace quendar::app {

namespace {

const QString kFirstRunCompletedKey = QStringLiteral("quendarmeter.firstRunCompleted");
const QString kDemoModeKey = QStringLiteral("quendarmeter.demoMode");

}  // namespace

UserDefaults& AppShell::chooseDefaults(const LaunchOptions& options, UserDefaults& standard) {
    if (!options.isTour) return standard;
    // A tour works on a suite of its own, so what it stores there leaves the user's settings
    // alone; if no such suite is returned, it falls back to the standard one.
    UserDefaults* tour = UserDefaults::suite(QString::fromLatin1(UserDefaults::standardSuiteName) + QStringLiteral(".tour"));
    return tour != nullptr ? *tour : standard;
}

std::filesystem::path AppShell::defaultDatabase() { return LiveProvider::defaultDatabase(); }

AppModel::ProviderFactory AppShell::providerFactory(const LaunchOptions& options, const std::filesystem::path& database) {
    // Roots and database path are captured by value, because the factory is called after this
    // function has returned and must not depend on the launch options still existing.
    return [roots = options.logRoots, database](bool demo) -> std::shared_ptr<DashboardProviding> {
        if (demo) return std::make_shared<DemoProvider>(SystemClock::nowMillis(), true);
        LiveProvider::Options live;
        live.databaseURL = database;
        live.rootsOverride = roots;
        return std::make_shared<LiveProvider>(LiveSettingsStore::standard(), std::move(live));
    };
}

AppShell::AppShell(const LaunchOptions& options, Environment environment, QObject* parent)
    : QObject(parent),
      options_(options),
      environment_(std::move(environment)),
      standardDefaults_(environment_.standardDefaults ? *environment_.standardDefaults : UserDefaults::standard()),
      defaults_(chooseDefaults(options_, standardDefaults_)),
      pasteboard_(std::make_unique<ClipboardPasteboard>()) {
    if (options_.resetFirstRun) defaults_.setBool(kFirstRunCompletedKey, false);
    const bool demo = options_.isDemo || defaults_.flag(kDemoModeKey);
    const std::filesystem::path database = environment_.databasePath.value_or(defaultDatabase());
    // With an error code exists() does not throw for a file system error; a path that can't be
    // checked counts as no database.
    std::error_code missing;
    const bool databaseExists = std::filesystem::exists(database, missing);
    AppModel::ProviderFactory factory =
        environment_.makeProvider ? environment_.makeProvider : providerFactory(options_, database);

    AppModel::Setup setup;
    // The first provider is made here, before the factory is moved into the setup below; after
    // that move the local one must not be called.
    setup.provider = factory(demo);
    setup.isDemo = demo;
    setup.defaults = &defaults_;
    // Without a welcome card in this build there is no welcome to present: scans start at once.
    setup.showWelcome = !options_.skipWelcome && static_cast<bool>(ShellParts::shared().firstRunSheet);
    setup.databaseExists = databaseExists;
    setup.makeProvider = std::move(factory);
    setup.pasteboard = pasteboard_.get();
    setup.deliverBudgetAlerts = ShellParts::shared().deliverBudgetAlerts;
    setup.trace = environment_.trace;
    model_ = std::make_unique<AppModel>(std::move(setup));

    // What the shared views reach through the application.
    // The one such link is under "No usage yet", whose text sends the user to Settings › Data.
    SettingsLink::setOpener([this] { openSettings(SettingsPane::data); });
    ShellActions::setQuit([this] { quit(); });
    ExportMenu::setActions(ExportMenu::actionsFor(*model_));

    window_ = new MainWindow(*model_, [this] { quit(); });
    // A closed main window stays alive, so window_ remains valid and can be shown again; the
    // destructor deletes it.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    new AppCommands(*model_, *window_->menuBar(),
                    AppCommands::Callbacks {[this] { openSettings(); }, [this] { openSettings(SettingsPane::about); },
                                            [this] { quit(); }});

    if (environment_.showTray) {
        tray_ = std::make_unique<TrayItem>(*model_, standardDefaults_,
                                           MenuBarPopover::Actions {[this] { showMainWindow(); },
                                                                    [this] { openSettings(); }, [this] { quit(); }});
    }
    // Asked through a callback rather than fixed now, so the answer follows the tray's present
    // state; without a tray item it is false.
    window_->setCloseHides([this] { return tray_ && tray_->showsNow(); });

    // A new choice in the settings shows at once, in every window.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(AppearancePreferences::key)) AppearancePreferences::applyStored(defaults_);
    });
}

// The shared hooks are emptied first because they capture this object or were made from its model.
// The windows and the tray item go next, as they were built on the model, which is destroyed after
// them.
AppShell::~AppShell() {
    SettingsLink::setOpener({});
    ExportMenu::setActions({});
    ShellActions::setQuit({});
    if (settings_) delete settings_.data();
    delete window_;
    tray_.reset();
    model_.reset();
}

QFuture<void> AppShell::start() {
    AppearancePreferences::applyStored(defaults_);
    MainThreadWatchdog::startIfTracing();
    if (options_.isTour) {
        if (const ShellParts::ModelAction& tour = ShellParts::shared().uiTour) {
            QTimer::singleShot(0, model_.get(), [this, tour] { tour(*model_); });
        } else {
            std::cerr << "--ui-tour is not available in this build" << std::endl;
            // Deferred because exit() has no effect before the event loop runs; from the timer it
            // ends the application with code 1.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
        }
    }
    // A second call ends here with a finished future, so the provider is not activated again from
    // here.
    if (model_->hasStarted()) return QtFuture::makeReadyFuture();
    model_->setHasStarted(true);
    return model_->activateProvider();
}

QWidget* AppShell::settingsWindow() const { return settings_.data(); }

void AppShell::showMainWindow() {
    // show() alone would leave a minimized window minimized.
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppShell::open(const std::string& link) {
    model_->open(link);
    showMainWindow();
}

void AppShell::openSettings(std::optional<SettingsPane> pane) {
    if (!settings_) {
        auto* created = new SettingsWindow(*model_);
        // Sized before it is placed, because centring uses the size. The window is centred over
        // the main window or, if that is hidden, in the screen's available area; later calls reuse
        // it where it stands.
        created->adjustSize();
        const QRect available = window_->screen()->availableGeometry();
        created->move(SettingsWindow::centredOver(created->size(), window_->isVisible() ? window_->frameGeometry() : available,
                                                  available));
        settings_ = created;
    }
    auto* window = static_cast<SettingsWindow*>(settings_.data());
    if (pane) window->view()->select(*pane);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppShell::quit() {
    // Open dialogs end first, so nothing is left half done behind the quit.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) dialog->reject();
    trace("quitting");
    // This tells the event loop to end; control still returns to the caller first.
    QCoreApplication::exit(0);
}

void AppShell::trace(const char* message) const {
    if (environment_.trace != nullptr)
        environment_.trace->log(message);
    else
        AppTrace::log(message);
}

}  // namespace quendar::app
