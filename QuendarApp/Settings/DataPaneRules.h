#pragma once
// The rules of the data settings pane: paths shown with "~" for the home folder, the folder list
// after adding or removing, the last-scan and size lines, the suggested backup name and the
// clean-up report.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/ScanRecords.h"

namespace quendar::app {

struct CleanupText {
    CleanupText() = delete;

    // What the status line says after the clean-up removed `removed` tracking entries.
    static std::string result(int64_t removed);
};

struct DataPaneRules {
    DataPaneRules() = delete;

    // Every occurrence of the home folder that covers whole path components becomes "~":
    // /home/me/x -> ~/x, but /home/me2/x stays. An empty (or root) home changes nothing.
    static std::string displayPath(const std::string& path, const std::string& home);

    // The current list followed by the chosen folders it does not hold yet, in the order chosen.
    static std::vector<std::filesystem::path> adding(const std::vector<std::filesystem::path>& current,
                                                     const std::vector<std::filesystem::path>& chosen);
    // The current list without the folder, order kept.
    static std::vector<std::filesystem::path> removing(const std::vector<std::filesystem::path>& current,
                                                       const std::filesystem::path& folder);

    // "Jan 5, 3:07 PM · Up to date", or "Not yet" before any scan.
    static std::string lastScanText(const std::optional<ScanSummary>& lastScan);
    // The file-size text of the database: "Zero KB", "512 bytes", "12 KB", "3.4 MB", "1.25 GB".
    static std::string sizeText(int64_t bytes);
    // "QuendarMeter backup 2025-03-07.sqlite".
    static std::string backupFileName(const CalendarDay& today);
    // The database file when it exists, else the folder meant to hold it.
    static std::filesystem::path revealTarget(const std::filesystem::path& database);
};

}  // namespace quendar::app
