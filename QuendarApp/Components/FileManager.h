#pragma once
// Showing a file in the desktop's file manager: the freedesktop FileManager1 service selects it in
// its folder; without that service the folder itself is opened.

#include <filesystem>

namespace quendar::app::FileManager {

// Returns at once; the file manager answers later.
void reveal(const std::filesystem::path& file);

}  // namespace quendar::app::FileManager
