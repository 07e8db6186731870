#pragma once
// The exportable reports (their file names, titles and row keys) and the builders that turn each
// report's rows into a table of spreadsheet-ready text cells with fixed column titles.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Analytics/SessionAggregator.h"
#include "Analytics/ToolAnalytics.h"
#include "Cube/AgentRun.h"
#include "Cube/DailyReports.h"
#include "Cube/UsageRows.h"
#include "Foundation/ExportTable.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/UsageMeasure.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

enum class ExportReport { models, daily, hourly, sessions, projects, branches, agentTypes, agentRuns, tools };

inline constexpr std::array<ExportReport, 9> kAllExportReports = {
    ExportReport::models,   ExportReport::daily,    ExportReport::hourly,     ExportReport::sessions, ExportReport::projects,
    ExportReport::branches, ExportReport::agentTypes, ExportReport::agentRuns, ExportReport::tools};

enum class ExportFormat { csv, json };

inline constexpr std::array<ExportFormat, 2> kAllExportFormats = {ExportFormat::csv, ExportFormat::json};

// The raw value, which is also the file stem: "models", ..., "agent-types", "agent-runs", "tools".
std::string_view toString(ExportReport report);
// Exact, case-sensitive.
std::optional<ExportReport> parseExportReport(std::string_view text);
// "csv" or "json", also the file extension.
std::string_view toString(ExportFormat format);
std::optional<ExportFormat> parseExportFormat(std::string_view text);

struct ExportReports {
    ExportReports() = delete;

    static std::string_view fileStem(ExportReport report) { return toString(report); }
    // "Spend by model", "Sessions", ...
    static std::string_view title(ExportReport report);
    // The stem, "_", the local date and time ("2026-03-01_1334"), ".", the extension.
    static std::string defaultFileName(ExportReport report, int64_t nowMillis, const TimeZone& zone,
                                       ExportFormat format);
    // The cell (or cells) that identify a row: the agent id for runs, project and branch for branches,
    // else the first cell; the empty text where the row lacks them.
    static std::string rowKey(ExportReport report, const std::vector<std::string>& row);
    // The two texts with U+001F between them.
    static std::string joinKey(std::string_view first, std::string_view second);
    // The rows whose key is in `keys`, in their order, under the same headers.
    static ExportTable selecting(ExportReport report, const ExportTable& table, const std::set<std::string>& keys);
};

struct ReportTables {
    ReportTables() = delete;

    static const std::vector<std::string>& usageHeaders();

    // Estimated cost (4 decimals; empty when every turn is uncosted or the cost is not finite),
    // "yes"/"partial"/empty for uncosted turns, turns, output, input, cache read, cache write.
    static std::vector<std::string> usageCells(const UsageMeasure& usage);
    // Output, input, cache read, cache write.
    static std::vector<std::string> tokenCells(const UsageMeasure& usage);

    // The title with the zone's distinct offsets at the dates: "Started (UTC+01:00 or UTC+02:00)".
    // Without dates, the offset now.
    static std::string zonedHeader(std::string_view title, const std::vector<int64_t>& dates, const TimeZone& zone);
    // Whole milliseconds, halves away from zero, clamped; empty when not finite.
    static std::string durationMillis(double seconds);

    static ExportTable models(const std::vector<ModelUsage>& rows);
    static ExportTable daily(const std::vector<DailyUsage>& rows);
    static ExportTable hourly(const HourlyProfile& profile);
    static ExportTable sessions(const std::vector<SessionSummary>& rows, const TimeZone& zone);
    static ExportTable projects(const std::vector<ProjectUsage>& rows);
    static ExportTable branches(const std::vector<BranchUsage>& rows);
    static ExportTable agentTypes(const std::vector<AgentTypeUsage>& rows);
    static ExportTable agentRuns(const std::vector<AgentRun>& rows, const TimeZone& zone);
    static ExportTable tools(const ToolAnalytics& analytics);
};

void to_json(json::Json& out, const ExportReport& value);
void from_json(const json::Json& in, ExportReport& value);
void to_json(json::Json& out, const ExportFormat& value);
void from_json(const json::Json& in, ExportFormat& value);

}  // namespace quendar::core
