#include "Command/OpenExportCommands.h"

#include <optional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Command/CommandError.h"
#include "Command/DescriptorOutput.h"
#include "Command/QuendarCommand.h"
#include "Command/TerminalTable.h"
#include "Foundation/DateRange.h"
#include "Foundation/ExportReports.h"
#include "Foundation/LinkList.h"
#include "Foundation/PrivateFiles.h"
#include "Foundation/UsageFilter.h"
#include "Ingest/IngestError.h"
#include "Service/DatabaseBackup.h"
#include "Service/UsageService.h"

namespace quendar::core {

namespace {

// A query value as a link carries it: RFC 3986 unreserved characters and the sub-delimiters
// that cannot end or split a query item stay; "&", "=", "+", "#", "%" and everything else
// become %XX.
std::string percentEncodedQueryValue(std::string_view value) {
    static constexpr std::string_view kept = "-._~!$'()*,;:@/?";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char byte : value) {
        bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                     kept.find(static_cast<char>(byte)) != std::string_view::npos;
        if (plain) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string allReportNames() {
    std::string names;
    for (ExportReport report : kAllExportReports) {
        if (!names.empty()) names += ", ";
        names += toString(report);
    }
    return names;
}

// The live database's own files and the price list are never export targets: writing over them
// would destroy the user's data. `opened`, when given, is the status of the file the target's
// links led to, which is refused when it is one of them; without it, the target's own status
// (a database named through a link, or a link to it, is the same file).
void refuseProtectedTarget(const std::filesystem::path& file, const UsageService& service,
                           const struct stat* opened = nullptr) {
    struct stat existing {};
    if (!opened && ::stat(file.c_str(), &existing) == 0) opened = &existing;
    const ServiceConfiguration& configuration = service.configuration();
    auto isTarget = [&](const std::filesystem::path& path) {
        if (DatabaseBackup::sameLocation(file, path)) return true;
        struct stat info {};
        return opened && ::stat(path.c_str(), &info) == 0 && info.st_dev == opened->st_dev &&
               info.st_ino == opened->st_ino;
    };
    // SQLite keeps the log and index of a database named through a link beside the file it
    // leads to, where they may not exist yet.
    std::vector<std::filesystem::path> databases{configuration.databaseURL};
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(configuration.databaseURL, error);
    if (!error && resolved != configuration.databaseURL) databases.push_back(std::move(resolved));
    for (const auto& database : databases) {
        for (const auto& path : DatabaseBackup::databaseFiles(database)) {
            if (isTarget(path))
                throw CommandError::writeFailed(file.string(), "that file belongs to the usage database in use.");
        }
    }
    if (isTarget(configuration.priceBookURL)) {
        throw CommandError::writeFailed(file.string(), "that file is the price list in use.");
    }
}

bool isStandardOutput(const struct stat& file, const CommandContext& context) {
    struct stat output {};
    return context.outputDescriptor >= 0 && ::fstat(context.outputDescriptor, &output) == 0 &&
           output.st_dev == file.st_dev && output.st_ino == file.st_ino;
}

// Something that exists and is no regular file (a device, a pipe, a link such as /dev/stdout)
// is written where it is, as a shell's redirection would: replacing it with a new file, or
// changing its permissions, would break it. A regular file a link leads to is emptied first.
// Standard output itself is written through its own descriptor, whose offset and appending a
// second descriptor would not share; returns true then.
bool writeInPlace(const std::string& text, const std::filesystem::path& file, const UsageService& service,
                  const CommandContext& context) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) throw CommandError::writeFailed(file.string(), systemErrorText(errno));
    int error = 0;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) error = errno;
    try {
        if (error == 0) refuseProtectedTarget(file, service, &info);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    if (error == 0 && isStandardOutput(info, context)) {
        ::close(descriptor);
        context.standardOutput(text);
        return true;
    }
    if (error == 0 && S_ISREG(info.st_mode) && ::ftruncate(descriptor, 0) != 0) error = errno;
    if (error == 0) error = DescriptorOutput::writeAll(descriptor, text);
    if (::close(descriptor) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) throw CommandError::writeFailed(file.string(), systemErrorText(error));
    return false;
}

}  // namespace

