/*
 * Reduces the parsed switches to at most one mode and runs it. The choice tests the options in a
 * fixed order; the run then calls the icon exporter or the matching table row and passes its
 * status back. The mode must come from the same options, because the run dereferences the
 * directory or action that the choice found set.
 */
#include "Shell/LaunchModes.h"

#include "Shell/IconExporter.h"

namespace quendar::app {

std::optional<LaunchMode> chooseLaunchMode(const LaunchOptions& options) {
    // With both --export-icon and --snapshot given, this line wins and the snapshot request is
    // dropped silently.
    if (options.iconDirectory) return LaunchMode::iconExport;
    if (options.snapshotDirectory) return LaunchMode::snapshot;
    if (options.isBench) return LaunchMode::bench;
    if (options.isSelfCheck) return LaunchMode::selfCheck;
    if (options.testNotification) return LaunchMode::testNotification;
    if (options.loginItemAction) return LaunchMode::loginItem;
    return std::nullopt;
}

std::string_view switchOf(LaunchMode mode) {
    switch (mode) {
        case LaunchMode::iconExport: return "--export-icon";
        case LaunchMode::snapshot: return "--snapshot";
        case LaunchMode::bench: return "--bench-screens";
        case LaunchMode::selfCheck: return "--self-check";
        case LaunchMode::testNotification: return "--test-notification";
        case LaunchMode::loginItem: return "--login-item";
    }
    return {};
}

// Built on the first call, so even code running during static initialisation gets a constructed
// table.
LaunchModeTable& LaunchModeTable::shared() {
    static LaunchModeTable table;
    return table;
}

int runLaunchMode(LaunchMode mode, const LaunchOptions& options, const LaunchModeTable& table, std::ostream& errors) {
    const auto missing = [&] {
        errors << switchOf(mode) << " is not available in this build\n";
        errors.flush();
        return 1;
    };
    switch (mode) {
        case LaunchMode::iconExport: return IconExporter::run(*options.iconDirectory, errors);
        case LaunchMode::snapshot:
            // Calling an empty std::function would throw std::bad_function_call, so each row is
            // tested first.
            return table.snapshot ? table.snapshot(*options.snapshotDirectory, options.appearance) : missing();
        case LaunchMode::bench: return table.bench ? table.bench(options.logRoots, options.benchScratch) : missing();
        case LaunchMode::selfCheck: return table.selfCheck ? table.selfCheck() : missing();
        case LaunchMode::testNotification: return table.testNotification ? table.testNotification() : missing();
        case LaunchMode::loginItem: return table.loginItem ? table.loginItem(*options.loginItemAction) : missing();
    }
    return 1;
}

}  // namespace quendar::app
