// The live provider's spine: opening (or failing to open) the service, the change stream, query
// resolution, the error rule, cancellation and teardown.

#include "Live/LiveProvider.h"

#include <thread>

#include <gtest/gtest.h>

#include "Foundation/PriceBookStore.h"
#include "Foundation/PrivateFiles.h"
#include "Live/LiveErrors.h"
#include "LiveTestSupport.h"
#include "Store/SQLiteConnection.h"
#include "Store/StoreError.h"

namespace quendar::app {
namespace {

using test::customDays;
using test::filterOf;
using test::LiveProviderTest;
using test::utcMillis;

using Requirement = std::function<void(LiveProvider&)>;

// Pairs a request's name with a call that makes it, so one check can run over the whole table and
// a failure can say which request it concerns. The lambdas capture by copy, so the filter and
// token outlive this function. The calls drop their results: a caller learns only whether a
// request threw. watchedFolders() and changes() have no row, because they answer without throwing
// even when the store cannot open; the storage test checks them on their own. A request added to
// the provider is untested there until it gets a row here.
std::vector<std::pair<std::string, Requirement>> everyRequirement() {
    const UsageFilter filter = UsageFilter::standard();
    // A default-made token has no stop source behind it, so a call from this table cannot end in
    // cancellation and a thrown error has another cause.
    const std::stop_token none;
    return {
        {"catalog", [=](LiveProvider& p) { p.catalog(none); }},
        {"overview", [=](LiveProvider& p) { p.overview(filter, none); }},
        {"activity", [=](LiveProvider& p) { p.activity(filter, none); }},
        {"models", [=](LiveProvider& p) { p.models(filter, none); }},
        {"whatIf", [=](LiveProvider& p) { p.whatIf(filter, WhatIfScenario{"a", "b", 0.5}, none); }},
        {"projects", [=](LiveProvider& p) { p.projects(filter, none); }},
        {"sessions", [=](LiveProvider& p) { p.sessions(filter, "", none); }},
        {"sessionDetail", [=](LiveProvider& p) { p.sessionDetail("s1", none); }},
        {"agents", [=](LiveProvider& p) { p.agents(filter, none); }},
        {"tools", [=](LiveProvider& p) { p.tools(filter, none); }},
        {"toolUsers", [=](LiveProvider& p) { p.toolUsers(ToolRef{ToolKind::builtIn, "Read", std::nullopt}, filter, none); }},
        {"cache", [=](LiveProvider& p) { p.cache(filter, none); }},
        {"budget", [=](LiveProvider& p) { p.budget(filter, none); }},
        {"insights", [=](LiveProvider& p) { p.insights(filter, none); }},
        {"filterFacets", [=](LiveProvider& p) { p.filterFacets(filter, none); }},
        {"menuBar", [=](LiveProvider& p) { p.menuBar(TimeZoneChoice::local, none); }},
        {"scanNow", [=](LiveProvider& p) { p.scanNow(false, {}, none); }},
        {"priceBook", [=](LiveProvider& p) { p.priceBook(none); }},
        {"updatePriceBook", [=](LiveProvider& p) { p.updatePriceBook({}, none); }},
        {"resetPriceBook", [=](LiveProvider& p) { p.resetPriceBook(none); }},
        {"budgetSettings", [=](LiveProvider& p) { p.budgetSettings(none); }},
        {"updateBudgetSettings", [=](LiveProvider& p) { p.updateBudgetSettings({}, none); }},
        {"updatePlanSettings", [=](LiveProvider& p) { p.updatePlanSettings({}, none); }},
        {"budgetAlertsToDeliver", [=](LiveProvider& p) { p.budgetAlertsToDeliver(TimeZoneChoice::local, none); }},
        {"markBudgetAlertsDelivered", [=](LiveProvider& p) { p.markBudgetAlertsDelivered({}, none); }},
        {"dataLocations", [=](LiveProvider& p) { p.dataLocations(none); }},
        {"updateLogFolders", [=](LiveProvider& p) { p.updateLogFolders({"/x"}, none); }},
        {"backupDatabase", [=](LiveProvider& p) { p.backupDatabase("/tmp/qm-never-written.sqlite", none); }},
        {"cleanUpMissingFiles", [=](LiveProvider& p) { p.cleanUpMissingFiles(none); }},
        {"exportTable",
         [=](LiveProvider& p) { p.exportTable(ExportKind::models, filter, "", ExportFileFormat::csv, std::nullopt, none); }},
    };
}

TEST_F(LiveProviderTest, AnUnopenableDatabaseFailsEveryRequirementWithTheSameStorageError) {
    // A plain file takes the name that the database path needs as a folder, so opening
    // blocker/usage.sqlite fails whatever rights the test runs with.
    test::writeText(folder / "blocker", "a file where a folder should be");
    LiveProvider::Options given = options();
    given.databaseURL = folder / "blocker/usage.sqlite";
    LiveProvider& live = start(std::move(given));

    // Holds the first error as the reference. Later ones are compared whole, so a request that
    // reports the right kind with a different text still fails.
    std::optional<ProviderError> first;
    for (const auto& [name, call] : everyRequirement()) {
        SCOPED_TRACE(name);
        try {
            call(live);
            // Reached only when the request returned normally. An exception of another type is not
            // caught below and fails the test by itself.
            ADD_FAILURE() << "answered";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.kind(), ProviderError::Kind::storage);
            if (!first) first = error;
            EXPECT_EQ(error, *first);
        }
    }
    // Stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->message().starts_with("The usage database could not be read. ")) << first->message();
    EXPECT_TRUE(live.watchedFolders({}).empty());
    // An absent signal can only be shown by waiting, so a late one gets 100 ms to arrive before
    // the stream is checked.
    QThread::msleep(100);
    EXPECT_FALSE(live.changes()->tryNext());
}

// The application makes its provider on the main thread: the store opens on the provider's own
// thread, so making it never waits for another process's lock (or a migration, or an index
// build), and requests wait for the opening instead.
TEST_F(LiveProviderTest, MakingTheProviderNeverWaitsForTheStoreToOpen) {
    core::PrivateFiles::createExclusively(database);
    core::SQLiteConnection other(database.string(), false);
    other.execute("BEGIN IMMEDIATE");  // the new file's tables cannot be made meanwhile
    // The write lock is held by this same thread and is released only on the next line. If making
    // the provider waited for the store, the COMMIT could not be reached while it waited.
    LiveProvider& live = start();
    other.execute("COMMIT");
    // This request has to wait for the opening, which can finish now that the lock is gone.
    EXPECT_NO_THROW(live.catalog({}));
    // Reading the schema version through the other connection shows that the delayed opening
    // really set up the file and did not give up on the lock.
    EXPECT_EQ(other.userVersion(), 4);
}

TEST_F(LiveProviderTest, WithAnOverrideAFailedServiceStillWatchesTheOverride) {
    std::filesystem::create_directories(folder / "logs");
    test::writeText(folder / "blocker", "x");
    LiveProvider::Options given = options();
    given.databaseURL = folder / "blocker/usage.sqlite";
    // Of the two override folders only "logs" was created, and only it is expected back: a folder
    // that does not exist is left out of the watched list.
    given.rootsOverride = std::vector<std::filesystem::path>{folder / "logs", folder / "missing"};
    LiveProvider& live = start(std::move(given));

    EXPECT_EQ(live.watchedFolders({}), (std::vector<std::filesystem::path>{folder / "logs"}));
    live.updateLogFolders({folder / "elsewhere"}, {});  // does nothing, fails nothing
    EXPECT_FALSE(live.changes()->tryNext());
}

TEST_F(LiveProviderTest, ABurstOfServiceChangesLeavesOneSignalAndAPriceSaveExactlyOne) {
    LiveProvider& live = start();
    // The entries are saved back just as they were read, so the signal comes from the save itself
    // and does not depend on a changed price.
    const std::vector<PriceEntry> rows = live.priceBook({}).entries;
    // All five saves finish before the stream is read, so their signals have to merge into the one
    // that the next line takes.
    for (int i = 0; i < 5; ++i) live.updatePriceBook(rows, {});
    // Taking that signal also empties the stream, so the single saves below start their count from
    // zero.
    EXPECT_TRUE(exactlyOneSignal(*live.changes()));

    live.updatePriceBook(rows, {});
    EXPECT_TRUE(exactlyOneSignal(*live.changes()));
    live.resetPriceBook({});
    EXPECT_TRUE(exactlyOneSignal(*live.changes()));

    // Settings edits signal themselves, once each.
    live.updateBudgetSettings(BudgetSettings{10.0, std::nullopt, true, false}, {});
    // Read at once, without the settling wait used for prices: the signal has to be in the stream
    // by the time the update returns. The second read shows that there was just one.
    EXPECT_TRUE(live.changes()->tryNext());
    EXPECT_FALSE(live.changes()->tryNext());
    live.updatePlanSettings(PlanSettings{SubscriptionPlan::pro, 20, ""}, {});
    EXPECT_TRUE(live.changes()->tryNext());
    live.updateLogFolders({folder / "logs"}, {});
    EXPECT_TRUE(live.changes()->tryNext());
    // Reading, backing up and cleaning up signal nothing.
    live.catalog({});
    live.cleanUpMissingFiles({});
    live.backupDatabase(folder / "copy.sqlite", {});
    // Gives a signal from the three calls above, or a second one from the folder edit, time to
    // show up.
    QThread::msleep(100);
    EXPECT_FALSE(live.changes()->tryNext());
}

TEST_F(LiveProviderTest, TeardownEndsTheChangeStream) {
    start();
    // The test keeps its own share of the stream, so the stream outlives the provider and can
    // still be asked whether it finished.
    const std::shared_ptr<ChangeStream> stream = provider->changes();
    std::atomic<bool> ended = false;
    // The reader takes signals until next() yields nothing. Only the end of the stream gets it out
    // of the loop, so if teardown failed to end the stream, the join below would hang.
    std::thread reader([&] {
        while (stream->next({})) {
        }
        ended = true;
    });
    // Destroys the provider while the reader may still be inside next(). The join must follow this
    // line, since it is the teardown that lets the reader leave.
    provider.reset();
    reader.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(stream->isFinished());
}

TEST_F(LiveProviderTest, ARequestedStopIsACancellationNeverAProviderError) {
    LiveProvider& live = start();
    std::stop_source source;
    // The stop is requested before the calls, so the outcome does not depend on timing. A read, a
    // scan and an export each have to let the cancellation through without turning it into a
    // storage error.
    source.request_stop();
    EXPECT_THROW(live.overview(UsageFilter::standard(), source.get_token()), core::OperationCancelled);
    EXPECT_THROW(live.scanNow(false, {}, source.get_token()), core::OperationCancelled);
    EXPECT_THROW(live.exportTable(ExportKind::models, UsageFilter::standard(), "", ExportFileFormat::json, std::nullopt,
                                  source.get_token()),
                 core::OperationCancelled);
}

// ---- Query resolution ----

TEST(LiveQueryTest, CustomRangesAreOrderedAndNeverClamped) {
    const int64_t now = utcMillis(2026, 3, 18, 12);
    // The days are given backwards, 2030 before 2010, and reach past both ends of the data (1
    // January to 18 March 2026). The result is only put in order: it still runs from 2010 to 2030,
    // beyond today as well.
    const LiveQuery query = LiveQuery::make(customDays({2030, 1, 5}, {2010, 2, 1}), now, core::LocalDate::make(2026, 1, 1),
                                            core::LocalDate::make(2026, 3, 18));
    EXPECT_EQ(query.range, (ResolvedRange{{2010, 2, 1}, {2030, 1, 5}}));
    EXPECT_EQ(query.today, (CalendarDay{2026, 3, 18}));
    EXPECT_EQ(query.firstDay, (CalendarDay{2026, 1, 1}));
    // The core query carries the same range as the app's own, so the two cannot drift apart.
    EXPECT_EQ(query.core.range, core::DateRange(*core::LocalDate::make(2010, 2, 1), *core::LocalDate::make(2030, 1, 5)));
}

TEST(LiveQueryTest, ComparisonNeedsAnEarlierPeriodWithinTheData) {
    const int64_t now = utcMillis(2026, 3, 18, 12);
    const auto first = [](int day) { return core::LocalDate::make(2026, 3, day); };
    const UsageFilter week = customDays({2026, 3, 11}, {2026, 3, 17});  // previous: 4 to 10 March

    // The week has seven days, so the earlier period is the seven just before it. Data from 4
    // March covers them; data from 5 March, on the next line, misses one day and gives no
    // comparison.
    EXPECT_TRUE(LiveQuery::make(week, now, first(4), first(18)).comparison().has_value());
    EXPECT_FALSE(LiveQuery::make(week, now, first(5), first(18)).comparison().has_value());
    EXPECT_FALSE(LiveQuery::make(week, now, std::nullopt, std::nullopt).comparison().has_value());
    EXPECT_EQ(LiveQuery::make(week, now, first(4), first(18)).comparison()->previous,
              (ResolvedRange{{2026, 3, 4}, {2026, 3, 10}}));

    const UsageFilter allTime = filterOf(DateRangeSelection::preset(RangePreset::allTime));
    const LiveQuery all = LiveQuery::make(allTime, now, core::LocalDate::make(2020, 1, 1), first(18));
    // All time starts on the first day with data, so no earlier period can lie within the data.
    EXPECT_FALSE(all.comparison().has_value());
    EXPECT_EQ(all.range, (ResolvedRange{{2020, 1, 1}, {2026, 3, 18}}));

    // An empty database resolves a preset with no first or last day.
    const LiveQuery empty = LiveQuery::make(filterOf(DateRangeSelection::preset(RangePreset::last7)), now, std::nullopt,
                                            std::nullopt);
    // The seven days include today: 12 to 18 March.
    EXPECT_EQ(empty.range, (ResolvedRange{{2026, 3, 12}, {2026, 3, 18}}));
    EXPECT_FALSE(empty.firstDay.has_value());
}

TEST(LiveConvertTest, UnsplitCacheWritesCountAsFiveMinuteWritesNeverBelowZero) {
    core::TokenCounts counts;
    counts.input = 1;
    counts.output = 2;
    counts.cacheRead = 3;
    counts.cacheWrite = 100;
    counts.cacheWrite1h = 130;
    counts.cacheWrite5m = 999;  // not read
    // The five-minute share is the total less the one-hour share: 100 - 130 would be -30 and
    // becomes 0, while 150 - 130 below gives 20. The last two numbers expected here are the
    // five-minute and one-hour writes.
    EXPECT_EQ(LiveConvert::tokens(counts), (TokenCounts{1, 2, 3, 0, 130}));
    counts.cacheWrite = 150;
    EXPECT_EQ(LiveConvert::tokens(counts).cacheWrite5m, 20);

    EXPECT_EQ(LiveConvert::model("claude-opus-4-5", true, ModelNames()),
              (ModelInfo{"claude-opus-4-5", "Opus 4.5", ModelProvider::anthropic, true}));
    EXPECT_EQ(LiveConvert::model("", false, ModelNames()), (ModelInfo{"", "", ModelProvider::other, false}));

    core::UsageMeasure uncosted;
    uncosted.turns = 2;
    uncosted.uncostedTurns = 2;
    // A cost is missing only when there are turns and none of them has a price. With one of two
    // priced, the known 4 is reported, and a measure without turns costs 0.
    EXPECT_EQ(LiveConvert::cost(uncosted), std::nullopt);
    uncosted.uncostedTurns = 1;
    uncosted.cost = 4;
    EXPECT_EQ(LiveConvert::cost(uncosted), 4.0);
    EXPECT_EQ(LiveConvert::cost(core::UsageMeasure{}), 0.0);
}

TEST(LiveErrorsTest, EachKindOfFailureBecomesItsProviderError) {
    const ProviderError missing = ProviderError::sessionNotFound("abcdefghijk");
    // An error that is already a ProviderError passes through unchanged, so its kind is not
    // flattened to storage.
    EXPECT_EQ(LiveErrors::provider(missing), missing);

    const ProviderError prices = LiveErrors::provider(core::PriceBookError::invalid({"x: rates must be zero or more."}));
    EXPECT_EQ(prices.kind(), ProviderError::Kind::invalidPrices);
    // The payload is the core error's full message, not the bare list of problems.
    EXPECT_EQ(prices.payload(), core::PriceBookError::invalid({"x: rates must be zero or more."}).message());

    const core::StoreError store = core::StoreError::cannotOpen("/x", "It is gone.");
    EXPECT_EQ(LiveErrors::provider(store), ProviderError::storage(store.message()));
    EXPECT_EQ(LiveErrors::provider(std::runtime_error("odd")), ProviderError::storage("odd"));
    // A thrown int has no message to read, yet it still has to become a storage error.
    EXPECT_EQ(LiveErrors::provider(std::make_exception_ptr(42)).kind(), ProviderError::Kind::storage);
}

}  // namespace
}  // namespace quendar::app
