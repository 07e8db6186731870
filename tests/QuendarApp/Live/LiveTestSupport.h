#pragma once
// A live provider over a temporary database that the tests fill row by row, with a pinned "now"
// and prices whose money is easy to read: one output token of an "opus" model costs one dollar,
// everything else about it is free, and "mystery" models have no price.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/AppTestSupport.h"
#include <QThread>
#include "Foundation/JsonSupport.h"
#include "Foundation/PrivateFiles.h"
#include "Live/LiveProvider.h"
#include "QuendarCore/Store/StoreTestSupport.h"
#include "Store/Database.h"
#include "Support/UserDefaults.h"

namespace quendar::app::test {

// Epoch milliseconds of a UTC wall time.
inline int64_t utcMillis(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0) {
    return core::LocalDate::make(year, month, day)->daysSinceEpoch() * core::ZoneClock::millisPerDay +
           hour * core::ZoneClock::millisPerHour + minute * core::ZoneClock::millisPerMinute;
}

inline UsageFilter filterOf(DateRangeSelection range, TimeZoneChoice zone = TimeZoneChoice::utc) {
    UsageFilter filter;
    filter.range = range;
    filter.timeZone = zone;
    return filter;
}

inline UsageFilter customDays(CalendarDay start, CalendarDay end) {
    return filterOf(DateRangeSelection::custom(start, end));
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One stored turn; every unnamed column takes its usual default.
struct Turn {
    int64_t ts = 0;
    std::string session = "s1";
    std::string model = "claude-opus-4";
    std::string project = "app";
    std::string branch = "";
    int64_t input = 0;
    int64_t output = 0;
    int64_t cacheRead = 0;
    int64_t cacheWrite = 0;
    int64_t cacheWrite1h = 0;
    bool subagent = false;
    std::optional<std::string> agentId = std::nullopt;
    std::optional<std::string> effort = std::nullopt;
};

class LiveProviderTest : public ::testing::Test {
public:
    static core::PriceBook testPrices() {
        core::PriceBook book;
        book.entries = {core::PriceEntry{"opus", core::PriceRates{0, 1000000, 0, 0, 0}, "Opus"}};
        book.effectiveDate = *core::LocalDate::make(2026, 1, 1);
        return book;
    }

    LiveProviderTest() : database(folder / "data/usage.sqlite") {
        settings().removePersistentDomain();
        std::filesystem::create_directories(database.parent_path());
        core::PrivateFiles::write(core::json::Json(testPrices()).dump(), database.parent_path() / "prices.json");
    }

    static UserDefaults& settings() { return *UserDefaults::suite(QStringLiteral("live-provider-tests")); }

    LiveProvider::Options options() {
        LiveProvider::Options options;
        options.databaseURL = database;
        options.now = [this] { return now; };
        return options;
    }

    LiveProvider& start(std::optional<LiveProvider::Options> given = std::nullopt) {
        provider = std::make_unique<LiveProvider>(LiveSettingsStore(settings()), given ? std::move(*given) : options());
        return *provider;
    }

    core::SQLiteConnection& writer() {
        if (!writer_) writer_ = core::Database::open(database);
        return *writer_;
    }

    // Logged as a change, as the scanner does, so the provider's cube picks it up.
    int64_t add(const Turn& turn) {
        writer()
            .prepare(
                "INSERT INTO turns(message_key, session_id, ts, model, project, branch, input, output, cache_read, "
                "cache_write, cache_write_1h, is_subagent, agent_id, effort) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind("k" + std::to_string(++keys_), turn.session, turn.ts, turn.model, turn.project, turn.branch,
                  turn.input, turn.output, turn.cacheRead, turn.cacheWrite, turn.cacheWrite1h,
                  static_cast<int64_t>(turn.subagent), turn.agentId, turn.effort)
            .run();
        const int64_t id = core::testing::queryInt(writer(), "SELECT last_insert_rowid()");
        writer().prepare("INSERT INTO changes(min_ts) VALUES (?)").bind(turn.ts).run();
        return id;
    }

    void addEvent(const std::string& session, int64_t ts, const std::string& kind,
                  const std::optional<std::string>& detail = std::nullopt,
                  const std::optional<int64_t>& value = std::nullopt) {
        writer()
            .prepare("INSERT INTO events(event_key, session_id, ts, kind, detail, value) VALUES (?, ?, ?, ?, ?, ?)")
            .bind("e" + std::to_string(++keys_), session, ts, kind, detail, value)
            .run();
        writer().prepare("INSERT INTO changes(min_ts) VALUES (?)").bind(ts).run();
    }

    // The stored text of a setting, "<null>" when the key is missing.
    std::string storedSetting(const std::string& key) {
        auto statement = writer().prepare("SELECT value FROM settings WHERE key = ?").bind(key);
        return statement.step() ? statement.text(0) : "<null>";
    }

    // True when, once the forwarder has had `settleMs` to pass on what the service sent, exactly
    // one signal is waiting and no other follows it.
    static bool exactlyOneSignal(ChangeStream& stream, int settleMs = 300) {
        QThread::msleep(settleMs);
        if (!waitUntil([&] { return stream.tryNext(); })) return false;
        QThread::msleep(settleMs);
        return !stream.tryNext();
    }

    core::testing::TempFolder folder;
    std::filesystem::path database;
    int64_t now = utcMillis(2026, 3, 18, 12);  // a Wednesday
    std::unique_ptr<LiveProvider> provider;

private:
    std::unique_ptr<core::SQLiteConnection> writer_;
    int64_t keys_ = 0;
};

}  // namespace quendar::app::test
