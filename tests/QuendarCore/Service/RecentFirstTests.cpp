// Reading the recent days first: the recent part answers exactly as the complete cube does for
// every span it holds, and an engine told to read it first answers as one that was not.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

#include "Cube/QuarterHours.h"
#include "Cube/StoreReader.h"
#include "Demo/DemoData.h"
#include "Foundation/Cancellation.h"
#include "QuendarCore/Store/StoreTestSupport.h"
#include "Service/ServiceReports.h"
#include "Service/UsageService.h"
#include "Store/Database.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

constexpr int64_t kMillisPerDay = ZoneClock::millisPerDay;

class RecentFirstTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder();
        database_ = new std::filesystem::path(*folder_ / "usage.sqlite");
        // Sixty days of sessions with titles, tools and agent runs, ending the day before "now".
        DemoData::populate(*database_, DemoConfiguration(DemoConfiguration::defaultSeed, *LocalDate::make(2026, 3, 14), 60,
                                                         *TimeZone::named("Europe/Berlin")));
    }
    static void TearDownTestSuite() {
        delete database_;
        delete folder_;
    }

    static std::unique_ptr<UsageService> service() {
        return std::make_unique<UsageService>(ServiceConfiguration(*database_, std::nullopt, {}, 1));
    }

    static constexpr int64_t now = 1773532800000;  // 2026-03-15T00:00:00Z
    static inline testing::TempFolder* folder_ = nullptr;
    static inline std::filesystem::path* database_ = nullptr;
};

UsageFilter lastDays(const ZoneClock& clock, int64_t days) {
    const LocalDate today = clock.localDate(RecentFirstTest::now);
    return UsageFilter(DateRange(LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - (days - 1)), today));
}

TEST_F(RecentFirstTest, RecentPartAnswersAsTheCompleteCubeForEverySpanItHolds) {
    auto connection = Database::open(*database_);
    StoreReader reader(*connection, [] { return now; });
    const FactCube complete = reader.loadCube();
    const ZoneClock clock(*TimeZone::named("America/New_York"));
    const PriceBook book = service()->priceBook();
    for (const int64_t days : {3, 7, 30}) {
        SCOPED_TRACE(days);
        const UsageFilter filter = lastDays(clock, days);
        const int64_t from = QuarterHours::of(clock.interval(filter.range).start);
        for (const int64_t earlier : {int64_t{0}, int64_t{37}}) {  // from the range's first quarter, and before it
            const FactCube recent = reader.loadRecent(from - earlier);
            EXPECT_LT(recent.rows().size(), complete.rows().size());
            const CubeAggregator whole(complete, filter, clock, book);
            const CubeAggregator part(recent, filter, clock, book);
            EXPECT_GT(whole.entries().size(), 0u);
            EXPECT_EQ(part.total(), whole.total());
            EXPECT_EQ(part.daily(), whole.daily());
            EXPECT_EQ(part.sessionFacts(), whole.sessionFacts());
            EXPECT_EQ(part.agentRuns(), whole.agentRuns());
            EXPECT_EQ(ServiceReports::sessions(part), ServiceReports::sessions(whole));
        }
    }
}

TEST_F(RecentFirstTest, RecentPartIsTheSameWhenAWriterHoldsTheLockItsSecondConnectionWaitsFor) {
    auto connection = Database::open(*database_);
    StoreReader reader(*connection, [] { return now; });
    const int64_t from = QuarterHours::of(now - 30 * kDay);
    const FactCube beside = reader.loadRecent(from);  // runs and titles on a connection of their own
    auto writer = Database::open(*database_);
    writer->execute("BEGIN IMMEDIATE");
    const FactCube inTurn = reader.loadRecent(from);  // no second connection on one snapshot: after the rows
    writer->execute("ROLLBACK");
    EXPECT_FALSE(beside.agents().empty());
    EXPECT_GT(beside.titles().size(), 0u);
    EXPECT_EQ(inTurn.agents(), beside.agents());
    EXPECT_EQ(inTurn.titles(), beside.titles());
    EXPECT_EQ(inTurn.keys(), beside.keys());
    EXPECT_TRUE(std::equal(inTurn.rows().begin(), inTurn.rows().end(), beside.rows().begin(), beside.rows().end()));
    EXPECT_TRUE(std::equal(inTurn.toolRows().begin(), inTurn.toolRows().end(), beside.toolRows().begin(),
                           beside.toolRows().end()));
}

