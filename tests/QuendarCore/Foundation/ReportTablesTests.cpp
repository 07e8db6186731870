/*
 * Pins down the text and layout of exported usage reports: raw names, default file names, row
 * keys, headers and cells. The tests fill usage records by hand, pass them to the table builders
 * and compare the resulting rows as plain strings. Row keys are computed from the cells of a row,
 * so column order matters to selection as well as to display. Times are converted in named zones,
 * so the checks depend on time zone data being available.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/ExportReports.h"
#include "Foundation/JsonSupport.h"
#include "QuendarCore/Cube/CubeTestSupport.h"

namespace quendar::core {
namespace {

using testing::day;
using testing::utcMillis;
using Cells = std::vector<std::string>;

// An unknown name records a failure and carries on in UTC, so the test reports it instead of
// reading an empty optional.
TimeZone zone(const std::string& name) {
    auto found = TimeZone::named(name);
    EXPECT_TRUE(found.has_value()) << name;
    return found.value_or(TimeZone::utc());
}

UsageMeasure usage(int64_t turns, int64_t uncosted, double cost) {
    UsageMeasure m;
    m.turns = turns;
    m.uncostedTurns = uncosted;
    m.cost = cost;
    // Every count is different, so a cell's value shows which count it came from. The 5-minute and
    // 1-hour parts add up to 11, not 40, so a total computed from them would be noticed.
    m.tokens = TokenCounts{.input = 10, .output = 20, .cacheRead = 30, .cacheWrite = 40, .cacheWrite5m = 5, .cacheWrite1h = 6};
    return m;
}

TEST(ExportReport, ParsesExactRawValues) {
    EXPECT_EQ(parseExportReport("agent-types"), ExportReport::agentTypes);
    // Matching is exact: the enumerator's own spelling, another case and empty text are all
    // refused.
    for (const char* text : {"agentTypes", "Models", ""}) EXPECT_EQ(parseExportReport(text), std::nullopt) << text;
    // Every listed report must survive the trip to text and back, which also covers reports added
    // to the list later.
    for (ExportReport report : kAllExportReports) EXPECT_EQ(parseExportReport(toString(report)), report);
    EXPECT_EQ(parseExportFormat("csv"), ExportFormat::csv);
    EXPECT_EQ(parseExportFormat("CSV"), std::nullopt);
    EXPECT_EQ(ExportReports::title(ExportReport::hourly), "Average usage by hour of day");
    EXPECT_EQ(json::Json(ExportReport::agentRuns), "agent-runs");
}

TEST(ExportReport, DefaultFileNameUsesLocalTimeWithoutSpacesOrColons) {
    // Berlin is one hour ahead of UTC in March and two in July, so 12:34 becomes 1334 and 07:05
    // becomes 0905, with the leading zero kept.
    const TimeZone berlin = zone("Europe/Berlin");
    EXPECT_EQ(ExportReports::defaultFileName(ExportReport::models, utcMillis(2026, 3, 1, 12, 34), berlin, ExportFormat::csv),
              "models_2026-03-01_1334.csv");
    EXPECT_EQ(
        ExportReports::defaultFileName(ExportReport::agentRuns, utcMillis(2026, 3, 1, 12, 34), berlin, ExportFormat::json),
        "agent-runs_2026-03-01_1334.json");
    EXPECT_EQ(ExportReports::defaultFileName(ExportReport::daily, utcMillis(2026, 7, 1, 7, 5), berlin, ExportFormat::json),
              "daily_2026-07-01_0905.json");
}

TEST(ExportReport, RowKeysAndSelection) {
    // An agent run is identified by its second cell; a row too short to have one gives an empty
    // key.
    EXPECT_EQ(ExportReports::rowKey(ExportReport::agentRuns, {"Explore"}), "");
    EXPECT_EQ(ExportReports::rowKey(ExportReport::agentRuns, {"Explore", "a1"}), "a1");
    // A branch name can occur in several projects, so the key joins both cells with a separator.
    // The hex escape ends here because m is not a hex digit; a branch name starting with a to f
    // would be swallowed by it.
    EXPECT_EQ(ExportReports::rowKey(ExportReport::branches, {"app", "main"}), "app\x1fmain");
    // Missing cells count as empty, but the separator stays.
    EXPECT_EQ(ExportReports::rowKey(ExportReport::branches, {}), "\x1f");
    EXPECT_EQ(ExportReports::rowKey(ExportReport::models, {}), "");
    EXPECT_EQ(ExportReports::rowKey(ExportReport::models, {"opus", "1"}), "opus");

    const ExportTable table{{"Project", "Branch"}, {{"app", "main"}, {"app", "dev"}, {"web", "main"}}};
    // The keys are given with web first, yet the result keeps the table's order. The row for dev
    // drops out although its project matches, because the whole key has to be equal.
    const ExportTable selected =
        ExportReports::selecting(ExportReport::branches, table, {ExportReports::joinKey("web", "main"), "app\x1fmain"});
    EXPECT_EQ(selected, (ExportTable{{"Project", "Branch"}, {{"app", "main"}, {"web", "main"}}}));
}

TEST(ReportTables, UsageCellsMarkUncostedTurns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        UsageMeasure usage;
        std::string cost;
        std::string uncosted;
    };
    // Five of five turns uncosted blanks the cost and says yes; one of five keeps the cost and
    // says partial. With no turns at all both counts are zero, but that still gives 0.0000 and no
    // mark. A cost that is not a number is left blank.
    const std::vector<Case> cases = {
        {usage(5, 5, 0), "", "yes"},
        {usage(5, 1, 0.5), "0.5000", "partial"},
        {usage(5, 0, 12.34567), "12.3457", ""},
        {usage(0, 0, 0), "0.0000", ""},
        {usage(2, 0, nan), "", ""},
    };
    for (const Case& c : cases) {
        const Cells cells = ReportTables::usageCells(c.usage);
        // Output comes before input, so 20 stands ahead of 10.
        EXPECT_EQ(cells, (Cells{c.cost, c.uncosted, std::to_string(c.usage.turns), "20", "10", "30", "40"}));
    }
    EXPECT_EQ(ReportTables::usageHeaders(),
              (Cells{"Estimated cost", "Uncosted", "Turns", "Output", "Input", "Cache read", "Cache write"}));
}

TEST(ReportTables, BuildsEveryTableWithFixedHeaders) {
    ModelUsage model;
    model.model = "opus";
    model.usage = usage(1, 0, 1);
    const ExportTable models = ReportTables::models({model});
    // One name column and the seven usage columns make 8; the other tables put their own columns
    // before and after the same seven.
    EXPECT_EQ(models.headers.size(), 8u);
    EXPECT_EQ(models.rows, (std::vector<Cells>{{"opus", "1.0000", "", "1", "20", "10", "30", "40"}}));

    const ExportTable daily = ReportTables::daily({DailyUsage{day(2026, 3, 1), usage(1, 0, 1)}});
    EXPECT_EQ(daily.headers.size(), 10u);
    EXPECT_EQ(daily.headers.back(), "Cache write 1-hour");
    EXPECT_EQ(daily.rows[0].front(), "2026-03-01");
    // The last two columns split the cache writes by lifetime, after the total of 40.
    EXPECT_EQ((Cells{daily.rows[0].end() - 2, daily.rows[0].end()}), (Cells{"5", "6"}));

    const ExportTable projects = ReportTables::projects({ProjectUsage{"app", 3, usage(1, 0, 1), {}, 0}});
    EXPECT_EQ(projects.headers.back(), "Sessions");
    EXPECT_EQ(projects.rows[0].back(), "3");
    const ExportTable branches = ReportTables::branches({BranchUsage{"app", "main", 2, usage(1, 0, 1), 0}});
    EXPECT_EQ(branches.headers.size(), 10u);
    // The key is taken from a built row, so project and branch have to stay the first two columns.
    EXPECT_EQ(ExportReports::rowKey(ExportReport::branches, branches.rows[0]), "app\x1fmain");
    const ExportTable types = ReportTables::agentTypes({AgentTypeUsage{"Explore", 4, usage(1, 0, 1), 0.5}});
    EXPECT_EQ(types.rows[0].back(), "4");

    ToolAnalytics analytics;
    analytics.tools = {ToolUsage{"mcp__git__log", std::nullopt, "git", 7, 1, usage(1, 0, 1)},
                       ToolUsage{"Task", "Explore", std::nullopt, 2, 1, usage(1, 1, 0)}};
    // The server entry repeats the numbers of the first tool, but the table is expected to have
    // two rows: servers don't get rows of their own.
    analytics.mcpServers = {ToolUsage{"git", std::nullopt, std::nullopt, 7, 1, usage(1, 0, 1)}};
    const ExportTable tools = ReportTables::tools(analytics);
    EXPECT_EQ(tools.headers.size(), 11u);
    ASSERT_EQ(tools.rows.size(), 2u);
    EXPECT_EQ((Cells{tools.rows[0].begin(), tools.rows[0].begin() + 3}), (Cells{"mcp__git__log", "", "git"}));
    EXPECT_EQ(tools.rows[0].back(), "7");
    EXPECT_EQ((Cells{tools.rows[1].begin(), tools.rows[1].begin() + 3}), (Cells{"Task", "Explore", ""}));
    // Usage cells start after the three name cells. The only turn of this tool is uncosted, so its
    // cost is blank and the next cell says yes.
    EXPECT_EQ(tools.rows[1][3], "");
    EXPECT_EQ(tools.rows[1][4], "yes");
}

TEST(ReportTables, HourlyCellsUseFixedDecimals) {
    HourlyProfile profile;
    HourlyBucket bucket;
    bucket.hour = 7;
    bucket.averageCost = 0.125;
    bucket.averageTurns = 1.5;
    bucket.averageOutputTokens = 10.25;
    bucket.averageTokens = 100;
    bucket.peakShare = std::numeric_limits<double>::quiet_NaN();
    profile.buckets = {bucket};
    const ExportTable table = ReportTables::hourly(profile);
    EXPECT_EQ(table.headers.size(), 6u);
    // 10.25 is exactly halfway at one decimal and goes to the even digit, 10.2. A share that is
    // not a number is shown as a dash.
    EXPECT_EQ(table.rows, (std::vector<Cells>{{"07:00", "0.1250", "1.50", "10.2", "100.0", "\u2014"}}));
}

TEST(ReportTables, SessionsWriteTimesInTheZoneUnderAZonedHeader) {
    SessionSummary summary;
    summary.id = "s1";
    summary.project = "app";
    summary.firstActivity = utcMillis(2026, 1, 15, 9);
    // 90000 milliseconds are the 1.5 minutes expected in the duration cell; the last activity at
    // 09:01:30 UTC is shown as 10:01, without seconds.
    summary.lastActivity = summary.firstActivity + 90000;
    summary.usage = usage(3, 0, 0.25);
    summary.primaryModel = "opus";
    SessionSummary titled = summary;
    titled.id = "s2";
    titled.title = "Fix, then \"ship\"";
    titled.lastActivity = utcMillis(2026, 7, 1, 9);

    const ExportTable table = ReportTables::sessions({summary, titled}, zone("Europe/Berlin"));
    ASSERT_EQ(table.headers.size(), 13u);
    // The rows fall in January and July, when Berlin has different offsets, so the header names
    // both.
    EXPECT_EQ(table.headers[10], "Last active (UTC+01:00 or UTC+02:00)");
    EXPECT_EQ(table.rows[0],
              (Cells{"s1", "app", "", "0.2500", "", "3", "20", "10", "30", "40", "2026-01-15 10:01", "1.5", "opus"}));
    // Commas and quotes come through unchanged: a table holds raw text, without any CSV quoting.
    EXPECT_EQ(table.rows[1][2], "Fix, then \"ship\"");
    EXPECT_EQ(table.rows[1][10], "2026-07-01 11:00");

    const ExportTable empty = ReportTables::sessions({}, zone("Asia/Kolkata"));
    EXPECT_TRUE(empty.rows.empty());
    // The header names an offset even without rows. Kolkata keeps one offset all year, so the
    // result doesn't depend on the day the test runs.
    EXPECT_EQ(empty.headers[10], "Last active (UTC+05:30)");
}

TEST(ReportTables, AgentRunsShowToolUsesDurationAndStartedOffsets) {
    AgentRun january;
    january.id = "a1";
    january.agentType = "Explore";
    january.start = utcMillis(2026, 1, 10, 8);
    january.duration = 1.2345;
    january.toolCalls = 4;
    january.models = {"opus", "haiku"};
    january.usage = usage(2, 0, 1);
    AgentRun july = january;
    july.id = "a2";
    july.start = utcMillis(2026, 7, 10, 8);
    // A recorded count takes precedence over the counted calls: this run shows 6, while the other
    // one, without a recorded count, shows its 4.
    july.recordedToolUses = 6;
    july.status = "completed";
    july.models.clear();

    const ExportTable berlin = ReportTables::agentRuns({january, july}, zone("Europe/Berlin"));
    ASSERT_EQ(berlin.headers.size(), 15u);
    EXPECT_EQ(berlin.headers[10], "Started (UTC+01:00 or UTC+02:00)");
    // The first cell is the token total, 10 + 20 + 30 + 40 = 100, without adding the two cache
    // write parts again. Of the two models only the first is shown.
    EXPECT_EQ((Cells{berlin.rows[0].begin() + 9, berlin.rows[0].end()}),
              (Cells{"100", "2026-01-10 09:00", "opus", "4", "1235", ""}));
    EXPECT_EQ((Cells{berlin.rows[1].begin() + 11, berlin.rows[1].end()}), (Cells{"", "6", "1235", "completed"}));
    EXPECT_EQ(ExportReports::rowKey(ExportReport::agentRuns, berlin.rows[1]), "a2");

    EXPECT_EQ(ReportTables::agentRuns({january, july}, zone("Asia/Tokyo")).headers[10], "Started (UTC+09:00)");
}

TEST(ReportTables, DurationMillisRoundsHalfAwayFromZero) {
    // 0.0005 seconds is half a millisecond and becomes 1, or -1 when negative. Infinity and NaN
    // give blank text, while a finite value too large for 64 bits stops at the largest integer.
    const std::vector<std::pair<double, std::string>> cases = {
        {1.2345, "1235"}, {0.0005, "1"}, {-0.0005, "-1"}, {0, "0"},
        {std::numeric_limits<double>::infinity(), ""}, {std::nan(""), ""}, {1e300, "9223372036854775807"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ReportTables::durationMillis(seconds), text) << seconds;
}

}  // namespace
}  // namespace quendar::core
