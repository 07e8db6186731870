#pragma once
// What a scan reports while it runs and when it ends, and where the data lives, as the data
// settings pane and the scan control show them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quendar::app {

struct ScanProgress {
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;

    // By bytes when the total is known, else by files, else 0; not capped at 1.
    double fraction() const;

    friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

struct ScanSummary {
    int64_t newFiles = 0;         // read for the first time
    int64_t updatedFiles = 0;     // read again because they grew or were rewritten
    int64_t unchangedFiles = 0;
    int64_t turnsAdded = 0;
    int64_t turnsUpdated = 0;     // stored turns replaced with newer data
    int64_t sessionsTouched = 0;
    double duration = 0;          // seconds
    int64_t finishedAt = 0;       // epoch milliseconds

    friend bool operator==(const ScanSummary&, const ScanSummary&) = default;
};

struct DataLocations {
    std::vector<std::filesystem::path> logFolders;  // in the order scans read them
    std::filesystem::path databaseURL;
    int64_t databaseBytes = 0;                      // with its -wal and -shm files
    std::optional<ScanSummary> lastScan;            // absent before the first scan

    friend bool operator==(const DataLocations&, const DataLocations&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::ScanProgress> {
    size_t operator()(const quendar::app::ScanProgress& progress) const noexcept;
};

template <>
struct std::hash<quendar::app::ScanSummary> {
    size_t operator()(const quendar::app::ScanSummary& summary) const noexcept;
};

template <>
struct std::hash<quendar::app::DataLocations> {
    size_t operator()(const quendar::app::DataLocations& locations) const noexcept;
};
