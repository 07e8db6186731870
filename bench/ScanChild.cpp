/*
 * Moves one scan into a separate process and brings its figures back as a line of text. The parent
 * hands over the database, the root and the parallelism as arguments, the child scans and prints
 * six numbers, and the parent parses them by position. Both ends therefore have to agree on the
 * order and number of the fields.
 */
#include "ScanChild.h"

#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "Ingest/ScanCoordinator.h"

namespace quendar::bench {

ChildScan scanInChild(const std::filesystem::path& database, const std::filesystem::path& root,
                      std::optional<int> parallelism) {
    const ChildOutput child = runSelf({scanOnlyOption, database.string(), root.string(),
                                       std::to_string(parallelism.value_or(0))},
                                      {}, "the scan child");
    const std::string& output = child.text;

    ChildScan scan;
    long long turns = 0, bytes = 0, files = 0, issues = 0, peakKiB = -1;
    if (std::sscanf(output.c_str(), "%lf %lld %lld %lld %lld %lld", &scan.seconds, &turns, &bytes, &files, &issues,
                    &peakKiB) != 6) {
        throw std::runtime_error("the scan child printed '" + output + "'");
    }
    scan.turnsAdded = turns;
    scan.bytesRead = bytes;
    scan.newFiles = files;
    scan.issues = issues;
    // A negative printed peak gives way to the figure runSelf returned for the child.
    scan.peakResidentKiB = peakKiB >= 0 ? peakKiB : child.maxResidentKiB;
    return scan;
}

int runScanOnly(int argc, char** argv) {
    if (argc != 5) {
        fmt::print(stderr, "quendar-bench: {} needs DATABASE ROOT PARALLELISM\n", scanOnlyOption);
        return 2;
    }
    // Text that is no number becomes 0 here, which the next statement turns into the coordinator's
    // default.
    const int parallelism = std::atoi(argv[4]);
    core::ScanCoordinator coordinator(argv[2], {argv[3]},
                                      parallelism > 0 ? std::optional<int>(parallelism) : std::nullopt);
    // The clock starts once the coordinator exists, so its construction is not counted.
    const auto start = std::chrono::steady_clock::now();
    const core::ScanSummary summary = coordinator.scan(false).get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("{:.6f} {} {} {} {} {}\n", seconds, summary.turnsAdded, summary.bytesRead, summary.newFiles,
               summary.issues.size(), statusKiB("VmHWM:"));
    return 0;
}

}  // namespace quendar::bench
