#pragma once
// Keeps one fact cube current with the usage database and answers the cube and store queries on
// its own serial executor ("qm.query") through a connection only it uses. An unchanged database
// costs one "PRAGMA data_version" per query; after a write only the recent part is reloaded,
// unless the change log cannot vouch for what changed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Analyses/ApiErrors.h"
#include "Analyses/BurnRate.h"
#include "Analyses/CacheAnalysis.h"
#include "Analyses/DepthMetrics.h"
#include "Analytics/SessionAggregator.h"
#include "Analytics/SessionDetail.h"
#include "Analytics/SessionQueries.h"
#include "Analytics/ToolAnalytics.h"
#include "Analytics/ToolUsers.h"
#include "Cube/CubeAggregator.h"
#include "Cube/FilterOptions.h"
#include "Cube/UsageRows.h"
#include "Cube/FactCube.h"
#include "Cube/StoreReader.h"
#include "Foundation/Cancellation.h"
#include "Foundation/PriceBook.h"
#include "Foundation/SerialExecutor.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/ZoneClock.h"
#include "Store/Database.h"
#include "Store/SQLiteConnection.h"
#include "Store/StoreError.h"

namespace quendar::core {

class QueryEngine {
public:
    static constexpr std::string_view executorName = "qm.query";

    // How the cube was built so far.
    struct Statistics {
        int64_t fullLoads = 0;
        int64_t refreshes = 0;  // brought up to date without a full load

        friend bool operator==(const Statistics&, const Statistics&) = default;
    };

    // Opens its own connection (Database::open with `access`: folder, file and schema made when
    // missing). `now` gives the epoch milliseconds the cube's refresh start is measured from.
    explicit QueryEngine(const std::filesystem::path& database, StoreReader::NowMillis now = {},
                         StoreAccess access = StoreAccess::readWrite);
    ~QueryEngine();
    QueryEngine(const QueryEngine&) = delete;
    QueryEngine& operator=(const QueryEngine&) = delete;

    // Refreshes keep the runs and titles unread while this process's writer alone moved the
    // store and did not change them (StoreReader::followWrites).
    void followWrites(std::shared_ptr<const WriteLedger> ledger);

    // Each operation below runs on the engine's executor; the caller's thread waits for it and
    // receives its result or its StoreError. Results are values: a later refresh leaves them be.

    // The cube as of the database now: the cached one while the data version is unchanged, else
    // refreshed or fully reloaded inside one read transaction. A failure leaves the cached cube
    // and its version as they were, so the next call tries again.
    FactCube currentCube();
    // The cube that answers `filter` in `clock` as the current cube would: while a complete load
    // started by loadRecentFirst runs, the recent part when it holds the filter's whole range.
    FactCube cubeFor(const UsageFilter& filter, const ZoneClock& clock);
    CubeAggregator aggregator(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);

    // A complete private copy of the database at `destination`, never replacing a file. The live
    // database's own files and `alsoProtected` are refused as destinations.
    void backup(const std::filesystem::path& destination, const std::vector<std::filesystem::path>& alsoProtected = {});

    Statistics statistics();

    // What loads read from now on (StoreReader::LoadScope): for a one-shot caller that asks only
    // usage questions, of all time or of one span. A cube loaded under a wider scope is dropped.
    void narrowLoads(const StoreReader::LoadScope& scope);

    // For a caller that shows recent days first: reads the turns from the quarter hour of
    // `fromMillis` on (with their tool calls, every agent run and every title) before anything
    // else on the executor, then loads the complete cube on a thread of its own. Meanwhile the
    // recent part answers cubeFor and firstAndLastDays wherever it answers as the complete cube
    // would, and every other request waits for the complete cube without holding up the executor.
    // Only before the first load; later calls change nothing.
    void loadRecentFirst(int64_t fromMillis);
    // Ends a complete load under way and starts none after it. For an engine whose file was
    // replaced at its path: a connection that opens the new file there may reset the journal
    // index the load still reads.
    void stopCompleteLoad();

    // While one lives on the caller's thread, a caller that gives up leaves each operation with
    // OperationCancelled: before its work starts (leaving the queue without waiting for the work
    // before it), during its statements, and while it waits for a complete load it will not use.
    using CallerStop = core::CallerStop;

    // The first and last local days with usage (FilterOptions' firstDate and lastDate), without
    // waiting for a complete load.
    std::pair<std::optional<LocalDate>, std::optional<LocalDate>> firstAndLastDays(const ZoneClock& clock);

    // Runs `work(readerConnection())` on the executor: store reads that need no cube.
    template <typename F>
    auto withConnection(F&& work) {
        return onExecutor([&] { return work(readerConnection()); });
    }

    // The reader's connection. Only for work already on the engine's executor.
    SQLiteConnection& readerConnection() { return *connection_; }
    const std::filesystem::path& databasePath() const { return database_; }

    // ---- Report queries (defined in QueryEngineQueries.cpp) ----
    // Each runs on the executor over the current cube (or, where it says so, straight from the
    // store) and may fail with StoreError.

