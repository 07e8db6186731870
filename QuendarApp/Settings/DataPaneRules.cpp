/*
 * Turns raw paths, sizes, scan records and folder lists into the values that the data settings
 * show and save. No function keeps state between calls, and only the choice of what to reveal
 * looks at the disk. The list functions build new vectors and leave their inputs as they were, so
 * a caller can prepare an edit before anything is stored.
 */
#include "Settings/DataPaneRules.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Settings/ScanSummaryText.h"
#include "Support/Fmt.h"

namespace quendar::app {

std::string CleanupText::result(int64_t removed) {
    if (removed == 0) return "Nothing to clean up: every tracked log file still exists. Usage history is kept.";
    if (removed == 1) return "Removed 1 tracking entry for a log file that no longer exists. Usage history is kept.";
    return "Removed " + std::to_string(removed) +
           " tracking entries for log files that no longer exist. Usage history is kept.";
}

std::string DataPaneRules::displayPath(const std::string& path, const std::string& home) {
    // Trailing slashes go first so that the character after a match is the path's own slash. With
    // "/home/me/" kept as it is, the end test on /home/me/x would land on the x and fail.
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder == "/") return path;
    std::string shown;
    size_t from = 0;
    while (from < path.size()) {
        const size_t found = path.find(folder, from);
        if (found == std::string::npos) break;
        const size_t after = found + folder.size();
        const bool startsComponent = found == 0 || path[found - 1] == '/' || folder.front() == '/';
        const bool endsComponent = after == path.size() || path[after] == '/';
        if (startsComponent && endsComponent) {
            shown += path.substr(from, found - from) + "~";
            from = after;
        } else {
            // A match that covers only part of a name is passed over by one character. /home/me2/x
            // therefore comes out whole: this step copies the first "/" and the search finds
            // nothing more.
            shown += path.substr(from, found + 1 - from);
            from = found + 1;
        }
    }
    return shown + path.substr(std::min(from, path.size()));
}

std::vector<std::filesystem::path> DataPaneRules::adding(const std::vector<std::filesystem::path>& current,
                                                         const std::vector<std::filesystem::path>& chosen) {
    std::vector<std::filesystem::path> folders = current;
    for (const std::filesystem::path& folder : chosen) {
        if (std::find(current.begin(), current.end(), folder) == current.end()) folders.push_back(folder);
    }
    return folders;
}

std::vector<std::filesystem::path> DataPaneRules::removing(const std::vector<std::filesystem::path>& current,
                                                           const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> folders = current;
    std::erase(folders, folder);
    return folders;
}

std::string DataPaneRules::lastScanText(const std::optional<ScanSummary>& lastScan) {
    if (!lastScan) return "Not yet";
    return Fmt::dateTime(lastScan->finishedAt) + std::string(Fmt::middleDot) + ScanSummaryText::shortText(*lastScan);
}

std::string DataPaneRules::sizeText(int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes < 1000) return Fmt::integer(bytes) + (bytes == 1 ? " byte" : " bytes");
    struct Unit {
        double size;
        int decimals;
        const char* name;
    };
    // The file manager's steps: whole kilobytes, then one and two decimals for larger units; a
    // value that rounds to 1000 moves up a unit.
    static constexpr Unit kUnits[] = {{1e3, 0, " KB"}, {1e6, 1, " MB"}, {1e9, 2, " GB"}, {1e12, 2, " TB"}};
    for (const Unit& unit : kUnits) {
        const double value = static_cast<double>(bytes) / unit.size;
        const double scale = unit.decimals == 0 ? 1 : unit.decimals == 1 ? 10 : 100;
        // 999,999 bytes is 999.999 KB, which rounds to 1000, so the loop goes on and accepts
        // 0.999999 MB, which rounds to 1 at one decimal. Terabytes are taken at any size because
        // no larger unit follows.
        if (std::round(value * scale) / scale < 1000 || unit.size == 1e12)
            return Fmt::decimal(value, unit.decimals) + unit.name;
    }
    return {};  // unreachable: bytes >= 1000 matches KB
}

std::string DataPaneRules::backupFileName(const CalendarDay& today) {
    return "QuendarMeter backup " + today.description() + ".sqlite";
}

std::filesystem::path DataPaneRules::revealTarget(const std::filesystem::path& database) {
    std::error_code error;
    // symlink_status looks at the link itself, so a database path that is a dangling link still
    // counts as there. The error code keeps a failed lookup from throwing.
    if (std::filesystem::exists(std::filesystem::symlink_status(database, error))) return database;
    return database.parent_path();
}

}  // namespace quendar::app
