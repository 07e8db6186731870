#include "Analytics/SessionFacts.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Cube/CubeAggregator.h"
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
    size_t operator()(const SessionKey& key) const noexcept {
        size_t h = std::hash<int32_t>{}(key.session);
        h = detail::hashMixValue(h, key.model);
        h = detail::hashMixValue(h, key.project);
        h = detail::hashMixValue(h, key.branch);
        return detail::hashMixValue(h, key.isSubagent);
    }
};

struct FactSums {
    int64_t firstMillis = 0;
    int64_t lastMillis = 0;
    UsageMeasure usage;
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
    std::unordered_map<SessionKey, FactSums, SessionKeyHash> groups;
    for (const Entry& entry : entries_) {
        const FactCube::Row& row = entry.row();
        const SessionKey key{row.session, row.model, row.project, row.branch, row.isSubagent};
        auto [group, isNew] = groups.try_emplace(key);
        FactSums& sums = group->second;
        if (isNew) {
            sums.firstMillis = row.firstMillis;
            sums.lastMillis = row.lastMillis;
        } else {
            sums.firstMillis = std::min(sums.firstMillis, row.firstMillis);
            sums.lastMillis = std::max(sums.lastMillis, row.lastMillis);
        }
        sums.usage += entry.usage;
    }
    const NameInterner& interner = cube_.interner();
    std::vector<PricedSessionFact> facts;
    facts.reserve(groups.size());
    for (const auto& [key, sums] : groups) {
        SessionFact fact{interner.name(key.session), interner.name(key.model),   interner.name(key.project),
                         interner.name(key.branch),  key.isSubagent,             sums.firstMillis,
                         sums.lastMillis};
        facts.push_back(PricedSessionFact{std::move(fact), sums.usage});
    }
    return facts;
}

int64_t CubeAggregator::sessionCount() const {
    std::unordered_set<int32_t> sessions;
    for (const Entry& entry : entries_) sessions.insert(entry.row().session);
    return static_cast<int64_t>(sessions.size());
}

std::unordered_map<std::string, int64_t> CubeAggregator::agentRunCounts() const {
    std::unordered_map<int32_t, std::unordered_set<int32_t>> agentsBySession;
    for (const Entry& entry : entries_) {
        const FactCube::Row& row = entry.row();
        if (row.agent >= 0) agentsBySession[row.session].insert(row.agent);
    }
    std::unordered_map<std::string, int64_t> counts;
    for (const auto& [session, agents] : agentsBySession)
        counts.insert_or_assign(cube_.interner().name(session), static_cast<int64_t>(agents.size()));
    return counts;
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
