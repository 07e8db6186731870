#pragma once
// The one-shot launch modes: which one the switches choose, and the table of their runners. The
// icon export is the shell's own; the diagnostic modes fill their rows of the table when they are
// built into the program. A mode returns its exit status; it never ends the process itself.

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Shell/LaunchOptions.h"

namespace quendar::app {

enum class LaunchMode { iconExport, snapshot, bench, selfCheck, testNotification, loginItem };

// The first mode the options ask for, in the order above; none starts the application.
std::optional<LaunchMode> chooseLaunchMode(const LaunchOptions& options);
// The switch that asks for the mode: "--export-icon", "--snapshot", ...
std::string_view switchOf(LaunchMode mode);

struct LaunchModeTable {
    std::function<int(const std::filesystem::path& directory, LaunchOptions::Appearance appearance)> snapshot;
    std::function<int(const std::optional<std::vector<std::filesystem::path>>& logRoots,
                      const std::optional<std::filesystem::path>& scratch)>
        bench;
    std::function<int()> selfCheck;
    std::function<int()> testNotification;
    std::function<int(const std::string& action)> loginItem;

    // The process's table, filled before the entry dispatches.
    static LaunchModeTable& shared();
};

// Runs the mode with the options (a QApplication must exist). A mode this build lacks writes
// "<switch> is not available in this build" to `errors` and gives 1.
int runLaunchMode(LaunchMode mode, const LaunchOptions& options, const LaunchModeTable& table, std::ostream& errors);

}  // namespace quendar::app
