#include "Demo/DemoData.h"

#include <chrono>
#include <string>
#include <unordered_set>

#include "Demo/DemoGenerator.h"
#include "Foundation/WallClock.h"
#include "Store/Database.h"
#include "Store/StoreWriter.h"

namespace quendar::core {

DemoSummary DemoData::populate(const std::filesystem::path& databaseFile, const DemoConfiguration& configuration) {
    StoreWriter writer(Database::open(databaseFile));
    DemoGenerator generator(configuration);
    int64_t now = wallClockMillis();

    // Each session is written as soon as it is built: a long span of days would not fit in
    // memory at once, and no session's records depend on another's being written.
    std::unordered_set<std::string> sessions;
    std::unordered_set<std::string> agents;
    DemoSummary summary;
    generator.forEachSession([&](FileParseResult&& result) {
        for (const std::string& id : result.sessionIds()) sessions.insert(id);
        summary.turns += static_cast<int64_t>(result.turns.size());
        for (const TurnRecord& turn : result.turns) {
            if (turn.agentId) agents.insert(*turn.agentId);
        }
        writer.write(result, std::nullopt, now);
    });
    writer.resolveAgentTypes();

    summary.sessions = static_cast<int64_t>(sessions.size());
    summary.agentRuns = static_cast<int64_t>(agents.size());
    return summary;
}

}  // namespace quendar::core
