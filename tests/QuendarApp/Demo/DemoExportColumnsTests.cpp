/*
 * Checks the exported tables cell by cell: column order, number and time formats, and what stays
 * blank. The first tests turn hand-made rows into tables directly through the column sets. The
 * later ones start from a fixture or a provider and follow the path through query, columns and row
 * selection to the finished CSV or JSON text. Dates and headers depend on the time zone, so a zone
 * is named or the filter is set to UTC.
 */
#include "Demo/DemoExportColumns.h"

#include <gtest/gtest.h>

#include "Demo/DemoProvider.h"
#include "Foundation/JsonSupport.h"
#include "support/DemoFixture.h"

using namespace quendar::app;
using namespace quendar::app::test;
using quendar::core::ExportTable;
using quendar::core::TimeZone;

namespace {

using Row = std::vector<std::string>;

// The id serves as the name too, so a model cell reads the same whichever of the two is written.
ModelInfo model(const std::string& id) { return ModelInfo{id, id, ModelProvider::anthropic, true}; }

}  // namespace

TEST(DemoExportColumns, WritesUsageCellsLikeTheLiveTables) {
    const std::vector<ModelUsageRow> rows = {
        {model("claude-sonnet-5-5"), 3, tokens(1, 2, 3, 4, 5), 12.34},
        {model("nova-coder-2"), 1, tokens(0, 7), std::nullopt},
    };
    const ExportTable table = TableExport::table(rows, DemoExportColumns::models());
    EXPECT_EQ(table.headers, (Row{"Model", "Estimated cost", "Uncosted", "Turns", "Output", "Input", "Cache read",
                                  "Cache write"}));
    // Costs have four decimals, output stands before input, and the two write counts are joined
    // into 4 + 5 = 9.
    EXPECT_EQ(table.rows[0], (Row{"claude-sonnet-5-5", "12.3400", "", "3", "2", "1", "3", "9"}));
    // An unpriced row leaves the cost blank and says "yes" in the next column, so it cannot be
    // mistaken for a free one.
    EXPECT_EQ(table.rows[1], (Row{"nova-coder-2", "", "yes", "1", "7", "0", "0", "0"}));

    const ExportTable daily = TableExport::table(std::vector<DailyUsage>{{{2026, 3, 7}, tokens(1, 2, 3, 4, 5), 0.5, 2}},
                                                 DemoExportColumns::daily());
    EXPECT_EQ(daily.headers.back(), "Cache write 1-hour");
    // The daily table gives the joined write count of 9 and then its parts, 4 and 5.
    EXPECT_EQ(daily.rows[0], (Row{"2026-03-07", "0.5000", "", "2", "2", "1", "3", "9", "4", "5"}));

    const ExportTable hourly =
        TableExport::table(std::vector<HourlyActivity>{{7, 3, 40}}, DemoExportColumns::hourly());
    // Values that an hourly row does not hold are written as blanks, not as zeros.
    EXPECT_EQ(hourly.rows[0], (Row{"07:00", "", "3", "40", "", ""}));

    const ExportTable types = TableExport::table(
        std::vector<AgentTypeUsage>{{"Explore", 2, 9, tokens(1, 1), 0.25}}, DemoExportColumns::agentTypes());
    // The 2 goes to the last column, and the 9 is not written anywhere.
    EXPECT_EQ(types.rows[0], (Row{"Explore", "0.2500", "", "", "1", "1", "0", "0", "2"}));

    const ExportTable tools = TableExport::table(
        std::vector<ToolUsage>{{"Read", ToolKind::builtIn, 5, 4, 1.5, std::nullopt, std::nullopt}},
        DemoExportColumns::tools());
    EXPECT_EQ(tools.headers.size(), 11u);
    // The two counts differ on purpose: 4 belongs in the sixth column and 5 in the last, so a swap
    // would show.
    EXPECT_EQ(tools.rows[0], (Row{"Read", "", "", "1.5000", "", "4", "", "", "", "", "5"}));
}

TEST(DemoExportColumns, TitlesTimesWithTheZonesOffsets) {
    SessionRow session;
    session.id = "s1";
    session.project = "web";
    session.startedAt = utcMillis(2026, 1, 10, 9);
    // 754,000 ms is 12 minutes 34 seconds, or 12.57 minutes, which is written as 12.6. In Berlin
    // the end falls at 10:12, one hour ahead of UTC in January.
    session.lastActive = session.startedAt + 754000;
    session.model = model("claude-opus-5");
    session.turns = 2;
    const TimeZone berlin = *TimeZone::named("Europe/Berlin");
    SessionRow summer = session;
    summer.lastActive = utcMillis(2026, 7, 1, 9);
    summer.startedAt = summer.lastActive - 90000;

    const ExportTable table = DemoExportColumns::sessions({session, summer}, berlin);
    // One row is from January and one from July, so the shared header has to name both offsets.
    EXPECT_EQ(table.headers[10], "Last active (UTC+01:00 or UTC+02:00)");
    EXPECT_EQ(table.rows[0], (Row{"s1", "web", "", "", "yes", "2", "0", "0", "0", "0", "2026-01-10 10:12", "12.6",
                                  "claude-opus-5"}));
    EXPECT_EQ(table.rows[1][11], "1.5");
    EXPECT_EQ(DemoExportColumns::sessions({session}, TimeZone::utc()).headers[10], "Last active (UTC+00:00)");
    const ExportTable none = DemoExportColumns::sessions({}, TimeZone::utc());
    EXPECT_TRUE(none.rows.empty());
    // With no rows to take an offset from, the header still names one.
    EXPECT_EQ(none.headers[10], "Last active (UTC+00:00)");

    AgentRunRow run;
    run.id = "a1";
    run.type = "Plan";
    run.startedAt = utcMillis(2026, 1, 10, 9);
    // 0.0125 seconds is 12.5 ms, and the cell holds 13, so a half is rounded up.
    run.duration = 0.0125;
    run.tokens = tokens(1, 2, 3, 4, 5);
    run.cost = 0.5;
    run.status = "failed";
    run.model = model("claude-haiku-5-5");
    run.toolUses = 3;
    const ExportTable runs = DemoExportColumns::agentRuns({run}, TimeZone::utc());
    EXPECT_EQ(runs.headers[10], "Started (UTC+00:00)");
    EXPECT_EQ(runs.rows[0], (Row{"Plan", "a1", "0.5000", "", "0", "2", "1", "3", "9", "15", "2026-01-10 09:00",
                                 "claude-haiku-5-5", "3", "13", "completed"}));
}

