#pragma once
// The application itself: from the launch options it chooses the user-defaults store (a suite of
// its own for the UI tour), the data provider (demo or live) and creates the one model; it owns
// the main window, the settings window and the tray item, activates the model once at start-up,
// opens links handed to it, and quits on request: open dialogs are ended first, and closing the
// main window hides it while the tray item shows, else quits.

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Model/AppModel.h"
#include "Shell/LaunchOptions.h"
#include "Shell/SettingsWindow.h"

namespace quendar::app {

class MainWindow;
class Pasteboard;
class TrayItem;
class UserDefaults;

class AppShell final : public QObject {
    Q_OBJECT

public:
    // What the process gives the shell; tests give their own.
    struct Environment {
        UserDefaults* standardDefaults = nullptr;  // null: the standard suite
        // The database the live provider opens; none: the user's default database.
        std::optional<std::filesystem::path> databasePath;
        AppModel::ProviderFactory makeProvider;  // null: providerFactory(options, databasePath)
        bool showTray = true;                    // false: no tray item (closing the window quits)
        TraceSink* trace = nullptr;              // null: the process's trace
    };

    // The user-defaults store the model and the appearance use.
    static UserDefaults& chooseDefaults(const LaunchOptions& options, UserDefaults& standard);
    // The user's default database: QUENDARMETER_DB, else the data folder's usage.sqlite.
    static std::filesystem::path defaultDatabase();
    // Demo (true) or live (false) providers; the live one opens `database` with the launch's log
    // roots in place of the saved ones.
    static AppModel::ProviderFactory providerFactory(const LaunchOptions& options, const std::filesystem::path& database);

    AppShell(const LaunchOptions& options, Environment environment, QObject* parent = nullptr);
    ~AppShell() override;

    // The start-up work, once: the stored appearance, the watchdog when tracing, the tour when
    // asked, then the model's activation. Returns when activation has ended.
    QFuture<void> start();

    AppModel& model() { return *model_; }
    UserDefaults& defaults() const { return defaults_; }
    MainWindow* mainWindow() const { return window_; }
    TrayItem* tray() const { return tray_.get(); }
    QWidget* settingsWindow() const;

    // Shows the main window (again) and brings it to the front.
    void showMainWindow();
    // A link of the scheme: applied by the model, and the window comes forward.
    void open(const std::string& link);
    void openSettings(std::optional<SettingsPane> pane = std::nullopt);
    // Ends open dialogs, traces "quitting" and leaves the event loop with status 0.
    void quit();

private:
    void trace(const char* message) const;

    const LaunchOptions options_;
    Environment environment_;
    UserDefaults& standardDefaults_;
    UserDefaults& defaults_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<AppModel> model_;
    MainWindow* window_ = nullptr;
    std::unique_ptr<TrayItem> tray_;
    QPointer<QWidget> settings_;
};

}  // namespace quendar::app
