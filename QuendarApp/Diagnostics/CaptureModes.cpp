/*
 * Fills the shell's function slots with the diagnostics' entry points. No mode runs here; the
 * slots hold these functions once registerModes() has been called.
 */
#include "Diagnostics/CaptureModes.h"

#include <iostream>

#include "Diagnostics/ScreenBench.h"
#include "Diagnostics/SnapshotRunner.h"
#include "Diagnostics/UITour.h"
#include "Shell/LaunchModes.h"
#include "Shell/ShellParts.h"

namespace quendar::app::CaptureModes {

void registerModes() {
    LaunchModeTable& table = LaunchModeTable::shared();
    table.snapshot = [](const std::filesystem::path& directory, LaunchOptions::Appearance appearance) {
        return SnapshotRunner::run(directory, appearance, std::cout, std::cerr);
    };
    // A scratch folder selects the run that also takes an error stream; without one, only the log
    // roots and standard output are passed on.
    table.bench = [](const std::optional<std::vector<std::filesystem::path>>& logRoots,
                     const std::optional<std::filesystem::path>& scratch) {
        return scratch ? ScreenBench::runOnScratch(*scratch, logRoots, std::cout, std::cerr)
                       : ScreenBench::run(logRoots, std::cout);
    };
    ShellParts::shared().uiTour = [](AppModel& model) { 
        UITour::Hooks hooks;
        hooks.quit = ShellActions::quit;
        UITour::start(model, std::move(hooks));
    };
}

}  // namespace quendar::app::CaptureModes
