/*
 * Checks how stored session events are read with the turn they belong to, and how such events
 * become API errors. The database tests insert raw rows into a fresh file through the fixture's
 * helpers, then read an interval back and compare order and attribution. The remaining tests need
 * no database: they build events by hand, map them, and pass the results through JSON.
 */
#include "Analyses/ApiErrors.h"

#include <gtest/gtest.h>

#include "Foundation/JSONExport.h"
#include "Store/Database.h"
#include "Store/StoreError.h"
#include "QuendarCore/Store/StoreTestSupport.h"

using namespace quendar::core;
using json::Json;

namespace {

class AttributedEventsTest : public ::testing::Test {
protected:
    void SetUp() override { connection_ = Database::open(folder_ / "usage.sqlite"); }

    // The project is derived from the model name, and branch and entrypoint are fixed, so a result
    // shows which turn it was taken from. The message key comes from the id, which keeps it
    // distinct for each turn.
    void turn(int64_t id, const std::string& session, int64_t ts, const std::string& model,
              std::optional<std::string> effort = std::nullopt) {
        connection_
            ->prepare("INSERT INTO turns(id, message_key, session_id, ts, model, project, branch, effort, entrypoint) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(id, std::string("m") + std::to_string(id), session, ts, model, "proj-" + model, "", effort, "cli")
            .run();
    }

    // The defaults describe a retried API error with status 529, so a test spells out only what
    // differs. An empty detail or value is stored as NULL.
    void event(const std::string& key, const std::string& session, int64_t ts, const std::string& kind = "api_error",
               std::optional<std::string> detail = "retry", std::optional<int64_t> value = 529) {
        connection_->prepare("INSERT INTO events(event_key, session_id, ts, kind, detail, value) VALUES (?, ?, ?, ?, ?, ?)")
            .bind(key, session, ts, kind, detail, value)
            .run();
    }

    std::vector<AttributedEvent> read(int64_t start = 0, int64_t end = 1000000) {
        return AttributedEvents::read(*connection_, InstantInterval{start, end});
    }

    quendar::core::testing::TempFolder folder_;
    // Declared after the folder, so it is destroyed first and the database is closed before the
    // folder object goes away.
    std::unique_ptr<SQLiteConnection> connection_;
};

// Names each event by session and time, such as "s1@250", so one comparison checks both which
// events came back and in what order.
std::vector<std::string> keysOf(const std::vector<AttributedEvent>& events) {
    std::vector<std::string> keys;
    for (const AttributedEvent& e : events) keys.push_back(e.sessionId + std::string("@") + std::to_string(e.timestamp));
    return keys;
}

}  // namespace

TEST_F(AttributedEventsTest, AttributesToTheLatestTurnAtOrBeforeTheEvent) {
    turn(1, "s1", 100, "early");
    turn(3, "s1", 200, "tie-low");
    turn(4, "s1", 200, "tie-high");  // same time: the higher id wins
    // Inserted after the turns at 200 but later than the events at 200 and 250, so picking the
    // last row or the highest time in the session would give the wrong model.
    turn(2, "s1", 300, "late");
    turn(5, "s2", 500, "only", "high");
    event("a", "s1", 200);
    event("b", "s1", 250);
    event("c", "s2", 100);  // before every turn of its session: its first turn
    event("d", "s3", 150);  // a session without turns
    event("e", "s1", 50);

    const std::vector<AttributedEvent> events = read();
    // Newest first across sessions. The session without turns still yields its event, so a missing
    // turn must not drop the row.
    EXPECT_EQ(keysOf(events), (std::vector<std::string>{"s1@250", "s1@200", "s3@150", "s2@100", "s1@50"}));
    // The event at 250 lies between the turns at 200 and 300 and takes the earlier time; the one
    // at exactly 200 shows that "at or before" includes equality.
    EXPECT_EQ(events[0].model, "tie-high");
    EXPECT_EQ(events[1].model, "tie-high");
    EXPECT_FALSE(events[2].model || events[2].project || events[2].branch || events[2].effort || events[2].entrypoint);
    // The empty branch comes back as an empty string, not as absent: only an event without a turn
    // lacks the field.
    EXPECT_EQ(events[3], (AttributedEvent{"s2", 100, SessionEventKind::apiError, "retry", 529, "only", "proj-only", "",
                                          "high", "cli"}));
    EXPECT_EQ(events[4].model, "early");
}

TEST_F(AttributedEventsTest, ReadsTheHalfOpenIntervalNewestFirstThenByKey) {
    turn(1, "s", 0, "m");
    // Stored before "y" at the same time, so the expected order can only come from the key, not
    // from insertion.
    event("z", "s", 100, "compaction", "auto", 120000);
    event("y", "s", 100, "api_error", std::nullopt, std::nullopt);
    event("x", "s", 99);
    event("w", "s", 200);

    // The start is included and the end is not: the events at 100 are read, while 99 and 200 fall
    // outside.
    const std::vector<AttributedEvent> events = read(100, 200);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].detail, std::nullopt);  // "y" before "z"
    EXPECT_EQ(events[0].value, std::nullopt);
    EXPECT_EQ(events[0].kind, SessionEventKind::apiError);
    EXPECT_EQ(events[1].kind, SessionEventKind::compaction);
    EXPECT_EQ(events[1].value, 120000);

    // The cached statement is reusable right away.
    EXPECT_EQ(read(0, 100).size(), 1u);
}

