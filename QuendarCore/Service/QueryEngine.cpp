#include "Service/QueryEngine.h"

#include <string>
#include <system_error>
#include <utility>

#include "Cube/QuarterHours.h"
#include "Foundation/Cancellation.h"
#include "Foundation/TaskSupport.h"
#include "Service/DatabaseBackup.h"
#include "Store/Database.h"
#include "Store/StoreError.h"

namespace quendar::core {

namespace {

// The first and last quarter hours with turns in the store, as the cube's rows place them.
std::optional<std::pair<int64_t, int64_t>> readStoreQuarters(SQLiteConnection& connection) {
    // Two subqueries, so each is one step down the index on ts.
    Statement bounds = connection.prepare("SELECT (SELECT MIN(ts) FROM turns), (SELECT MAX(ts) FROM turns)");
    if (!bounds.step() || !bounds.optionalInt64(0) || !bounds.optionalInt64(1)) return std::nullopt;
    return std::pair<int64_t, int64_t>(QuarterHours::of(FactCube::instantWithinRows(bounds.int64(0))),
                                       QuarterHours::of(FactCube::instantWithinRows(bounds.int64(1))));
}

template <typename Body>
auto inReadTransaction(SQLiteConnection& connection, Body&& body) {
    connection.execute("BEGIN DEFERRED");
    try {
        auto result = body();
        connection.execute("COMMIT");
        return result;
    } catch (...) {
        try {
            connection.execute("ROLLBACK");
        } catch (...) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
}

}  // namespace

QueryEngine::QueryEngine(const std::filesystem::path& database, StoreReader::NowMillis now, StoreAccess access)
    : database_(database),
      connection_(Database::open(database, access)),
      reader_(*connection_, now),
      now_(std::move(now)),
      executor_(std::string(executorName)) {
    connection_->stopStatementsWhen(&CallerStop::givenUp);
}

QueryEngine::~QueryEngine() {
    // Nobody waits for what the executor does now (the first recent-first read, say): its
    // statement stops at once instead of reading on while the process quits.
    connection_->interrupt();
    stopCompleteLoad();
}

void QueryEngine::followWrites(std::shared_ptr<const WriteLedger> ledger) {
    executor_.run([&] { reader_.followWrites(std::move(ledger)); });
}

void QueryEngine::stopCompleteLoad() {
    std::lock_guard stop(stopMutex_);
    {
        std::lock_guard lock(completeMutex_);
        stopping_ = true;
    }
    executor_.run([] {});  // a recent load already handed over starts no complete load now
    // A quit does not wait for a complete load nobody will ask for: the connection's interrupt
    // stops the statement running and refuses every later one, so the load ends at once.
    {
        std::lock_guard lock(completeMutex_);
        if (completeConnection_ != nullptr) completeConnection_->interrupt();
    }
    if (completeThread_.joinable()) completeThread_.join();
}

FactCube QueryEngine::currentCube() {
    return onExecutor([&] { return cubeHere(); });
}

FactCube QueryEngine::cubeFor(const UsageFilter& filter, const ZoneClock& clock) {
    return onExecutor([&] {
        adoptCompleteLoad(false);
        if (!cube_ && recent_) {
            const int64_t from = QuarterHours::of(FactCube::instantWithinRows(clock.interval(filter.range).start));
            if (std::optional<FactCube> recent = recentCube(from)) return std::move(*recent);
        }
        return cubeHere();
    });
}

void QueryEngine::loadRecentFirst(int64_t fromMillis) {
    // The complete load reads through connections of its own, which only a file can give.
    std::error_code error;
    if (!std::filesystem::is_regular_file(database_, error)) return;
    const int64_t fromQuarter = QuarterHours::of(FactCube::instantWithinRows(fromMillis));
    executor_.post([this, fromQuarter] {
        try {
            if (cube_ || recentAsked_ || reader_.loadScope().usageOnly) return;
            recentAsked_ = true;
            loadRecentHere(fromQuarter);
            startCompleteLoad();
        } catch (...) {
            // Every request then loads the complete cube itself, as without this.
            recent_.reset();
        }
    });
}

std::pair<std::optional<LocalDate>, std::optional<LocalDate>> QueryEngine::firstAndLastDays(const ZoneClock& clock) {
    return onExecutor([&] {
        adoptCompleteLoad(false);
        std::optional<std::pair<int64_t, int64_t>> quarters;
        if (!cube_ && recentCube(std::nullopt)) {
            quarters = storeQuarters_;
        } else {
            // A reader's rows are in time order: the first and the last hold the span.
            const FactCube cube = cubeHere();
            if (!cube.rows().empty()) quarters.emplace(cube.rows().front().quarterHour, cube.rows().back().quarterHour);
        }
        if (!quarters) return std::pair<std::optional<LocalDate>, std::optional<LocalDate>>();
        return std::pair<std::optional<LocalDate>, std::optional<LocalDate>>(
            clock.localDate(QuarterHours::start(quarters->first)), clock.localDate(QuarterHours::start(quarters->second)));
    });
}

void QueryEngine::loadRecentHere(int64_t fromQuarter) {
    const int64_t version = connection_->dataVersion();
    auto [cube, quarters] = inReadTransaction(*connection_, [&] {
        FactCube recent = reader_.loadRecent(fromQuarter);
        return std::pair(std::move(recent), readStoreQuarters(*connection_));
    });
    recent_ = std::move(cube);
    storeQuarters_ = quarters;
    recentVersion_ = version;
    recentFromQuarter_ = fromQuarter;
}

std::optional<FactCube> QueryEngine::recentCube(std::optional<int64_t> fromQuarter) {
    if (cube_ || !recent_) return std::nullopt;
    if (fromQuarter && *fromQuarter < recentFromQuarter_) return std::nullopt;
    const int64_t version = connection_->dataVersion();
    if (version != recentVersion_) {
        // A refresh keeps every row before the quarter it reloads from, so the part still begins
        // where it did.
        std::optional<std::pair<FactCube, std::optional<std::pair<int64_t, int64_t>>>> refreshed;
        try {
            refreshed = inReadTransaction(*connection_, [&] {
                std::optional<FactCube> cube = reader_.refresh(*recent_);
                using Refreshed = std::optional<std::pair<FactCube, std::optional<std::pair<int64_t, int64_t>>>>;
                if (!cube) return Refreshed();
                return Refreshed(std::pair(std::move(*cube), readStoreQuarters(*connection_)));
            });
        } catch (const StoreError&) {
            refreshed.reset();
        }
        if (!refreshed) {
            recent_.reset();
            storeQuarters_.reset();
            return std::nullopt;
        }
        recent_ = std::move(refreshed->first);
        storeQuarters_ = refreshed->second;
        recentVersion_ = version;
    }
    return *recent_;
}

void QueryEngine::startCompleteLoad() {
    std::lock_guard lock(completeMutex_);
    if (stopping_) return;
    completeLoading_ = true;
    try {
        completeThread_ = std::thread([this, path = database_.string(), now = now_] {
            detail::nameCurrentThread("qm.cube.load");
            std::optional<FactCube> loaded;
            try {
                // One snapshot for the whole load, as on the executor.
                SQLiteConnection connection(path, true);
                StoreReader reader(connection, now);
                // In one piece: the screens already drawn keep their processors, and the
                // process's peak stays some 40 MB lower than with shares. One connection also
                // lets the engine's end interrupt the whole load.
                reader.setLoadSplit(StoreReader::LoadSplit{1, 0});
                {
                    std::lock_guard lock(completeMutex_);
                    if (stopping_) throw OperationCancelled();
                    completeConnection_ = &connection;
                }
                try {
                    loaded = inReadTransaction(connection, [&] { return reader.loadCube(); });
                } catch (...) {
                    std::lock_guard lock(completeMutex_);
                    completeConnection_ = nullptr;
                    throw;
                }
                std::lock_guard lock(completeMutex_);
                completeConnection_ = nullptr;
            } catch (...) {
                // The executor loads it itself.
                loaded.reset();
            }
            {
                std::lock_guard ended(completeMutex_);
                completeCube_ = std::move(loaded);
                completeLoading_ = false;
            }
            completeEnded_.notify_all();
        });
    } catch (const std::system_error&) {
        completeLoading_ = false;  // no thread to be had: the executor loads it when asked
    }
}

void QueryEngine::adoptCompleteLoad(bool mustHaveCube) {
    std::lock_guard lock(completeMutex_);
    if (completeCube_) {
        cube_ = std::move(completeCube_);
        completeCube_.reset();
        cubeVersion_ = -1;  // read on another snapshot: the change log brings it up to date
        ++statistics_.fullLoads;
        recent_.reset();
        storeQuarters_.reset();
        return;
    }
    if (mustHaveCube && !cube_ && completeLoading_) throw CompleteCubeLoading{};
}

void QueryEngine::awaitCompleteLoad() {
    std::unique_lock lock(completeMutex_);
    const auto ended = [&] { return !completeLoading_; };
    const std::stop_token* callerStop = CallerStop::current();
    if (callerStop == nullptr) {
        completeEnded_.wait(lock, ended);
    } else if (!completeEnded_.wait(lock, *callerStop, ended)) {
        throw OperationCancelled();
    }
}

CubeAggregator QueryEngine::aggregator(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    return onExecutor([&] { return aggregatorHere(filter, clock, book); });
}

QueryEngine::Statistics QueryEngine::statistics() {
    return onExecutor([&] { return statistics_; });
}

void QueryEngine::backup(const std::filesystem::path& destination,
                         const std::vector<std::filesystem::path>& alsoProtected) {
    onExecutor([&] {
        std::vector<std::filesystem::path> protectedPaths = DatabaseBackup::databaseFiles(database_);
        protectedPaths.insert(protectedPaths.end(), alsoProtected.begin(), alsoProtected.end());
        DatabaseBackup::write(*connection_, destination, protectedPaths);
    });
}

void QueryEngine::narrowLoads(const StoreReader::LoadScope& scope) {
    onExecutor([&] {
        if (reader_.loadScope() == scope) return;
        reader_.setLoadScope(scope);
        // A narrowed load serves a caller that waits for it and then leaves: every processor may read.
        reader_.setLoadSplit(scope.usageOnly ? StoreReader::oneShotLoadSplit() : StoreReader::defaultLoadSplit());
        cube_.reset();
    });
}

FactCube QueryEngine::cubeHere() {
    adoptCompleteLoad(true);
    const int64_t version = connection_->dataVersion();
    if (cube_ && version == cubeVersion_) return *cube_;

    // One read snapshot for the whole load, even while a scan commits through another connection.
    connection_->execute("BEGIN DEFERRED");
    bool refreshed = false;
    std::optional<FactCube> built;
    try {
        if (cube_) {
            built = reader_.refresh(*cube_);
            refreshed = built.has_value();
        }
        if (!built) built = reader_.loadCube();
        connection_->execute("COMMIT");
    } catch (...) {
        try {
            connection_->execute("ROLLBACK");
        } catch (...) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
    cube_ = std::move(built);
    cubeVersion_ = version;
    ++(refreshed ? statistics_.refreshes : statistics_.fullLoads);
    return *cube_;
}

std::vector<TurnTime> QueryEngine::recentTurnsHere(int64_t from, int64_t to) {
    // Taken out first: a read that fails part way leaves nothing to go on from.
    std::optional<RecentTurns> held = std::exchange(recentTurns_, std::nullopt);
    RecentTurns next = inReadTransaction(*connection_, [&] {
        const StoreReader::PendingChanges pending = reader_.pendingChanges(held ? held->changeSeq : 0);
        RecentTurns read{pending.latestSeq, from, to, {}};
        int64_t readFrom = from;
        if (held && held->from <= from && pending.isContiguous) {
            // Turns before the earliest instant changed since are as held; those past the span
            // held (a later "now") are read as new.
            int64_t keptUntil = std::min(held->to, to);
            if (pending.earliestTimestamp) keptUntil = std::min(keptUntil, *pending.earliestTimestamp);
            readFrom = std::max(from, keptUntil);
            for (TurnTime& turn : held->turns)
                if (turn.millis >= from && turn.millis < readFrom) read.turns.push_back(std::move(turn));
        }
        std::vector<TurnTime> added = SessionQueries::turnTimes(reader_, readFrom, to);
        if (read.turns.empty()) {
            read.turns = std::move(added);
        } else {
            read.turns.insert(read.turns.end(), std::make_move_iterator(added.begin()),
                              std::make_move_iterator(added.end()));
        }
        return read;
    });
    recentTurns_ = std::move(next);
    return recentTurns_->turns;
}

CubeAggregator QueryEngine::aggregatorHere(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    return CubeAggregator(cubeHere(), filter, clock, book);
}

}  // namespace quendar::core