int32_t OpenCommand::run(const CommandArguments& arguments, const CommandContext& context) {
    if (!arguments.positionals.empty()) throw CommandError::unexpectedArgument(arguments.positionals.front());
    std::string link = deepLink(arguments);
    context.openURL(link);
    context.standardOutput("Opened " + link + "\n");
    return 0;
}

std::string OpenCommand::deepLink(const CommandArguments& arguments) {
    std::vector<std::pair<std::string, std::string>> items;
    if (auto screen = arguments.value("--screen")) items.emplace_back("screen", *screen);
    if (auto range = arguments.value("--range")) {
        if (auto days = DateRange::parseIso(*range)) {
            items.emplace_back("range", days->start().description() + ".." + days->end().description());
        } else if (parseRangePreset(*range)) {
            items.emplace_back("range", *range);
        } else {
            throw CommandError::invalidValue("--range", *range, "a preset or YYYY-MM-DD..YYYY-MM-DD");
        }
    }
    for (const char* key : {"models", "projects", "branches"}) {
        if (auto names = arguments.list(std::string("--") + key)) items.emplace_back(key, LinkList::encode(*names));
    }
    std::string link = "quendarmeter://open";
    for (size_t index = 0; index < items.size(); ++index) {
        link += index == 0 ? "?" : "&";
        link += items[index].first + "=" + percentEncodedQueryValue(items[index].second);
    }
    return link;
}

int32_t ExportCommand::run(const CommandArguments& arguments, const CommandContext& context) {
    if (arguments.positionals.empty()) throw CommandError::missingArgument("report name");
    if (arguments.positionals.size() > 1) throw CommandError::unexpectedArgument(arguments.positionals[1]);
    const std::string& name = arguments.positionals.front();
    std::optional<ExportReport> report = parseExportReport(name);
    if (!report) throw CommandError::invalidValue("export", name, allReportNames());
    std::string formatText = arguments.value("--format").value_or("csv");
    std::optional<ExportFormat> format = parseExportFormat(formatText);
    if (!format) throw CommandError::invalidValue("--format", formatText, "csv or json");
    std::optional<std::string> out = arguments.value("--out");
    // An empty path (an unset shell variable, say) would stand for the current folder.
    if (out && out->empty()) throw CommandError::missingValue("--out");

    auto service = QuendarCommand::readService(context);
    QuendarCommand::warnAboutPrices(*service, context);
    DateRange range = QuendarCommand::range(arguments, *service, context);
    UsageFilter filter(range, arguments.list("--models"), arguments.list("--projects"), arguments.list("--branches"));
    std::string text = service->exportReport(*report, filter, *format, context.timeZone, context.nowMillis());

    if (!out) {
        if (text.empty() || text.back() != '\n') text += "\n";
        context.standardOutput(text);
        return 0;
    }
    std::filesystem::path file = CommandPaths::standardized(*out);
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        file /= ExportReports::defaultFileName(*report, context.nowMillis(), context.timeZone, *format);
    } else if (out->ends_with('/')) {
        // A trailing slash names a folder: never a file of that name in its place.
        throw CommandError::writeFailed(file.string() + "/", "no such folder.");
    }
    refuseProtectedTarget(file, *service);
    struct stat existing {};
    if (::lstat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) throw CommandError::writeFailed(file.string(), "that is a folder.");
        // The report is then the output, as without --out: no line about it follows.
        if (writeInPlace(text, file, *service, context)) return 0;
    } else {
        try {
            PrivateFiles::write(text, file);
        } catch (const std::exception& failure) {
            throw CommandError::writeFailed(file.string(), failure.what());
        }
    }
    context.standardOutput("Wrote " + name + " for " + range.start().description() + ".." +
                           range.end().description() + " to " + terminalSafe(file.native()) + "\n");
    return 0;
}

}  // namespace quendar::core
