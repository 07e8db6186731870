#include "Shell/PartRegistry.h"

#include "Screens/SessionsToolsScreens.h"
#include "Screens/UsageScreens.h"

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
    SessionsToolsScreens::registerViews();
}

}  // namespace quendar::app