    UsageTotals totals(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    // Usage per model with sessions and shares; by cost, then total tokens, then name.
    std::vector<ModelUsage> models(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    // The whole cube's filter choices; no filter applies.
    FilterOptions filterOptions(const ZoneClock& clock, const PriceBook& book);
    std::vector<AgentTypeUsage> agentTypes(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    std::vector<AgentRun> agentRuns(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    SessionAggregator sessionAggregator(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    // The filter's sessions, newest first, narrowed to those whose id, title, project or a branch
    // holds the search text (case and diacritics ignored); all of them for a blank search.
    std::vector<SessionSummary> sessions(const UsageFilter& filter, const ZoneClock& clock, std::string_view search,
                                         const PriceBook& book);
    // Absent when the session has no turns.
    std::optional<SessionDetail> sessionDetail(const std::string& sessionId, const PriceBook& book);
    CacheReport cache(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    // From the store: the events of the filter's local days that its name sets admit, newest first.
    std::vector<AttributedEvent> events(const UsageFilter& filter, const ZoneClock& clock);
    // From the store: every turn from 86,399,999 ms before now up to now, priced, oldest first.
    std::vector<TimedUsage> recentUsage(int64_t nowMillis, const PriceBook& book);
    ToolAnalytics tools(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    // The store's turns of the filter's whole local days; titles from the cube.
    ToolUsers toolUsers(const ToolSelector& selector, const UsageFilter& filter, int64_t limit, const ZoneClock& clock,
                        const PriceBook& book);
    DepthMetrics depth(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    std::vector<DepthGroup> depthBreakdown(const UsageFilter& filter, DepthGrouping grouping, const ZoneClock& clock,
                                           const PriceBook& book);
    // ---- End of report queries ----

    // Further queries follow one pattern: the public operation is
    //     return onExecutor([&] { return xHere(...); });
    // and xHere starts from cubeHere() (or readerConnection() for direct store reads). Operations
    // that build on others call the Here versions, never the public ones.

private:
    // Thrown on the executor by work that needs the complete cube while another thread loads it;
    // onExecutor waits for that load off the executor and runs the work again. No std::exception,
    // so no handler of failures takes it for one.
    struct CompleteCubeLoading {};

    // Runs `work` on the engine's executor and waits; already there, runs it at once. Work that
    // met a complete load under way is run again once it has ended.
    template <typename F>
    auto onExecutor(F&& work) {
        if (executor_.isCurrent()) return work();
        const std::stop_token* stop = CallerStop::current();
        while (true) {
            try {
                if (stop == nullptr || !stop->stop_possible()) return executor_.run([&] { return work(); });
                return runForCaller(*stop, work);
            } catch (const CompleteCubeLoading&) {
                awaitCompleteLoad();
            }
        }
    }

    // `work` on the executor for a caller that may give up. Given up while the work still waits
    // in the queue, the caller leaves at once and the work is skipped, never touching the
    // caller's references; given up while it runs, the work sees the stop itself.
    template <typename F>
    auto runForCaller(const std::stop_token& stop, F& work) {
        enum : int { queued, running, abandoned };
        auto claim = std::make_shared<std::atomic<int>>(queued);
        auto future = executor_.submit([&work, stop, claim] {
            int expected = queued;
            if (!claim->compare_exchange_strong(expected, running)) throw OperationCancelled();
            const CallerStop scope(stop);
            try {
                return work();
            } catch (const StoreError&) {
                // A statement the stop interrupted.
                if (stop.stop_requested()) throw OperationCancelled();
                throw;
            }
        });
        while (future.wait_for(kCallerPoll) != std::future_status::ready) {
            if (!stop.stop_requested()) continue;
            int expected = queued;
            if (claim->compare_exchange_strong(expected, abandoned)) throw OperationCancelled();
            break;  // running: it ends soon of itself
        }
        return future.get();
    }
    static constexpr std::chrono::milliseconds kCallerPoll {10};

    // Takes over a complete load that ended; throws CompleteCubeLoading while one runs.
    void adoptCompleteLoad(bool mustHaveCube);
    void awaitCompleteLoad();
    void loadRecentHere(int64_t fromQuarter);
    void startCompleteLoad();
    // The recent part, brought up to date, when it can answer for a filter from `fromQuarter` on.
    std::optional<FactCube> recentCube(std::optional<int64_t> fromQuarter);

    FactCube cubeHere();
    // The turns with from <= ts < to, by time.
    std::vector<TurnTime> recentTurnsHere(int64_t from, int64_t to);
    CubeAggregator aggregatorHere(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);

    std::filesystem::path database_;
    std::unique_ptr<SQLiteConnection> connection_;
    StoreReader reader_;
    std::optional<FactCube> cube_;
    int64_t cubeVersion_ = -1;
    Statistics statistics_;
    FilterOptionsCache filterOptions_;
    StoreReader::NowMillis now_;

    // The turns the burn rate last read, with the change-log number they reflect: the next read
    // takes again only the turns from the earliest instant changed since, and those past its span.
    struct RecentTurns {
        int64_t changeSeq = 0;
        int64_t from = 0;
        int64_t to = 0;
        std::vector<TurnTime> turns;  // from <= ts < to, by time
    };
    std::optional<RecentTurns> recentTurns_;

    // The recent part read first (loadRecentFirst), until the complete cube is taken over.
    std::optional<FactCube> recent_;
    int64_t recentVersion_ = -1;
    int64_t recentFromQuarter_ = 0;
    std::optional<std::pair<int64_t, int64_t>> storeQuarters_;  // first and last quarter hour with turns
    bool recentAsked_ = false;

    // The complete load on its own thread; its state under the mutex.
    std::mutex completeMutex_;
    std::mutex stopMutex_;  // one stop at a time: the load's thread is joined once
    std::condition_variable_any completeEnded_;
    bool completeLoading_ = false;
    bool stopping_ = false;
    std::optional<FactCube> completeCube_;
    SQLiteConnection* completeConnection_ = nullptr;  // the complete load's connection while it reads
    std::thread completeThread_;

    // Last, so it finishes its queued work before the state above goes.
    SerialExecutor executor_;
};

}  // namespace quendar::core
