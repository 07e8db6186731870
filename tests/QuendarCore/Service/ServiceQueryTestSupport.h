#pragma once
// A usage service over a temporary database that the tests fill row by row, with a price book
// whose money is easy to read: one output token of "opus" costs one dollar, input costs nothing,
// and "mystery" has no price.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "QuendarCore/Store/StoreTestSupport.h"
#include "Service/UsageService.h"
#include "Store/Database.h"

namespace quendar::core::testing {

// Epoch milliseconds of a UTC wall time.
inline int64_t utcMillis(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0) {
    return LocalDate::make(year, month, day)->daysSinceEpoch() * ZoneClock::millisPerDay + hour * ZoneClock::millisPerHour +
           minute * ZoneClock::millisPerMinute;
}

inline LocalDate date(int64_t year, int64_t month, int64_t day) { return *LocalDate::make(year, month, day); }

inline DateRange days(const LocalDate& start, const LocalDate& end) { return DateRange(start, end); }

inline TimeZone zone(const char* identifier) { return *TimeZone::named(identifier); }

inline UsageFilter march() { return UsageFilter(days(date(2026, 3, 1), date(2026, 3, 31))); }

// One stored turn; every unnamed column takes its usual default.
struct TestTurn {
    int64_t ts = 0;
    std::string session = "s1";
    std::string model = "opus";
    std::string project = "app";
    std::string branch = "";
    int64_t input = 0;
    int64_t output = 0;
    int64_t cacheRead = 0;
    bool subagent = false;
    std::optional<std::string> agentId = std::nullopt;
    std::optional<std::string> effort = std::nullopt;
};

class ServiceQueryTest : public ::testing::Test {
public:
    ServiceQueryTest()
        : database(folder / "usage.sqlite"),
          service(std::make_unique<UsageService>(ServiceConfiguration(database, std::nullopt, {}, 1))),
          writer(Database::open(database)) {
        PriceBook book;
        book.entries = {PriceEntry{"opus", PriceRates{0, 1000000, 0, 0, 0}, std::nullopt}};
        service->updatePriceBook(book);
    }

    // Returns the turn's row id. Each write is logged as a change, as the scanner does, so the
    // engine's cube picks it up.
    int64_t add(const TestTurn& turn) {
        writer
            ->prepare(
                "INSERT INTO turns(message_key, session_id, ts, model, project, branch, input, output, cache_read, "
                "is_subagent, agent_id, effort) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(std::string("k") + std::to_string(++keys_), turn.session, turn.ts, turn.model, turn.project, turn.branch,
                  turn.input, turn.output, turn.cacheRead, static_cast<int64_t>(turn.subagent), turn.agentId,
                  turn.effort)
            .run();
        const int64_t id = queryInt(*writer, "SELECT last_insert_rowid()");
        writer->prepare("INSERT INTO changes(min_ts) VALUES (?)").bind(turn.ts).run();
        return id;
    }

    void addTool(int64_t turnId, const std::string& name) {
        writer->prepare("INSERT INTO turn_tools(tool_use_id, turn_id, name) VALUES (?, ?, ?)")
            .bind(std::string("t") + std::to_string(++keys_), turnId, name)
            .run();
        writer->prepare("UPDATE turns SET tool_calls = tool_calls + 1 WHERE id = ?").bind(turnId).run();
    }

    void addEvent(const std::string& session, int64_t ts, const std::string& kind,
                  const std::optional<std::string>& detail = std::nullopt, const std::optional<int64_t>& value = std::nullopt) {
        writer->prepare("INSERT INTO events(event_key, session_id, ts, kind, detail, value) VALUES (?, ?, ?, ?, ?, ?)")
            .bind(std::string("e") + std::to_string(++keys_), session, ts, kind, detail, value)
            .run();
    }

    void setTitle(const std::string& session, const std::string& title) {
        writer->prepare("INSERT INTO sessions(session_id, custom_title) VALUES (?, ?)").bind(session, title).run();
    }

    void storeSetting(const std::string& key, const std::string& value) {
        writer->prepare("INSERT OR REPLACE INTO settings(key, value) VALUES (?, ?)").bind(key, value).run();
    }

    TempFolder folder;
    std::filesystem::path database;
    std::unique_ptr<UsageService> service;
    std::unique_ptr<SQLiteConnection> writer;

private:
    int64_t keys_ = 0;
};

}  // namespace quendar::core::testing
