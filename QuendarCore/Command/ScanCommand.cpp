/*
 * Turns a command line into one scan of the log folders and reports how it went. run() checks the
 * arguments first, then opens the service, settles which folders to scan, and hands them to the
 * service with a progress handler. While the scan runs, that handler prints what progressLine()
 * returns; afterwards the summary goes out through render() or as JSON. Paths and issue messages
 * pass through terminalSafe() before they reach the terminal as text. With "--json", standard
 * output carries the JSON document alone, and warnings go to standard error in both modes.
 */
#include "Command/ScanCommand.h"

#include <filesystem>
#include <vector>

#include "Command/CommandError.h"
#include "Command/QuendarCommand.h"
#include "Command/TerminalTable.h"
#include "Foundation/Formatting.h"
#include "Foundation/JSONExport.h"
#include "Service/UsageService.h"

namespace quendar::core {

namespace {

// Each word is padded to nine characters, the length of "rewritten", so the paths after it line up
// from one progress line to the next.
std::string_view changeWord(FileChange change) {
    switch (change) {
    case FileChange::newFile: return "new      ";
    case FileChange::appended: return "appended ";
    case FileChange::rewritten: return "rewritten";
    case FileChange::unchanged: return "unchanged";
    }
    // Reached for a value outside the enumerators. Leaving out a default case lets the compiler
    // warn when a new enumerator has no word here.
    return "unchanged";
}

std::string joined(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const auto& path : paths) {
        if (!text.empty()) text += ", ";
        text += terminalSafe(path.native());
    }
    return text;
}

}  // namespace

int32_t ScanCommand::run(const CommandArguments& arguments, const CommandContext& context) {
    if (!arguments.positionals.empty()) throw CommandError::unexpectedArgument(arguments.positionals.front());

    // Standardized like saved roots, so one log is never tracked under two spellings of its path.
    std::vector<std::filesystem::path> given;
    if (auto found = arguments.flagValues.find("--root"); found != arguments.flagValues.end()) {
        // An empty path (an unset shell variable, say) would stand for the current folder.
        for (const std::string& root : found->second) {
            if (root.empty()) throw CommandError::missingValue("--root");
        }
        given = QuendarCommand::standardizedFolders(found->second);
    }
    const bool save = arguments.has("--save-roots");
    const bool json = arguments.has("--json");
    // Saving needs folders from this command line; checked before the service opens, so a refused
    // command changes nothing.
    if (save && given.empty()) throw CommandError::missingArgument("--root PATH to save");

    auto service = QuendarCommand::openService(context);

    // Given folders win over the service's own choice. With "--save-roots" they are stored before
    // the scan, so they stay saved even if the scan then throws; "--root" alone applies to this
    // run.
    std::vector<std::filesystem::path> roots;
    if (save) {
        QuendarCommand::saveRoots(*service, given, "--root");
        if (!json) context.standardOutput("Saved log folders for every scan: " + joined(given) + "\n");
        roots = given;
    } else if (!given.empty()) {
        roots = given;
    } else {
        roots = service->effectiveRoots();
    }

    // This loop affects messages alone: a root that is no folder gets no "Scanning" line, yet the
    // full list still goes to the scan.
    bool anyFolder = false;
    for (const auto& root : roots) {
        if (!QuendarCommand::isFolder(root, context)) continue;
        anyFolder = true;
        if (!json) context.standardOutput("Scanning " + terminalSafe(root.native()) + "\n");
    }
    if (!json && !anyFolder) context.standardOutput("No log folders found (looked in " + joined(roots) + ")\n");

    // Stays empty with "--json", so the scan is given no callback and prints no progress.
    ScanProgressHandler progress;
    if (!json) {
        // The context is captured by value, so the handler doesn't depend on the lifetime of
        // run()'s parameter.
        progress = [context](const ScanProgress& update) {
            if (auto line = progressLine(update)) {
                *line += '\n';
                context.standardOutput(*line);
            }
        };
    }
    ScanSummary summary = service->scan(arguments.has("--full"), roots, std::move(progress));

    if (json) {
        context.standardOutput(JSONExport::string(summary) + "\n");
    } else {
        render(summary, context);
    }
    for (const ScanIssue& issue : summary.issues) {
        context.standardError("warning: " + terminalSafe(issue.path) + ": " + terminalSafe(issue.message) + "\n");
    }
    return 0;
}

std::optional<std::string> ScanCommand::progressLine(const ScanProgress& progress) {
    // Path and change are both needed for a line; checking them here makes the dereferences below
    // valid.
    if (!progress.currentPath || !progress.currentChange) return std::nullopt;
    // Appended piece by piece: g++ 12 warns wrongly about "[" + std::string in Release.
    std::string line;
    line.reserve(48 + progress.currentPath->size());  // a line per file, built on the scan's writer
    line += '[';
    line += std::to_string(progress.filesDone);
    line += '/';
    line += std::to_string(progress.filesTotal);
    line += "] ";
    line += changeWord(*progress.currentChange);
    line += ' ';
    line += terminalSafe(*progress.currentPath);
    return line;
}

void ScanCommand::render(const ScanSummary& summary, const CommandContext& context) {
    using Alignment = TextTable::Alignment;
    auto row = [](const char* label, int64_t value) { return std::vector<std::string>{label, Formatting::grouped(value)}; };
    TextTable table{
        {{"Scan summary", Alignment::left}, {"", Alignment::right}},
        {
            row("New files", summary.newFiles),
            row("Updated files", summary.updatedFiles),
            row("Rewritten files", summary.rewrittenFiles),
            row("Unchanged files", summary.unchangedFiles),
            row("Removed tracking entries", summary.prunedFiles),
            row("Turns added", summary.turnsAdded),
            row("Turns updated", summary.turnsUpdated),
            row("Sessions touched", summary.sessionsTouched),
            row("Unreadable lines", summary.undecodableLines),
            // Invalid turns and oversized lines are in --json; each oversized file is also a problem.
            row("Problems", static_cast<int64_t>(summary.issues.size())),
        },
    };
    // The table is gathered into one string and written with one call; the leading line feed sets
    // it apart from the progress lines.
    std::string text = "\n";
    for (const std::string& line : table.render()) text += line + "\n";
    text += "  Read " + Formatting::bytes(summary.bytesRead) + " in " + Formatting::fixed(summary.duration, 2) + " s\n";
    context.standardOutput(text);
}

}  // namespace quendar::core
