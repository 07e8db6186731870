/*
 * Describes each demo export as a list of columns, a title paired with a function that turns one
 * row into cell text. Every table but the hourly one puts its identifying columns first, then the
 * seven shared ones from usageColumns, then its own extras, and joinedColumns strings these parts
 * together. Lists that do not depend on the rows are function-local statics, built on first use
 * and returned by reference. The session and agent run exports build their columns on each call,
 * because one title depends on the rows' dates and the zone, and they return finished tables. A
 * value that is absent becomes an empty cell, never a zero.
 */
#include "Demo/DemoExportColumns.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "Foundation/ExportReports.h"
#include "Foundation/Formatting.h"

namespace quendar::app {

namespace {

using core::Formatting;
using core::ReportTables;

template <typename Row>
using Columns = std::vector<CSVColumn<Row>>;

// Plain digits without group separators, so 1234567 stays one number in the exported cell.
std::string countCell(int64_t value) { return std::to_string(value); }

// The seven usage columns of the live tables: cost, "Uncosted", turns, then output before input,
// cache read and both cache writes together.
template <typename Row>
Columns<Row> usageColumns(std::function<std::optional<double>(const Row&)> cost,
                   std::function<std::optional<int64_t>(const Row&)> turns,
                   std::function<std::optional<TokenCounts>(const Row&)> tokens) {
    // The titles are taken by position, 0 to 6, so this list must hold at least seven in exactly
    // the order of the cells below. A reordering there would put titles over the wrong figures
    // without any compile error.
    const std::vector<std::string>& titles = ReportTables::usageHeaders();
    // Makes one token cell from a function that picks a count. The captureless lambdas passed
    // below convert to the plain function pointer, and the getter is captured by copy because the
    // returned cell outlives this call.
    auto tokenColumn = [tokens](int64_t (*part)(const TokenCounts&)) {
        return [tokens, part](const Row& row) {
            const std::optional<TokenCounts> counts = tokens(row);
            // Without token counts the cell is blank; counts that are present but zero still print
            // 0.
            return counts ? countCell(part(*counts)) : std::string();
        };
    };
    return {
        {titles[0], [cost](const Row& row) {
             // A cost of zero is still written, with four decimals; only a missing one is blank.
             // The next column calls the same getter and writes "yes" exactly when this cell is
             // blank, so the two cannot disagree.
             const std::optional<double> value = cost(row);
             return value ? Formatting::fixed(*value, 4) : std::string();
         }},
        {titles[1], [cost](const Row& row) { return cost(row) ? std::string() : std::string("yes"); }},
        {titles[2], [turns](const Row& row) {
             // Lets a table that has no turn figure keep the column, titled but blank.
             const std::optional<int64_t> value = turns(row);
             return value ? countCell(*value) : std::string();
         }},
        {titles[3], tokenColumn([](const TokenCounts& t) { return t.output; })},
        {titles[4], tokenColumn([](const TokenCounts& t) { return t.input; })},
        {titles[5], tokenColumn([](const TokenCounts& t) { return t.cacheRead; })},
        {titles[6], tokenColumn([](const TokenCounts& t) { return t.cacheWrite(); })},
    };
}

// Takes the first list by value so that it can be extended in place and returned. The order of the
// arguments is the order of the columns, and tables without trailing columns leave the third list
// out.
template <typename Row>
Columns<Row> joinedColumns(Columns<Row> first, const Columns<Row>& second, const Columns<Row>& third = {}) {
    first.insert(first.end(), second.begin(), second.end());
    first.insert(first.end(), third.begin(), third.end());
    return first;
}

}  // namespace

// The cost is passed on unwrapped: a row whose cost has no value gets a blank cost cell and a
// "yes" under "Uncosted", while its turns and tokens are still written.
const Columns<ModelUsageRow>& DemoExportColumns::models() {
    // None of these lambdas captures anything, so one list, initialized once even with several
    // threads calling, can serve every caller.
    static const Columns<ModelUsageRow> columns = joinedColumns<ModelUsageRow>(
        {{"Model", [](const ModelUsageRow& row) { return row.model.id; }}},
        usageColumns<ModelUsageRow>([](const ModelUsageRow& row) { return row.cost; },
                             [](const ModelUsageRow& row) { return std::optional(row.turns); },
                             [](const ModelUsageRow& row) { return std::optional(row.tokens); }));
    return columns;
}

// The usage columns carry both cache writes as one figure, and the last two columns split it: 200
// five-minute and 300 one-hour tokens show as 500, then 200 and 300.
const Columns<DailyUsage>& DemoExportColumns::daily() {
    static const Columns<DailyUsage> columns = joinedColumns<DailyUsage>(
        {{"Date", [](const DailyUsage& row) { return row.day.description(); }}},
        usageColumns<DailyUsage>([](const DailyUsage& row) { return std::optional(row.cost); },
                          [](const DailyUsage& row) { return std::optional(row.turns); },
                          [](const DailyUsage& row) { return std::optional(row.tokens); }),
        {{"Cache write 5-minute", [](const DailyUsage& row) { return countCell(row.tokens.cacheWrite5m); }},
         {"Cache write 1-hour", [](const DailyUsage& row) { return countCell(row.tokens.cacheWrite1h); }}});
    return columns;
}

// This table does not use the seven usage columns. Three of its cells are blank for every row, but
// their columns remain so that the later ones keep their positions.
const Columns<HourlyActivity>& DemoExportColumns::hourly() {
    // The hour is padded to two digits, so 7 becomes "07:00" and the labels also sort correctly as
    // text.
    static const Columns<HourlyActivity> columns = {
        {"Hour", [](const HourlyActivity& row) { return fmt::format("{:02}:00", row.hour); }},
        {"Average estimated cost", [](const HourlyActivity&) { return std::string(); }},
        {"Average turns", [](const HourlyActivity& row) { return countCell(row.turns); }},
        {"Average output tokens", [](const HourlyActivity& row) { return countCell(row.outputTokens); }},
        {"Average tokens", [](const HourlyActivity&) { return std::string(); }},
        {"Peak share", [](const HourlyActivity&) { return std::string(); }},
    };
    return columns;
}

// The name is column one, the usage columns are two to eight and the session count is ninth.
const Columns<ProjectRow>& DemoExportColumns::projects() {
    static const Columns<ProjectRow> columns = joinedColumns<ProjectRow>(
        {{"Project", [](const ProjectRow& row) { return row.name; }}},
        usageColumns<ProjectRow>([](const ProjectRow& row) { return std::optional(row.cost); },
                          [](const ProjectRow& row) { return std::optional(row.turns); },
                          [](const ProjectRow& row) { return std::optional(row.tokens); }),
        {{"Sessions", [](const ProjectRow& row) { return countCell(row.sessions); }}});
    return columns;
}

// The project comes before the branch because the same branch name can occur in several projects,
// and the name alone would not identify the row.
const Columns<BranchRow>& DemoExportColumns::branches() {
    static const Columns<BranchRow> columns = joinedColumns<BranchRow>(
        {{"Project", [](const BranchRow& row) { return row.project; }},
         {"Branch", [](const BranchRow& row) { return row.branch; }}},
        usageColumns<BranchRow>([](const BranchRow& row) { return std::optional(row.cost); },
                         [](const BranchRow& row) { return std::optional(row.turns); },
                         [](const BranchRow& row) { return std::optional(row.tokens); }),
        {{"Sessions", [](const BranchRow& row) { return countCell(row.sessions); }}});
    return columns;
}

// The turns getter returns an empty optional, so that cell is blank rather than 0; the number of
// runs stands in its own last column.
const Columns<AgentTypeUsage>& DemoExportColumns::agentTypes() {
    static const Columns<AgentTypeUsage> columns = joinedColumns<AgentTypeUsage>(
        {{"Type", [](const AgentTypeUsage& row) { return row.type; }}},
        usageColumns<AgentTypeUsage>([](const AgentTypeUsage& row) { return std::optional(row.cost); },
                              [](const AgentTypeUsage&) { return std::optional<int64_t>(); },
                              [](const AgentTypeUsage& row) { return std::optional(row.tokens); }),
        {{"Runs", [](const AgentTypeUsage& row) { return countCell(row.runs); }}});
    return columns;
}

// Tool rows supply no token counts, so all four token cells are blank, as are the detail and
// server cells. The cost column is filled from turnCost.
const Columns<ToolUsage>& DemoExportColumns::tools() {
    static const Columns<ToolUsage> columns = joinedColumns<ToolUsage>(
        {{"Tool", [](const ToolUsage& row) { return row.name; }},
         {"Detail", [](const ToolUsage&) { return std::string(); }},
         {"MCP server", [](const ToolUsage&) { return std::string(); }}},
        usageColumns<ToolUsage>([](const ToolUsage& row) { return std::optional(row.turnCost); },
                         [](const ToolUsage& row) { return std::optional(row.turns); },
                         [](const ToolUsage&) { return std::optional<TokenCounts>(); }),
        {{"Calls", [](const ToolUsage& row) { return countCell(row.calls); }}});
    return columns;
}

core::ExportTable DemoExportColumns::sessions(const std::vector<SessionRow>& rows, const core::TimeZone& zone) {
    // Every date has to be collected before the columns are built, since the header of the date
    // column is made from all of them together.
    std::vector<int64_t> dates;
    for (const SessionRow& row : rows) dates.push_back(row.lastActive);
    // Cannot be a shared static: the date title changes with the rows, and the date cell holds its
    // own copy of the zone. A session without a title gets a blank cell, and row.model must be set
    // because its id is read directly.
    const Columns<SessionRow> columns = joinedColumns<SessionRow>(
        {{"Session", [](const SessionRow& row) { return row.id; }},
         {"Project", [](const SessionRow& row) { return row.project.get(); }},
         {"Title", [](const SessionRow& row) { return row.title.value_or(""); }}},
        usageColumns<SessionRow>([](const SessionRow& row) { return row.cost; },
                          [](const SessionRow& row) { return std::optional(row.turns); },
                          [](const SessionRow& row) { return std::optional(row.tokens); }),
        {{ReportTables::zonedHeader("Last active", dates, zone),
          [zone](const SessionRow& row) { return Formatting::dateTime(row.lastActive, zone); }},
         {"Duration (minutes)",
          [](const SessionRow& row) {
              // Timestamps are in milliseconds, so a span of 90000 becomes 1.5 minutes. The cast
              // comes before the division to keep the fraction.
              return Formatting::fixed(static_cast<double>(row.lastActive - row.startedAt) / 1000.0 / 60.0, 1);
          }},
         {"Model", [](const SessionRow& row) { return row.model->id; }}});
    return TableExport::table(rows, columns);
}

// Built per call for the same reason as the sessions table, but the dated column here is the start
// of the run. The total token column is added to the split token figures, not put in their place.
core::ExportTable DemoExportColumns::agentRuns(const std::vector<AgentRunRow>& rows, const core::TimeZone& zone) {
    std::vector<int64_t> dates;
    for (const AgentRunRow& row : rows) dates.push_back(row.startedAt);
    const Columns<AgentRunRow> columns = joinedColumns<AgentRunRow>(
        {{"Type", [](const AgentRunRow& row) { return row.type; }},
         {"Agent id", [](const AgentRunRow& row) { return row.id; }}},
        usageColumns<AgentRunRow>([](const AgentRunRow& row) { return row.cost; },
                           [](const AgentRunRow& row) { return std::optional(row.turns); },
                           [](const AgentRunRow& row) { return std::optional(row.tokens); }),
        {{"Total tokens", [](const AgentRunRow& row) { return countCell(row.tokens.total()); }},
         {ReportTables::zonedHeader("Started", dates, zone),
          [zone](const AgentRunRow& row) { return Formatting::dateTime(row.startedAt, zone); }},
         {"Model", [](const AgentRunRow& row) { return row.model.id; }},
         {"Tool uses", [](const AgentRunRow& row) { return countCell(row.toolUses); }},
         {"Duration (milliseconds)", [](const AgentRunRow& row) { return ReportTables::durationMillis(row.duration); }},
         // Demo exports write every run as completed; the screen's failed mark is not exported.
         {"Status", [](const AgentRunRow&) { return std::string("completed"); }}});
    return TableExport::table(rows, columns);
}

}  // namespace quendar::app
