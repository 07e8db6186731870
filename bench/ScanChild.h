#pragma once
// A full scan run in a child process of its own, so its peak resident memory is the scan's alone
// and its time is not disturbed by what the driver holds.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quendar::bench {

struct ChildScan {
    double seconds = 0;       // the scan call alone, measured in the child
    int64_t turnsAdded = 0;
    int64_t bytesRead = 0;
    int64_t newFiles = 0;
    int64_t issues = 0;
    int64_t peakResidentKiB = 0;  // the child program's own peak (VmHWM)
};

// The option that makes the driver run one scan and print its figures instead of the table.
inline constexpr const char* scanOnlyOption = "--scan-only";

// Runs this executable with `scanOnlyOption` and waits for it. `parallelism` absent: the
// coordinator's default. Throws std::runtime_error when the child fails.
ChildScan scanInChild(const std::filesystem::path& database, const std::filesystem::path& root,
                      std::optional<int> parallelism);

// The child's side: scans `root` into `database` and prints the figures on standard output.
// Arguments after the option: DATABASE ROOT PARALLELISM (0 for the default).
int runScanOnly(int argc, char** argv);

}  // namespace quendar::bench
