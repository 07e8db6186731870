#pragma once
// The rows measured through the scan coordinator and the usage service: the unchanged rescan,
// the appended line, the cube's full load and every cube report.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "BenchContext.h"
#include "BenchTable.h"

namespace quendar::bench {

// Generates a tree of 10,000 small files under the work folder, scans it once, then times
// rescans that find nothing changed.
std::vector<BenchRow> unchangedRescanRows(BenchContext& context);

// On a demo database of about `cubeTurns` turns (or the full scan's database when `demoDays` is
// 0): the cube's full load, then each report with the cube loaded.
std::vector<BenchRow> cubeReportRows(BenchContext& context);

// Fills `file` with demo data of about `cubeTurns` turns over `demoDays` days ending on `endDay`.
struct DemoDatabase {
    int seeds = 0;
    int64_t turns = 0;
    int64_t sessions = 0;
    double seconds = 0;
};
DemoDatabase writeDemoDatabase(const std::filesystem::path& file, const BenchContext& context);

// On the full scan's database: one line appended to one file, then a scan and a totals query.
std::vector<BenchRow> appendedLineRows(BenchContext& context);

// On a tree of its own with one large log: lines appended to that log whose message ids another
// log stored (a resumed session's copies), against as many fresh lines.
std::vector<BenchRow> appendedCopiesRows(BenchContext& context);

}  // namespace quendar::bench
