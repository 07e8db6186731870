#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cube/CubeAggregator.h"
#include "Cube/FilterOptions.h"
#include "Cube/QuarterHours.h"
#include "Cube/StoreReader.h"
#include "CubeTestSupport.h"
#include "QuendarCore/Store/StoreTestSupport.h"
#include "Store/Database.h"
#include "Store/StoreError.h"
#include "Store/StoreWriter.h"
#include "Store/WriteLedger.h"
#include "Cube/LoaderQueries.h"

namespace quendar::core {
namespace {

using namespace testing;

struct TurnFields {
    std::string key;
    int64_t ts = 0;
    std::string session = "s1";
    std::string model = "claude-opus-4";
    std::string project = "p";
    std::string branch = "main";
    std::optional<std::string> effort = std::nullopt;
    std::optional<std::string> agent = std::nullopt;
    int64_t input = 0;
    int64_t toolCalls = 0;
};

class StoreReaderTest : public ::testing::Test {
protected:
    int64_t insertTurn(const TurnFields& turn) {
        Statement statement = db->prepare(
            "INSERT INTO turns(message_key, session_id, ts, model, project, branch, effort, agent_id, is_subagent, input,"
            " tool_calls) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        statement.bind(turn.key, turn.session, turn.ts, turn.model, turn.project, turn.branch, turn.effort, turn.agent,
                       turn.agent.has_value(), turn.input, turn.toolCalls);
        EXPECT_TRUE(statement.step());
        return statement.int64(0);
    }
    void insertTool(int64_t turnId, const std::string& id, const std::string& name,
                    std::optional<std::string> detail = std::nullopt) {
        db->prepare("INSERT INTO turn_tools(tool_use_id, turn_id, name, detail) VALUES (?, ?, ?, ?)")
            .bind(id, turnId, name, detail)
            .run();
    }
    void logChange(int64_t minTs) { db->prepare("INSERT INTO changes(min_ts) VALUES (?)").bind(minTs).run(); }

