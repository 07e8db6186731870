#pragma once
// What a scan reports: its progress while it runs (ScanProgress), its result (ScanSummary), the
// record of the last completed scan kept in the settings table (LastScanRecord), the result of
// forgetting vanished files (CleanupReport), and the running counters a summary is made from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Ingest/ScanResults.h"
#include "Store/TrackedFile.h"

namespace quendar::core {

struct ScanProgress {
    int64_t filesDone = 0;   // unchanged files from the start, then each file applied
    int64_t filesTotal = 0;  // every file classified, unchanged ones included
    int64_t bytesDone = 0;   // sum of (size - start offset) over finished files, saturating
    int64_t bytesTotal = 0;  // the same over every file to be read
    std::optional<std::string> currentPath;  // the file finished last; absent in a scan's first report
    std::optional<FileChange> currentChange;

    // bytesDone / bytesTotal capped at 1; without bytes, 1 when there are no files and 0 otherwise.
    double fraction() const;

    friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

void to_json(json::Json& out, const ScanProgress& progress);
void from_json(const json::Json& in, ScanProgress& progress);

struct ScanSummary {
    int64_t newFiles = 0;
    int64_t updatedFiles = 0;    // appended files written
    int64_t rewrittenFiles = 0;
    int64_t unchangedFiles = 0;
    int64_t prunedFiles = 0;
    int64_t turnsAdded = 0;
    int64_t turnsUpdated = 0;
    int64_t sessionsTouched = 0;
    int64_t undecodableLines = 0;
    int64_t invalidTurns = 0;
    int64_t oversizedLines = 0;
    int64_t bytesRead = 0;
    std::vector<ScanIssue> issues;  // discovery's first, then each file's in plan order
    int64_t startedAt = 0;          // epoch milliseconds
    double duration = 0;            // seconds

    // Whether the scan added or changed anything a report shows.
    bool changedData() const;

    friend bool operator==(const ScanSummary&, const ScanSummary&) = default;
};

// Instants go through instantToJson: seconds since 2001 in the settings table, ISO texts in exports.
void to_json(json::Json& out, const ScanSummary& summary);
// Every key is required except oversizedLines (0 when missing).
void from_json(const json::Json& in, ScanSummary& summary);

struct LastScanRecord {
    int64_t finishedAt = 0;  // epoch milliseconds
    ScanSummary summary;

    friend bool operator==(const LastScanRecord&, const LastScanRecord&) = default;
};

void to_json(json::Json& out, const LastScanRecord& record);
void from_json(const json::Json& in, LastScanRecord& record);

struct CleanupReport {
    std::vector<std::string> removedPaths;  // ascending

    size_t removedCount() const { return removedPaths.size(); }

    friend bool operator==(const CleanupReport&, const CleanupReport&) = default;
};

// Written with removedPaths and removedCount; read from removedPaths alone.
void to_json(json::Json& out, const CleanupReport& report);
void from_json(const json::Json& in, CleanupReport& report);

// The running counters of one scan.
struct ScanTally {
    int64_t newFiles = 0;
    int64_t updatedFiles = 0;
    int64_t rewrittenFiles = 0;
    int64_t unchangedFiles = 0;
    int64_t prunedFiles = 0;
    WriteCounts writes;
    std::unordered_set<std::string> sessions;  // merged file by file: hashed, not ordered
    int64_t undecodableLines = 0;
    int64_t invalidTurns = 0;
    int64_t oversizedLines = 0;
    int64_t bytesRead = 0;
    std::vector<ScanIssue> issues;

    void count(FileChange change);
    // Adds `lines` skipped over-long lines of `path` and one issue naming them; nothing when below 1.
    void noteOversized(int64_t lines, const std::string& path);

    ScanSummary summary(int64_t startedAt, double duration) const;
};

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::ScanProgress> {
    size_t operator()(const quendar::core::ScanProgress& progress) const noexcept;
};

template <>
struct std::hash<quendar::core::ScanSummary> {
    size_t operator()(const quendar::core::ScanSummary& summary) const noexcept;
};

template <>
struct std::hash<quendar::core::LastScanRecord> {
    size_t operator()(const quendar::core::LastScanRecord& record) const noexcept;
};

template <>
struct std::hash<quendar::core::CleanupReport> {
    size_t operator()(const quendar::core::CleanupReport& report) const noexcept;
};
