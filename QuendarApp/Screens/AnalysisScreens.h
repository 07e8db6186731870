#pragma once
// Registers the models, cache and insights screens with the screen host, so the main window builds
// them when they are chosen. The shell calls it once before the window shows.

namespace quendar::app::AnalysisScreens {

void registerViews();

}  // namespace quendar::app::AnalysisScreens
