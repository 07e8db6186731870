/*
 * Turns usage records into export tables of text cells, and names, identifies and filters those
 * tables. Each ReportTables builder joins its own leading columns, the shared usage columns and
 * any trailing ones, writing headers and rows in the same order; the hourly report has averages
 * instead of the shared columns. ExportReports then works on finished tables, finding a row's
 * identity by cell position, so the column order set by the builders is also what selection
 * depends on. Numbers are written with fixed decimals or as whole counts, and missing values
 * become empty cells.
 */
#include "Foundation/ExportReports.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "Foundation/Formatting.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"
#include "Foundation/WallClock.h"

namespace quendar::core {

namespace {

struct ReportInfo {
    ExportReport report;
    std::string_view rawValue;
    std::string_view title;
};

// One row per report ties the enumerator to its raw name and its title. Names are looked up in
// both directions, so raw names must stay unique: parsing returns the first match.
constexpr std::array<ReportInfo, 9> reportInfo = {{
    {ExportReport::models, "models", "Spend by model"},
    {ExportReport::daily, "daily", "Spend by day"},
    {ExportReport::hourly, "hourly", "Average usage by hour of day"},
    {ExportReport::sessions, "sessions", "Sessions"},
    {ExportReport::projects, "projects", "Spend by project"},
    {ExportReport::branches, "branches", "Spend by branch"},
    {ExportReport::agentTypes, "agent-types", "Spend by agent type"},
    {ExportReport::agentRuns, "agent-runs", "Agent runs"},
    {ExportReport::tools, "tools", "Tools"},
}};

const ReportInfo& infoOf(ExportReport report) {
    for (const ReportInfo& info : reportInfo)
        if (info.report == report) return info;
    // A value without a table row is treated as the first entry, models, so callers get a name and
    // title in any case.
    return reportInfo.front();
}

std::string countCell(int64_t value) { return fmt::format("{}", value); }

// Joins the parts in the given order. The elements of an initializer list are const, so the cells
// are copied, not moved.
std::vector<std::string> concatenated(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> cells;
    for (const auto& part : parts) cells.insert(cells.end(), part.begin(), part.end());
    return cells;
}

}  // namespace

std::string_view toString(ExportReport report) { return infoOf(report).rawValue; }

std::optional<ExportReport> parseExportReport(std::string_view text) {
    for (const ReportInfo& info : reportInfo)
        if (info.rawValue == text) return info.report;
    return std::nullopt;
}

std::string_view toString(ExportFormat format) { return format == ExportFormat::csv ? "csv" : "json"; }

std::optional<ExportFormat> parseExportFormat(std::string_view text) {
    if (text == "csv") return ExportFormat::csv;
    if (text == "json") return ExportFormat::json;
    return std::nullopt;
}

std::string_view ExportReports::title(ExportReport report) { return infoOf(report).title; }

std::string ExportReports::defaultFileName(ExportReport report, int64_t nowMillis, const TimeZone& zone,
                                           ExportFormat format) {
    std::string stamp;
    // The space becomes an underscore and colons are dropped, since Windows does not allow them in
    // file names: a stamp like "2026-03-05 14:07" turns into "2026-03-05_1407".
    for (char c : Formatting::dateTime(nowMillis, zone)) {
        if (c == ' ') stamp += '_';
        else if (c != ':') stamp += c;
    }
    return std::string(fileStem(report)) + "_" + stamp + "." + std::string(toString(format));
}

// Identifies a row by its cells, so the indexes must follow the column order of the ReportTables
// builders: agent runs use the id in the second column, and branches need the project too because
// two projects can share a branch name. A row that is too short yields empty text instead of
// reading past its end.
std::string ExportReports::rowKey(ExportReport report, const std::vector<std::string>& row) {
    const auto cell = [&row](size_t index) { return index < row.size() ? row[index] : std::string(); };
    switch (report) {
        case ExportReport::agentRuns:
            return cell(1);
        case ExportReport::branches:
            return joinKey(cell(0), cell(1));
        default:
            return cell(0);
    }
}

std::string ExportReports::joinKey(std::string_view first, std::string_view second) {
    std::string key(first);
    // The ASCII unit separator keeps the boundary between the parts: "ab" with "c" and "a" with
    // "bc" would otherwise give the same key. It works as long as the parts do not contain that
    // character.
    key += '\x1f';
    key += second;
    return key;
}

// Keeps the table's headers and row order. The keys must be in the form rowKey produces, joinKey
// included for branches; a key that matches no row is ignored, and an empty set leaves only the
// headers.
ExportTable ExportReports::selecting(ExportReport report, const ExportTable& table, const std::set<std::string>& keys) {
    ExportTable selected{table.headers, {}};
    for (const auto& row : table.rows)
        if (keys.count(rowKey(report, row))) selected.rows.push_back(row);
    return selected;
}

const std::vector<std::string>& ReportTables::usageHeaders() {
    // These seven titles must stay in step with usageCells: cost, uncosted mark and turns first,
    // then the four counts from tokenCells. Reordering one side alone would put values under the
    // wrong titles.
    static const std::vector<std::string> headers = {"Estimated cost", "Uncosted", "Turns", "Output",
                                                     "Input",          "Cache read", "Cache write"};
    return headers;
}

std::vector<std::string> ReportTables::tokenCells(const UsageMeasure& usage) {
    return {countCell(usage.tokens.output), countCell(usage.tokens.input), countCell(usage.tokens.cacheRead),
            countCell(usage.tokens.cacheWrite)};
}

std::vector<std::string> ReportTables::usageCells(const UsageMeasure& usage) {
    // Usage with no cost at all gets an empty cost cell and "yes", so it cannot be mistaken for a
    // real zero. If only some turns lack a cost, say 3 of 10, the cost stays and the mark is
    // "partial". A cost that is not finite is also left empty, without changing the mark.
    const bool allUncosted = usage.isUncosted();
    std::string cost = allUncosted || !std::isfinite(usage.cost) ? std::string() : Formatting::fixed(usage.cost, 4);
    std::string uncosted = allUncosted ? "yes" : usage.uncostedTurns > 0 ? "partial" : "";
    return concatenated({{std::move(cost), std::move(uncosted), countCell(usage.turns)}, tokenCells(usage)});
}

// Puts the zone's UTC offset in the title because the times in the cells carry none. Rows on both
// sides of a daylight saving change have different offsets, and the header then lists each of
// them, joined by "or".
std::string ReportTables::zonedHeader(std::string_view title, const std::vector<int64_t>& dates, const TimeZone& zone) {
    std::vector<int64_t> instants = dates;
    if (instants.empty()) {
        // A table without rows has no instants to take an offset from, so the current one is used
        // and the header keeps its form.
        instants.push_back(wallClockMillis());
    }
    std::vector<std::string> labels;
    labels.reserve(instants.size());
    for (int64_t instant : instants) labels.push_back(Formatting::utcOffset(zone.secondsFromGmt(instant)));
    // Sorting the labels as text makes the header independent of the row order, and repeated
    // offsets are then reduced to one.
    std::sort(labels.begin(), labels.end());
    labels = uniqueInOrder(labels);

    std::string header(title);
    header += " (";
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) header += " or ";
        header += labels[i];
    }
    header += ")";
    return header;
}

