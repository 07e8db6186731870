#include "Analytics/SessionFacts.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Cube/CubeAggregator.h"
#include "Cube/FlatIndex.h"
#include "Cube/ValueSupport.h"

namespace quendar::core {

namespace {

struct SessionKey {
    int32_t session = 0;
    int32_t model = 0;
    int32_t project = 0;
    int32_t branch = 0;
    bool isSubagent = false;

    friend bool operator==(const SessionKey&, const SessionKey&) = default;
};

struct SessionKeyHash {
    uint64_t operator()(const SessionKey& key) const {
        const auto high = [](int32_t a, int32_t b) {
            return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
        };
        return mixBits(high(key.session, key.model) ^ mixBits(high(key.project, key.branch) + (key.isSubagent ? 1 : 0)));
    }
};

struct FactSums {
    int64_t firstMillis = 0;
    int64_t lastMillis = 0;
    UsageMeasure usage;
};

// A session and an agent id, to count each agent of a session once.
struct SessionAgent {
    int32_t session = 0;
    int32_t agent = 0;
    friend bool operator==(const SessionAgent&, const SessionAgent&) = default;
};

struct SessionAgentHash {
    uint64_t operator()(const SessionAgent& key) const {
        return mixBits((static_cast<uint64_t>(static_cast<uint32_t>(key.session)) << 32) | static_cast<uint32_t>(key.agent));
    }
};

}  // namespace

std::vector<std::string> uniqueInOrder(const std::vector<std::string>& texts) {
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> unique;
    for (const std::string& text : texts)
        if (seen.insert(text).second) unique.push_back(text);
    return unique;
}

std::vector<PricedSessionFact> CubeAggregator::sessionFacts() const {
    FlatIndex<SessionKey, SessionKeyHash> keys;
    std::vector<FactSums> groups;
    for (const Entry& entry : entries_) {
        const FactCube::Row& row = entry.row();
        const auto [index, isNew] = keys.insert(SessionKey{row.session, row.model, row.project, row.branch, row.isSubagent});
        if (isNew) groups.push_back(FactSums{row.firstMillis, row.lastMillis, UsageMeasure::zero()});
        FactSums& sums = groups[index];
        sums.firstMillis = std::min(sums.firstMillis, row.firstMillis);
        sums.lastMillis = std::max(sums.lastMillis, row.lastMillis);
        sums.usage += entry.usage();
    }
    const NameInterner& interner = cube_.interner();
    std::vector<PricedSessionFact> facts;
    facts.reserve(groups.size());
    for (size_t index = 0; index < groups.size(); ++index) {
        const SessionKey& key = keys.keys()[index];
        const FactSums& sums = groups[index];
        facts.push_back(PricedSessionFact{SessionFact{interner.name(key.session), interner.name(key.model),
                                                      interner.name(key.project), interner.name(key.branch),
                                                      key.isSubagent, sums.firstMillis, sums.lastMillis},
                                          sums.usage});
    }
    return facts;
}

int64_t CubeAggregator::sessionCount() const {
    IdIndex sessions;
    for (const Entry& entry : entries_) sessions.insert(entry.row().session);
    return static_cast<int64_t>(sessions.size());
}

std::unordered_map<std::string, int64_t> CubeAggregator::agentRunCounts() const {
    FlatIndex<SessionAgent, SessionAgentHash> pairs;
    for (const Entry& entry : entries_) {
        const FactCube::Row& row = entry.row();
        if (row.agent >= 0) pairs.insert(SessionAgent{row.session, row.agent});
    }
    IdIndex sessions;
    std::vector<int64_t> counts;
    for (const SessionAgent& pair : pairs.keys()) {
        const auto [index, isNew] = sessions.insert(pair.session);
        if (isNew) counts.push_back(0);
        ++counts[index];
    }
    std::unordered_map<std::string, int64_t> bySession;
    for (size_t index = 0; index < counts.size(); ++index)
        bySession.insert_or_assign(cube_.interner().name(sessions.keys()[index]), counts[index]);
    return bySession;
}

}  // namespace quendar::core

size_t std::hash<quendar::core::SessionTitles>::operator()(const quendar::core::SessionTitles& titles) const noexcept {
    using quendar::core::detail::hashMixValue;
    size_t h = hashMixValue(0, titles.custom.has_value());
    if (titles.custom) h = hashMixValue(h, *titles.custom);
    h = hashMixValue(h, titles.generated.has_value());
    if (titles.generated) h = hashMixValue(h, *titles.generated);
    return h;
}