TEST_F(AttributedEventsTest, FailuresAreStoreErrors) {
    // With the table gone the read has to fail inside SQLite, and the error must arrive as the
    // store's own type holding the SQLite case. Another exception type would pass the handler and
    // fail the test.
    connection_->execute("DROP TABLE events");
    try {
        read();
        FAIL() << "expected a StoreError";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.as<StoreError::Sqlite>());
    }
}

TEST(APIErrorEvent, MapsOnlyApiErrorsAndOnlyExactRetry) {
    AttributedEvent event{"s", 1772323200123, SessionEventKind::apiError, "retry", 529, "m", "p", "", "high", "cli"};
    // The event's value becomes the status, while effort and entrypoint are not carried over.
    EXPECT_EQ(APIErrorEvent::from(event), (APIErrorEvent{"s", 1772323200123, APIErrorKind::retried, 529, "m", "p", ""}));
    // The comparison is case-sensitive: "Retry" counts as a failed response, just as a missing
    // detail does.
    for (std::optional<std::string> detail : {std::optional<std::string>("failed"), std::optional<std::string>("Retry"),
                                              std::optional<std::string>()}) {
        event.detail = detail;
        EXPECT_EQ(APIErrorEvent::from(event)->kind, APIErrorKind::failedResponse) << detail.value_or("<none>");
    }
    event.kind = SessionEventKind::compaction;
    EXPECT_FALSE(APIErrorEvent::from(event));
}

TEST(APIErrorEvent, JsonLeavesOutAbsentFields) {
    const APIErrorEvent bare{"s", 1772323200000, APIErrorKind::failedResponse, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt};
    const Json exported = Json::parse(JSONExport::string(bare));
    // Absent fields have no key at all rather than a null, and the time is written as ISO text in
    // UTC. Reading the result back must give an equal event.
    EXPECT_EQ(exported, Json::parse(R"({"sessionId":"s","timestamp":"2026-03-01T00:00:00Z","kind":"failed"})"));
    EXPECT_EQ(exported.get<APIErrorEvent>(), bare);

    const APIErrorEvent full{"s", 1772323200000, APIErrorKind::retried, 429, "m", "p", "main"};
    const Json settingsForm = full;
    EXPECT_EQ(settingsForm["kind"], "retried");
    EXPECT_EQ(settingsForm["status"], 429);
    EXPECT_EQ(settingsForm.get<APIErrorEvent>(), full);
    // The stored word is "failed"; the enumerator's name is not accepted in its place.
    EXPECT_EQ(parseAPIErrorKind("failedResponse"), std::nullopt);
}