std::string ReportTables::durationMillis(double seconds) {
    // Infinity and NaN have no whole-number form, so the cell stays empty.
    if (!std::isfinite(seconds)) return std::string();
    // Rounds to the nearest millisecond, so 2.5004 seconds become 2500. The conversion goes
    // through clampingInt64 because a plain cast of a double outside the int64 range is undefined
    // behaviour.
    return countCell(clampingInt64(std::round(seconds * 1000.0)));
}

ExportTable ReportTables::models(const std::vector<ModelUsage>& rows) {
    ExportTable table{concatenated({{"Model"}, usageHeaders()}), {}};
    table.rows.reserve(rows.size());
    for (const ModelUsage& row : rows) table.rows.push_back(concatenated({{row.model}, usageCells(row.usage)}));
    return table;
}

ExportTable ReportTables::daily(const std::vector<DailyUsage>& rows) {
    // The two cache write lifetimes follow as extra columns, after the combined cache write count
    // that is already among the usage columns.
    ExportTable table{concatenated({{"Date"}, usageHeaders(), {"Cache write 5-minute", "Cache write 1-hour"}}), {}};
    table.rows.reserve(rows.size());
    for (const DailyUsage& row : rows)
        table.rows.push_back(concatenated({{row.date.description()},
                                     usageCells(row.usage),
                                     {countCell(row.usage.tokens.cacheWrite5m), countCell(row.usage.tokens.cacheWrite1h)}}));
    return table;
}

ExportTable ReportTables::hourly(const HourlyProfile& profile) {
    ExportTable table{{"Hour", "Average estimated cost", "Average turns", "Average output tokens", "Average tokens",
                       "Peak share"},
                      {}};
    table.rows.reserve(profile.buckets.size());
    // The hour is padded to two digits, so 7 becomes "07:00" and the labels also sort correctly as
    // text. Averages keep decimals, because rounding a small one such as 0.25 turns to a whole
    // number would lose it.
    for (const HourlyBucket& bucket : profile.buckets)
        table.rows.push_back({fmt::format("{:02}:00", bucket.hour), Formatting::fixed(bucket.averageCost, 4),
                              Formatting::fixed(bucket.averageTurns, 2), Formatting::fixed(bucket.averageOutputTokens, 1),
                              Formatting::fixed(bucket.averageTokens, 1), Formatting::fixed(bucket.peakShare, 2)});
    return table;
}

