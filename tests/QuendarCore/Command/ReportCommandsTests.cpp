/*
 * These tests check the today, week and stats reports, both as text and as JSON. The first group
 * fills report structures by hand and formats them directly, which needs no database. The second
 * group writes log turns, runs `scan` to load them, and then runs the report commands, which need
 * that database to exist. The harness's clock stands on 5 March 2025, so expected dates and day
 * indexes are counted back from there. The last tests put the commands under special conditions: a
 * store that cannot grow, a price list that cannot be used, and loads narrowed to the period asked
 * for.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Command/StatsReport.h"
#include "Command/TodayWeekReports.h"
#include "CommandTestSupport.h"
#include "Foundation/JSONExport.h"
#include "Foundation/UsageFilter.h"
#include "Service/UsageService.h"
#include "Store/SQLiteConnection.h"

using namespace quendar::core;
using namespace quendar::core::testing;
using Lines = std::vector<std::string>;

namespace {

// The cost is given outright, not worked out from the tokens, and `uncosted` says how many of the
// turns have no price. Cache writes stay at their default, so a test that needs them sets them
// afterwards.
UsageMeasure measure(int64_t turns, int64_t input, int64_t output, int64_t cacheRead, double cost,
                     int64_t uncosted = 0) {
    UsageMeasure m;
    m.turns = turns;
    m.tokens.input = input;
    m.tokens.output = output;
    m.tokens.cacheRead = cacheRead;
    m.cost = cost;
    m.uncostedTurns = uncosted;
    return m;
}

ModelUsage model(std::string name, UsageMeasure usage) {
    ModelUsage row;
    row.model = std::move(name);
    row.usage = usage;
    return row;
}

// Collects top-level names only. A set makes the comparison independent of the order in which the
// keys were written.
std::set<std::string> keys(const json::Json& object) {
    std::set<std::string> names;
    for (const auto& item : object.items()) names.insert(item.key());
    return names;
}

// Dereferences the parse result without a check, so it may only be given valid ISO dates.
LocalDate day(const char* text) { return *LocalDate::parseIso(text); }

// The width counts characters after the two-space indent, not bytes: each line character takes
// three bytes in UTF-8, so rule(52) is 158 bytes long.
std::string rule(size_t width) {
    std::string text = "  ";
    for (size_t i = 0; i < width; ++i) text += "\u2500";
    return text;
}

// One priced model and one without a price, two sessions, one subagent turn.
PeriodReport mixedReport() {
    // The totals have to stay the sum of the two model rows: 2 + 1 turns, 200 + 10 input, 100 + 5
    // output. The subagent turn is a part of those totals and is not added to them.
    PeriodReport report;
    report.range = DateRange(day("2025-03-05"));
    report.timeZone = "UTC";
    report.totals.usage = measure(3, 210, 105, 1000, 1.5, 1);
    report.totals.sessions = 2;
    report.totals.subagentUsage = measure(1, 10, 5, 0, 0, 1);
    report.cacheHitRate = ReportCommands::cacheHitRate(report.totals);
    report.models = {model("claude-sonnet-4-5", measure(2, 200, 100, 1000, 1.5)), model("mystery", measure(1, 10, 5, 0, 0, 1))};
    return report;
}

}  // namespace

TEST(ReportCommands, ModelTableEndsWithTheTotalRowAndDashesUnpricedModels) {
    Lines lines = ReportCommands::modelLines(mixedReport());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "  Model              Estimated cost  Turns  Output  Input  Cache read  Cache write");
    EXPECT_EQ(lines[2], "  claude-sonnet-4-5           $1.50      2     100    200        1.0K            0");
    EXPECT_EQ(lines[3], "  mystery                         \u2014      1       5     10           0            0");
    // One of three turns has no price, so the Total row still shows the known cost. It turns into
    // a dash only when all turns are unpriced, as the stats test below shows.
    EXPECT_EQ(lines[4], "  Total                       $1.50      3     105    210        1.0K            0");
}

TEST(ReportCommands, FooterNamesSubagentsCacheAndUnpricedTurns) {
    // Subagents used 10 + 5 = 15 of 210 + 105 + 1000 = 1315 tokens, which is 1.1%. The hit rate is
    // 1000 / (1000 + 210), or 83%. The empty first line separates the footer from the table above
    // it.
    EXPECT_EQ(ReportCommands::footerLines(mixedReport()),
              (Lines{"", "  Sessions: 2", "  Subagents: 15 tokens in 1 turns (1.1% of tokens, included above)",
                     "  Cache: 1.0K read, 0 written, hit rate 83%",
                     "  1 turns use models with no price and are not in the cost.",
                     "  Costs are estimates at public API rates."}));

    // Without unpriced turns their line disappears, while the subagent line stays and shows zeros.
    PeriodReport priced = mixedReport();
    priced.totals.usage.uncostedTurns = 0;
    priced.totals.subagentUsage = UsageMeasure{};
    EXPECT_EQ(ReportCommands::footerLines(priced),
              (Lines{"", "  Sessions: 2", "  Subagents: 0 tokens in 0 turns (0% of tokens, included above)",
                     "  Cache: 1.0K read, 0 written, hit rate 83%", "  Costs are estimates at public API rates."}));
}

TEST(ReportCommands, CacheHitRateIsZeroWithoutCacheableInputAndNeverOverflows) {
    UsageTotals totals;
    // With no tokens the division would be 0 / 0, so the rate has to be set to 0 and not come out
    // as NaN.
    EXPECT_EQ(ReportCommands::cacheHitRate(totals), 0);
    totals.usage.tokens.cacheRead = 3;
    totals.usage.tokens.input = 1;
    EXPECT_DOUBLE_EQ(ReportCommands::cacheHitRate(totals), 0.75);
    totals.usage.tokens.cacheRead = INT64_MAX;
    totals.usage.tokens.input = INT64_MAX;
    // A wrapped sum of the two would be -2 and give a huge negative rate. The expected 1.0 is what
    // a sum held at INT64_MAX gives; the exact ratio would be one half.
    EXPECT_DOUBLE_EQ(ReportCommands::cacheHitRate(totals), 1.0);
}

TEST(ReportCommands, PeriodReportJsonLeavesOutAbsentDays) {
    PeriodReport today = mixedReport();
    json::Json document = json::Json::parse(JSONExport::string(today));
    // A report without days has no "days" key at all, not a null, so a reader must accept the
    // key's absence. The round trip below relies on that.
    EXPECT_EQ(keys(document), (std::set<std::string>{"cacheHitRate", "models", "range", "timeZone", "totals"}));
    // Both ends of a range belong to it, so a single day is written with the same start and end.
    EXPECT_EQ(document.at("range"), json::Json::parse(R"({"start": "2025-03-05", "end": "2025-03-05"})"));
    EXPECT_EQ(document.get<PeriodReport>(), today);

    PeriodReport week = today;
    // A day without usage keeps its own entry, so the list can be read as consecutive days.
    week.days = std::vector<DailyUsage>{{day("2025-03-04"), UsageMeasure{}}, {day("2025-03-05"), today.totals.usage}};
    document = json::Json::parse(JSONExport::string(week));
    EXPECT_EQ(document.at("days").size(), 2u);
    EXPECT_EQ(document.at("days")[0].at("date"), "2025-03-04");
    EXPECT_EQ(document.get<PeriodReport>(), week);
}

TEST(ReportCommands, StatsTextShowsTotalsModelsTopProjectsAndTheThirtyDayAverage) {
    StatsReport report;
    report.firstDate = day("2025-01-10");
    report.lastDate = day("2025-03-05");
    report.totals.usage = measure(1234, 2000000, 1500, 50000, 30);
    // The sizes are picked to reach the different number formats: 999 is printed as it is, 1500 as
    // 1.5K, 2000000 as 2.00M, and the 1234 turns with a comma.
    report.totals.usage.tokens.cacheWrite = 999;
    report.totals.sessions = 12;
    report.totals.subagentUsage = measure(34, 1000, 500, 0, 2);
    report.models = {model("claude-opus-4", report.totals.usage)};
    ProjectUsage project;
    project.project = "shop";
    project.usage = report.totals.usage;
    report.topProjects = {project};
    // The token average of 100.9 appears as 100 in the text below, so the fraction is cut off and
    // not rounded.
    report.last30Days = DailyAverage{30, 3, 1.0, 100.9, 0.1};

    Lines lines = ReportCommands::statsLines(report, *report.firstDate, *report.lastDate, "UTC");
    // The rule is as wide as the widest row without its indent: 17 for the label column ("Subagent
    // tokens" and two spaces) plus 35 for the cache read value with its remark.
    Lines expectedHead{
        "All time, 2025-01-10 to 2025-03-05",
        "  Totals",
        rule(52),
        "  Sessions         12",
        "  Turns            1,234 (34 by subagents)",
        "  Input tokens     2.00M",
        "  Output tokens    1.5K",
        "  Cache read       50.0K (billed below the input rate)",
        "  Cache write      999 (billed above the input rate)",
        "  Subagent tokens  1.5K (included above)",
        "  Estimated cost   $30.00",
        "",
    };
    // Fatal, because the next line copies the first twelve lines and would run past the end of a
    // shorter result.
    ASSERT_GT(lines.size(), expectedHead.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(expectedHead.size())), expectedHead);
    EXPECT_TRUE(lines[12].starts_with("  Model "));
    EXPECT_TRUE(lines[15].starts_with("  Total "));
    EXPECT_EQ(lines[16], "");
    EXPECT_TRUE(lines[17].starts_with("  Top projects  Estimated cost"));
    EXPECT_TRUE(lines[19].starts_with("  shop "));
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(lines[21], "  Last 30 days, per calendar day: $1.00, 100 tokens, 0.1 turns (3 active days)");
    EXPECT_EQ(lines[22], "  Costs are estimates at public API rates.");
    EXPECT_EQ(lines.size(), 23u);

    // Every turn unpriced: the cost row and the Total row show the dash.
    report.totals.usage.uncostedTurns = report.totals.usage.turns;
    report.topProjects.clear();
    lines = ReportCommands::statsLines(report, *report.firstDate, *report.lastDate, "UTC");
    EXPECT_EQ(lines[10], "  Estimated cost   \u2014");
    EXPECT_NE(lines[15].find("\u2014"), std::string::npos);
    // With no project row the header alone sets the width: seven titles of 63 characters in all
    // and six gaps of two make 75.
    EXPECT_EQ(lines[18], rule(75));
    EXPECT_EQ(lines[19], "");  // a projects table without projects is its header and rule
}

TEST(ReportCommands, StatsJsonLeavesOutAbsentDates) {
    StatsReport empty;
    json::Json document = json::Json::parse(JSONExport::string(empty));
    EXPECT_EQ(keys(document), (std::set<std::string>{"last30Days", "models", "topProjects", "totals"}));
    // The averages are present even without usage, and the divisor of 30 days is part of an empty
    // report.
    EXPECT_EQ(document.at("last30Days"),
              json::Json::parse(R"({"days": 30, "activeDays": 0, "cost": 0.0, "tokens": 0.0, "turns": 0.0})"));
    EXPECT_EQ(document.get<StatsReport>(), empty);

    empty.firstDate = day("2025-03-01");
    empty.lastDate = day("2025-03-02");
    document = json::Json::parse(JSONExport::string(empty));
    EXPECT_EQ(document.at("firstDate"), "2025-03-01");
    EXPECT_EQ(document.get<StatsReport>(), empty);
}

namespace {

// Scans the logs into the harness's database; fails the test when the scan fails.
void scanned(CommandHarness& tool, const std::vector<LogTurn>& turns) {
    tool.home.write(".claude/projects/shop/log.jsonl", logLines(turns));
    // A fatal check returns from this helper only; the calling test is marked as failed but
    // carries on with its next line.
    ASSERT_EQ(tool.run({"scan"}), 0) << tool.errors();
}

// Expects the last line to end with a newline too, since each step moves to just past the newline
// it found. Blank lines are kept as empty strings, and empty text gives no lines.
Lines split(const std::string& text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(ReportCommands, EmptyPeriodsSayThereIsNoUsage) {
    CommandHarness tool;
    // One turn in January keeps the database from being empty while lying outside both periods, so
    // the messages are about the period and not about missing data.
    scanned(tool, {LogTurn("2025-01-10T10:00:00Z")});

    EXPECT_EQ(tool.run({"today", "--range", "7d"}), 0);  // the option is accepted and ignored
    EXPECT_EQ(tool.output(), "Today, 2025-03-05 (UTC)\n  No usage today yet.\n");

    EXPECT_EQ(tool.run({"week"}), 0);
    Lines lines = split(tool.output());
    // Title, header, rule, seven days, a blank line and the message make twelve. The period
    // includes today, so it starts six days back, on 27 February. Days without turns show $0.00,
    // since the dash is kept for usage without a price.
    ASSERT_EQ(lines.size(), 12u) << tool.output();
    EXPECT_EQ(lines[0], "Last 7 days, 2025-02-27 to 2025-03-05 (UTC)");
    EXPECT_EQ(lines[1], "  Day         Estimated cost  Turns  Output  Input  Cache read  Cache write");
    EXPECT_EQ(lines[3], "  2025-02-27           $0.00      0       0      0           0            0");
    EXPECT_TRUE(lines[9].starts_with("  2025-03-05 "));
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "  No usage in the last 7 days.");

    EXPECT_EQ(tool.run({"today", "--json"}), 0);
    json::Json today = json::Json::parse(tool.output());
    EXPECT_EQ(keys(today), (std::set<std::string>{"cacheHitRate", "models", "range", "timeZone", "totals"}));
    EXPECT_EQ(today.at("cacheHitRate"), 0);
    // No models means an empty list, not a missing key.
    EXPECT_EQ(today.at("models"), json::Json::array());
}

TEST(ReportCommands, TodayAndWeekShowModelsTotalsAndUnpricedTurns) {
    CommandHarness tool;
    // The first and third turns share the default session and the second has its own, so both the
    // day and the week count two sessions: a session seen on two days counts once.
    scanned(tool, {
                      LogTurn("2025-03-05T09:00:00Z").withTokens(1000, 2000, 3000, 400),
                      LogTurn("2025-03-05T10:00:00Z").ofModel("mystery-model").inSession("s2").withTokens(10, 20),
                      LogTurn("2025-03-03T10:00:00Z").withTokens(100, 200),
                  });

    EXPECT_EQ(tool.run({"today"}), 0);
    Lines lines = split(tool.output());
    ASSERT_EQ(lines.size(), 12u) << tool.output();
    EXPECT_EQ(lines[0], "Today, 2025-03-05 (UTC)");
    EXPECT_TRUE(lines[1].starts_with("  Model              Estimated cost  Turns  Output  Input"));
    EXPECT_TRUE(lines[3].starts_with("  claude-sonnet-4-5  ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("  mystery-model                   \u2014      1      20     10")) << lines[4];
    EXPECT_TRUE(lines[5].starts_with("  Total    ")) << lines[5];
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "  Sessions: 2");
    // 3000 / (3000 + 1000 + 10) is 74.8%, shown as 75%. The 400 tokens written to the cache are
    // left out of the divisor; with them the rate would be 68%.
    EXPECT_EQ(lines[9], "  Cache: 3.0K read, 400 written, hit rate 75%");
    EXPECT_EQ(lines[10], "  1 turns use models with no price and are not in the cost.");

    EXPECT_EQ(tool.run({"week", "--json"}), 0);
    PeriodReport week = json::Json::parse(tool.output()).get<PeriodReport>();
    EXPECT_EQ(week.range, DateRange(day("2025-02-27"), day("2025-03-05")));
    // Fatal, as the days are optional and are dereferenced from here on.
    ASSERT_TRUE(week.days);
    ASSERT_EQ(week.days->size(), 7u);
    EXPECT_EQ(week.days->front().date, week.range.start());
    EXPECT_EQ(week.days->back().date, week.range.end());
    // Index 0 is 27 February, so index 4 is 3 March.
    EXPECT_EQ((*week.days)[4].usage.turns, 1);
    EXPECT_EQ(week.totals.usage.turns, 3);
    EXPECT_EQ(week.totals.sessions, 2);
    ASSERT_EQ(week.models.size(), 2u);
    EXPECT_EQ(week.models[0].model, "claude-sonnet-4-5");  // by cost: the priced model first
}

TEST(ReportCommands, DaysAreCutInTheContextsTimeZone) {
    CommandHarness tool;
    tool.context.timeZone = *TimeZone::named("America/New_York");
    // 23:30 on 4 March in New York, already 5 March in UTC.
    scanned(tool, {LogTurn("2025-03-05T04:30:00Z")});

    EXPECT_EQ(tool.run({"today"}), 0);
    // Cut at UTC midnight, the turn would fall on 5 March and be counted here. In New York it
    // belongs to the day before, which is index 5 of the week below.
    EXPECT_EQ(tool.output(), "Today, 2025-03-05 (America/New_York)\n  No usage today yet.\n");
    EXPECT_EQ(tool.run({"week", "--json"}), 0);
    PeriodReport week = json::Json::parse(tool.output()).get<PeriodReport>();
    EXPECT_EQ(week.timeZone, "America/New_York");
    EXPECT_EQ((*week.days)[5].date, day("2025-03-04"));
    EXPECT_EQ((*week.days)[5].usage.turns, 1);

    EXPECT_EQ(tool.run({"stats"}), 0);
    EXPECT_TRUE(tool.output().starts_with("All time, 2025-03-04 to 2025-03-04\n")) << tool.output();
}

TEST(ReportCommands, StatsOnAnEmptyDatabase) {
    CommandHarness tool;
    // A scan that finds no logs still creates the database. Without it `stats` would refuse with
    // status 1 and not report that nothing is recorded.
    ASSERT_EQ(tool.run({"scan"}), 0);
    EXPECT_EQ(tool.run({"stats"}), 0);
    EXPECT_EQ(tool.output(), "No usage recorded yet. Run `quendarmeter scan` to read your logs.\n");
    EXPECT_EQ(tool.run({"stats", "--json"}), 0);
    StatsReport report = json::Json::parse(tool.output()).get<StatsReport>();
    // The JSON form has no message for this case; it gives a report equal to a default one.
    EXPECT_EQ(report, StatsReport{});
}

TEST(ReportCommands, StatsListsTheFiveCostliestProjectsAndAveragesThirtyCalendarDays) {
    CommandHarness tool;
    std::vector<LogTurn> turns;
    // Seven projects; project N spends N times the tokens of project 1.
    for (int n = 1; n <= 7; ++n) {
        // The seven turns fall on 1 to 7 January, outside the last 30 days, so they count for the
        // totals and the ranking but not for the averages.
        turns.push_back(LogTurn(std::string("2025-01-0") + std::to_string(n) + "T10:00:00Z")
                            .inProject(std::string("/home/dev/p") + std::to_string(n))
                            .inSession(std::string("s") + std::to_string(n))
                            .withTokens(1000 * n, 100 * n));
    }
    // Three active days among the last 30, 3,000 tokens in all.
    for (const char* date : {"2025-02-10", "2025-02-20", "2025-03-05"}) {
        // These go to p7, which is the costliest project already, so they leave the order of
        // projects as it was.
        turns.push_back(LogTurn(std::string(date) + "T08:00:00Z").inProject("/home/dev/p7").withTokens(600, 400));
    }
    scanned(tool, turns);

    EXPECT_EQ(tool.run({"stats", "--json"}), 0);
    StatsReport report = json::Json::parse(tool.output()).get<StatsReport>();
    EXPECT_EQ(report.firstDate, day("2025-01-01"));
    EXPECT_EQ(report.lastDate, day("2025-03-05"));
    EXPECT_EQ(report.totals.usage.turns, 10);
    ASSERT_EQ(report.topProjects.size(), 5u);
    std::vector<std::string> names;
    for (const auto& project : report.topProjects) names.push_back(project.project);
    // A project is named by the last two parts of its path. The two cheapest, p2 and p1, fall off
    // the list of five.
    EXPECT_EQ(names, (Lines{"dev/p7", "dev/p6", "dev/p5", "dev/p4", "dev/p3"}));
    EXPECT_EQ(report.last30Days.days, 30);
    EXPECT_EQ(report.last30Days.activeDays, 3);
    // 3 turns of 600 + 400 tokens are 3,000, and divided by 30 calendar days that is 100. Dividing
    // by the three active days would give 1,000.
    EXPECT_DOUBLE_EQ(report.last30Days.tokens, 100.0);
    EXPECT_DOUBLE_EQ(report.last30Days.turns, 0.1);

    EXPECT_EQ(tool.run({"stats"}), 0);
    Lines lines = split(tool.output());
    EXPECT_EQ(lines.front(), "All time, 2025-01-01 to 2025-03-05");
    EXPECT_TRUE(lines[lines.size() - 2].ends_with(", 100 tokens, 0.1 turns (3 active days)")) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "  Costs are estimates at public API rates.");
}

// A first scan stopped by a full disk before it built its deferred indexes: the report commands
// answer from the store as it is, writing nothing (not a byte can be written here), and leave the
// indexes to the next scan.
TEST(ReportCommands, ReportsAnswerWithoutWritingFromAStoreThatCannotBeWritten) {
    CommandHarness tool;
    scanned(tool, {LogTurn("2025-03-05T08:00:00Z").withTokens(600, 400)});
    // Held open to the end, as a killed scan leaves its journal files, which a reader needs.
    SQLiteConnection store(tool.databasePath().string(), false);
    // Dropping the two indexes recreates the state of the stopped scan. The truncating checkpoint
    // then moves the change out of the write-ahead log into the database file and empties the log,
    // so the bytes read next already hold it.
    store.execute("DROP INDEX turns_ts; DROP INDEX turns_session; PRAGMA wal_checkpoint(TRUNCATE)");
    const auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytes(tool.databasePath());

    // No file may grow by a byte, as on a full disk; the signal that would end the process is
    // ignored, so writes fail as they do there.
    rlimit held{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &held), 0);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. A process may raise that again up to its hard limit, whereas
    // an ordinary process could not undo a lowered hard limit.
    rlimit none = held;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    std::vector<std::pair<int32_t, std::string>> runs;
    // The results are collected here and checked after the limit is lifted. A fatal check in
    // between would return with the limit still set for later tests, and a failure message could
    // not be written to an output file either.
    for (std::vector<std::string> command : {std::vector<std::string>{"stats", "--json"}, {"today"}, {"export", "daily"}})
        runs.emplace_back(tool.run(command), tool.errors());
    ::setrlimit(RLIMIT_FSIZE, &held);
    ::signal(SIGXFSZ, previous);

    for (const auto& [status, errors] : runs) {
        EXPECT_EQ(status, 0) << errors;
        EXPECT_EQ(errors, "");
    }
    EXPECT_EQ(bytes(tool.databasePath()), before);
    // Opens a new read-only connection for each count, so it sees the schema as it is at that
    // moment. The fallback of -1 matches neither of the expected counts, 0 and 2.
    const auto deferredIndexes = [&] {
        SQLiteConnection look(tool.databasePath().string(), true);
        Statement count =
            look.prepare("SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('turns_ts', 'turns_session')");
        return count.step() ? count.int64(0) : -1;
    };
    // The reports managed without the indexes and did not build them.
    EXPECT_EQ(deferredIndexes(), 0);

    // The next scan builds what is missing.
    ASSERT_EQ(tool.run({"scan"}), 0);
    EXPECT_EQ(deferredIndexes(), 2);
}

// A saved price list that cannot be used never stops a report, but the user is told: costs may
// differ by a large factor from the list they expect.
TEST(ReportCommands, EveryPricingCommandWarnsOnceAboutAPriceListNotInUse) {
    CommandHarness tool;
    scanned(tool, {LogTurn("2025-03-05T09:00:00Z")});
    // The price list lies beside the database. The cases below write it as data/prices.json under
    // the harness's home, so both have to name the same place.
    const std::filesystem::path prices = tool.databasePath().parent_path() / "prices.json";
    const std::string path = prices.string();
    // `make` is a function because the cases share one path and must be set up one at a time.
    // `warning` is only the start of the expected text, since a detail of the cause may follow it.
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string warning;
    };
    const Case cases[] = {
        {"truncated", [&] { tool.home.write("data/prices.json", "{\"entries\": ["); },
         "quendarmeter: warning: Could not read prices from " + path + ": "},
        {"invalid", [&] { tool.home.write("data/prices.json", R"({"effectiveDate":"2025-01-01","entries":[{"pattern":"","rates":{"input":1,"output":1,"cacheRead":1,"cacheWrite5m":1,"cacheWrite1h":1}}]})"); },
         "quendarmeter: warning: The price list is not valid: "},
        {"folder", [&] { std::filesystem::create_directory(prices); },
         "quendarmeter: warning: Could not read prices from " + path + ": Is a directory"},
    };
    for (const Case& c : cases) {
        // Clears the previous case, which may have left a file or a folder; on the first pass
        // there is nothing to remove.
        std::filesystem::remove_all(prices);
        c.make();
        for (std::vector<std::string> command : std::vector<std::vector<std::string>>{
                 {"today"}, {"week", "--json"}, {"stats"}, {"export", "models"}}) {
            SCOPED_TRACE(c.name + " " + command.front());
            EXPECT_EQ(tool.run(command), 0);
            EXPECT_FALSE(tool.output().empty());
            EXPECT_TRUE(tool.errors().starts_with(c.warning)) << tool.errors();
            EXPECT_TRUE(tool.errors().ends_with("; the built-in prices are in use.\n")) << tool.errors();
            // Exactly one newline means one warning, and also that the detail inside it contains
            // no line break.
            EXPECT_EQ(std::count(tool.errors().begin(), tool.errors().end(), '\n'), 1);
            // The other two warnings name the path in their opening words, which were compared
            // above; this one names it in brackets further on.
            if (c.name == "invalid") {
                EXPECT_NE(tool.errors().find("(" + path + ")"), std::string::npos);
            }
        }
        // These commands show no costs, so the same unusable list gives no warning.
        for (std::vector<std::string> quiet : std::vector<std::vector<std::string>>{{"scan"}, {"roots"}, {"cleanup"}}) {
            EXPECT_EQ(tool.run(quiet), 0) << quiet.front();
            EXPECT_EQ(tool.errors(), "") << quiet.front();
        }
    }
}

// today, week and stats read only the usage they ask about; what they answer is exactly what a
// complete load answers, to the last bit of every cost.
TEST(ReportCommands, NarrowedLoadsAnswerAsACompleteLoadDoes) {
    CommandHarness tool;
    tool.context.timeZone = *TimeZone::named("America/New_York");
    std::vector<LogTurn> turns;
    const char* models[] = {"claude-opus-4-1", "claude-sonnet-4-5", "mystery-model"};
    // The remainders by 3, 7 and 4 share no common factor, so model, session and project run
    // through all 84 combinations within the 90 turns.
    for (int i = 0; i < 90; ++i) {
        // Every 7 hours 13 minutes back from the morning of 5 March (UTC): days, quarter hours
        // and the zone's midnights are all crossed.
        const int64_t seconds = CommandHarness::kNow / 1000 - int64_t{i} * (7 * 3600 + 13 * 60);
        // The seconds since UTC midnight; adding a day before the second remainder keeps the
        // result from being negative. A value of 45,296 becomes 12:34:56 in the stamp.
        const int64_t inDay = ((seconds % 86400) + 86400) % 86400;
        const std::string stamp = fmt::format("{}T{:02}:{:02}:{:02}Z",
                                              LocalDate::fromDaysSinceEpoch((seconds - inDay) / 86400).description(),
                                              inDay / 3600, inDay / 60 % 60, inDay % 60);
        turns.push_back(LogTurn(stamp)
                            .ofModel(models[i % 3])
                            .inSession(std::string("s") + std::to_string(i % 7))
                            .inProject(std::string("/home/dev/p") + std::to_string(i % 4))
                            .withTokens(100 + i, 37 * i + 1, 1000 * (i % 5), 7 * i));
    }
    scanned(tool, turns);

    // Both services read the same store. This one is never narrowed and provides the expected
    // answers.
    auto complete = QuendarCommand::openService(tool.context);
    auto narrowed = QuendarCommand::openService(tool.context);
    const TimeZone zone = tool.context.timeZone;
    const LocalDate today = tool.context.today();
    // The first two ranges are those of today and week. The third ends before the second begins,
    // so the same service must then load turns that its earlier narrowing had left out.
    const DateRange ranges[] = {DateRange(today), DateRange(LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 6), today),
                                DateRange(day("2025-02-10"), day("2025-02-20"))};
    for (const DateRange& range : ranges) {
        SCOPED_TRACE(range.start().description());
        // Has to come before the queries. The range is turned into an interval in the report's
        // zone, so a day is cut at New York's midnights and not at UTC's.
        narrowed->engine().narrowLoads({true, ZoneClock(zone).interval(range)});
        const UsageFilter filter(range);
        // Sums of floating-point costs can differ with the order of adding, so exact equality also
        // demands that both loads arrive at the same rounding.
        EXPECT_EQ(narrowed->totals(filter, zone), complete->totals(filter, zone));
        EXPECT_EQ(narrowed->engine().models(filter, ZoneClock(zone), narrowed->priceBook()),
                  complete->engine().models(filter, ZoneClock(zone), complete->priceBook()));
        EXPECT_EQ(narrowed->daily(filter, zone), complete->daily(filter, zone));
        // Two empty answers would be equal as well, so each range must contain some usage for the
        // comparisons to mean anything.
        EXPECT_GT(narrowed->totals(filter, zone).usage.turns, 0);
    }
    // Without an interval the load is no longer limited in time, which stats needs for its
    // all-time figures. It also has to lift the February limit left by the loop.
    narrowed->engine().narrowLoads({true, std::nullopt});
    // Starts long before the earliest turn written above, so the filter leaves none of them out.
    const UsageFilter allTime(DateRange(day("2020-01-01"), today));
    EXPECT_EQ(narrowed->engine().filterOptions(ZoneClock(zone), narrowed->priceBook()),
              complete->engine().filterOptions(ZoneClock(zone), complete->priceBook()));
    EXPECT_EQ(narrowed->totals(allTime, zone), complete->totals(allTime, zone));
    EXPECT_EQ(narrowed->projects(allTime, ProjectRanking::cost, zone), complete->projects(allTime, ProjectRanking::cost, zone));
    EXPECT_EQ(narrowed->engine().models(allTime, ZoneClock(zone), narrowed->priceBook()),
              complete->engine().models(allTime, ZoneClock(zone), complete->priceBook()));
}
