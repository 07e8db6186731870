/*
 * Shows or changes the saved list of log folders, and drops the tracking of log files that are
 * gone. The roots command settles its mode from the switches before it opens anything, makes the
 * change, then reads the list back from the service, so what it prints after a change is the
 * stored state. Both commands print JSON with --json and plain text otherwise.
 */
#include "Command/RootsCommands.h"

#include <filesystem>

#include "Command/CommandError.h"
#include "Command/QuendarCommand.h"
#include "Command/TerminalTable.h"
#include "Foundation/Formatting.h"
#include "Foundation/JSONExport.h"
#include "Service/UsageService.h"

namespace quendar::core {

// The keys must stay the same as those from_json reads, or a written report can no longer be read
// back.
void to_json(json::Json& out, const RootsReport& report) {
    out = json::Json::object();
    out["roots"] = report.roots;
    out["isDefault"] = report.isDefault;
}

void from_json(const json::Json& in, RootsReport& report) {
    report.roots = json::require(in, "roots").get<std::vector<std::string>>();
    report.isDefault = json::requireBool(in, "isDefault");
}

int32_t RootsCommand::run(const CommandArguments& arguments, const CommandContext& context) {
    enum class Mode { show, set, reset };
    Mode mode = Mode::show;
    // Folders count only together with --set: "roots /logs" is refused below as an unexpected
    // argument, not taken as a wish to save.
    if (arguments.has("--set")) {
        if (arguments.has("--reset")) throw CommandError::unexpectedArgument("--reset");
        if (arguments.positionals.empty()) throw CommandError::missingArgument("folders after --set");
        for (const std::string& folder : arguments.positionals) {
            // The message shows a pair of quotes, since an empty value would be invisible in it.
            if (folder.empty()) throw CommandError::invalidValue("--set", "\"\"", "a folder's path");
        }
        mode = Mode::set;
    } else if (!arguments.positionals.empty()) {
        throw CommandError::unexpectedArgument(arguments.positionals.front());
    } else if (arguments.has("--reset")) {
        mode = Mode::reset;
    }

    std::error_code error;
    // Without a database no list can have been saved, so the defaults are the full answer. Setting
    // and resetting go on to open the service.
    if (mode == Mode::show && !std::filesystem::exists(QuendarCommand::databasePath(context), error)) {
        // Showing the folders never creates a database.
        return print({context.defaultRoots, true}, arguments, context);
    }

    auto service = QuendarCommand::openService(context);
    if (mode == Mode::set) {
        const std::vector<std::filesystem::path> folders = QuendarCommand::standardizedFolders(arguments.positionals);
        QuendarCommand::saveRoots(*service, folders, "--set");
        // Called for its warning alone. The list is already saved, so a file in a folder's place
        // is kept with a warning, and a missing folder is kept silently.
        for (const auto& folder : folders) QuendarCommand::isFolder(folder, context);
    } else if (mode == Mode::reset) {
        // Passing no list, not an empty one, makes the default folders apply again.
        service->updateLogRoots(std::nullopt);
    }
    RootsReport report;
    if (auto saved = service->logRoots()) {
        for (const auto& folder : *saved) report.roots.push_back(folder.string());
    } else {
        report.roots = context.defaultRoots;
        report.isDefault = true;
    }
    return print(report, arguments, context);
}

int32_t RootsCommand::print(const RootsReport& report, const CommandArguments& arguments,
                            const CommandContext& context) {
    if (arguments.has("--json")) {
        context.standardOutput(JSONExport::string(report) + "\n");
        return 0;
    }
    std::string text = report.isDefault ? "Log folders (default):\n" : "Log folders (saved):\n";
    for (const std::string& root : report.roots) text += "  " + terminalSafe(root) + "\n";
    context.standardOutput(text);
    return 0;
}

int32_t CleanupCommand::run(const CommandArguments& arguments, const CommandContext& context) {
    if (!arguments.positionals.empty()) throw CommandError::unexpectedArgument(arguments.positionals.front());
    // Overrides the read-only default because cleanup removes entries; a missing database is still
    // an error.
    auto service = QuendarCommand::readService(context, StoreAccess::readWrite);
    CleanupReport report = service->cleanUpMissingFiles();
    if (arguments.has("--json")) {
        context.standardOutput(JSONExport::string(report) + "\n");
    } else {
        context.standardOutput(message(report) + "\n");
    }
    return 0;
}

std::string CleanupCommand::message(const CleanupReport& report) {
    // Only exactly 1 takes the singular, so 0 gives "Removed 0 tracking entries".
    int64_t count = static_cast<int64_t>(report.removedCount());
    return "Removed " + Formatting::grouped(count) + (count == 1 ? " tracking entry" : " tracking entries") +
           " for log files that no longer exist. Usage history is kept.";
}

}  // namespace quendar::core
