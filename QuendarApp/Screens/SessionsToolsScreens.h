#pragma once
// Registers the sessions and tools screens with the screen host, so the main window builds them
// when they are chosen. The shell calls it once before the window shows.

namespace quendar::app::SessionsToolsScreens {

void registerViews();

}  // namespace quendar::app::SessionsToolsScreens
