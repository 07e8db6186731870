#include "Command/OpenExportCommands.h"

#include <optional>
#include <set>
#include <vector>

#include "Command/CommandError.h"
#include "Command/QuendarCommand.h"
#include "Foundation/DateRange.h"
#include "Foundation/ExportReports.h"
#include "Foundation/LinkList.h"
#include "Foundation/PrivateFiles.h"
#include "Foundation/UsageFilter.h"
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
// would destroy the user's data.
void refuseProtectedTarget(const std::filesystem::path& file, const UsageService& service) {
    const ServiceConfiguration& configuration = service.configuration();
    for (const auto& path : DatabaseBackup::databaseFiles(configuration.databaseURL)) {
        if (DatabaseBackup::sameLocation(file, path)) {
            throw CommandError::writeFailed(file.string(), "that file belongs to the usage database in use.");
        }
    }
    if (DatabaseBackup::sameLocation(file, configuration.priceBookURL)) {
        throw CommandError::writeFailed(file.string(), "that file is the price list in use.");
    }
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

    auto service = QuendarCommand::readService(context);
    DateRange range = QuendarCommand::range(arguments, *service, context);
    UsageFilter filter(range, arguments.list("--models"), arguments.list("--projects"), arguments.list("--branches"));
    std::string text = service->exportReport(*report, filter, *format, context.timeZone, context.nowMillis());

    std::optional<std::string> out = arguments.value("--out");
    if (!out) {
        if (text.empty() || text.back() != '\n') text += "\n";
        context.standardOutput(text);
        return 0;
    }
    std::filesystem::path file = CommandPaths::standardized(*out);
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        file /= ExportReports::defaultFileName(*report, context.nowMillis(), context.timeZone, *format);
    }
    refuseProtectedTarget(file, *service);
    try {
        PrivateFiles::write(text, file);
    } catch (const std::exception& failure) {
        throw CommandError::writeFailed(file.string(), failure.what());
    }
    context.standardOutput("Wrote " + name + " for " + range.start().description() + ".." +
                           range.end().description() + " to " + file.string() + "\n");
    return 0;
}

}  // namespace quendar::core