    // Rows by their names, sorted, so cubes of different loads compare.
    static std::vector<std::string> describe(const FactCube& cube) {
        const NameInterner& n = cube.interner();
        std::vector<std::string> out;
        for (const FactCube::Row& r : cube.rows()) {
            const FactCube::Names& names = cube.names(r);
            out.push_back(std::to_string(r.quarterHour) + "|" + std::string(n.name(r.session)) + "|" + std::string(n.name(names.model)) + "|" +
                          std::string(n.name(names.project)) + "|" + std::string(n.name(names.branch)) + "|" +
                          (names.effort < 0 ? "-" : std::string(n.name(names.effort))) + std::string("|") +
                          std::to_string(r.measure.turns()) + std::string("|") + std::to_string(r.measure.tokens().input) +
                          "|" + std::to_string(r.firstMillis()) + std::string("|") + std::to_string(r.lastMillis()) + "|" +
                          std::to_string(r.toolCalls()));
        }
        for (const FactCube::ToolRow& r : cube.toolRows()) {
            const FactCube::ToolKey& key = cube.tool(r);
            out.push_back(std::string("tool ") + std::to_string(r.quarterHour) + "|" + (key.isServer ? "server " : "") +
                          std::string(n.name(key.name)) + "|" + (key.detail < 0 ? "-" : std::string(n.name(key.detail))) + std::string("|") +
                          std::to_string(r.calls()) + std::string("|") + std::to_string(r.measure.turns()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Loads split into 2, 3 and 5 shares give the rows and names of a load in one piece.
    void expectSplitLoadsMatchAWholeOne() {
        reader.setLoadSplit({1, 0});
        const FactCube whole = reader.loadCube();
        EXPECT_EQ(reader.sharesOfLastLoad(), 1);
        for (const int shares : {2, 3, 5}) {
            SCOPED_TRACE(shares);
            reader.setLoadSplit({shares, 1});
            const FactCube split = reader.loadCube();
            EXPECT_EQ(reader.sharesOfLastLoad(), shares);
            EXPECT_EQ(split.rows(), whole.rows());
            EXPECT_EQ(split.toolRows(), whole.toolRows());
            EXPECT_EQ(split.interner(), whole.interner());
        }
    }

    TempFolder folder;
    std::unique_ptr<SQLiteConnection> db = Database::open(folder / "usage.sqlite");
    int64_t now = utcMillis(2026, 3, 10, 12);
    StoreReader reader{*db, [this] { return now; }};
};

TEST_F(StoreReaderTest, EmptyDatabaseGivesAnEmptyCube) {
    const FactCube cube = reader.loadCube();
    EXPECT_TRUE(cube.rows().empty());
    EXPECT_TRUE(cube.toolRows().empty());
    EXPECT_TRUE(cube.agents().empty());
    EXPECT_TRUE(cube.titles().empty());
    EXPECT_EQ(cube.changeSeq(), 0);
    EXPECT_EQ(cube.refreshFromQuarter(), -96);
}

TEST_F(StoreReaderTest, TurnsGroupPerQuarterHourAndNamesShareOneInterner) {
    const int64_t q = utcMillis(2026, 3, 9, 10);
    insertTurn({.key = "a", .ts = q, .project = "shared", .branch = "shared", .input = 10, .toolCalls = 1});
    insertTurn({.key = "b", .ts = q + 14 * 60000, .project = "shared", .branch = "shared", .input = 5, .toolCalls = 2});
    insertTurn({.key = "c", .ts = q + 16 * 60000, .project = "shared", .branch = "shared", .input = 1});
    insertTurn({.key = "d", .ts = q, .project = "shared", .branch = "shared", .effort = "high"});
    insertTurn({.key = "e", .ts = -1, .project = "shared", .branch = "shared"});  // just before 1970

    const FactCube cube = reader.loadCube();
    ASSERT_EQ(cube.rows().size(), 4u);
    const int32_t shared = *cube.interner().find("shared");
    auto rowAt = [&](int64_t quarter, bool withEffort) {
        auto found = std::find_if(cube.rows().begin(), cube.rows().end(), [&](const FactCube::Row& r) {
            return r.quarterHour == quarter && (cube.names(r).effort >= 0) == withEffort;
        });
        EXPECT_NE(found, cube.rows().end()) << quarter;
        return found == cube.rows().end() ? FactCube::Row{} : *found;
    };
    const FactCube::Row grouped = rowAt(q / kQuarter, false);
    EXPECT_EQ(grouped.measure.turns(), 2);
    EXPECT_EQ(grouped.measure.tokens().input, 15);
    EXPECT_EQ(grouped.firstMillis(), q);
    EXPECT_EQ(grouped.lastMillis(), q + 14 * 60000);
    EXPECT_EQ(grouped.toolCalls(), 3);
    EXPECT_EQ(cube.names(grouped).project, shared);
    EXPECT_EQ(cube.names(grouped).branch, shared);
    EXPECT_EQ(grouped.agent, -1);
    EXPECT_EQ(cube.names(grouped).effort, -1);
    EXPECT_EQ(cube.interner().name(grouped.session), "s1");
    EXPECT_EQ(rowAt(q / kQuarter + 1, false).measure.turns(), 1);
    EXPECT_EQ(cube.interner().name(cube.names(rowAt(q / kQuarter, true)).effort), "high");
    EXPECT_EQ(rowAt(-1, false).firstMillis(), -1);
    // The newest turn is a day before "now": the last day of data reloads.
    EXPECT_EQ(cube.refreshFromQuarter(), (q + 16 * 60000 - kDay) / kQuarter);
}

// Rows hold their quarter hour in 32 bits: a turn beyond them (no log gives one) is still
// counted, at the nearer end, with its offsets inside that quarter hour.
TEST_F(StoreReaderTest, TurnsBeyondTheRowsTimeRangeAreCountedAtItsEnds) {
    insertTurn({.key = "late", .ts = std::numeric_limits<int64_t>::max(), .input = 1});
    insertTurn({.key = "early", .ts = std::numeric_limits<int64_t>::min(), .input = 2});
    const FactCube cube = reader.loadCube();
    ASSERT_EQ(cube.rows().size(), 2u);
    const FactCube::Row& early = cube.rows().front();
    const FactCube::Row& late = cube.rows().back();
    EXPECT_EQ(early.quarterHour, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(early.firstMillis(), FactCube::instantWithinRows(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(early.measure.tokens().input, 2);
    EXPECT_EQ(late.quarterHour, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(late.lastMillis(), FactCube::instantWithinRows(std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(late.lastMillis() - late.firstMillis(), 0);
    EXPECT_EQ(QuarterHours::of(late.lastMillis()), late.quarterHour);
    EXPECT_EQ(late.measure.tokens().input, 1);
}

// Rows keep their measures in 16 and 32 bits where they fit; sums beyond them, and values no
// log should hold (below zero), stay exact, whether the rows are grouped in one piece or in
// shares that meet the same grouping.
TEST_F(StoreReaderTest, MeasuresBeyondThePackedBoundsStayExact) {
    const int64_t q = utcMillis(2026, 3, 9, 10);
    const int64_t big = int64_t{3} << 30;  // three of them pass 2^32
    std::vector<int64_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(insertTurn({.key = "k" + std::to_string(i), .ts = q + i, .input = big, .toolCalls = 30000}));
        insertTool(ids.back(), "t" + std::to_string(i), "Read");
    }
    db->prepare("UPDATE turns SET output = -5, web_search = 70000 WHERE message_key = 'k5'").run();
    insertTurn({.key = "small", .ts = q + 1, .session = "other", .input = 7});

    RawMeasure expected;
    expected.turns = 6;
    expected.tokens.input = 6 * big;
    expected.tokens.output = -5;
    expected.webSearches = 70000;
    auto check = [&](const FactCube& cube) {
        ASSERT_EQ(cube.rows().size(), 2u);
        const FactCube::Row& wide = cube.interner().name(cube.rows()[0].session) == "s1" ? cube.rows()[0] : cube.rows()[1];
        const FactCube::Row& narrow = &wide == &cube.rows()[0] ? cube.rows()[1] : cube.rows()[0];
        EXPECT_EQ(wide.measure.raw(), expected);
        EXPECT_EQ(wide.toolCalls(), 6 * 30000);
        EXPECT_EQ(wide.measure.tokens().input, 6 * big);
        EXPECT_TRUE(narrow.measure.isNarrow());
        EXPECT_EQ(narrow.measure.tokens().input, 7);
        ASSERT_EQ(cube.toolRows().size(), 1u);
        EXPECT_EQ(cube.toolRows()[0].measure.raw(), expected);
        EXPECT_EQ(cube.toolRows()[0].calls(), 6);
    };
    reader.setLoadSplit({1, 0});
    const FactCube whole = reader.loadCube();
    check(whole);
    reader.setLoadSplit({3, 1});
    const FactCube split = reader.loadCube();
    EXPECT_EQ(reader.sharesOfLastLoad(), 3);
    check(split);
    EXPECT_EQ(split.rows(), whole.rows());
    EXPECT_EQ(split.toolRows(), whole.toolRows());
}

// Shares are gathered straight into time order. Rows of a session met in one share only whose
// sums pass the packed bounds, tool rows of one share only likewise (beside rows of the same
// quarter hours that meet across shares), and quarter hours too far apart to count (sorted
// instead), make the cube of a load in one piece all the same.
TEST_F(StoreReaderTest, SharesGatherWideSumsAndFarQuartersAsAWholeLoad) {
    const int64_t q = utcMillis(2026, 3, 9, 10);
    for (int i = 0; i < 12; ++i) {
        const int64_t id = insertTurn({.key = "k" + std::to_string(i), .ts = q + (i % 4) * kQuarter + i,
                                       .session = "s" + std::to_string(i % 3), .input = i + 1});
        insertTool(id, "k-call" + std::to_string(i), i % 2 == 0 ? "Read" : "Bash");
    }
    for (int i = 0; i < 3; ++i) {  // the last ids: one share holds them all
        const int64_t id =
            insertTurn({.key = "wide" + std::to_string(i), .ts = q + i, .session = "solo", .input = int64_t{3} << 30});
        insertTool(id, "wide-call" + std::to_string(i), "Grep");
    }
    {
        SCOPED_TRACE("counted");
        expectSplitLoadsMatchAWholeOne();
    }
    insertTurn({.key = "early", .ts = 5 * kQuarter + 1, .session = "s1", .input = 9});
    SCOPED_TRACE("sorted");
    expectSplitLoadsMatchAWholeOne();
}

TEST_F(StoreReaderTest, ToolRowsCountCallsAndServerRowsFollowToolNames) {
    const int64_t q = utcMillis(2026, 3, 9, 10);
    const int64_t first = insertTurn({.key = "a", .ts = q});
    insertTool(first, "t1", "mcp__alpha__search");
    insertTool(first, "t2", "mcp__alpha__search");
    insertTool(first, "t3", "Read", "file");
    const int64_t second = insertTurn({.key = "b", .ts = q + 60000});
    insertTool(second, "t4", "mcp__alpha");
    insertTool(second, "t5", "MCP__beta__x");  // not the prefix: no server
    insertTool(second, "t6", "mcp____odd");    // empty server name: no server
    insertTool(second, "t7", "mcp__");         // the empty rest is the empty server name

    const std::string quarter = std::to_string(q / kQuarter);
    std::vector<std::string> expected = {
        quarter + std::string("|s1|claude-opus-4|p|main|-|2|0|") + std::to_string(q) + std::string("|") + std::to_string(q + 60000) + "|0",
        "tool " + quarter + "|mcp__alpha__search|-|2|1",  // two calls of one turn
        "tool " + quarter + "|Read|file|1|1",
        "tool " + quarter + "|mcp__alpha|-|1|1",
        "tool " + quarter + "|MCP__beta__x|-|1|1",
        "tool " + quarter + "|mcp____odd|-|1|1",
        "tool " + quarter + "|mcp__|-|1|1",
        "tool " + quarter + "|server alpha|-|3|2",  // each calling turn once
        "tool " + quarter + "|server |-|1|1",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(describe(reader.loadCube()), expected);
}

TEST_F(StoreReaderTest, ToolCallsStoredOutOfTurnOrderStillMeetTheirTurns) {
    // Calls added to a turn by a later write come after other turns' calls in the table.
    const int64_t q = utcMillis(2026, 3, 9, 10);
    const int64_t first = insertTurn({.key = "a", .ts = q});
    const int64_t second = insertTurn({.key = "b", .ts = q + kQuarter, .model = "claude-haiku-4"});
    insertTool(second, "t1", "Edit");
    insertTool(first, "t2", "Read");
    insertTool(second, "t3", "Read");
    insertTool(first, "t4", "Read");
    insertTool(second + 7, "t5", "Orphan");  // no such turn: counted nowhere

    const FactCube cube = reader.loadCube();
    std::vector<std::string> expected = {
        std::to_string(q / kQuarter) + std::string("|s1|claude-opus-4|p|main|-|1|0|") + std::to_string(q) + std::string("|") + std::to_string(q) + "|0",
        std::to_string(q / kQuarter + 1) + std::string("|s1|claude-haiku-4|p|main|-|1|0|") + std::to_string(q + kQuarter) + "|" +
            std::to_string(q + kQuarter) + "|0",
        std::string("tool ") + std::to_string(q / kQuarter) + "|Read|-|2|1",
        std::string("tool ") + std::to_string(q / kQuarter + 1) + "|Edit|-|1|1",
        std::string("tool ") + std::to_string(q / kQuarter + 1) + "|Read|-|1|1",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(describe(cube), expected);
    EXPECT_FALSE(cube.interner().find("Orphan").has_value());
}

TEST_F(StoreReaderTest, CallsGivenBackOnceTakenStillMeetEveryLaterTurn) {
    // Enough calls (240,000) that a complete load gives back the pages of those its turns have
    // taken while it reads on; a read of the same turns from their first quarter keeps them all.
    const int64_t start = utcMillis(2026, 1, 5, 0);
    db->execute("BEGIN");
    db->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
                " INSERT INTO turns(message_key, session_id, ts, model, project, input, tool_calls)"
                " SELECT 'k' || i, 's' || (i / 40), " + std::to_string(start) + " + i * 60000, 'm' || (i % 3), 'p', i % 1000, 4"
                " FROM n");
    db->execute("INSERT INTO turn_tools(tool_use_id, turn_id, name, detail)"
                " SELECT 'c' || t.id || '-' || k.j, t.id, 'tool' || ((t.id + k.j) % 5), CASE WHEN k.j = 1 THEN 'd' END"
                " FROM turns t, (SELECT 1 AS j UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) k ORDER BY t.id, k.j");
    db->execute("COMMIT");
    reader.setLoadSplit({1, 0});
    const FactCube complete = reader.loadCube();
    const FactCube kept = reader.loadRecent(QuarterHours::of(start));
    EXPECT_GT(complete.toolRows().size(), 0u);
    EXPECT_EQ(describe(complete), describe(kept));
}

TEST_F(StoreReaderTest, RowsComeInTimeOrderWhateverTheOrderOfTheTurns) {
    // Rows of one quarter hour keep the order of their first turns. Turns a few days apart and
    // turns decades apart take different ways to that order.
    for (const int64_t apart : {kDay, 30 * 365 * kDay}) {
        SCOPED_TRACE(apart);
        db->execute("DELETE FROM turns");
        const int64_t late = utcMillis(2026, 3, 9, 10);
        const int64_t early = late - apart;
        insertTurn({.key = "a", .ts = late + 120000, .session = "s-a"});
        insertTurn({.key = "b", .ts = early, .session = "s-b"});
        insertTurn({.key = "c", .ts = late + 60000, .session = "s-c"});
        insertTurn({.key = "d", .ts = early + 60000, .session = "s-d"});
        insertTurn({.key = "e", .ts = late, .session = "s-a"});

        const FactCube cube = reader.loadCube();
        std::vector<std::string> sessions;
        for (const FactCube::Row& row : cube.rows()) sessions.emplace_back(cube.interner().name(row.session));
        EXPECT_EQ(sessions, (std::vector<std::string>{"s-b", "s-d", "s-a", "s-c"}));
        EXPECT_EQ(cube.rows()[2].firstMillis(), late);
        // The newest turn is not in the last row of the last quarter hour.
        EXPECT_EQ(cube.refreshFromQuarter(), (late + 120000 - kDay) / kQuarter);
    }
}

TEST_F(StoreReaderTest, AnEmptyTextMetFirstGetsItsOwnId) {
    const int64_t q = utcMillis(2026, 3, 9, 10);
    insertTurn({.key = "a", .ts = q, .session = "first", .branch = ""});
    insertTurn({.key = "b", .ts = q + kQuarter, .session = "first", .branch = "main"});
    const FactCube cube = reader.loadCube();
    ASSERT_EQ(cube.rows().size(), 2u);
    EXPECT_EQ(cube.interner().name(cube.names(cube.rows()[0]).branch), "");
    EXPECT_EQ(cube.interner().name(cube.names(cube.rows()[1]).branch), "main");
}

TEST_F(StoreReaderTest, NameColumnsOfEveryStoredTypeReadAsTheirText) {
    // Another program may store numbers or blobs in a name column; they read as a text column
    // reads them, and only NULL is no name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"NULL", std::nullopt}, {"''", ""}, {"42", "42"}, {"1.5", "1.5"}, {"X'6869'", "hi"}, {"X''", ""}, {"'high'", "high"},
    };
    const int64_t q = utcMillis(2026, 3, 9, 10);
    for (size_t i = 0; i < cases.size(); ++i)
        db->execute("INSERT INTO turns(message_key, session_id, ts, model, project, effort) VALUES ('k" + std::to_string(i) +
                    "', 's" + std::to_string(i) + "', " + std::to_string(q) + ", 'm', 'p', " + cases[i].first + ")");
    const FactCube cube = reader.loadCube();
    ASSERT_EQ(cube.rows().size(), cases.size());
    for (const FactCube::Row& row : cube.rows()) {
        const size_t i = std::stoul(std::string(cube.interner().name(row.session).substr(1)));
        SCOPED_TRACE(cases[i].first);
        const int32_t effort = cube.names(row).effort;
        EXPECT_EQ(effort < 0 ? std::nullopt : std::optional<std::string>(cube.interner().name(effort)), cases[i].second);
    }
}

// Turns stored in another order (logs scanned in another order, a scan resumed) give the same
// rows in the same order, so every sum of money over them is the same to the last digit.
TEST_F(StoreReaderTest, TheSameTurnsStoredInAnotherOrderGiveTheSameRowsAndSums) {
    const int64_t q = utcMillis(2026, 3, 9, 10);
    std::vector<TurnFields> turns;
    for (int i = 0; i < 40; ++i) {
        // Sessions and tools of several rows each quarter hour; two turns at the same instant.
        turns.push_back({.key = "k" + std::to_string(i), .ts = q + (i % 7) * 1000 + (i % 3) * 900000,
                         .session = "s" + std::to_string(i % 11), .model = i % 2 ? "claude-opus-4" : "claude-sonnet-4",
                         .project = "p" + std::to_string(i % 4), .input = 1 + i * i * 12345 + (i % 3) * 1000000007});
    }
    TempFolder otherFolder;
    std::unique_ptr<SQLiteConnection> other = Database::open(otherFolder / "usage.sqlite");
    const auto store = [](SQLiteConnection& into, const TurnFields& turn, int tool) {
        Statement statement = into.prepare("INSERT INTO turns(message_key, session_id, ts, model, project, branch, input)"
                                           " VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id");
        statement.bind(turn.key, turn.session, turn.ts, turn.model, turn.project, turn.branch, turn.input);
        EXPECT_TRUE(statement.step());
        const int64_t id = statement.int64(0);
        statement.reset();
        into.prepare("INSERT INTO turn_tools(tool_use_id, turn_id, name) VALUES (?, ?, ?)")
            .bind("t-" + turn.key, id, "tool" + std::to_string(tool % 5))
            .run();
    };
    for (size_t i = 0; i < turns.size(); ++i) store(*db, turns[i], static_cast<int>(i));
    for (size_t i = turns.size(); i-- > 0;) store(*other, turns[i], static_cast<int>(i));

    const FactCube first = reader.loadCube();
    const FactCube second = StoreReader(*other, [this] { return now; }).loadCube();
    const auto inOrder = [](const FactCube& cube) {
        std::vector<std::string> rows;
        for (const FactCube::Row& r : cube.rows())
            rows.push_back(std::string(cube.interner().name(r.session)) + "|" +
                           std::string(cube.interner().name(cube.names(r).project)) + "|" + std::to_string(r.firstMillis()));
        for (const FactCube::ToolRow& r : cube.toolRows())
            rows.push_back(std::string(cube.interner().name(cube.tool(r).name)) + "|" + std::to_string(r.quarterHour));
        return rows;
    };
    EXPECT_EQ(inOrder(first), inOrder(second));
    const UsageFilter march = filterFor(DateRange(day(2026, 3, 1), day(2026, 3, 31)));
    const CubeAggregator a(first, march, ZoneClock(), PriceBook::defaults());
    const CubeAggregator b(second, march, ZoneClock(), PriceBook::defaults());
    EXPECT_GT(a.total().cost, 0);
    EXPECT_EQ(a.total().cost, b.total().cost);  // bit for bit
}

TEST_F(StoreReaderTest, InvalidUtf8IsRepairedInEveryNameColumn) {
    const int64_t q = utcMillis(2026, 3, 9, 10);
    const int64_t turn = insertTurn({.key = "a", .ts = q, .project = "p\xff"});
    insertTool(turn, "t1", "mcp__x\xfe__run");
    insertTool(turn, "t2", "mcp__x\xff__run");  // repairs to the same name as the call before
    insertTool(turn, "t3", "Skill", "s\xc3");

    const FactCube cube = reader.loadCube();
    const NameInterner& names = cube.interner();
    ASSERT_EQ(cube.rows().size(), 1u);
    EXPECT_EQ(names.name(cube.names(cube.rows()[0]).project), "p\uFFFD");
    std::vector<std::string> tools;
    for (const FactCube::ToolRow& row : cube.toolRows())
        tools.push_back(std::string(names.name(cube.tool(row).name)) + "|" +
                        (cube.tool(row).detail < 0 ? "-" : std::string(names.name(cube.tool(row).detail))) + "|" +
                        std::to_string(row.calls()));
    // Tool rows before server rows, each in the text order of their names.
    EXPECT_EQ(tools, (std::vector<std::string>{"Skill|s\uFFFD|1", "mcp__x\uFFFD__run|-|2", "x\uFFFD|-|2"}));
}

TEST_F(StoreReaderTest, EveryColumnOfATurnReachesItsOwnField) {
    // Each column a value no other column holds, so a column read into another's place shows.
    const int64_t ts = utcMillis(2026, 3, 9, 10) + 7 * 60000;
    db->prepare(
          "INSERT INTO turns(message_key, session_id, ts, model, input, output, cache_read, cache_write,"
          " cache_write_5m, cache_write_1h, thinking, web_search, web_fetch, service_tier, project, branch,"
          " is_subagent, agent_id, stop_reason, effort, entrypoint, skill, plugin, mcp_server, is_error,"
          " tool_calls, thinking_recorded, web_recorded) VALUES ('k', 'session', ?, 'model', 101, 102, 103, 104,"
          " 105, 106, 107, 108, 109, 'tier', 'project', 'branch', 1, 'agent', 'stop', 'effort', 'entry',"
          " 'skill', 'plugin', 'server', 110, 111, 112, 113)")
        .bind(ts)
        .run();
    {
        const FactCube cube = reader.loadCube();
        ASSERT_EQ(cube.rows().size(), 1u);
        const FactCube::Row& row = cube.rows()[0];
        const FactCube::Names& names = cube.names(row);
        const NameInterner& n = cube.interner();
        EXPECT_EQ(n.name(row.session), "session");
        EXPECT_EQ(n.name(row.agent), "agent");
        const std::vector<std::string> texts{std::string(n.name(names.model)),      std::string(n.name(names.project)),    std::string(n.name(names.branch)),
                                             std::string(n.name(names.effort)),     std::string(n.name(names.entrypoint)), std::string(n.name(names.serviceTier)),
                                             std::string(n.name(names.stopReason)), std::string(n.name(names.skill)),      std::string(n.name(names.plugin)),
                                             std::string(n.name(names.mcpServer))};
        EXPECT_EQ(texts, (std::vector<std::string>{"model", "project", "branch", "effort", "entry", "tier", "stop",
                                                    "skill", "plugin", "server"}));
        EXPECT_TRUE(names.isSubagent);
        EXPECT_EQ(row.firstMillis(), ts);
        const RawMeasure raw = row.measure.raw();
        const std::vector<int64_t> numbers{raw.turns,
                                           raw.tokens.input,
                                           raw.tokens.output,
                                           raw.tokens.cacheRead,
                                           raw.tokens.cacheWrite,
                                           raw.tokens.cacheWrite5m,
                                           raw.tokens.cacheWrite1h,
                                           raw.thinking,
                                           raw.webSearches,
                                           raw.webFetches,
                                           raw.errors,
                                           row.toolCalls(),
                                           raw.thinkingRecorded,
                                           raw.webRecorded};
        EXPECT_EQ(numbers, (std::vector<int64_t>{1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113}));
    }
}

TEST_F(StoreReaderTest, ReadersSharingAConnectionLoadAlike) {
    const int64_t turn = insertTurn({.key = "a", .ts = utcMillis(2026, 3, 9, 10)});
    insertTool(turn, "t1", "Read");
    StoreReader other{*db, [this] { return now; }};
    const FactCube first = reader.loadCube();
    const FactCube second = other.loadCube();
    EXPECT_EQ(first.rows(), second.rows());
    EXPECT_EQ(first.toolRows(), second.toolRows());
    EXPECT_EQ(first.interner(), second.interner());
}

TEST_F(StoreReaderTest, AgentMetadataAndTitlesAreLoaded) {
    db->execute(
        "INSERT INTO agent_runs(agent_id, parent_session, status, duration_ms, tool_uses, resolved_type)"
        " VALUES ('a1', 'p', 'completed', 1500, 3, 'Explore'), ('a2', NULL, NULL, NULL, NULL, NULL);"
        "INSERT INTO sessions(session_id, custom_title, generated_title) VALUES ('s1', 'Mine', 'Gen'),"
        " ('s2', NULL, NULL), (NULL, NULL, 'orphan')");
    const FactCube cube = reader.loadCube();
    EXPECT_EQ(cube.agents().at("a1"), (FactCube::AgentMeta{"Explore", "p", "completed", 1500, 3}));
    EXPECT_EQ(cube.agents().at("a2"), (FactCube::AgentMeta{"unknown"}));
    EXPECT_EQ(cube.titles().at("s1"), (SessionTitles{"Mine", "Gen"}));
    EXPECT_EQ(cube.titles().at("s2"), SessionTitles{});
    EXPECT_EQ(cube.titles().at(""), (SessionTitles{std::nullopt, "orphan"}));
}

TEST_F(StoreReaderTest, PendingChangesReportTheLogAfterANumber) {
    EXPECT_EQ(reader.pendingChanges(0), (StoreReader::PendingChanges{0, std::nullopt, true}));
    logChange(500);
    logChange(300);
    logChange(900);
    EXPECT_EQ(reader.pendingChanges(3), (StoreReader::PendingChanges{3, std::nullopt, true}));
    EXPECT_EQ(reader.pendingChanges(7), (StoreReader::PendingChanges{7, std::nullopt, true}));
    EXPECT_EQ(reader.pendingChanges(1), (StoreReader::PendingChanges{3, 300, true}));
    db->execute("DELETE FROM changes WHERE seq <= 2");
    EXPECT_EQ(reader.pendingChanges(1), (StoreReader::PendingChanges{3, 900, false}));
    db->execute("DELETE FROM changes");
    EXPECT_FALSE(reader.pendingChanges(1).isContiguous);
}

// A store whose turns, read in shares of ids, meet the same groupings and names in several
// shares, calls stored out of turn order, MCP servers and texts to repair in later shares.
class StoreReaderSplitTest : public StoreReaderTest {
protected:
    void SetUp() override {
        const int64_t base = utcMillis(2026, 3, 2, 9);
        const char* models[] = {"claude-opus-4", "claude-sonnet-4", "claude-haiku-4"};
        const char* tools[] = {"Read", "Bash", "mcp__alpha__search", "mcp__beta__fetch", "Skill", "mcp__alpha__list"};
        std::vector<int64_t> ids;
        for (int i = 0; i < 60; ++i) {
            TurnFields turn{.key = std::string("k") + std::to_string(i),
                            .ts = base + (i % 7) * kQuarter + (i % 3) * 60000 + (i / 20) * kDay,
                            .session = std::string("s") + std::to_string(i % 5),
                            .model = models[i % 3],
                            .project = i == 47 ? std::string("p\xff") : std::string("p") + std::to_string(i % 2),
                            .branch = i % 4 == 0 ? "" : "main",
                            .effort = i % 6 == 0 ? std::optional<std::string>("high") : std::nullopt,
                            .agent = i % 9 == 0 ? std::optional<std::string>(std::string("a") + std::to_string(i % 2)) : std::nullopt,
                            .input = i + 1,
                            .toolCalls = i % 4};
            if (i == 55) turn.session = "late-\xfe";
            ids.push_back(insertTurn(turn));
        }
        int call = 0;
        for (size_t i = 0; i < ids.size(); ++i)
            for (int c = 0; c < static_cast<int>(i % 4); ++c, ++call)
                insertTool(ids[i], std::string("t") + std::to_string(call), tools[(i + static_cast<size_t>(c)) % 6],
                           c == 1 ? std::optional<std::string>(std::string("d") + std::to_string(i % 3)) : std::nullopt);
        insertTool(ids[3], "t-late", "Read");  // a call written after later turns' calls
        insertTool(ids[50], "t-late-2", "mcp__gamma__\xff");
        db->execute(
            "INSERT INTO agent_runs(agent_id, parent_session, status, duration_ms, tool_uses, resolved_type)"
            " VALUES ('a0', 's1', 'completed', 10, 2, 'Explore'), ('a1', NULL, NULL, NULL, NULL, NULL);"
            "INSERT INTO sessions(session_id, custom_title, generated_title) VALUES ('s1', 'Mine', NULL), ('s2', NULL, 'Gen')");
        logChange(base);
        logChange(base + kDay);
    }

    FactCube loadWhole() {
        reader.setLoadSplit({1, 0});
        FactCube cube = reader.loadCube();
        EXPECT_EQ(reader.sharesOfLastLoad(), 1);
        return cube;
    }
};

TEST_F(StoreReaderSplitTest, SharesGatherTheCubeOfAWholeLoad) {
    const FactCube whole = loadWhole();
    for (const auto& [maxShares, expectedShares] : {std::pair{2, 2}, {3, 3}, {4, 4}, {7, 7}}) {
        SCOPED_TRACE(maxShares);
        reader.setLoadSplit({maxShares, 1});
        const FactCube split = reader.loadCube();
        EXPECT_EQ(reader.sharesOfLastLoad(), expectedShares);
        // The very same rows in the same order, with the same ids for the same names.
        EXPECT_EQ(split.rows(), whole.rows());
        EXPECT_EQ(split.toolRows(), whole.toolRows());
        EXPECT_EQ(split.interner(), whole.interner());
        EXPECT_EQ(split.agents(), whole.agents());
        EXPECT_EQ(split.titles(), whole.titles());
        EXPECT_EQ(split.changeSeq(), whole.changeSeq());
        EXPECT_EQ(split.refreshFromQuarter(), whole.refreshFromQuarter());
    }
    // The share size bounds the count: 60 ids in shares of at least 25.
    reader.setLoadSplit({8, 25});
    EXPECT_EQ(reader.loadCube().toolRows(), whole.toolRows());
    EXPECT_EQ(reader.sharesOfLastLoad(), 2);
    // Too few turns for two shares of the smallest size: one piece.
    reader.setLoadSplit({4, 40});
    EXPECT_EQ(reader.loadCube().rows(), whole.rows());
    EXPECT_EQ(reader.sharesOfLastLoad(), 1);
}

TEST_F(StoreReaderSplitTest, SessionsOfOneShareOnlyKeepTheirPlaceAmongTheGatheredRows) {
    // After the fixture's turns, sessions whose turns all fall in one share (by id), some rows
    // of several turns, in quarter hours the earlier shares' rows share.
    const int64_t base = utcMillis(2026, 3, 2, 9);
    for (int i = 0; i < 60; ++i)
        insertTurn({.key = "solo" + std::to_string(i),
                    .ts = base + (i % 5) * kQuarter + i * 1000,
                    .session = "solo-" + std::to_string(i / 10),
                    .model = i % 3 == 0 ? "claude-opus-4" : "claude-haiku-4",
                    .input = 100 + i});
    expectSplitLoadsMatchAWholeOne();
}

// The usage rows in cube order, by their names, so cubes with other ids compare.
std::vector<std::string> usageRowsInOrder(const FactCube& cube) {
    const NameInterner& n = cube.interner();
    auto name = [&](int32_t id) { return id < 0 ? std::string("-") : std::string(n.name(id)); };
    std::vector<std::string> out;
    for (const FactCube::Row& r : cube.rows()) {
        const FactCube::Names& names = cube.names(r);
        out.push_back(std::to_string(r.quarterHour) + "|" + name(r.session) + "|" + name(names.model) + "|" +
                      name(names.project) + "|" + name(names.branch) + "|" + name(names.effort) + "|" + name(r.agent) +
                      std::string("|") + std::to_string(names.isSubagent) + "|" + std::to_string(r.measure.turns()) + "|" +
                      std::to_string(r.measure.tokens().input) + "|" + std::to_string(r.firstMillis()) + "|" +
                      std::to_string(r.lastMillis()) + "|" + std::to_string(r.toolCalls()));
    }
    return out;
}

// A complete load's usage rows of the quarter hours from `fromQuarter` to `toQuarter`, merged
// as a load narrowed to usage groups them (by session, model, project, branch and whether by a
// subagent alone) and listed as usageRowsInOrder lists them, in order of first appearance.
std::vector<std::string> usageKeyRowsInOrder(const FactCube& cube, int64_t fromQuarter = INT64_MIN,
                                             int64_t toQuarter = INT64_MAX) {
    const NameInterner& n = cube.interner();
    auto name = [&](int32_t id) { return id < 0 ? std::string("-") : std::string(n.name(id)); };
    struct Merged {
        std::string key;
        int64_t turns = 0, input = 0, first = INT64_MAX, last = INT64_MIN;
    };
    std::vector<Merged> merged;
    std::map<std::string, size_t> byKey;
    for (const FactCube::Row& r : cube.rows()) {
        if (r.quarterHour < fromQuarter || r.quarterHour > toQuarter) continue;
        const FactCube::Names& names = cube.names(r);
        const std::string key = std::to_string(r.quarterHour) + "|" + name(r.session) + "|" + name(names.model) + "|" +
                                name(names.project) + "|" + name(names.branch) + "|-|-|" +
                                std::to_string(names.isSubagent);
        auto [at, isNew] = byKey.try_emplace(key, merged.size());
        if (isNew) merged.push_back({key});
        Merged& m = merged[at->second];
        m.turns += r.measure.turns();
        m.input += r.measure.tokens().input;
        m.first = std::min(m.first, r.firstMillis());
        m.last = std::max(m.last, r.lastMillis());
    }
    std::vector<std::string> out;
    for (const Merged& m : merged)
        out.push_back(m.key + "|" + std::to_string(m.turns) + "|" + std::to_string(m.input) + "|" +
                      std::to_string(m.first) + "|" + std::to_string(m.last) + "|0");
    return out;
}

// A load narrowed to usage, of all time or of a span, makes the usage rows a complete load makes
// for that span merged by the keys the usage reports read, with their sums; nothing else is read.
TEST_F(StoreReaderSplitTest, NarrowedLoadsMakeTheUsageRowsOfACompleteLoadByTheUsageKeys) {
    // Turns of one quarter hour that only their effort or their agent tell apart.
    for (int i = 0; i < 4; ++i)
        insertTurn({.key = "twin" + std::to_string(i),
                    .ts = utcMillis(2026, 3, 2, 9) + kQuarter + 1000 * i,
                    .session = "s1",
                    .model = "claude-opus-4",
                    .project = "p0",
                    .branch = "main",
                    .effort = i % 2 == 1 ? std::optional<std::string>("low") : std::nullopt,
                    .agent = i >= 2 ? std::optional<std::string>("a-twin") : std::nullopt,
                    .input = 7});
    const FactCube whole = loadWhole();
    const std::vector<std::string> all = usageKeyRowsInOrder(whole);
    ASSERT_LT(all.size(), whole.rows().size());  // the fixture has rows that only other keys tell apart
    // Split loads one after another: the shares of the one before are still being let go.
    for (int maxShares : {1, 4, 3}) {
        SCOPED_TRACE(maxShares);
        reader.setLoadSplit({maxShares, 1});
        reader.setLoadScope({true, std::nullopt});
        const FactCube usage = reader.loadCube();
        EXPECT_EQ(reader.sharesOfLastLoad(), maxShares);
        EXPECT_EQ(usageRowsInOrder(usage), all);
        EXPECT_TRUE(usage.toolRows().empty());
        EXPECT_TRUE(usage.agents().empty());
        EXPECT_TRUE(usage.titles().empty());
        EXPECT_EQ(reader.refresh(usage), std::nullopt);  // loaded anew, never refreshed
    }

    // Read an id or a few at a time, a thread done with its shares takes over the far half of
    // what another has left, as a share of its own: whenever that happens, and however often,
    // the rows, their order and the names' ids are those of a usage load in one piece.
    reader.setLoadScope({true, std::nullopt});
    reader.setLoadSplit({1, 0});
    const FactCube onePiece = reader.loadCube();
    for (const auto& [maxShares, pieceIds] : {std::pair{2, 1}, {3, 1}, {5, 2}, {4, 3}}) {
        SCOPED_TRACE(maxShares);
        reader.setLoadSplit({maxShares, 1, pieceIds});
        for (int run = 0; run < 10; ++run) {
            const FactCube usage = reader.loadCube();
            EXPECT_EQ(reader.sharesOfLastLoad(), maxShares);
            EXPECT_EQ(usage.rows(), onePiece.rows());
            EXPECT_EQ(usage.interner(), onePiece.interner());
        }
    }
    EXPECT_EQ(usageRowsInOrder(onePiece), all);

    // A span that starts and ends inside quarter hours reads those quarter hours whole.
    const int64_t base = utcMillis(2026, 3, 2, 9);
    const InstantInterval span{base + kQuarter + 5 * 60000, base + 3 * kQuarter + 60000};
    reader.setLoadScope({true, span});
    const FactCube narrowed = reader.loadCube();
    const std::vector<std::string> expected = usageKeyRowsInOrder(whole, base / kQuarter + 1, base / kQuarter + 3);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(usageRowsInOrder(narrowed), expected);
}

TEST_F(StoreReaderSplitTest, AWriterMidTransactionMakesTheLoadWholeAndUnseen) {
    const FactCube before = loadWhole();
    SQLiteConnection writer((folder / "usage.sqlite").string(), false);
    writer.execute("BEGIN IMMEDIATE");
    writer.execute("INSERT INTO turns(message_key, session_id, ts, model, project) VALUES ('new', 's9', 0, 'm', 'p')");
    reader.setLoadSplit({4, 1});
    const FactCube during = reader.loadCube();
    EXPECT_EQ(reader.sharesOfLastLoad(), 1);  // no waiting for the writer to finish
    EXPECT_EQ(during.rows(), before.rows());
    writer.execute("COMMIT");

    const FactCube after = reader.loadCube();
    EXPECT_EQ(reader.sharesOfLastLoad(), 4);
    EXPECT_EQ(after.rows().size(), before.rows().size() + 1);
    EXPECT_TRUE(after.interner().find("s9").has_value());
}

class StoreReaderRefreshTest : public StoreReaderTest {
protected:
    void SetUp() override {
        const int64_t oldTurn = insertTurn({.key = "old", .ts = now - 5 * kDay, .input = 1});
        insertTool(oldTurn, "t-old", "mcp__alpha__x");
        insertTurn({.key = "recent", .ts = now - 2 * kHour, .input = 2});
        logChange(now - 5 * kDay);
        cube = reader.loadCube();
    }
    FactCube cube;
};

TEST_F(StoreReaderRefreshTest, WithoutNewEntriesKeepsTheRowsAndReloadsTitles) {
    db->execute("INSERT INTO sessions(session_id, custom_title) VALUES ('s1', 'Named')");
    now += kHour;
    const auto refreshed = reader.refresh(cube);
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_EQ(refreshed->sharedRows(), cube.sharedRows());
    EXPECT_EQ(refreshed->sharedInterner(), cube.sharedInterner());
    EXPECT_EQ(refreshed->changeSeq(), 1);
    EXPECT_EQ(refreshed->titles().at("s1").custom, "Named");
    EXPECT_EQ(refreshed->refreshFromQuarter(), cube.refreshFromQuarter());
}

TEST_F(StoreReaderRefreshTest, RunsAndTitlesAreReloadedWhenAnyOfThemChanged) {
    // Runs and titles are written without change entries, so every refresh compares them all.
    db->execute(
        "INSERT INTO agent_runs(agent_id, status, resolved_type) VALUES ('a1', 'running', 'Explore'), ('a2', NULL, NULL);"
        "INSERT INTO sessions(session_id, custom_title) VALUES ('s1', 'One'), ('s2', NULL)");
    FactCube current = *reader.refresh(cube);
    struct Case {
        const char* name;
        const char* sql;
        bool keepsRuns;
        bool keepsTitles;  // the very map: nothing was read into a new one
    };
    const Case cases[] = {
        {"nothing", "SELECT 1", true, true},
        {"same values written again", "UPDATE agent_runs SET status = status; UPDATE sessions SET custom_title = custom_title",
         true, true},
        {"a run's status", "UPDATE agent_runs SET status = 'completed' WHERE agent_id = 'a1'", false, true},
        {"a run's duration", "UPDATE agent_runs SET duration_ms = 5 WHERE agent_id = 'a2'", false, true},
        {"a run gone", "DELETE FROM agent_runs WHERE agent_id = 'a2'", false, true},
        {"a new title", "UPDATE sessions SET generated_title = 'Gen' WHERE session_id = 's2'", true, false},
        {"a session gone", "DELETE FROM sessions WHERE session_id = 's1'", true, false},
        {"a session without an id", "INSERT INTO sessions(session_id, custom_title) VALUES (NULL, 'orphan')", true, false},
        // Two rows under the empty id cannot be matched one to one: read again, same content.
        {"another one without an id", "INSERT INTO sessions(session_id, custom_title) VALUES (NULL, 'orphan')", true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute(c.sql);
        const auto refreshed = reader.refresh(current);
        ASSERT_TRUE(refreshed.has_value());
        const FactCube full = reader.loadCube();
        EXPECT_EQ(refreshed->agents(), full.agents());
        EXPECT_EQ(refreshed->titles(), full.titles());
        EXPECT_EQ(refreshed->sharedAgents() == current.sharedAgents(), c.keepsRuns);
        EXPECT_EQ(refreshed->sharedTitles() == current.sharedTitles(), c.keepsTitles);
        current = *refreshed;
    }
}

// This process's writer tells the reader which of its commits changed runs or titles: after
// commits of the writer alone that changed neither, a refresh keeps them without reading either
// table; a commit that changed them, or another connection's commit, has them read again.
TEST_F(StoreReaderRefreshTest, RunsAndTitlesAreReadAgainOnlyWhenTheWriterCannotVouchForThem) {
    StoreWriter writer(Database::open(folder / "usage.sqlite"));
    auto ledger = std::make_shared<WriteLedger>();
    writer.reportCommitsTo(ledger);
    reader.followWrites(ledger);
    SQLiteConnection& ours = writer.connection();
    const auto titleReads = [&] {
        Statement titles = db->prepare(cubeload::titlesSql);  // the reader's own, from its cache
        return sqlite3_stmt_status(titles.handle(), SQLITE_STMTSTATUS_RUN, 0);
    };
    FactCube current = *reader.refresh(cube);

    ours.execute("INSERT INTO sessions(session_id, custom_title) VALUES ('s1', 'One')");
    current = *reader.refresh(current);
    EXPECT_EQ(current.titles().at("s1").custom, "One");

    ours.execute("INSERT INTO settings(key, value) VALUES ('k', '1')");
    int reads = titleReads();
    FactCube kept = *reader.refresh(current);
    EXPECT_EQ(titleReads(), reads) << "not read";
    EXPECT_EQ(kept.sharedTitles(), current.sharedTitles());

    const struct {
        const char* name;
        const char* others;  // another connection's write first
        const char* writer;
        const char* title;
    } steps[] = {
        {"another connection's write alone", "UPDATE sessions SET custom_title = 'Two'", nullptr, "Two"},
        {"another's write, then the writer's", "UPDATE sessions SET custom_title = 'Three'",
         "UPDATE settings SET value = '2'", "Three"},
        {"the writer's title", nullptr, "UPDATE sessions SET custom_title = 'Four'", "Four"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.others) db->execute(step.others);
        if (step.writer) ours.execute(step.writer);
        reads = titleReads();
        kept = *reader.refresh(kept);
        EXPECT_GT(titleReads(), reads);
        EXPECT_EQ(kept.titles().at("s1").custom, step.title);
    }

    ours.execute("INSERT INTO agent_runs(agent_id, resolved_type) VALUES ('a1', 'Explore')");
    kept = *reader.refresh(kept);
    EXPECT_EQ(kept.agents().at("a1").type, "Explore");
    // A rolled-back write changed nothing.
    EXPECT_THROW(ours.immediateTransaction([&] {
        ours.execute("UPDATE agent_runs SET resolved_type = 'Plan'");
        throw StoreError::invalidSetting("x", "y");
    }),
                 StoreError);
    ours.execute("UPDATE settings SET value = '3'");
    reads = titleReads();
    const FactCube after = *reader.refresh(kept);
    EXPECT_EQ(titleReads(), reads);
    EXPECT_EQ(after.sharedAgents(), kept.sharedAgents());
}

TEST_F(StoreReaderRefreshTest, RecentChangeReloadsOnlyTheRecentRows) {
    const int64_t turn = insertTurn({.key = "new", .ts = now - kHour, .session = "s-new", .input = 4});
    insertTool(turn, "t-new", "mcp__alpha__y");
    db->execute("UPDATE turns SET input = 20 WHERE message_key = 'recent'");
    logChange(now - 2 * kHour);
    // An old turn changed without a log entry: a partial refresh does not see it.
    db->execute("UPDATE turns SET input = 99 WHERE message_key = 'old'");

    const auto refreshed = reader.refresh(cube);
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_EQ(refreshed->changeSeq(), 2);
    EXPECT_EQ(refreshed->interner().find("s1"), cube.interner().find("s1"));  // ids keep their meaning
    EXPECT_TRUE(refreshed->interner().find("s-new").has_value());

    const FactCube full = reader.loadCube();
    std::vector<std::string> expected = describe(full);
    for (std::string& row : expected)  // the full load sees the unlogged edit; undo it for comparison
        if (row.find("|99|") != std::string::npos) row.replace(row.find("|99|"), 4, "|1|");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(describe(*refreshed), expected);
    EXPECT_EQ(refreshed->refreshFromQuarter(), (now - kHour - kDay) / kQuarter);
}

// A change logged behind the newest rows reads back from its own quarter hour: the rows before it
// stay where they are, those from it on (the newer ones too) are read again.
TEST_F(StoreReaderRefreshTest, AChangeBehindTheNewestRowsReadsBackFromItsQuarter) {
    insertTurn({.key = "latest", .ts = now - 30 * 60000, .session = "s2", .input = 3});
    logChange(now - 30 * 60000);
    const FactCube first = *reader.refresh(cube);
    ASSERT_EQ(first.rows().size(), 3u);  // old, recent, latest

    const int64_t between = insertTurn({.key = "between", .ts = now - 90 * 60000, .session = "s2", .input = 5});
    insertTool(between, "t-between", "Read");
    db->execute("UPDATE turns SET input = 30 WHERE message_key = 'latest'");
    logChange(now - 90 * 60000);
    const FactCube second = *reader.refresh(first);

    EXPECT_EQ(describe(second), describe(reader.loadCube()));
    ASSERT_EQ(second.lineage().keptRows, 2u);  // old and recent lie before the change
    for (size_t row = 0; row < 2; ++row) EXPECT_EQ(&second.rows()[row], &first.rows()[row]);
    EXPECT_EQ(second.refreshFromQuarter(), QuarterHours::of(now - 30 * 60000 - kDay));
}

// What a refresh keeps is carried into the views and filter choices made after it, and what they
// give is what views and choices made anew over the refreshed cube give, entry for entry.
TEST_F(StoreReaderRefreshTest, ViewsAndChoicesCarriedOverRefreshesEqualNewOnes) {
    PriceBook book;
    book.entries = {PriceEntry{"opus", PriceRates{3, 15, 0.3, 3.75, 6}, "Opus"}};
    const ZoneClock clock = zoneClock("Europe/Berlin");
    const LocalDate today = clock.localDate(now);
    UsageFilter lately(DateRange(LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 1), today));
    UsageFilter onlyLater(DateRange(LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 9), today));
    onlyLater.projects = NameSet{"later"};  // a project no row holds yet
    // Days no refresh reaches: the view keeps the folds made from its entries.
    const UsageFilter past(DateRange(LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 9),
                                     LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 3)));
    const std::vector<UsageFilter> filters = {
        UsageFilter(DateRange(LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 9), today)), lately, onlyLater,
        past};

    // Titles of sessions that have rows and of ones that come later: what each view looks up for
    // them is carried too.
    db->execute("INSERT INTO sessions(session_id, custom_title) VALUES ('s1', 'One'), ('s2', 'Two'), ('s3', 'Three')");
    logChange(now);
    cube = *reader.refresh(cube);
    AggregatorCache views;
    FilterOptionsCache choices;
    for (const UsageFilter& filter : filters) views.aggregator(cube, filter, clock, book).titlesById();
    EXPECT_EQ(choices.options(cube, clock, book), FilterOptionsBuilder::build(cube, clock, book));

    struct Step {
        const char* name;
        TurnFields turn;
    };
    const Step steps[] = {
        {"a turn in the newest quarter's group", {.key = "n1", .ts = now - 2 * kHour + 1000, .input = 5}},
        {"a new session", {.key = "n2", .ts = now - kHour, .session = "s2", .input = 7}},
        {"a new model and project",
         {.key = "n3", .ts = now - 30 * 60000, .session = "s2", .model = "claude-opus-5", .project = "later", .input = 11}},
        {"an unpriced model a day later", {.key = "n4", .ts = now + kDay, .model = "mystery", .input = 13}},
        {"another session the day after", {.key = "n5", .ts = now + 2 * kDay, .session = "s3", .input = 17}},
    };
    FactCube current = cube;
    const CubeAggregator pastView = views.aggregator(cube, past, clock, book);
    std::shared_ptr<const SessionFactTable> pastFacts = pastView.sessionFactTable();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        insertTurn(step.turn);
        logChange(step.turn.ts);
        now = std::max(now, step.turn.ts);
        const std::optional<FactCube> refreshed = reader.refresh(current);
        ASSERT_TRUE(refreshed.has_value());
        ASSERT_GT(refreshed->lineage().keptRows, 0u);  // a partial refresh, so something is carried
        for (const UsageFilter& filter : filters) {
            const CubeAggregator carried = views.aggregator(*refreshed, filter, clock, book);
            const CubeAggregator fresh(*refreshed, filter, clock, book);
            ASSERT_EQ(carried.entries().size(), fresh.entries().size());
            for (size_t i = 0; i < fresh.entries().size(); ++i) {
                const CubeAggregator::Entry& a = carried.entries()[i];
                const CubeAggregator::Entry& b = fresh.entries()[i];
                EXPECT_EQ(&a.row(), &b.row());  // rows of the refreshed cube, in the same order
                EXPECT_EQ(a.cost, b.cost);
                EXPECT_EQ(a.day, b.day);
                EXPECT_EQ(a.hour, b.hour);
                EXPECT_EQ(a.isCosted, b.isCosted);
            }
            EXPECT_EQ(carried.totals(), fresh.totals());
            EXPECT_EQ(carried.daily(), fresh.daily());
            EXPECT_EQ(carried.sessionFacts(), fresh.sessionFacts());
            // One view's folds with a part, the others' without, asked alike at every step.
            const std::optional<UsageFilter> part = &filter == &filters[1] ? std::optional(filter) : std::nullopt;
            const CubeAggregator::PeriodFolds carriedFolds = carried.periodFolds(part);
            const CubeAggregator::PeriodFolds freshFolds = fresh.periodFolds(part);
            EXPECT_EQ(carriedFolds.totals, freshFolds.totals);
            EXPECT_EQ(carriedFolds.daily, freshFolds.daily);
            EXPECT_EQ(carriedFolds.byModel, freshFolds.byModel);
            EXPECT_EQ(carriedFolds.partTotals, freshFolds.partTotals);
            EXPECT_EQ(carried.agentRunCountsById(), fresh.agentRunCountsById());
            EXPECT_EQ(carried.activeDates(), fresh.activeDates());
            EXPECT_EQ(carried.byModel(), fresh.byModel());
            EXPECT_EQ(carried.peakSplit(PeakHours()), fresh.peakSplit(PeakHours()));
            EXPECT_EQ(carried.hourly(HourlyAveraging::activeDays, std::nullopt, PeakHours()),
                      fresh.hourly(HourlyAveraging::activeDays, std::nullopt, PeakHours()));
            EXPECT_EQ(carried.titlesById()->byId, fresh.titlesById()->byId);
            if (&filter == &filters.back()) {
                EXPECT_EQ(carried.sessionFactTable(), pastFacts);  // taken over, not folded again
                EXPECT_EQ(&carried.entries(), &pastView.entries());  // the very table, not a copy
                EXPECT_FALSE(carried.entries().empty());
            }
        }
        EXPECT_EQ(choices.options(*refreshed, clock, book), FilterOptionsBuilder::build(*refreshed, clock, book));
        current = *refreshed;
    }
    // A full load starts over: nothing is carried, and the answers still agree.
    const FactCube full = reader.loadCube();
    EXPECT_EQ(views.aggregator(full, lately, clock, book).totals(), CubeAggregator(full, lately, clock, book).totals());
    EXPECT_EQ(choices.options(full, clock, book), FilterOptionsBuilder::build(full, clock, book));
}

// A day of work, a turn every 20 minutes: each refresh keeps the tables of the rows it keeps and
// reads back only what changed, and the cube it gives holds what a full load holds. A view carried
// from refresh to refresh, through the copies that fold many runs into one, finds its rows where
// the new cube holds them, and the view it was carried from keeps its figures.
TEST_F(StoreReaderRefreshTest, RefreshesShareTheKeptTablesAndEqualAFullLoad) {
    const ZoneClock clock = zoneClock("UTC");
    const UsageFilter all(DateRange(clock.localDate(now - 10 * kDay), clock.localDate(now + 2 * kDay)));
    const PriceBook book;
    AggregatorCache views;
    CubeAggregator earlier = views.aggregator(cube, all, clock, book);
    FactCube current = cube;
    for (int step = 0; step < 80; ++step) {
        now += 20 * 60000;
        const int64_t turn = insertTurn({.key = "w" + std::to_string(step),
                                         .ts = now - 1000,
                                         .session = step % 3 == 0 ? "s1" : "s" + std::to_string(step / 10),
                                         .input = step + 1});
        if (step % 2 == 0) insertTool(turn, "t-w" + std::to_string(step), step % 4 == 0 ? "Read" : "mcp__alpha__z");
        logChange(now - 1000);
        std::optional<FactCube> refreshed = reader.refresh(current);
        ASSERT_TRUE(refreshed.has_value()) << step;
        // The load's own table stays the first run; refreshes' runs are folded before they grow many.
        EXPECT_EQ(refreshed->rows().runs().front().table, cube.rows().runs().front().table);
        EXPECT_LE(refreshed->rows().runs().size(), 33u);
        EXPECT_LE(refreshed->toolRows().runs().size(), 34u);
        const UsageTotals earlierTotals = CubeAggregator(current, all, clock, book).totals();
        const CubeAggregator carried = views.aggregator(*refreshed, all, clock, book);
        const CubeAggregator fresh(*refreshed, all, clock, book);
        ASSERT_EQ(carried.entries().size(), fresh.entries().size());
        for (size_t i = 0; i < fresh.entries().size(); ++i) ASSERT_EQ(&carried.entries()[i].row(), &fresh.entries()[i].row());
        EXPECT_EQ(carried.totals(), fresh.totals());
        EXPECT_EQ(earlier.totals(), earlierTotals);
        earlier = carried;
        current = std::move(*refreshed);
    }
    EXPECT_EQ(describe(current), describe(reader.loadCube()));
}

TEST_F(StoreReaderRefreshTest, OldChangeOrGapNeedsAFullLoad) {
    logChange(now - 3 * kDay);
    EXPECT_EQ(reader.refresh(cube), std::nullopt);

    db->execute("DELETE FROM changes");
    logChange(now);  // seq 3, while the cube has seen 1: entry 2 was pruned
    EXPECT_EQ(reader.refresh(cube), std::nullopt);
}

}  // namespace
}  // namespace quendar::core