TEST_F(RecentFirstTest, EngineReadingRecentDaysFirstAnswersAsOneThatDidNot) {
    auto plain = service();
    auto early = service();
    early->engine().loadRecentFirst(now - 40 * kMillisPerDay);
    const TimeZone zone = *TimeZone::named("Europe/Berlin");
    const ZoneClock clock(zone);
    // Asked at once, while the complete cube may still be loading; then once it surely is there.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const auto [first, last] = early->engine().firstAndLastDays(clock);
        const FilterOptions options = plain->filterOptions(zone);
        EXPECT_EQ(first, options.firstDate);
        EXPECT_EQ(last, options.lastDate);
        for (const int64_t days : {7, 30, 59}) {  // within the recent part, then reaching before it
            SCOPED_TRACE(days);
            const UsageFilter filter = lastDays(clock, days);
            EXPECT_EQ(early->overview(filter, now, zone), plain->overview(filter, now, zone));
            EXPECT_EQ(early->insights(filter, now, zone), plain->insights(filter, now, zone));
            EXPECT_EQ(early->tools(filter, zone), plain->tools(filter, zone));
            EXPECT_EQ(early->sessions(filter, "", std::nullopt, zone), plain->sessions(filter, "", std::nullopt, zone));
        }
        EXPECT_EQ(early->filterOptions(zone), options);
    }
}

TEST_F(RecentFirstTest, ACallerThatStopsDoesNotWaitForTheCompleteCube) {
    // The complete load asks for "now" on its own thread: held there until released.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::once_flag releasing;
    const auto letGo = [&] { release.set_value(); };
    std::promise<void> holding;
    std::atomic<bool> held = false;
    UsageServiceHooks hooks;
    hooks.engineNow = [&] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::string_view(name) == "qm.cube.load" && !held.exchange(true)) {
            holding.set_value();
            released.wait();
        }
        return now;
    };
    UsageService early(ServiceConfiguration(*database_, std::nullopt, {}, 1), hooks);
    early.engine().loadRecentFirst(now - 40 * kMillisPerDay);
    holding.get_future().wait();

    const TimeZone zone = *TimeZone::named("Europe/Berlin");
    std::stop_source stop;
    {
        const QueryEngine::CallerStop callerStop(stop.get_token());
        // A stop requested while the call waits for the complete cube, and one requested before.
        // Should the stop not end the wait, the load is let go after a while, so the test fails
        // instead of hanging.
        std::promise<void> returned;
        std::thread stopper([&, answered = returned.get_future()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stop.request_stop();
            if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::call_once(releasing, letGo);
        });
        EXPECT_THROW(early.filterOptions(zone), OperationCancelled);
        returned.set_value();
        stopper.join();
        EXPECT_THROW(early.filterOptions(zone), OperationCancelled);
    }
    std::call_once(releasing, letGo);
    // Without a stop the same call waits and answers.
    EXPECT_EQ(early.filterOptions(zone), service()->filterOptions(zone));
}

}  // namespace
}  // namespace quendar::core

namespace quendar::core {
namespace {

// A read that fails under way (stopped as the engine closes, or a statement that fails) fails
// as any failed read does, after the thread reading the titles beside it has ended.
TEST_F(RecentFirstTest, ARecentReadThatFailsLeavesNoThreadBehind) {
    testing::TempFolder folder;
    const std::filesystem::path copy = folder / "usage.sqlite";
    std::filesystem::copy_file(*database_, copy);
    auto connection = Database::open(copy);
    // The change log's number says there are changes to read, and their table is gone.
    connection->execute("DROP TABLE changes");
    connection->execute("INSERT INTO sqlite_sequence(name, seq) VALUES ('changes', 5)");
    StoreReader reader(*connection, [] { return now; });
    EXPECT_THROW(reader.loadRecent(QuarterHours::of(now - 7 * kMillisPerDay)), StoreError);
}

}  // namespace
}  // namespace quendar::core
