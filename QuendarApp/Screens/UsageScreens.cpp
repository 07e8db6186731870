/*
 * Fills the screen host's table with one factory for each usage screen.
 */
#include "Screens/UsageScreens.h"

#include "Components/ScreenHost.h"
#include "Screens/ActivityScreen.h"
#include "Screens/AgentsScreen.h"
#include "Screens/OverviewScreen.h"
#include "Screens/ProjectsScreen.h"

namespace quendar::app::UsageScreens {

void registerViews() {
    // Only the function is handed over here; a screen is constructed when its factory is called,
    // with the model and parent given then, so registering needs neither of them.
    ScreenViews::add(Screen::overview, [](AppModel& model, QWidget* parent) -> QWidget* { return new OverviewScreen(model, parent); });
    ScreenViews::add(Screen::activity, [](AppModel& model, QWidget* parent) -> QWidget* { return new ActivityScreen(model, parent); });
    ScreenViews::add(Screen::projects, [](AppModel& model, QWidget* parent) -> QWidget* { return new ProjectsScreen(model, parent); });
    ScreenViews::add(Screen::agents, [](AppModel& model, QWidget* parent) -> QWidget* { return new AgentsScreen(model, parent); });
}

}  // namespace quendar::app::UsageScreens
