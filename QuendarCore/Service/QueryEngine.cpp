#include "Service/QueryEngine.h"

#include <string>

#include "Service/DatabaseBackup.h"
#include "Store/Database.h"

namespace quendar::core {

QueryEngine::QueryEngine(const std::filesystem::path& database, StoreReader::NowMillis now)
    : database_(database),
      connection_(Database::open(database)),
      reader_(*connection_, std::move(now)),
      executor_(std::string(executorName)) {}

QueryEngine::~QueryEngine() = default;

FactCube QueryEngine::currentCube() {
    return onExecutor([&] { return cubeHere(); });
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

CubeAggregator QueryEngine::aggregatorHere(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    return CubeAggregator(cubeHere(), filter, clock, book);
}

}  // namespace quendar::core
