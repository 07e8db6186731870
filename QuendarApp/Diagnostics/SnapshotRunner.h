#pragma once
// The `--snapshot <dir>` launch mode: every screen and state of the application, rendered from
// fixed demo data in the light or dark appearance, written as PNG files into one folder; then one
// line that says how many, and the exit status. All data is generated for one fixed moment, so two
// runs of one appearance draw the same pictures.

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "Shell/LaunchOptions.h"

namespace quendar::app {

class UserDefaults;

namespace SnapshotRunner {

// The defaults suite of the mode: the bundle identifier followed by ".snapshot".
inline constexpr const char* suiteSuffix = ".snapshot";

// 2026-11-18 15:42 in the process's time zone (a Wednesday), in epoch milliseconds.
int64_t referenceNow();

// The mode's suite, emptied (the standard suite when it cannot be opened).
UserDefaults& freshDefaults();

// The folder as the success line names it: absolute, without a trailing separator.
std::filesystem::path displayedFolder(const std::filesystem::path& directory);

// Renders every scene into the folder (created when missing) and writes "Wrote <n> snapshots to
// <folder>" to `out` (0), or "snapshot failed: <reason>" to `errors` (1). Runs on the GUI thread,
// waiting in local event loops; the application's appearance is set for the run.
int run(const std::filesystem::path& directory, LaunchOptions::Appearance appearance, std::ostream& out,
        std::ostream& errors);

}  // namespace SnapshotRunner

}  // namespace quendar::app
