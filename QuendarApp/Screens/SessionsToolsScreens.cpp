/*
 * Forwards one registration call to both screens, so its caller needs neither screen's header.
 */
#include "Screens/SessionsToolsScreens.h"

#include "Screens/SessionsScreen.h"
#include "Screens/ToolsScreen.h"

namespace quendar::app::SessionsToolsScreens {

void registerViews() {
    SessionsScreen::registerView();
    ToolsScreen::registerView();
}

}  // namespace quendar::app::SessionsToolsScreens
