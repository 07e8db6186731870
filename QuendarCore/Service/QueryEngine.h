#pragma once
// Keeps one fact cube current with the usage database and answers the cube and store queries on
// its own serial executor ("qm.query") through a connection only it uses. An unchanged database
// costs one "PRAGMA data_version" per query; after a write only the recent part is reloaded,
// unless the change log cannot vouch for what changed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Analyses/ApiErrors.h"
#include "Analyses/BurnRate.h"
#include "Analyses/CacheAnalysis.h"
#include "Analyses/DepthMetrics.h"
#include "Analytics/SessionAggregator.h"
#include "Analytics/SessionDetail.h"
#include "Analytics/ToolAnalytics.h"
#include "Analytics/ToolUsers.h"
#include "Cube/CubeAggregator.h"
#include "Cube/FilterOptions.h"
#include "Cube/UsageRows.h"
#include "Cube/FactCube.h"
#include "Cube/StoreReader.h"
#include "Foundation/PriceBook.h"
#include "Foundation/SerialExecutor.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/ZoneClock.h"
#include "Store/SQLiteConnection.h"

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

    // Opens its own connection (Database::open: folder, file and schema made when missing).
    // `now` gives the epoch milliseconds the cube's refresh start is measured from.
    explicit QueryEngine(const std::filesystem::path& database, StoreReader::NowMillis now = {});
    ~QueryEngine();
    QueryEngine(const QueryEngine&) = delete;
    QueryEngine& operator=(const QueryEngine&) = delete;

    // Each operation below runs on the engine's executor; the caller's thread waits for it and
    // receives its result or its StoreError. Results are values: a later refresh leaves them be.

    // The cube as of the database now: the cached one while the data version is unchanged, else
    // refreshed or fully reloaded inside one read transaction. A failure leaves the cached cube
    // and its version as they were, so the next call tries again.
    FactCube currentCube();
    CubeAggregator aggregator(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);

    // A complete private copy of the database at `destination`, never replacing a file. The live
    // database's own files and `alsoProtected` are refused as destinations.
    void backup(const std::filesystem::path& destination, const std::vector<std::filesystem::path>& alsoProtected = {});

    Statistics statistics();

    // What loads read from now on (StoreReader::LoadScope): for a one-shot caller that asks only
    // usage questions, of all time or of one span. A cube loaded under a wider scope is dropped.
    void narrowLoads(const StoreReader::LoadScope& scope);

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
    // Runs `work` on the engine's executor and waits; already there, runs it at once.
    template <typename F>
    auto onExecutor(F&& work) {
        return executor_.run(std::forward<F>(work));
    }

    FactCube cubeHere();
    CubeAggregator aggregatorHere(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);

    std::filesystem::path database_;
    std::unique_ptr<SQLiteConnection> connection_;
    StoreReader reader_;
    std::optional<FactCube> cube_;
    int64_t cubeVersion_ = -1;
    Statistics statistics_;
    FilterOptionsCache filterOptions_;

    // Last, so it finishes its queued work before the state above goes.
    SerialExecutor executor_;
};

}  // namespace quendar::core
