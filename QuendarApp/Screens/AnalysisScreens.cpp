/*
 * Ties three screen identifiers to factories that create the matching widget. Registering builds
 * no screen; each factory creates a new one with the model and parent it is called with.
 */
#include "Screens/AnalysisScreens.h"

#include "Components/ScreenHost.h"
#include "Screens/CacheScreen.h"
#include "Screens/InsightsScreen.h"
#include "Screens/ModelsScreen.h"

namespace quendar::app::AnalysisScreens {

void registerViews() {
    ScreenViews::add(Screen::models, [](AppModel& model, QWidget* parent) -> QWidget* { return new ModelsScreen(model, parent); });
    ScreenViews::add(Screen::cache, [](AppModel& model, QWidget* parent) -> QWidget* { return new CacheScreen(model, parent); });
    ScreenViews::add(Screen::insights, [](AppModel& model, QWidget* parent) -> QWidget* { return new InsightsScreen(model, parent); });
}

}  // namespace quendar::app::AnalysisScreens
