#pragma once
// The entry of the `quendarmeter` tool: parses the command line, answers help and version, runs
// the command named by its word and turns every failure into one line on standard error and an
// exit status (0, 1, or 64 for usage errors). Also the two steps several commands share: opening
// the usage service on an existing database, and reading the --range option.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Command/CommandArguments.h"
#include "Command/CommandContext.h"
#include "Foundation/DateRange.h"
#include "Store/Database.h"

namespace quendar::core {

class UsageService;

struct QuendarVersion {
    QuendarVersion() = delete;
    static constexpr std::string_view current = "1.1";
};

namespace CommandExit {
inline constexpr int32_t success = 0;
inline constexpr int32_t failure = 1;
inline constexpr int32_t usage = 64;
}  // namespace CommandExit

struct QuendarCommand {
    QuendarCommand() = delete;

    // The arguments after the program's name. Never throws.
    static int32_t run(const std::vector<std::string>& arguments, const CommandContext& context);
    // run() in the running process (the executable's entry): help, version and a wrong command
    // line are answered without looking up the zone or the log folders; only `scan` sets up the
    // shared SQLite page cache that speeds up writing.
    static int32_t runLive(const std::vector<std::string>& arguments);

    // The database the context names: QUENDARMETER_DB, else the user's data folder.
    static std::filesystem::path databasePath(const CommandContext& context);
    // The configuration every command opens the service with: that database, prices beside it,
    // the context's default log folders.
    static std::unique_ptr<UsageService> openService(const CommandContext& context,
                                                     StoreAccess access = StoreAccess::readWrite);
    // openService() for commands that need the database to exist: CommandError::noDatabase when
    // the file is missing. StoreAccess::readOnly for the report commands, which answer from the
    // store as it is and write nothing to it (a full disk or a store another process is loading
    // does not stop them).
    static std::unique_ptr<UsageService> readService(const CommandContext& context,
                                                     StoreAccess access = StoreAccess::readOnly);
    // One warning line on standard error when the saved price list is not in use (unreadable,
    // invalid, a folder): the costs of a report then come from the built-in prices. For every
    // command that prices.
    static void warnAboutPrices(const UsageService& service, const CommandContext& context);
    // Folders typed by the user, standardized, in the order given.
    static std::vector<std::filesystem::path> standardizedFolders(const std::vector<std::string>& typed);
    // Whether the log folder exists. Something else in its place is named on standard error:
    // a scan reads the logs within folders, so it would read nothing there.
    static bool isFolder(const std::filesystem::path& folder, const CommandContext& context);
    // Saves the folders every scan reads. A folder whose name is not UTF-8 is refused
    // (CommandError::invalidValue for `flag`): the saved list is text, and it would be saved as
    // another folder's name.
    static void saveRoots(UsageService& service, const std::vector<std::filesystem::path>& folders,
                          std::string_view flag);
    // The longest span of days "--range" may name: a report holds a row per day, and no usage
    // can lie further apart than this.
    static constexpr int64_t maxRangeDays = 36525;  // 100 years
    // The days "--range" names: a preset resolved against today and the data ("30d" when absent),
    // or one day or two days joined by "..", at most maxRangeDays. CommandError::invalidValue
    // otherwise.
    static DateRange range(const CommandArguments& arguments, UsageService& service, const CommandContext& context);

    // Built once; no line feed after the last line.
    static const std::string& helpText();
    // One line per exportable report: its name padded to 35 characters, then its title.
    static std::string reportLines();

private:
    static int32_t runCommand(const std::vector<std::string>& arguments, const CommandContext& context);
    static int32_t dispatch(const CommandArguments& arguments, const CommandContext& context);
};

}  // namespace quendar::core