ExportTable ReportTables::sessions(const std::vector<SessionSummary>& rows, const TimeZone& zone) {
    // The activity times are collected before the table is built, because the header has to name
    // every offset that occurs in the rows.
    std::vector<int64_t> lastActive;
    lastActive.reserve(rows.size());
    for (const SessionSummary& row : rows) lastActive.push_back(row.lastActivity);
    ExportTable table{concatenated({{"Session", "Project", "Title"},
                              usageHeaders(),
                              {zonedHeader("Last active", lastActive, zone), "Duration (minutes)", "Model"}}),
                      {}};
    table.rows.reserve(rows.size());
    // The duration is divided by 60 to match the minutes in its header, so 90 gives 1.5. A session
    // without a title gets an empty cell, which keeps later cells in their columns.
    for (const SessionSummary& row : rows)
        table.rows.push_back(concatenated({{row.id, row.project, row.title.value_or("")},
                                     usageCells(row.usage),
                                     {Formatting::dateTime(row.lastActivity, zone),
                                      Formatting::fixed(row.duration() / 60.0, 1), row.primaryModel}}));
    return table;
}

ExportTable ReportTables::projects(const std::vector<ProjectUsage>& rows) {
    ExportTable table{concatenated({{"Project"}, usageHeaders(), {"Sessions"}}), {}};
    table.rows.reserve(rows.size());
    for (const ProjectUsage& row : rows)
        table.rows.push_back(concatenated({{row.project}, usageCells(row.usage), {countCell(row.sessions)}}));
    return table;
}

ExportTable ReportTables::branches(const std::vector<BranchUsage>& rows) {
    // Project and branch must stay the first two columns, since rowKey builds a branch row's key
    // from them.
    ExportTable table{concatenated({{"Project", "Branch"}, usageHeaders(), {"Sessions"}}), {}};
    table.rows.reserve(rows.size());
    for (const BranchUsage& row : rows)
        table.rows.push_back(concatenated({{row.project, row.branch}, usageCells(row.usage), {countCell(row.sessions)}}));
    return table;
}

ExportTable ReportTables::agentTypes(const std::vector<AgentTypeUsage>& rows) {
    ExportTable table{concatenated({{"Type"}, usageHeaders(), {"Runs"}}), {}};
    table.rows.reserve(rows.size());
    for (const AgentTypeUsage& row : rows)
        table.rows.push_back(concatenated({{row.agentType}, usageCells(row.usage), {countCell(row.runs)}}));
    return table;
}

ExportTable ReportTables::agentRuns(const std::vector<AgentRun>& rows, const TimeZone& zone) {
    // As with sessions, the start times are needed first so that the "Started" header covers the
    // offsets of all runs.
    std::vector<int64_t> starts;
    starts.reserve(rows.size());
    for (const AgentRun& row : rows) starts.push_back(row.start);
    ExportTable table{concatenated({{"Type", "Agent id"},
                              usageHeaders(),
                              {"Total tokens", zonedHeader("Started", starts, zone), "Model", "Tool uses",
                               "Duration (milliseconds)", "Status"}}),
                      {}};
    table.rows.reserve(rows.size());
    // Only the first of a run's models is exported, or an empty cell if it has none. The id stays
    // in the second column, where rowKey looks for it.
    for (const AgentRun& row : rows)
        table.rows.push_back(concatenated({{row.agentType, row.id},
                                     usageCells(row.usage),
                                     {countCell(row.usage.tokens.total()), Formatting::dateTime(row.start, zone),
                                      row.models.empty() ? std::string() : row.models.front(), countCell(row.toolUses()),
                                      durationMillis(row.duration), row.status.value_or("")}}));
    return table;
}

ExportTable ReportTables::tools(const ToolAnalytics& analytics) {
    ExportTable table{concatenated({{"Tool", "Detail", "MCP server"}, usageHeaders(), {"Calls"}}), {}};
    table.rows.reserve(analytics.tools.size());
    // Detail and MCP server are optional and become empty cells, so each row still has as many
    // cells as the header.
    for (const ToolUsage& row : analytics.tools)
        table.rows.push_back(concatenated({{row.name, row.detail.value_or(""), row.mcpServer.value_or("")},
                                     usageCells(row.usage),
                                     {countCell(row.calls)}}));
    return table;
}

void to_json(json::Json& out, const ExportReport& value) { out = std::string(toString(value)); }

void from_json(const json::Json& in, ExportReport& value) {
    // The type is checked first so that a number or object raises DecodeError, not the JSON
    // library's own type error. The target is assigned only after the name has been recognised.
    if (!in.is_string()) throw json::DecodeError("an export report must be a string");
    const auto report = parseExportReport(in.get<std::string>());
    if (!report) throw json::DecodeError("unknown export report \"" + in.get<std::string>() + "\"");
    value = *report;
}

void to_json(json::Json& out, const ExportFormat& value) { out = std::string(toString(value)); }

void from_json(const json::Json& in, ExportFormat& value) {
    // Follows the same order as the report reader: type, then name, then assignment, so a failed
    // read leaves the old format in place.
    if (!in.is_string()) throw json::DecodeError("an export format must be a string");
    const auto format = parseExportFormat(in.get<std::string>());
    if (!format) throw json::DecodeError("unknown export format \"" + in.get<std::string>() + "\"");
    value = *format;
}

}  // namespace quendar::core
