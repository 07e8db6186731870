#pragma once
// Registers the overview, activity, projects and agents screens with the screen host, so the main
// window builds them when they are chosen. The shell calls it once before the window shows.

namespace quendar::app::UsageScreens {

void registerViews();

}  // namespace quendar::app::UsageScreens
