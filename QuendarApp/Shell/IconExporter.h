#pragma once
// The icon export launch mode: the application icon drawn at 1024 × 1024 pixels and written as
// "icon_1024.png" into a folder (created with its parents), for the installed copy's icon.

#include <filesystem>
#include <ostream>

namespace quendar::app {

namespace IconExporter {

inline constexpr int iconSide = 1024;
inline constexpr const char* fileName = "icon_1024.png";

// Needs a QApplication. Returns 0 when written; else writes "icon export failed: <reason>" on
// `errors` and returns 1.
int run(const std::filesystem::path& directory, std::ostream& errors);

}  // namespace IconExporter

}  // namespace quendar::app
