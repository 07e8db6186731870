/*
 * Turns an argument list into the run of one command and an exit status. runLive picks a context
 * and hands over to run, which goes through runCommand to dispatch; there help and version are
 * answered or the word is looked up in a table of functions. Commands signal failure by throwing,
 * and runCommand is the one place that turns exceptions into a message and a status. The remaining
 * functions are steps the commands call back into: finding and opening the database, reading a
 * range, checking and saving folders.
 */
#include "Command/QuendarCommand.h"

#include <algorithm>
#include <exception>
#include <map>

#include "Command/CommandError.h"
#include "Command/OpenExportCommands.h"
#include "Command/RootsCommands.h"
#include "Command/ScanCommand.h"
#include "Command/StatsReport.h"
#include "Command/TerminalTable.h"
#include "Command/TodayWeekReports.h"
#include "Foundation/ExportReports.h"
#include "Foundation/Unicode.h"
#include "Service/UsageService.h"
#include "Store/SQLiteConnection.h"

namespace quendar::core {

namespace {

using CommandRun = int32_t (*)(const CommandArguments&, const CommandContext&);

// The command words; each command reads the options it needs and leaves the others alone.
const std::map<std::string, CommandRun, std::less<>>& commands() {
    // Shared by runLive, which asks whether a word is known, and by dispatch, so both agree on
    // what a command is. "help" and "version" are absent because dispatch answers them before it
    // looks here.
    static const std::map<std::string, CommandRun, std::less<>> table{
        {"scan", &ScanCommand::run},      {"today", &ReportCommands::today}, {"week", &ReportCommands::week},
        {"stats", &ReportCommands::stats}, {"export", &ExportCommand::run},  {"open", &OpenCommand::run},
        {"roots", &RootsCommand::run},    {"cleanup", &CleanupCommand::run},
    };
    return table;
}

constexpr std::string_view helpHead =
    "quendarmeter \u2014 QuendarMeter (Quendar Usage Meter): Claude Code usage on this computer\n"
    "\n"
    "Usage: quendarmeter <command> [options]\n"
    "\n"
    "Commands:\n"
    "  scan [--root PATH]... [--save-roots] [--full]\n"
    "                                     Read new log lines into the database; --root is for\n"
    "                                     this scan only unless --save-roots keeps it\n"
    "  roots [--set PATH... | --reset]    Show, save or reset the log folders every scan reads\n"
    "  today                              Today by model, with totals, sessions, subagents and cache\n"
    "  week                               The last 7 days, per day and per model\n"
    "  stats                              All-time totals, models, top projects and a 30-day average\n"
    "  export <report> [--range R] [--format csv|json] [--out PATH]\n"
    "                                     Write a table (reports below)\n"
    "  open [--range R] [--models A,B] [--screen S]\n"
    "                                     Launch the QuendarMeter app at a deep link\n"
    "  cleanup                            Forget log files that no longer exist (usage history is kept)\n"
    "\n"
    "Reports:\n";

// Starts with two line feeds because reportLines() leaves its last line open: the first ends that
// line, the second makes the blank one.
constexpr std::string_view helpTail =
    "\n"
    "\n"
    "Options:\n"
    "  --json                             Machine-readable output (scan, roots, today, week, stats, cleanup)\n"
    "  --range R                          today, yesterday, week, month, last-month, 7d, 30d, 90d, all,\n"
    "                                     YYYY-MM-DD or YYYY-MM-DD..YYYY-MM-DD (default 30d)\n"
    "  --models, --projects, --branches   Comma-separated filters\n"
    "  --version, -V                      Print the version\n"
    "  --help, -h                         Print this help\n"
    "\n"
    "The database is ~/.local/share/QuendarMeter/usage.sqlite (override with QUENDARMETER_DB).\n"
    "Costs are estimates at public API rates.";

constexpr std::string_view hintLine = "Run `quendarmeter --help` for usage.\n";

// Messages quote what they were given (an argument, a path, a file's problem) as it was.
void reportFailure(const CommandContext& context, const std::string& message) {
    context.standardError("quendarmeter: " + terminalSafe(message) + "\n");
}

}  // namespace

int32_t QuendarCommand::runLive(const std::vector<std::string>& arguments) {
    // Stays true when parsing throws, so a wrong command line is reported through the lighter
    // context.
    bool messageOnly = true;
    try {
        const CommandArguments parsed = CommandArguments::parse(arguments);
        // The words "help" and "version" count as answered too, through the last test: they are
        // not in the table.
        const bool answered = parsed.has("--version") || parsed.has("-V") || parsed.has("--help") || parsed.has("-h") ||
                              !parsed.command || !commands().contains(*parsed.command);
        messageOnly = answered;
        // Set before run(), so the choice is in place by the time a command opens the database.
        if (!answered && *parsed.command != "scan") SQLiteConnection::setSharedPageCache(false);
    } catch (const CommandError&) {
        // run() reports it
    }
    // The arguments are parsed a second time in there, so an error swallowed above is thrown again
    // and reported.
    return run(arguments, messageOnly ? CommandContext::liveForMessages() : CommandContext::live());
}

int32_t QuendarCommand::run(const std::vector<std::string>& arguments, const CommandContext& context) {
    const int32_t status = runCommand(arguments, context);
    // Output that did not reach its destination is a failure, whatever the command did.
    if (context.outputFailure) {
        // Asked only after the command has finished, when its output has been handed over. A
        // report that returned 0 into a closed pipe ends as 1 here, and a usage status of 64 is
        // replaced by 1 as well.
        if (std::optional<std::string> failure = context.outputFailure()) {
            reportFailure(context, CommandError::writeFailed("standard output", *failure).message());
            return CommandExit::failure;
        }
    }
    return status;
}

int32_t QuendarCommand::runCommand(const std::vector<std::string>& arguments, const CommandContext& context) {
    try {
        CommandArguments parsed = CommandArguments::parse(arguments);
        return dispatch(parsed, context);
    } catch (const CommandError& error) {
        // This handler alone can tell a usage error (64, with the hint line) from a failure at
        // work (1, without it). The general handler below always gives 1.
        reportFailure(context, error.message());
        if (!error.isUsageError()) return CommandExit::failure;
        context.standardError(std::string(hintLine));
        return CommandExit::usage;
    } catch (const std::exception& error) {
        // Every error type of the core carries its user-facing text in what().
        reportFailure(context, error.what());
        return CommandExit::failure;
    } catch (...) {
        reportFailure(context, "An unexpected error occurred.");
        return CommandExit::failure;
    }
}

int32_t QuendarCommand::dispatch(const CommandArguments& arguments, const CommandContext& context) {
    // These tests come before the command lookup, so "scan --help" prints the help and scans
    // nothing. When both are asked for, version wins over help.
    if (arguments.has("--version") || arguments.has("-V") || arguments.command == "version") {
        context.standardOutput("quendarmeter " + std::string(QuendarVersion::current) + "\n");
        return CommandExit::success;
    }
    if (arguments.has("--help") || arguments.has("-h") || arguments.command == "help") {
        context.standardOutput(helpText() + "\n");
        return CommandExit::success;
    }
    if (!arguments.command) {
        // Nothing was asked for, so the help goes to standard error and leaves standard output
        // empty for whoever reads a pipe.
        context.standardError(helpText() + "\n");
        return CommandExit::usage;
    }
    auto found = commands().find(*arguments.command);
    if (found == commands().end()) {
        // The help is written before the throw, so the error line from runCommand lands beneath
        // the long text, where it is still in view.
        context.standardError(helpText() + "\n");
        throw CommandError::unknownCommand(*arguments.command);
    }
    return found->second(arguments, context);
}

const std::string& QuendarCommand::helpText() {
    static const std::string text = std::string(helpHead) + reportLines() + std::string(helpTail);
    return text;
}

std::string QuendarCommand::reportLines() {
    std::string lines;
    for (ExportReport report : kAllExportReports) {
        // A line feed goes before each line but the first, which leaves none after the last.
        if (!lines.empty()) lines += "\n";
        std::string name(toString(report));
        // max() keeps resize() from cutting a name longer than 35 characters. A 9-character name
        // gets 26 spaces, so with the indent of 2 its title starts after 37 characters.
        name.resize(std::max<size_t>(name.size(), 35), ' ');
        lines += "  " + name + std::string(ExportReports::title(report));
    }
    return lines;
}

std::filesystem::path QuendarCommand::databasePath(const CommandContext& context) {
    return ServiceConfiguration::defaultDatabaseURL(context.environment, CommandPaths::homeFolder());
}

std::unique_ptr<UsageService> QuendarCommand::openService(const CommandContext& context, StoreAccess access) {
    // The context holds the folders as text, while the configuration takes paths.
    std::vector<std::filesystem::path> roots(context.defaultRoots.begin(), context.defaultRoots.end());
    return std::make_unique<UsageService>(
        ServiceConfiguration(databasePath(context), std::nullopt, std::move(roots), std::nullopt), UsageServiceHooks{},
        access);
}

std::unique_ptr<UsageService> QuendarCommand::readService(const CommandContext& context, StoreAccess access) {
    std::filesystem::path database = databasePath(context);
    std::error_code error;
    // A lookup that fails, for instance in a folder that may not be searched, also yields false
    // and is reported as a missing database.
    if (!std::filesystem::exists(database, error)) throw CommandError::noDatabase(database.string());
    return openService(context, access);
}

void QuendarCommand::warnAboutPrices(const UsageService& service, const CommandContext& context) {
    const std::optional<PriceBookProblem> problem = service.priceBookProblem();
    if (!problem) return;
    // An unreadable file's detail names it already; an invalid list's does not.
    std::string line = "warning: " + problem->technicalDetail;
    // Adds the path only when the detail lacks it, so the line names the file once. The warning
    // leaves the exit status alone: the command goes on and prints its report.
    if (problem->technicalDetail.find(problem->path) == std::string::npos) line += " (" + problem->path + ")";
    line += "; the built-in prices are in use.";
    reportFailure(context, line);
}

std::vector<std::filesystem::path> QuendarCommand::standardizedFolders(const std::vector<std::string>& typed) {
    std::vector<std::filesystem::path> folders;
    folders.reserve(typed.size());
    for (const std::string& folder : typed) folders.emplace_back(CommandPaths::standardized(folder));
    return folders;
}

bool QuendarCommand::isFolder(const std::filesystem::path& folder, const CommandContext& context) {
    std::error_code error;
    // Follows links, so a link to a folder counts as one. The error_code form does not throw for a
    // missing path; that case returns false without a warning, and the caller decides what it
    // means.
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (std::filesystem::is_directory(status)) return true;
    if (std::filesystem::exists(status)) {
        context.standardError("warning: " + terminalSafe(folder.native()) +
                              " is not a folder; give the folder that holds the logs.\n");
    }
    return false;
}

void QuendarCommand::saveRoots(UsageService& service, const std::vector<std::filesystem::path>& folders,
                               std::string_view flag) {
    // The whole list is checked before anything is saved, so one refused name leaves the previous
    // list untouched.
    for (const auto& folder : folders) {
        if (!unicode::isValidUtf8(folder.native())) {
            throw CommandError::invalidValue(std::string(flag), folder.native(),
                                             "a folder whose name is UTF-8 text to save it");
        }
    }
    service.updateLogRoots(folders);
}

DateRange QuendarCommand::range(const CommandArguments& arguments, UsageService& service,
                                const CommandContext& context) {
    std::string text = arguments.value("--range").value_or("30d");
    // Presets are tried first and are not held to maxRangeDays; the limit applies to typed dates.
    if (auto preset = parseRangePreset(text)) {
        return service.resolve(*preset, context.nowMillis(), context.timeZone);
    }
    if (auto days = DateRange::parseIso(text)) {
        // The limit itself is allowed: 2000-01-01..2099-12-31 is 36525 days counting both ends and
        // passes.
        if (days->dayCount() > maxRangeDays) throw CommandError::invalidValue("--range", text, "a range of at most 100 years");
        return *days;
    }
    throw CommandError::invalidValue("--range", text, "a preset (7d, 30d, \u2026) or YYYY-MM-DD..YYYY-MM-DD");
}

}  // namespace quendar::core
