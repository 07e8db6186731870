/*
 * Checks how a store writer turns the records of log files into database rows, and what it leaves
 * behind when a write is repeated, merged or fails. Each test builds records with makeTurn and
 * tracking, sends them through write, writeFiles or the single-record calls, then reads the tables
 * with SQL on the writer's own connection. Returned WriteCounts are checked against the rows and
 * against the change log. Where commits matter, a second connection shows what others can see, and
 * many tests end by checking that no statement is left mid-step.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Store/Database.h"
#include "Store/StoreError.h"
#include "Store/StoreWriter.h"
#include "StoreTestSupport.h"

namespace quendar::core {
namespace {

using testing::busyStatements;
using testing::queryInt;
using testing::queryText;
using testing::TempFolder;

// The records of one log file as the writer takes them. Some tests fill it by position, so the
// order of the members matters.
struct FileRecords {
    std::vector<TurnRecord> turns;
    std::vector<TitleRecord> titles;
    std::vector<AgentResultRecord> agentResults;
    std::vector<EventRecord> events;
};

// Only the output count varies among the six token counts, so two turns with equal output have
// equal usage. Session and project are fixed too, so turns with the same key look like lines of
// one log until a test changes a field.
TurnRecord makeTurn(std::string key, int64_t timestamp, int64_t output, std::vector<ToolCall> tools = {}) {
    TurnRecord turn;
    turn.key = std::move(key);
    turn.sessionId = "session-1";
    turn.timestamp = timestamp;
    turn.model = "claude-sonnet-4-5";
    turn.tokens = TokenCounts{10, output, 100, 50, 30, 20};
    turn.project = "work/app";
    turn.tools = std::move(tools);
    return turn;
}

// The lengths beside the head and tail marks are capped at 1024: 300 consumed bytes give 300,
// while 2048 give 1024.
TrackedFile tracking(std::string path, int64_t consumed) {
    return TrackedFile{std::move(path), consumed, 1000, consumed, "head", std::min<int64_t>(consumed, 1024), "tail",
                       std::min<int64_t>(consumed, 1024)};
}

class StoreWriterTest : public ::testing::Test {
protected:
    // The writer's own connection, so queries also see rows it has not committed, and
    // busyStatements inspects the writer's statements.
    SQLiteConnection& db() { return writer.connection(); }
    // The table name is pasted into the SQL, so pass only literals.
    int64_t count(const std::string& table) { return queryInt(db(), "SELECT COUNT(*) FROM " + table); }

    // Must stay before writer: members are destroyed in reverse order, so the writer goes before
    // the folder is removed.
    TempFolder folder;
    StoreWriter writer{Database::open(folder / "usage.sqlite")};
};

TEST_F(StoreWriterTest, RewritingTheSameFileChangesNothingButTheTrackingRow) {
    FileRecords file;
    file.turns = {makeTurn("msg-a", 2000, 5, {{"tool-1", "Bash", std::nullopt}, {"tool-2", "Task", "explore"}}),
                  makeTurn("msg-b", 1000, 7)};
    file.titles = {{"session-1", TitleKind::generated, "Fix the build"}};
    file.agentResults = {{"agent-1", "session-1", "tool-2", std::nullopt, "completed", 500, 60, 3, 2500}};
    file.events = {{"event-1", "session-1", 1500, SessionEventKind::compaction, "auto", 9000, 1200}};

    WriteCounts first = writer.write(file, tracking("/logs/a.jsonl", 300), 111);
    // Two turns added, none updated, and the earlier of the instants 2000 and 1000.
    EXPECT_EQ(first, (WriteCounts{2, 0, 1000}));
    WriteCounts second = writer.write(file, tracking("/logs/a.jsonl", 300), 222);
    // Empty counts mean no earliest change either, which is why the change log below still has its
    // single entry.
    EXPECT_EQ(second, WriteCounts{});

    EXPECT_EQ(count("turns"), 2);
    EXPECT_EQ(queryText(db(), "SELECT group_concat(tool_calls, ' ') FROM turns ORDER BY id"), "2 0");
    EXPECT_EQ(count("turn_tools"), 2);
    EXPECT_EQ(count("sessions"), 1);
    EXPECT_EQ(count("agent_runs"), 1);
    EXPECT_EQ(count("events"), 1);
    EXPECT_EQ(queryText(db(), "SELECT group_concat(seq || ':' || min_ts) FROM changes"), "1:1000");
    // The tracking row is the exception: it takes the scan time passed to the second write.
    EXPECT_EQ(queryInt(db(), "SELECT scanned_at FROM files"), 222);
    EXPECT_EQ(busyStatements(db()), 0);
}

TEST_F(StoreWriterTest, InsertedTurnKeepsEveryFieldAndItsRecordedFlags) {
    TurnRecord full = makeTurn("full", 5000, 9);
    // A recorded zero is not the same as no record. The column holds 0 in both cases, and
    // thinking_recorded tells them apart: 1 for this turn, 0 for the bare one.
    full.thinkingTokens = 0;
    // The search count stays unset, yet web_recorded must be 1: one of the two web counts is
    // enough.
    full.webFetches = 2;
    full.serviceTier = "standard";
    full.branch = "main";
    full.isSubagent = true;
    full.agentId = "agent-7";
    full.agentAttribution = "reviewer";
    full.stopReason = "end_turn";
    full.effort = "high";
    full.entrypoint = "cli";
    full.version = "2.1.0";
    full.skill = "pdf";
    full.plugin = "docs";
    full.mcpServer = "github";
    full.isApiError = true;
    writer.upsert(full);
    writer.upsert(makeTurn("bare", 6000, 1));

    // In SQL a NULL operand makes the whole concatenation NULL, so nullable columns go through
    // quote(), which gives the text NULL. It also puts quotes around strings, which separates an
    // empty string from NULL.
    const std::string columns =
        "SELECT message_key || '|' || session_id || '|' || ts || '|' || model || '|' || input || ',' || output || ',' "
        "|| cache_read || ',' || cache_write || ',' || cache_write_5m || ',' || cache_write_1h || '|' || thinking || "
        "',' || web_search || ',' || web_fetch || '|' || quote(service_tier) || '|' || project || '|' || quote(branch) "
        "|| '|' || is_subagent || '|' || quote(agent_id) || '|' || quote(agent_attr) || '|' || quote(stop_reason) || "
        "'|' || quote(effort) || '|' || quote(entrypoint) || '|' || quote(version) || '|' || quote(skill) || '|' || "
        "quote(plugin) || '|' || quote(mcp_server) || '|' || is_error || '|' || thinking_recorded || web_recorded || "
        "'|' || quote(cwd) || '|' || tool_calls FROM turns WHERE message_key = ";
    EXPECT_EQ(queryText(db(), columns + "'full'"),
              "full|session-1|5000|claude-sonnet-4-5|10,9,100,50,30,20|0,0,2|'standard'|work/app|'main'|1|'agent-7'|"
              "'reviewer'|'end_turn'|'high'|'cli'|'2.1.0'|'pdf'|'docs'|'github'|1|11|NULL|0");
    // A missing branch is stored as an empty string, while the other missing texts stay NULL. The
    // flags read 00 because neither thinking nor web use was recorded.
    EXPECT_EQ(queryText(db(), columns + "'bare'"),
              "bare|session-1|6000|claude-sonnet-4-5|10,1,100,50,30,20|0,0,0|NULL|work/app|''|0|NULL|NULL|NULL|NULL|"
              "NULL|NULL|NULL|NULL|NULL|0|00|NULL|0");
}

// A turn met again in another log (a copy in another session's log) keeps what it has but its
// usage, and takes that only when the six counts differ.
TEST_F(StoreWriterTest, SeenTurnOfAnotherLogIsUpdatedOnlyWhenItsTokenCountsChange) {
    struct Case {
        std::string name;
        TurnRecord again;
        WriteCounts expected;
        std::string storedAfter;  // output, thinking, stop reason, tool_calls
    };
    // Differs from the stored turn only in thinking tokens, which are not among the six counts, so
    // a copy from another log must not bring them in.
    auto withThinking = makeTurn("k", 5000, 5, {{"t1", "Read", std::nullopt}});
    withThinking.thinkingTokens = 99;
    // The expected instant is the earlier of the stored and the new timestamp: 5000 and 7000 give
    // 5000, 5000 and 3000 give 3000. A new tool call alone does not count as an update but still
    // reports a change, whereas a call that belongs to another turn does neither.
    const Case cases[] = {
        {"one more output token, later", makeTurn("k", 7000, 6, {{"t1", "Read", std::nullopt}}), {0, 1, 5000},
         "6|0|'end_turn'|1"},
        {"one more output token, earlier", makeTurn("k", 3000, 6), {0, 1, 3000}, "6|0|'end_turn'|1"},
        {"same tokens, more thinking", withThinking, {0, 0, std::nullopt}, "5|0|'end_turn'|1"},
        {"same tokens, one new tool call",
         makeTurn("k", 6000, 5, {{"t1", "Read", std::nullopt}, {"t2", "Edit", std::nullopt}}), {0, 0, 5000},
         "5|0|'end_turn'|2"},
        {"same tokens, a tool call of another turn", makeTurn("k", 6000, 5, {{"other-tool", "Edit", std::nullopt}}),
         {0, 0, std::nullopt}, "5|0|'end_turn'|1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty tables, or the change count below would include entries of
        // earlier cases.
        db().execute("DELETE FROM turns; DELETE FROM turn_tools; DELETE FROM changes;");
        // Owns the call that the last case tries to claim for turn k.
        writer.upsert(makeTurn("other", 1, 1, {{"other-tool", "Bash", std::nullopt}}));
        auto original = makeTurn("k", 5000, 5, {{"t1", "Read", std::nullopt}});
        original.stopReason = "end_turn";
        writer.upsert(original);

        FileRecords file;
        file.turns = {c.again};
        // The different session alone makes the turn a copy from another log; without this line
        // the own-log rules would apply and every field would be taken.
        file.turns.front().sessionId = "session-2";
        EXPECT_EQ(writer.write(file, std::nullopt, 1), c.expected);
        // Time and session are appended to each case's expectation because a copy must not move
        // either of them.
        EXPECT_EQ(queryText(db(), "SELECT output || '|' || thinking || '|' || quote(stop_reason) || '|' || tool_calls "
                                  "|| '|' || ts || '|' || session_id FROM turns WHERE message_key = 'k'"),
                  c.storedAfter + "|5000|session-1");
        // The two upserts above add no entry of their own; only write logs a change, and only when
        // it reports an instant.
        EXPECT_EQ(queryInt(db(), "SELECT COUNT(*) FROM changes"), c.expected.earliestChange ? 1 : 0);
        if (c.expected.earliestChange) {
            EXPECT_EQ(queryInt(db(), "SELECT min_ts FROM changes"), *c.expected.earliestChange);
        }
        // A call id stays with the turn that stored it first.
        EXPECT_EQ(queryText(db(), "SELECT group_concat(tool_use_id || '>' || (SELECT message_key FROM turns WHERE "
                                  "id = turn_id), ' ') FROM turn_tools WHERE tool_use_id = 'other-tool'"),
                  "other-tool>other");
        EXPECT_EQ(busyStatements(db()), 0);
    }
}

// A turn met again in its own log (same session, subagent flag, agent and project) takes every
// field of the later record, as one read of the log merges a message's lines, written only where
// one differs; a turn that differs in any of those four came from another log.
TEST_F(StoreWriterTest, SeenTurnOfItsOwnLogTakesEveryFieldOfTheLaterRecord) {
    // Sets the subagent flag and the agent so that all four fields that identify a log have a
    // value the cases below can change or clear.
    const auto stored = [] {
        TurnRecord turn = makeTurn("k", 5000, 5, {{"t1", "Read", std::nullopt}});
        turn.isSubagent = true;
        turn.agentId = "agent-1";
        turn.stopReason = "end_turn";
        turn.effort = "high";
        return turn;
    };
    // Starts from a fresh stored record each time, so a case differs from it only in what its
    // change touches.
    const auto later = [&](auto&& change) {
        TurnRecord turn = stored();
        change(turn);
        return turn;
    };
    struct Case {
        std::string name;
        TurnRecord again;
        WriteCounts expected;
        std::string storedAfter;  // session, time, model, output, thinking, stop reason, effort, agent, calls
    };
    // The change instant is the earlier of the old and new time, since a turn that moves affects
    // both places: from 5000 to 9000 it is 5000, from 5000 to 4000 it is 4000.
    const Case cases[] = {
        {"the same record", stored(), {}, "session-1|5000|claude-sonnet-4-5|5|0|'end_turn'|'high'|'agent-1'|1"},
        {"later line, same counts, new calls",
         later([](TurnRecord& t) {
             t.timestamp = 9000;
             t.model = "claude-opus-4-5";
             t.thinkingTokens = 40;
             t.stopReason = "tool_use";
             // A value missing from the later record clears the stored one, so effort ends as
             // NULL.
             t.effort.reset();
             // Tool calls are the exception to replacement: they add up, so t1 stays, t2 joins it
             // and the turn ends with 2 calls.
             t.tools = {{"t2", "Edit", std::nullopt}};
         }),
         {0, 1, 5000}, "session-1|9000|claude-opus-4-5|5|40|'tool_use'|NULL|'agent-1'|2"},
        {"earlier line without a stop reason", later([](TurnRecord& t) {
             t.timestamp = 4000;
             // The later record wins by order of writing, not by timestamp: it is earlier in time
             // and still clears the stop reason.
             t.stopReason.reset();
         }),
         {0, 1, 4000}, "session-1|4000|claude-sonnet-4-5|5|0|NULL|'high'|'agent-1'|1"},
        {"another session", later([](TurnRecord& t) {
             t.sessionId = "session-2";
             t.timestamp = 9000;
             // The counts differ, so the usage is taken although the log is another one; the time
             // of 9000 is not.
             t.tokens.output = 6;
         }),
         {0, 1, 5000}, "session-1|5000|claude-sonnet-4-5|6|0|'end_turn'|'high'|'agent-1'|1"},
        {"another project", later([](TurnRecord& t) {
             // From here on the token counts are equal and one identifying field differs, so
             // nothing may be written. The new time of 9000 would show if it were.
             t.project = "work/other";
             t.timestamp = 9000;
         }),
         {}, "session-1|5000|claude-sonnet-4-5|5|0|'end_turn'|'high'|'agent-1'|1"},
        {"not a subagent's", later([](TurnRecord& t) {
             t.isSubagent = false;
             t.timestamp = 9000;
         }),
         {}, "session-1|5000|claude-sonnet-4-5|5|0|'end_turn'|'high'|'agent-1'|1"},
        {"another agent", later([](TurnRecord& t) {
             t.agentId = "agent-2";
             t.timestamp = 9000;
         }),
         {}, "session-1|5000|claude-sonnet-4-5|5|0|'end_turn'|'high'|'agent-1'|1"},
        {"no agent", later([](TurnRecord& t) {
             // No agent against agent-1 must count as a difference, not as an unknown that
             // matches.
             t.agentId.reset();
             t.timestamp = 9000;
         }),
         {}, "session-1|5000|claude-sonnet-4-5|5|0|'end_turn'|'high'|'agent-1'|1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().execute("DELETE FROM turns; DELETE FROM turn_tools; DELETE FROM changes;");
        writer.upsert(stored());
        FileRecords file;
        file.turns = {c.again};
        EXPECT_EQ(writer.write(file, std::nullopt, 1), c.expected);
        EXPECT_EQ(queryText(db(), "SELECT session_id || '|' || ts || '|' || model || '|' || output || '|' || thinking "
                                  "|| '|' || quote(stop_reason) || '|' || quote(effort) || '|' || quote(agent_id) || "
                                  "'|' || tool_calls FROM turns WHERE message_key = 'k'"),
                  c.storedAfter);
        EXPECT_EQ(queryInt(db(), "SELECT COUNT(*) FROM changes"), c.expected.earliestChange ? 1 : 0);
    }
}

TEST_F(StoreWriterTest, NewTurnsTakeTheNextIdAndCountOnlyTheirNewCalls) {
    // A gap in the ids: the next turn must get 41, one past the highest id and not one past the
    // row count. The call 'taken' already belongs to turn 40.
    db().execute(
        "INSERT INTO turns(id, message_key, session_id, ts, model, project) VALUES (40, 'old', 's', 1, 'x', 'p');"
        "INSERT INTO turn_tools(tool_use_id, turn_id, name) VALUES ('taken', 40, 'Bash');");
    FileRecords first;
    // Turn a lists three calls but gains one: t1 is counted once although it comes twice, and
    // 'taken' stays with turn 40.
    first.turns = {makeTurn("a", 10, 1,
                            {{"t1", "Read", std::nullopt}, {"taken", "Edit", std::nullopt}, {"t1", "Read", std::nullopt}}),
                   makeTurn("b", 20, 1)};
    FileRecords second;
    // Turn a comes again with output 2 instead of 1, in a later file of the same writeFiles call,
    // so it has to be found as an update and not inserted again.
    second.turns = {makeTurn("c", 5, 1, {{"t2", "Task", "explore"}}), makeTurn("a", 30, 2)};
    const std::vector<StoreWriter::FileWrite> files = {StoreWriter::FileWrite::of(first, nullptr, 1),
                                                       StoreWriter::FileWrite::of(second, nullptr, 1)};
    // The second file adds c and updates a. Its instant is 5, the earliest of c's 5 and a's 10 and
    // 30.
    EXPECT_EQ(writer.writeFiles(files), (std::vector<WriteCounts>{{2, 0, 10}, {1, 1, 5}}));

    // The inner query fixes the order before group_concat joins the rows.
    EXPECT_EQ(queryText(db(), "SELECT group_concat(id || ':' || message_key || ':' || tool_calls, ' ') FROM "
                              "(SELECT * FROM turns ORDER BY id)"),
              "40:old:0 41:a:1 42:b:0 43:c:1");
    EXPECT_EQ(queryText(db(), "SELECT group_concat(tool_use_id || '>' || turn_id, ' ') FROM "
                              "(SELECT * FROM turn_tools ORDER BY rowid)"),
              "taken>40 t1>41 t2>43");
    // One call makes one entry for all its files, with the smaller of 10 and 5.
    EXPECT_EQ(queryText(db(), "SELECT group_concat(seq || ':' || min_ts, ' ') FROM changes"), "1:5");
    EXPECT_EQ(busyStatements(db()), 0);
}

// Every row of the tables a write touches, ids of turns and calls included.
std::string storeDigest(SQLiteConnection& connection) {
    // The changes table is left out on purpose: a batch logs an entry while the single-record
    // calls do not. The rowid is named because SELECT * does not return it, and it shows the order
    // in which calls were stored.
    const char* queries[] = {
        "SELECT * FROM turns ORDER BY id",
        "SELECT rowid, * FROM turn_tools ORDER BY rowid",
        "SELECT * FROM sessions ORDER BY session_id",
        "SELECT * FROM agent_runs ORDER BY agent_id",
        "SELECT * FROM events ORDER BY event_key",
        "SELECT path, size, mtime_ms, consumed, fingerprint, scanned_at FROM files ORDER BY path",
    };
    std::string digest;
    for (const char* sql : queries) {
        Statement rows = connection.prepare(sql);
        while (rows.step()) {
            for (int column = 0; column < sqlite3_column_count(rows.handle()); ++column)
                digest += (rows.isNull(column) ? std::string("NULL") : rows.text(column)) + "|";
            digest += "\n";
        }
        // Marks the end of a table, so a row missing from one cannot be hidden by one more in the
        // next.
        digest += "--\n";
    }
    return digest;
}

// Files written together go in several rows a statement: keys met again (in the same statement,
// in a later one, in another file), calls stored before, twice in a turn or by an earlier turn,
// and titles, runs and events met again must end exactly as the same records written one by one.
TEST_F(StoreWriterTest, ManyFilesAtOnceEndAsTheSameRecordsWrittenOneByOne) {
    // The 150 turns fall into files of 60, 50 and 40, so repeated keys also cross file borders.
    std::vector<FileRecords> files(3);
    for (int i = 0; i < 150; ++i) {
        FileRecords& file = files[i < 60 ? 0 : (i < 110 ? 1 : 2)];
        // Keys of turns 0..19 come again at 130..149 (half with the same tokens), turn 5's at 9.
        const std::string key = "k" + std::to_string(i == 9 ? 5 : i % 130);
        // Turn 140 gets output 10, the same as turn 10 whose key it repeats, so its usage is
        // unchanged. Turn 130 keeps output 130 against turn 0's 0, so its usage differs.
        const int64_t output = i >= 140 ? i - 130 : i;
        std::vector<ToolCall> calls = {{"c" + std::to_string(i), i % 3 == 0 ? "Task" : "Read", std::nullopt}};
        // Turn 7 also lists c6, which turn 6 has already stored, so the call must stay with turn
        // 6.
        if (i % 7 == 0 && i > 0) calls.push_back({"c" + std::to_string(i - 1), "Edit", std::nullopt});
        if (i == 11) calls.push_back(calls.front());
        if (i == 30) calls.push_back({"taken", "Bash", std::nullopt});
        // Times jump back and forth, 1481 for turn 13 and 1018 for turn 14, so the earliest
        // instant cannot be taken from the first turn.
        TurnRecord turn = makeTurn(key, 1000 + (i * 37) % 500, output, std::move(calls));
        // The agent decides whether a repeat is of the same log. Turns 1 and 131 both have none
        // and merge fully; turn 0 has agent-0 and turn 130 none, so only usage can pass between
        // them.
        if (i % 4 == 0) turn.agentId = "agent-" + std::to_string(i % 3);
        file.turns.push_back(std::move(turn));
        const std::string session = "s" + std::to_string(i % 4);
        const TitleKind kind = i % 2 ? TitleKind::custom : TitleKind::generated;
        file.titles.push_back({session, kind, "title " + std::to_string(i)});
        if (i % 3 == 0)
            file.agentResults.push_back({"agent-" + std::to_string(i % 5), session,
                                         i % 2 ? std::optional<std::string>("c" + std::to_string(i)) : std::nullopt,
                                         std::nullopt, i % 2 ? "completed" : "failed", i, std::nullopt, 3, 900 + i});
        // Thirty keys for 150 events: each one comes five times with different values, and both
        // ways of writing must keep the same one.
        file.events.push_back({"e" + std::to_string(i % 30), session, i, SessionEventKind::apiError, "retry", i, {}});
    }
    const char* stored =
        "INSERT INTO turns(id, message_key, session_id, ts, model, project) VALUES (40, 'old', 's', 1, 'x', 'p');"
        "INSERT INTO turn_tools(tool_use_id, turn_id, name) VALUES ('taken', 40, 'Bash');";
    const std::vector<TrackedFile> rows = {tracking("/logs/a.jsonl", 10), tracking("/logs/b.jsonl", 20),
                                           tracking("/logs/c.jsonl", 30)};

    db().execute(stored);
    std::vector<StoreWriter::FileWrite> writes;
    // The scan time 0 given here must not reach the table: the function passed to writeFiles
    // supplies 5, which the digest compares with the 5 given to saveTracking.
    for (size_t i = 0; i < files.size(); ++i) writes.push_back(StoreWriter::FileWrite::of(files[i], &rows[i], 0));
    const std::vector<WriteCounts> together = writer.writeFiles(writes, [] { return int64_t{5}; });

    // Needs its own database file, prepared with the same rows, for ids and rowids to be
    // comparable.
    StoreWriter alone(Database::open(folder / "alone.sqlite"));
    alone.connection().execute(stored);
    std::vector<WriteCounts> oneByOne(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // Adding up the counts of single upserts must give what the batch reports for that file,
        // earliest instant included.
        for (const TurnRecord& turn : files[i].turns) oneByOne[i] += alone.upsert(turn);
        for (const TitleRecord& title : files[i].titles) alone.upsert(title);
        for (const AgentResultRecord& result : files[i].agentResults) alone.upsert(result);
        for (const EventRecord& event : files[i].events) alone.insert(event);
        alone.saveTracking(rows[i], 5);
    }
    EXPECT_EQ(together, oneByOne);
    EXPECT_EQ(storeDigest(db()), storeDigest(alone.connection()));
    // Turn 9 uses key k5, so k9 first appears with turn 139. That makes 130 distinct keys, plus
    // the stored row 'old'.
    EXPECT_EQ(count("turns"), 131);
    EXPECT_EQ(busyStatements(db()), 0);
}

TEST_F(StoreWriterTest, FilesWrittenTogetherAreRolledBackTogether) {
    // The trigger makes one chosen event fail inside SQLite, which gives a failure in the middle
    // of a write without damaging the database.
    db().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.event_key = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    FileRecords good;
    good.turns = {makeTurn("a", 10, 1, {{"t1", "Read", std::nullopt}})};
    FileRecords bad;
    bad.turns = {makeTurn("b", 20, 1)};
    bad.events = {{"boom", "session-1", 1, SessionEventKind::compaction, {}, {}, {}}};
    const TrackedFile goodRow = tracking("/logs/a.jsonl", 100);
    const TrackedFile badRow = tracking("/logs/b.jsonl", 100);
    const std::vector<StoreWriter::FileWrite> files = {StoreWriter::FileWrite::of(good, &goodRow, 1),
                                                       StoreWriter::FileWrite::of(bad, &badRow, 1)};
    EXPECT_THROW(writer.writeFiles(files, [] { return int64_t{7}; }), StoreError);
    // The file without the failing event must leave nothing either, its tracking row included.
    EXPECT_EQ(count("turns") + count("turn_tools") + count("changes") + count("files"), 0);

    // The same turns again are new, under the ids they would have had; the stamp is read inside.
    EXPECT_EQ(writer.writeFiles({files.data(), 1}, [] { return int64_t{7}; }), (std::vector<WriteCounts>{{1, 0, 10}}));
    // Id 1 and one call show that the writer carries over neither ids nor known calls from the
    // rolled-back write.
    EXPECT_EQ(queryText(db(), "SELECT id || ':' || tool_calls FROM turns"), "1:1");
    // The 7 comes from the function, not the 1 given to FileWrite::of.
    EXPECT_EQ(queryInt(db(), "SELECT scanned_at FROM files"), 7);
    EXPECT_EQ(busyStatements(db()), 0);
}

// Calls that share a transaction are seen together at its commit, under one change entry for the
// earliest instant any of them wrote; a call that fails takes the calls before it with it.
TEST_F(StoreWriterTest, CallsSharingATransactionCommitAndFailTogether) {
    db().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.event_key = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // A separate connection sees only what is committed, which the writer's own connection could
    // not show.
    SQLiteConnection reader(folder / "usage.sqlite", true);
    const auto seen = [&] { return queryInt(reader, "SELECT COUNT(*) FROM turns"); };
    std::vector<FileRecords> records(3);
    records[0].turns = {makeTurn("a", 30, 1)};
    records[1].turns = {makeTurn("b", 10, 1)};
    records[2].turns = {makeTurn("c", 20, 1)};
    std::vector<TrackedFile> rows;
    for (const char* path : {"/logs/a.jsonl", "/logs/b.jsonl", "/logs/c.jsonl"}) rows.push_back(tracking(path, 100));

    // Until commitFiles, writeFiles calls join this transaction instead of committing on their
    // own.
    writer.beginFiles();
    for (size_t i = 0; i < 3; ++i) {
        const StoreWriter::FileWrite write = StoreWriter::FileWrite::of(records[i], &rows[i], 1);
        // Each call still reports its own counts, although nothing is visible to others yet.
        EXPECT_EQ(writer.writeFiles({&write, 1}).front().turnsAdded, 1);
    }
    EXPECT_EQ(seen(), 0);
    writer.commitFiles();
    EXPECT_FALSE(writer.filesOpen());
    EXPECT_EQ(seen(), 3);
    // The three calls wrote instants 30, 10 and 20; the shared commit logs only the smallest.
    EXPECT_EQ(queryText(reader, "SELECT group_concat(min_ts) FROM changes"), "10");

    FileRecords more;
    more.turns = {makeTurn("d", 40, 1)};
    FileRecords bad;
    bad.turns = {makeTurn("e", 50, 1)};
    bad.events = {{"boom", "session-1", 1, SessionEventKind::compaction, {}, {}, {}}};
    const TrackedFile moreRow = tracking("/logs/d.jsonl", 100);
    const TrackedFile badRow = tracking("/logs/e.jsonl", 100);
    const StoreWriter::FileWrite first = StoreWriter::FileWrite::of(more, &moreRow, 1);
    const StoreWriter::FileWrite failing = StoreWriter::FileWrite::of(bad, &badRow, 1);
    writer.beginFiles();
    writer.writeFiles({&first, 1});
    EXPECT_THROW(writer.writeFiles({&failing, 1}), StoreError);
    // The failing call has already ended the shared transaction, so the caller has nothing left to
    // commit or roll back.
    EXPECT_FALSE(writer.filesOpen());
    // Turn d was written without error before the failure and is gone with it; the three committed
    // earlier remain.
    EXPECT_EQ(count("turns"), 3);
    EXPECT_EQ(count("files"), 3);
    EXPECT_EQ(count("changes"), 1);
    // Outside a shared transaction a call is its own again.
    writer.writeFiles({&first, 1});
    EXPECT_EQ(seen(), 4);
    EXPECT_EQ(busyStatements(db()), 0);
}

// A first load goes without the indexes its rows would land all over, and builds them at its end.
TEST_F(StoreWriterTest, AFirstLoadDefersTheIndexesItsRowsLandAllOver) {
    // SQLite creates indexes of its own for unique and primary keys and stores no SQL text for
    // them, so the filter leaves only those the schema declares.
    const auto indexes = [&] {
        return queryText(db(), "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema\n"
                               "WHERE type = 'index' AND sql IS NOT NULL ORDER BY name)");
    };
    // Returns true only when it has put the indexes off, which requires a store without records.
    ASSERT_TRUE(writer.deferIndexes());
    // Calls come by ascending turn id, subagent turns and events a file's together: those stay.
    EXPECT_EQ(indexes(), "events_session turn_tools_turn turns_agent");

    FileRecords titled;
    titled.turns = {makeTurn("a", 10, 1)};
    titled.titles = {{"s1", TitleKind::custom, "One"}, {"s2", TitleKind::generated, "Two"}};
    const StoreWriter::FileWrite write = StoreWriter::FileWrite::of(titled, nullptr, 1);
    writer.writeFiles({&write, 1});
    EXPECT_FALSE(writer.deferIndexes()) << "a store holding records keeps its indexes";

    writer.restoreIndexes();
    EXPECT_EQ(indexes(), "events_session events_ts turn_tools_turn turns_agent turns_session turns_ts");
    // A commit by the writer changes the data version this second connection reads, so an equal
    // version after the repeated call proves that nothing was written.
    SQLiteConnection look((folder / "usage.sqlite").string(), true);
    const int64_t version = look.dataVersion();
    writer.restoreIndexes();  // nothing missing: nothing written
    EXPECT_EQ(look.dataVersion(), version);
}

// Titles of each kind have their own column and the newest of a kind wins. Agent results overwrite
// field by field with what the later record has. Events keep the first record of a key.
TEST_F(StoreWriterTest, TitlesRunsAndEventsFollowTheirMergeRules) {
    writer.upsert(TitleRecord{"s1", TitleKind::custom, "First"});
    writer.upsert(TitleRecord{"s1", TitleKind::generated, "Generated"});
    writer.upsert(TitleRecord{"s1", TitleKind::custom, "Second"});
    EXPECT_EQ(queryText(db(), "SELECT custom_title || '|' || generated_title FROM sessions"), "Second|Generated");

    writer.upsert(AgentResultRecord{"a1", "s1", "tool-1", "explore", "completed", 100, 50, 4, 900});
    // Brings a new session, status and duration; its missing fields must leave the stored ones
    // alone, so 100 tokens, 4 tool uses and the completion time 900 survive.
    writer.upsert(AgentResultRecord{"a1", "s2", std::nullopt, std::nullopt, "failed", std::nullopt, 70, std::nullopt,
                                    std::nullopt});
    EXPECT_EQ(queryText(db(), "SELECT parent_session || '|' || tool_use_id || '|' || agent_type || '|' || status || "
                              "'|' || total_tokens || '|' || duration_ms || '|' || tool_uses || '|' || completed_at || "
                              "'|' || quote(resolved_type) FROM agent_runs"),
              "s2|tool-1|explore|failed|100|70|4|900|NULL");

    writer.insert(EventRecord{"e1", "s1", 10, SessionEventKind::apiError, "retry", 529, std::nullopt});
    // Same key, every other value but the session changed: none of them may replace the first
    // event.
    writer.insert(EventRecord{"e1", "s1", 20, SessionEventKind::compaction, "manual", 1, 2});
    EXPECT_EQ(queryText(db(), "SELECT ts || '|' || kind || '|' || detail || '|' || value || '|' || "
                              "quote(secondary_value) FROM events"),
              "10|api_error|retry|529|NULL");
}

TEST_F(StoreWriterTest, ResolveAgentTypesSettlesEveryRun) {
    // Agents that appear only in turns have no run row yet, so resolving has to create it. Both
    // spellings of the acompact prefix are here because the match must ignore letter case, and
    // from-turns has a type on just one of its two turns.
    db().execute(R"sql(
INSERT INTO turns(id, message_key, session_id, ts, model, project, agent_id, agent_attr) VALUES
  (1, 'm1', 's-b', 1, 'x', 'p', 'from-turns', 'code-reviewer'),
  (2, 'm2', 's-a', 2, 'x', 'p', 'from-turns', NULL),
  (3, 'm3', 's-a', 3, 'x', 'p', 'acompact-12', NULL),
  (4, 'm4', 's-a', 4, 'x', 'p', 'ACompact-13', NULL),
  (5, 'm5', 's-a', 5, 'x', 'p', 'mystery', NULL),
  (6, 'm6', 's-a', 6, 'x', 'p', 'reported', 'ignored');
INSERT INTO turn_tools(tool_use_id, turn_id, name, detail) VALUES
  ('call-task', 1, 'Task', NULL), ('call-agent', 1, 'Agent', 'explore'), ('call-bash', 1, 'Bash', 'not-agent');
)sql");
    // Has three candidate types: its own 'planner', 'explore' from its call and 'ignored' from its
    // turn. The reported one wins.
    writer.upsert(AgentResultRecord{"reported", "s-a", "call-agent", "planner", {}, {}, {}, {}, {}});
    // A Task call without a detail resolves to general-purpose, not unknown.
    writer.upsert(AgentResultRecord{"by-task", "s-a", "call-task", {}, {}, {}, {}, {}, {}});
    writer.upsert(AgentResultRecord{"by-agent", "s-a", "call-agent", {}, {}, {}, {}, {}, {}});
    // The Bash call has a detail, but only calls that start an agent may name a type, so this run
    // ends as unknown.
    writer.upsert(AgentResultRecord{"by-bash", "s-a", "call-bash", {}, {}, {}, {}, {}, {}});
    writer.resolveAgentTypes();

    // The default text order compares bytes, so the capital A of ACompact-13 sorts before the
    // lower-case ids.
    Statement rows = db().prepare("SELECT agent_id, parent_session, resolved_type FROM agent_runs ORDER BY agent_id");
    std::vector<std::string> seen;
    while (rows.step()) seen.push_back(rows.text(0) + " " + rows.text(1) + " " + rows.text(2));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "ACompact-13 s-a auto-compact",
                        "acompact-12 s-a auto-compact",
                        "by-agent s-a explore",
                        "by-bash s-a unknown",
                        "by-task s-a general-purpose",
                        "from-turns s-a code-reviewer",
                        "mystery s-a unknown",
                        "reported s-a planner",
                    }));
}

TEST_F(StoreWriterTest, PruningKeepsTheNewestEntriesAndTheSequenceGoesOn) {
    writer.pruneChangeLog(1000);  // empty: nothing to do
    // One transaction around the loop saves a commit for each of the 1500 entries.
    db().immediateTransaction([&] {
        for (int64_t i = 1; i <= 1500; ++i) writer.logChange(i * 10);
    });
    writer.pruneChangeLog(1000);
    // Keeping 1000 of 1500 drops the entries 1 to 500.
    EXPECT_EQ(queryText(db(), "SELECT MIN(seq) || '..' || MAX(seq) || ':' || COUNT(*) FROM changes"), "501..1500:1000");
    // The next number follows the highest one given out, 1501, and not the count of remaining
    // rows; a reader that remembers a sequence number can rely on it only growing here.
    writer.logChange(7);
    EXPECT_EQ(queryInt(db(), "SELECT MAX(seq) FROM changes"), 1501);
}

TEST_F(StoreWriterTest, FailureInsideAFileWriteLeavesNothingOfIt) {
    // Gives the file a tracking row from before, so the test can tell a restored row from one that
    // was not written.
    writer.saveTracking(tracking("/logs/a.jsonl", 100), 1);
    db().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.event_key = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    FileRecords file;
    file.turns = {makeTurn("msg-a", 2000, 5, {{"tool-1", "Bash", std::nullopt}})};
    file.events = {{"boom", "session-1", 1, SessionEventKind::compaction, {}, {}, {}}};
    try {
        writer.write(file, tracking("/logs/a.jsonl", 900), 2);
        FAIL() << "expected a failure";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.as<StoreError::Sqlite>()->message, "refused");
    }
    EXPECT_EQ(count("turns") + count("turn_tools") + count("changes") + count("events"), 0);
    // The tracking row must go back with the records: with 900 kept, the turns of the failed write
    // would count as consumed.
    EXPECT_EQ(queryInt(db(), "SELECT consumed FROM files"), 100);
    EXPECT_EQ(busyStatements(db()), 0);
    // The connection is usable again at once.
    file.events.clear();
    // The turn counts as added, which shows that the failed write left no trace in the writer's
    // own state either. The trigger is still there but no event meets it.
    EXPECT_EQ(writer.write(file, tracking("/logs/a.jsonl", 900), 3), (WriteCounts{1, 0, 2000}));
}

TEST_F(StoreWriterTest, TrackingRowsAreListedAndForgottenWithoutTheirRecords) {
    writer.write(FileRecords{{makeTurn("msg-a", 1, 1)}, {}, {}, {}}, tracking("/logs/a.jsonl", 2048), 5);
    writer.saveTracking(tracking("/logs/b.jsonl", 0), 6);
    // Collects the rows in the order readTrackedFiles hands them over, which the comparison below
    // relies on.
    const auto trackedFiles = [&] {
        std::vector<TrackedFile> files;
        writer.readTrackedFiles([&](const TrackedFile& file) { files.push_back(file); });
        return files;
    };
    EXPECT_EQ(trackedFiles(), (std::vector{tracking("/logs/a.jsonl", 2048), tracking("/logs/b.jsonl", 0)}));

    // The second path has no tracking row; forgetting it must pass without an error.
    const std::vector<std::string> forget = {"/logs/a.jsonl", "/logs/never-seen.jsonl"};
    writer.forgetFiles(forget);
    EXPECT_EQ(trackedFiles(), std::vector{tracking("/logs/b.jsonl", 0)});
    // Only the tracking row goes; the turn read from that file stays stored.
    EXPECT_EQ(count("turns"), 1);
}

// After the writer re-reads a stored turn, another connection's commit must be visible and
// must not block the writer's next transaction.
TEST_F(StoreWriterTest, LookupOfAStoredTurnReleasesItsSnapshot) {
    FileRecords file{{makeTurn("msg-a", 1, 1)}, {}, {}, {}};
    writer.write(file, std::nullopt, 1);
    writer.write(file, std::nullopt, 2);  // finds the stored row
    auto other = Database::open(folder / "usage.sqlite");
    int64_t before = db().dataVersion();
    // Commits from outside the writer. A lookup left mid-step would keep the writer on the
    // snapshot from before this.
    other->execute("INSERT INTO changes(min_ts) VALUES (0)");
    EXPECT_NE(db().dataVersion(), before);
    file.turns.push_back(makeTurn("msg-b", 2, 2));
    // Finds msg-a unchanged and adds msg-b, so the instant is 2, that of the new turn alone.
    EXPECT_EQ(writer.write(file, std::nullopt, 3), (WriteCounts{1, 0, 2}));
}

}  // namespace
}  // namespace quendar::core
