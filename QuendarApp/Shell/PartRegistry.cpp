/*
 * Connects the shell to the screens, panes, exports and launch modes by storing functions in
 * process-wide tables. Widgets set up through the factories here are built later, when a stored
 * function is called with a model and a parent. That keeps registration independent of any model,
 * but it has to happen before the shell looks a part up. Panes go through SettingsPanes, other
 * interface parts through ShellParts and the command-line style runs through LaunchModeTable.
 */
#include "Shell/PartRegistry.h"

#include <QDir>

#include "Components/RowMenu.h"
#include "Diagnostics/CaptureModes.h"
#include "Diagnostics/SelfCheck.h"
#include "Diagnostics/SystemCheck.h"
#include "Export/CSVExport.h"
#include "Export/ShareMenu.h"
#include "Export/SummaryImage.h"
#include "Model/BudgetAlerts.h"
#include "Panels/DetailArea.h"
#include "Panels/FilterButton.h"
#include "Screens/AnalysisScreens.h"
#include "Screens/BudgetScreen.h"
#include "Screens/SessionsToolsScreens.h"
#include "Screens/UsageScreens.h"
#include "Settings/AboutSettingsPane.h"
#include "Settings/BudgetSettingsPane.h"
#include "Settings/DataSettingsPane.h"
#include "Settings/FirstRunSheet.h"
#include "Settings/GeneralSettingsPane.h"
#include "Settings/PricingSettingsPane.h"
#include "Settings/ScanControl.h"
#include "Shell/AppShell.h"
#include "Shell/AppearancePreference.h"
#include "Shell/LaunchModes.h"
#include "Shell/SettingsWindow.h"
#include "Shell/ShellParts.h"
#include "Support/Notifications.h"

#include <iostream>

namespace quendar::app {

void registerApplicationParts() {
    // The flag is set before the work starts, so a nested call returns at once too. A second pass
    // would ask for another notification layer and replace the entries that hold the first. The
    // flag is a plain bool, so calls must not overlap on several threads.
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Screen views: ScreenViews::add (Components/ScreenHost.h).
    // Settings panes: SettingsPanes::add (Shell/SettingsWindow.h).
    // Toolbar controls, detail area, share and export actions, alerts, tour: ShellParts::shared().
    // Launch modes: LaunchModeTable::shared().

    UsageScreens::registerViews();
    AnalysisScreens::registerViews();
    SessionsToolsScreens::registerViews();

    BudgetScreen::registerView();
    // One notification layer for the process: a notice posted again replaces its earlier copy.
    const std::shared_ptr<Notifications> notifications = Notifications::onSessionBus();
    // Alert delivery and the budgets pane receive the same pointer, which is what makes them share
    // one notification layer.
    ShellParts::shared().deliverBudgetAlerts = BudgetAlerts::delivery(notifications);
    // The pointer is captured by value because the local variable ends with this function while
    // the factory stays in the table. The copy keeps the object alive for panes made later.
    SettingsPanes::add(SettingsPane::budgets, [notifications](AppModel& model, QWidget* parent) -> QWidget* {
        return new BudgetSettingsPane(model, notifications, parent);
    });
    // This must be a reference: assigning to a copy would leave the shared table unchanged.
    ShellParts& parts = ShellParts::shared();
    // The model comes in as an argument on each call and nothing is captured, so the stored
    // function can outlive this one without holding a stale reference.
    parts.shareMenu = [](AppModel& model, QWidget* parent) -> QWidget* { return new ShareMenu(model, nullptr, parent); };
    parts.saveSummaryImage = [](AppModel& model) { SummaryImage::save(model); };
    parts.copySummaryImage = [](AppModel& model) { SummaryImage::copy(model); };
    parts.exportTable = [](ExportKind kind, ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                           AppModel& model) { CSVExporter::exportTable(kind, format, rows, model); };
    // The two actions are told apart by position alone, copy first and export second. Their
    // signatures are identical, so swapping them would still compile.
    RowMenu::setActions({[](ExportKind kind, const std::vector<std::string>& keys, AppModel& model) {
                             CSVExporter::copySelection(kind, keys, model);
                         },
                         [](ExportKind kind, const std::vector<std::string>& keys, AppModel& model) {
                             // The selected keys take the place of the optional row list that
                             // parts.exportTable passes on, so a row menu and the shell's export
                             // go through the same exporter. The format is fixed to CSV here.
                             CSVExporter::exportTable(kind, ExportFileFormat::csv, keys, model);
                         }});
    // This pane has no use for the model, but the factory signature is the same for every pane, so
    // the parameter stays without a name.
    SettingsPanes::add(SettingsPane::about, [](AppModel&, QWidget* parent) -> QWidget* { return new AboutSettingsPane(parent); });

    // Filters, the trailing panel and the scan control.
    parts.detailArea = [](AppModel& model, QWidget* parent) -> QWidget* { return new DetailArea(model, parent); };
    parts.filterButton = [](AppModel& model, QWidget* parent) -> QWidget* { return new FilterButton(model, parent); };
    parts.scanControl = [](AppModel& model, QWidget* parent) -> QWidget* { return new ScanControl(model, parent); };
    parts.firstRunSheet = [](AppModel& model, QWidget* parent) -> QWidget* {
        // The folder is the one that holds the default database. It is worked out when the sheet
        // is made, not at registration.
        const QString folder = FirstRunSheet::dataFolderText(AppShell::defaultDatabase().parent_path(),
                                                             QDir::homePath().toStdString());
        auto* sheet = new FirstRunSheet(model, folder, parent);
        // The sheet is also the context object, so the connection ends when the sheet is
        // destroyed.
        QObject::connect(sheet, &FirstRunSheet::quitRequested, sheet, [] { ShellActions::quit(); });
        return sheet;
    };

    // The General, Data and Pricing panes.
    SettingsPanes::add(SettingsPane::general, [](AppModel& model, QWidget* parent) -> QWidget* {
        // Each pane gets its own environment: the system one with only the appearance hook
        // replaced. Text that does not parse as a preference leaves the current appearance as it
        // is.
        GeneralSettingsPane::Environment environment = GeneralSettingsPane::systemEnvironment();
        environment.applyAppearance = [](const QString& raw) {
            if (const std::optional<AppearancePreference> chosen = AppearancePreferences::parse(raw.toStdString()))
                AppearancePreferences::apply(*chosen);
        };
        // The environment is local to this call and not used again, so it is moved into the pane.
        return new GeneralSettingsPane(model, parent, std::move(environment));
    });
    SettingsPanes::add(SettingsPane::data,
                       [](AppModel& model, QWidget* parent) -> QWidget* { return new DataSettingsPane(model, parent); });
    SettingsPanes::add(SettingsPane::pricing,
                       [](AppModel& model, QWidget* parent) -> QWidget* { return new PricingSettingsPane(model, parent); });

    // These entries only store what to run. The output goes to standard output, and the result of
    // the run is returned to whoever starts the mode.
    LaunchModeTable& modes = LaunchModeTable::shared();
    modes.selfCheck = [] { return SelfCheck::run(std::cout); };
    modes.testNotification = [] { return SystemCheck::runNotificationTest(std::cout); };
    modes.loginItem = [](const std::string& action) { return SystemCheck::runLoginItem(action, std::cout); };

    // Snapshot, screen bench and UI tour.
    CaptureModes::registerModes();
}

}  // namespace quendar::app
