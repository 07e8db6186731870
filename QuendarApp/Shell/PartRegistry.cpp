#include "Shell/PartRegistry.h"

#include "Diagnostics/CaptureModes.h"
#include "Model/BudgetAlerts.h"
#include "Screens/AnalysisScreens.h"
#include "Screens/BudgetScreen.h"
#include "Screens/SessionsToolsScreens.h"
#include "Screens/UsageScreens.h"
#include "Settings/AboutSettingsPane.h"
#include "Settings/BudgetSettingsPane.h"
#include "Shell/SettingsWindow.h"
#include "Shell/ShellParts.h"
#include "Support/Notifications.h"

namespace quendar::app {

void registerApplicationParts() {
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
    ShellParts::shared().deliverBudgetAlerts = BudgetAlerts::delivery(notifications);
    SettingsPanes::add(SettingsPane::budgets, [notifications](AppModel& model, QWidget* parent) -> QWidget* {
        return new BudgetSettingsPane(model, notifications, parent);
    });
    SettingsPanes::add(SettingsPane::about, [](AppModel&, QWidget* parent) -> QWidget* { return new AboutSettingsPane(parent); });

    // Snapshot, screen bench and UI tour.
    CaptureModes::registerModes();
}

}  // namespace quendar::app