TEST(DemoExportColumns, KeepsTheRowsOfTheGivenKeysInTheirOrder) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    // The added turn is returned by reference, so its skill can be set in the same statement. The
    // later sessions get 2 and 3 million tokens, which puts ops first by cost.
    fixture.turn(kDemoNow - 3600000, tokens(1000000, 0), sonnet, {"Read", "mcp__docs__query"}).skill = "review-pr";
    fixture.session("api", "main", sonnet);
    fixture.turn(kDemoNow - 3500000, tokens(2000000, 0));
    fixture.session("ops", "main", sonnet);
    fixture.turn(kDemoNow - 3400000, tokens(3000000, 0));
    UsageFilter filter = UsageFilter::standard();
    filter.timeZone = TimeZoneChoice::utc;

    const DemoQuery query(fixture.shared(), filter, simplePrices());
    const ExportTable projects = TableExport::table(query.projectsData().projects, DemoExportColumns::projects());
    EXPECT_EQ(projects.rows[0][0], "ops");
    // The given keys both select and order the rows: ops leads the full table but is not named,
    // and web now precedes api.
    const ExportTable arranged = ExportOrdering::arrange(projects, coreReport(ExportKind::projects), {"web", "api"});
    ASSERT_EQ(arranged.rows.size(), 2u);
    EXPECT_EQ(arranged.rows[0][0], "web");
    EXPECT_EQ(arranged.rows[1][0], "api");

    // An empty provider still writes one row per day of the range, and a header line alone.
    DemoProvider provider(kDemoNow, false);
    const std::string json = provider.exportTable(ExportKind::daily, filter, "", ExportFileFormat::json, {}, {});
    const quendar::core::json::Json days = quendar::core::json::Json::parse(json);
    // The standard filter spans 30 days, each written even with no turns. Numbers are JSON strings
    // here, so the turns read "0".
    ASSERT_EQ(days.size(), 30u);
    EXPECT_EQ(days[0].size(), 10u);
    EXPECT_EQ(days[29]["Date"], "2026-11-18");
    EXPECT_EQ(days[29]["Turns"], "0");
    // No session rows are left, yet the header line is written and ends with a newline.
    EXPECT_EQ(provider.exportTable(ExportKind::sessions, filter, "", ExportFileFormat::csv, std::vector<std::string>{}, {}),
              "Session,Project,Title,Estimated cost,Uncosted,Turns,Output,Input,Cache read,Cache write,"
              "Last active (UTC+00:00),Duration (minutes),Model\n");
}

TEST(DemoExportColumns, ListsBuiltInToolsThenServersSkillsAndPlugins) {
    DemoProvider provider(kDemoNow, true, {}, std::chrono::milliseconds(1));
    UsageFilter filter = UsageFilter::standard();
    filter.timeZone = TimeZoneChoice::utc;
    const ToolsData tools = provider.tools(filter, {});
    const std::string csv = provider.exportTable(ExportKind::tools, filter, "", ExportFileFormat::csv, {}, {});
    std::vector<std::string> names;
    // Starts after the header and steps from line to line. It ends because the text closes with a
    // newline: the last step then lands exactly on the size. Without that newline, find would give
    // npos, npos + 1 is 0, and the loop would start over. Names are cut at the first comma, so
    // they must not contain one.
    for (size_t start = csv.find('\n') + 1; start < csv.size(); start = csv.find('\n', start) + 1)
        names.push_back(csv.substr(start, csv.find(',', start) - start));
    std::vector<std::string> expected;
    for (const auto* list : {&tools.tools, &tools.mcpServers, &tools.skills, &tools.plugins})
        for (const ToolUsage& usage : *list) expected.push_back(usage.name);
    EXPECT_EQ(names, expected);
    // Two empty lists would also be equal; a known name shows that the demo data reached the
    // table.
    EXPECT_NE(std::find(names.begin(), names.end(), "review-kit"), names.end());

    const std::string runs = provider.exportTable(ExportKind::agentRuns, filter, "", ExportFileFormat::csv, {}, {});
    EXPECT_EQ(runs.find(",failed\n"), std::string::npos);
    EXPECT_NE(runs.find(",completed\n"), std::string::npos);
    const std::string branches = provider.exportTable(ExportKind::branches, filter, "", ExportFileFormat::csv,
                                                      std::vector<std::string>{"oss/quartz-cli\x1fmain"}, {});
    // Two newlines mean the header and a single row.
    EXPECT_EQ(std::count(branches.begin(), branches.end(), '\n'), 2);
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(branches.find("\noss/quartz-cli,main,"), std::string::npos);
}
