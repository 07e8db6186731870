#include "Analytics/SessionFacts.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "Analytics/SessionAggregator.h"
#include "Cube/CubeAggregator.h"
#include "Cube/FlatIndex.h"
#include "Cube/ValueSupport.h"
#include "Foundation/TaskSupport.h"

namespace quendar::core {

namespace sessionfacts {

struct Key {
    int32_t session = 0;
    int32_t model = 0;
    int32_t project = 0;
    int32_t branch = 0;
    bool isSubagent = false;

    friend bool operator==(const Key&, const Key&) = default;
};

// Every fact's key, and per session a list of its facts, newest first. A session has a handful of
// facts, so a key finds its fact without hashing, and the lists of the sessions active at one
// time stay in cache.
struct KeyIndex {
    std::vector<Key> keys;                // per fact
    std::vector<int32_t> next;            // per fact: the session's fact before it, or -1
    std::vector<int32_t> firstOfSession;  // per session id + 1 of the names: its newest fact, or -1
    IdIndex otherSessions;                // session ids beyond the names, which no loaded cube holds
    std::vector<int32_t> firstOfOther;    // by otherSessions' number

    explicit KeyIndex(int32_t names) : firstOfSession(static_cast<size_t>(names) + 1, -1) {}

    int32_t& first(int32_t session) {
        if (session >= -1 && static_cast<size_t>(session) + 1 < firstOfSession.size())
            return firstOfSession[static_cast<size_t>(session + 1)];
        const auto [index, isNew] = otherSessions.insert(session);
        if (isNew) firstOfOther.push_back(-1);
        return firstOfOther[index];
    }
    void add(const Key& key) {
        int32_t& newest = first(key.session);
        next.push_back(newest);
        newest = static_cast<int32_t>(keys.size());
        keys.push_back(key);
    }
    // The fact of `key`, or -1.
    int32_t find(const Key& key) {
        int32_t fact = first(key.session);
        while (fact >= 0 && !(keys[static_cast<size_t>(fact)] == key)) fact = next[static_cast<size_t>(fact)];
        return fact;
    }
    // Back to the index of the first `count` facts, over `names` names (no fewer than before);
    // false when that cannot be told apart from one made afresh.
    bool keepFirst(size_t count, int32_t names) {
        if (otherSessions.size() != 0 || count > keys.size() || static_cast<size_t>(names) + 1 < firstOfSession.size())
            return false;
        // Newest first, each fact taken off is its session's newest.
        for (size_t fact = keys.size(); fact-- > count;) {
            int32_t& newest = first(keys[fact].session);
            if (newest != static_cast<int32_t>(fact)) return false;
            newest = next[fact];
        }
        keys.resize(count);
        next.resize(count);
        firstOfSession.resize(static_cast<size_t>(names) + 1, -1);
        return true;
    }
};

struct KeyHandoff {
    std::mutex mutex;
    std::unique_ptr<KeyIndex> index;  // none once taken over
};

}  // namespace sessionfacts

namespace {

using SessionKey = sessionfacts::Key;

// A session and an agent id, to count each agent of a session once.
struct SessionAgent {
    int32_t session = 0;
    int32_t agent = 0;
    friend bool operator==(const SessionAgent&, const SessionAgent&) = default;
};

struct SessionKeyHash {
    uint64_t operator()(const SessionKey& key) const {
        const uint64_t hash =
            mixBits((static_cast<uint64_t>(static_cast<uint32_t>(key.session)) << 32) | static_cast<uint32_t>(key.model));
        return mixBits(hash ^ (static_cast<uint64_t>(static_cast<uint32_t>(key.project)) << 32) ^
                       (static_cast<uint64_t>(static_cast<uint32_t>(key.branch)) << 1) ^ (key.isSubagent ? 1 : 0));
    }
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

SessionFactTable SessionFactTable::of(const std::vector<PricedSessionFact>& facts) {
    auto names = std::make_shared<NameInterner>();
    SessionFactTable table;
    for (const PricedSessionFact& priced : facts) {
        const SessionFact& fact = priced.fact;
        table.facts.push_back(Fact{names->intern(fact.sessionId), names->intern(fact.model), names->intern(fact.project),
                                   names->intern(fact.branch), fact.isSubagent, fact.firstMillis, fact.lastMillis,
                                   priced.usage});
    }
    table.names = std::move(names);
    return table;
}

void SessionFactTable::Facts::unshare(std::shared_ptr<Chunk>& chunk) {
    // A chunk only this table holds is reachable by no other thread, so the count is settled.
    if (chunk.use_count() <= 1) return;
    auto copy = std::make_shared<Chunk>();
    copy->reserve(chunkFacts);
    copy->assign(chunk->begin(), chunk->end());
    chunk = std::move(copy);
}

void SessionFactTable::Facts::push_back(const Fact& fact) {
    if (size_ % chunkFacts == 0) {
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve(chunkFacts);
        chunks_.push_back(std::move(chunk));
    } else {
        unshare(chunks_.back());
    }
    chunks_.back()->push_back(fact);
    ++size_;
}

void SessionFactTable::Facts::assignPrefix(const Facts& other, size_t count) {
    count = std::min(count, other.size_);
    chunks_.assign(other.chunks_.begin(), other.chunks_.begin() + static_cast<std::ptrdiff_t>(count / chunkFacts));
    size_ = count - count % chunkFacts;
    for (size_t index = size_; index < count; ++index) push_back(other[index]);
}

SessionFactTable::Fact& SessionFactTable::Facts::writable(size_t index) {
    std::shared_ptr<Chunk>& chunk = chunks_[index / chunkFacts];
    unshare(chunk);
    return (*chunk)[index % chunkFacts];
}

int32_t SessionFactTable::emptyId(const NameInterner& names) {
    return names.find(std::string_view()).value_or(NameInterner::none);
}

std::shared_ptr<const SessionFactTable> CubeAggregator::sessionFactTable() const {
    auto fold = remembered<SessionFactFold>([](const SessionFactFold&) { return true; }, [this] { return foldSessionFacts(); });
    std::lock_guard lock(folds_->mutex);
    folds_->sessionFactSeed.reset();
    return fold->table;
}

void CubeAggregator::seedSessionFacts(const CubeAggregator& earlier, size_t carriedEntries) {
    const std::shared_ptr<const SessionFactFold> fold = earlier.made<SessionFactFold>();
    if (!fold) return;
    // Kept ids keep their meaning in the later names, and each stands for the same text there
    // as long as "" has the same id and no kept id lay beyond the earlier names.
    const NameInterner& names = cube_.interner();
    const NameInterner& earlierNames = earlier.cube_.interner();
    if (!fold->keptEntries || *fold->keptEntries > carriedEntries || names.count() < earlierNames.count() ||
        SessionFactTable::emptyId(names) != SessionFactTable::emptyId(earlierNames))
        return;
    const auto withinEarlier = [&](int32_t id) { return id >= NameInterner::none && id < earlierNames.count(); };
    for (const SessionFactFold::RowIds& ids : fold->rowIds)
        if (!withinEarlier(ids.session) || !withinEarlier(ids.model) || !withinEarlier(ids.project) ||
            !withinEarlier(ids.branch))
            return;
    std::shared_ptr<const SessionTable> sessions = earlier.made<SessionTable>();
    if (sessions && &sessions->table() == fold->table.get())
        sessions = std::make_shared<const SessionTable>(sessions->forDeriving());
    else
        sessions.reset();
    std::lock_guard lock(folds_->mutex);
    if (folds_->byType.contains(typeid(SessionFactFold))) return;
    folds_->sessionFactSeed = std::move(fold);
    if (!folds_->byType.contains(typeid(SessionTable))) folds_->sessionTableSeed = std::move(sessions);
}

std::shared_ptr<const SessionTable> CubeAggregator::sessionTable() const {
    return remembered<SessionTable>([](const SessionTable&) { return true; }, [this] {
        std::shared_ptr<const SessionFactTable> facts = sessionFactTable();
        std::shared_ptr<const SessionTable> earlier;
        {
            std::lock_guard lock(folds_->mutex);
            earlier = std::move(folds_->sessionTableSeed);
        }
        const std::shared_ptr<const SessionFactFold> fold = made<SessionFactFold>();
        if (!earlier || !fold || fold->table != facts || fold->seedKeptFacts == 0 ||
            fold->seedKeptFacts > earlier->table().facts.size())
            return SessionTable(std::move(facts), earlier.get());
        return SessionTable(std::move(facts), {earlier.get(), fold->changedSinceSeed, fold->seedKeptFacts});
    });
}

CubeAggregator::SessionFactFold CubeAggregator::foldSessionFacts() const {
    // Facts are numbered in order of first appearance (KeyIndex). A first pass numbers the facts
    // with small keys only; the
    // wide sums are then made once at their final size, since fresh pages are dear to touch and a
    // growing table of sums would touch them about three times over.
    //
    // A view carried over a refresh starts from the state its earlier view's fold reached after
    // the kept entries, which are these entries' first ones: folding on from there in the same
    // order gives every fact, sum and number the whole fold gives.
    const NameInterner& interner = cube_.interner();
    const int32_t count = interner.count();
    const int32_t empty = SessionFactTable::emptyId(interner);
    // canonicalId() with the count at hand: it is asked several times for every kept fact.
    const auto canonical = [&](int32_t id) { return id >= 0 && id < count ? id : empty; };
    const Entries& entries = *entries_;
    std::shared_ptr<const SessionFactFold> seeded;
    {
        std::lock_guard lock(folds_->mutex);
        seeded = folds_->sessionFactSeed;
    }
    const SessionFactFold* seed = seeded.get();
    const size_t from = seed ? *seed->keptEntries : 0;

    // The seed's index of keys, cut back to its kept facts, when no other fold took it over first;
    // else numbered again from the kept facts.
    std::unique_ptr<sessionfacts::KeyIndex> index;
    if (seed && seed->keys) {
        std::lock_guard lock(seed->keys->mutex);
        index = std::move(seed->keys->index);
    }
    if (index && !index->keepFirst(seed->keptFacts, count)) index.reset();

    SessionFactTable table;
    table.names = cube_.sharedInterner();
    if (seed) {
        table.facts.assignPrefix(seed->table->facts, seed->keptFacts);
        for (const auto& [index, fact] : seed->changedLater) table.facts.writable(index) = fact;
    }
    if (!index) {
        index = std::make_unique<sessionfacts::KeyIndex>(count);
        if (seed) {
            index->keys.reserve(seed->keptFacts);
            index->next.reserve(seed->keptFacts);
            auto rowIds = seed->rowIds.begin();
            for (uint32_t fact = 0; fact < seed->keptFacts; ++fact) {
                const SessionFactTable::Fact& kept = table.facts[fact];
                SessionKey key{kept.session, kept.model, kept.project, kept.branch, kept.isSubagent};
                if (rowIds != seed->rowIds.end() && rowIds->fact == fact) {
                    key = SessionKey{rowIds->session, rowIds->model, rowIds->project, rowIds->branch, kept.isSubagent};
                    ++rowIds;
                }
                index->add(key);
            }
        }
    }
    std::vector<SessionKey>& keys = index->keys;

    const size_t keepAt = keptByRefresh();
    size_t factsAtKeep = keys.size();

    std::vector<uint32_t> factOfEntry(entries.size() - from);
    const auto keyOf = [&](size_t index) {
        const FactCube::Row& row = entries[index].row();
        const FactCube::Names& names = cube_.names(row);
        return SessionKey{row.session, names.model, names.project, names.branch, names.isSubagent};
    };
    // The number of a key's fact, given now when the key is new.
    const auto factOf = [&](const SessionKey& key) {
        int32_t fact = index->find(key);
        if (fact < 0) {
            fact = static_cast<int32_t>(keys.size());
            index->add(key);
        }
        return static_cast<uint32_t>(fact);
    };
    bool keepPassed = keepAt < from;
    const auto passKeep = [&] {
        if (keepPassed) return;
        factsAtKeep = keys.size();
        keepPassed = true;
    };
    // A session's rows often follow one another: the last key skips the lookup.
    const auto numberRange = [&](size_t begin, size_t end, auto&& numberOf, auto&& atKeep) {
        SessionKey lastKey;
        uint32_t last = UINT32_MAX;
        for (size_t index = begin; index < end; ++index) {
            if (index == keepAt) atKeep();
            const SessionKey key = keyOf(index);
            if (last == UINT32_MAX || !(key == lastKey)) {
                last = numberOf(key, index);
                lastKey = key;
            }
            factOfEntry[index - from] = last;
        }
    };
    // A large fold is taken in parts at once.
    constexpr size_t entriesPerPart = 65536;
    constexpr size_t maxParts = 4;
    const size_t partCount = std::clamp<size_t>((entries.size() - from) / entriesPerPart, 1, maxParts);
    if (partCount == 1) {
        numberRange(from, entries.size(), [&](const SessionKey& key, size_t) { return factOf(key); }, passKeep);
    } else {
        // A large fold numbers each part's keys by their first appearance in it, all parts at
        // once; numbering those keys here part after part then gives each fact the number one
        // pass would.
        struct Part {
            size_t begin = 0;
            size_t end = 0;
            FlatIndex<SessionKey, SessionKeyHash> keys;
            std::vector<size_t> firstEntry;  // per key of the part
            std::vector<uint32_t> facts;     // per key of the part
        };
        std::vector<Part> parts(partCount);
        const size_t span = entries.size() - from;
        for (size_t i = 0; i < partCount; ++i) {
            parts[i].begin = from + span * i / partCount;
            parts[i].end = from + span * (i + 1) / partCount;
        }
        const auto inParts = [&](auto&& work) {
            std::vector<std::function<void()>> tasks;
            for (Part& part : parts) tasks.emplace_back([&work, &part] { work(part); });
            detail::runTogether(tasks);
        };
        inParts([&](Part& part) {
            numberRange(part.begin, part.end,
                        [&](const SessionKey& key, size_t index) {
                            const auto [number, isNew] = part.keys.insert(key);
                            if (isNew) part.firstEntry.push_back(index);
                            return number;
                        },
                        [] {});
        });
        for (Part& part : parts) {
            part.facts.reserve(part.keys.size());
            for (size_t key = 0; key < part.keys.size(); ++key) {
                if (part.firstEntry[key] >= keepAt) passKeep();
                part.facts.push_back(factOf(part.keys.keys()[key]));
            }
        }
        inParts([&](const Part& part) {
            for (size_t index = part.begin; index < part.end; ++index)
                factOfEntry[index - from] = part.facts[factOfEntry[index - from]];
        });
    }
    if (!keepPassed) factsAtKeep = keys.size();

    // Kept facts that the entries folded on change are written in chunks of this table's own.
    const size_t keptHere = table.facts.size();
    for (const uint32_t factIndex : factOfEntry)
        if (factIndex < keptHere) table.facts.writable(factIndex);
    for (size_t index = table.facts.size(); index < keys.size(); ++index) {
        const SessionKey& key = keys[index];
        table.facts.push_back(SessionFactTable::Fact{canonical(key.session), canonical(key.model), canonical(key.project),
                                                     canonical(key.branch), key.isSubagent, INT64_MAX, INT64_MIN,
                                                     UsageMeasure::zero()});
    }

    SessionFactFold fold;
    // The kept facts that entries after the kept ones change, as they stand before those.
    const auto keep = [&] {
        fold.keptEntries = keepAt;
        fold.keptFacts = factsAtKeep;
        std::vector<uint32_t> changed;
        for (size_t index = keepAt; index < entries.size(); ++index)
            if (factOfEntry[index - from] < factsAtKeep) changed.push_back(factOfEntry[index - from]);
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        fold.changedLater.reserve(changed.size());
        for (uint32_t index : changed) fold.changedLater.emplace_back(index, table.facts[index]);
    };
    // Each fact takes its entries in their order whichever thread adds them, so the sums are those
    // of one pass: a large fold shares the facts out among threads by number.
    const auto addEntries = [&](size_t begin, size_t end) {
        const size_t facts = table.facts.size();
        const size_t parts = std::max<size_t>(std::min({(end - begin) / entriesPerPart, maxParts, facts}), 1);
        const auto addPart = [&](size_t part) {
            const uint32_t low = static_cast<uint32_t>(facts * part / parts);
            const uint32_t high = static_cast<uint32_t>(facts * (part + 1) / parts);
            for (size_t index = begin; index < end; ++index) {
                const uint32_t factIndex = factOfEntry[index - from];
                if (factIndex < low || factIndex >= high) continue;
                const Entry& entry = entries[index];
                const FactCube::Row& row = entry.row();
                SessionFactTable::Fact& fact = table.facts.owned(factIndex);
                fact.firstMillis = std::min(fact.firstMillis, row.firstMillis());
                fact.lastMillis = std::max(fact.lastMillis, row.lastMillis());
                fact.usage.addPriced(row.measure.raw(), entry.isCosted, entry.cost);
            }
        };
        if (parts == 1) return addPart(0);
        std::vector<std::function<void()>> tasks;
        for (size_t part = 0; part < parts; ++part) tasks.emplace_back([&addPart, part] { addPart(part); });
        detail::runTogether(tasks);
    };
    const size_t keptEnd = std::clamp(keepAt, from, entries.size());
    addEntries(from, keptEnd);
    if (keepAt >= from) keep();
    addEntries(keptEnd, entries.size());
    for (uint32_t index = 0; index < fold.keptFacts; ++index) {
        const SessionKey& key = keys[index];
        if (canonical(key.session) != key.session || canonical(key.model) != key.model ||
            canonical(key.project) != key.project || canonical(key.branch) != key.branch)
            fold.rowIds.push_back(SessionFactFold::RowIds{index, key.session, key.model, key.project, key.branch});
    }
    if (seed) {
        // Kept facts differ from the seed's table where its later entries changed them, and where
        // the entries folded on here do.
        fold.seedKeptFacts = seed->keptFacts;
        for (const auto& [index, fact] : seed->changedLater) fold.changedSinceSeed.push_back(index);
        for (const uint32_t factIndex : factOfEntry)
            if (factIndex < seed->keptFacts) fold.changedSinceSeed.push_back(factIndex);
        std::sort(fold.changedSinceSeed.begin(), fold.changedSinceSeed.end());
        fold.changedSinceSeed.erase(std::unique(fold.changedSinceSeed.begin(), fold.changedSinceSeed.end()),
                                    fold.changedSinceSeed.end());
    }
    fold.table = std::make_shared<const SessionFactTable>(std::move(table));
    fold.keys = std::make_shared<sessionfacts::KeyHandoff>();
    fold.keys->index = std::move(index);
    return fold;
}

std::shared_ptr<const CubeAggregator::TitlesById> CubeAggregator::titlesById() const {
    // The held cube keeps its titles alive, so an equal address is the same titles.
    const auto isCurrent = [this](const TitlesById& titles) { return &titles.cube.titles() == &cube_.titles(); };
    return remembered<TitlesById>(isCurrent, [this] {
        TitlesById titles{cube_, {}};
        const NameInterner& interner = cube_.interner();
        titles.byId.assign(static_cast<size_t>(interner.count()) + 1, SessionTitleMap::none);
        const bool emptyHasId = SessionFactTable::emptyId(interner) != NameInterner::none;
        const SessionTitleMap& map = titles.cube.titles();
        for (int32_t index = 0; index < static_cast<int32_t>(map.size()); ++index) {
            // Texts without an id match no fact, except "", which also stands for sessions without one.
            const std::string_view session = map.id(index);
            std::optional<int32_t> id = interner.find(session);
            if (!id && session.empty() && !emptyHasId) id = NameInterner::none;
            if (id) titles.byId[static_cast<size_t>(*id + 1)] = index;
        }
        return titles;
    });
}

std::vector<PricedSessionFact> CubeAggregator::sessionFacts() const {
    const SessionFactTable& table = *sessionFactTable();
    std::vector<PricedSessionFact> facts;
    facts.reserve(table.facts.size());
    for (const SessionFactTable::Fact& fact : table.facts)
        facts.push_back(PricedSessionFact{SessionFact{std::string(table.name(fact.session)), std::string(table.name(fact.model)),
                                                      std::string(table.name(fact.project)), std::string(table.name(fact.branch)),
                                                      fact.isSubagent, fact.firstMillis, fact.lastMillis},
                                          fact.usage});
    return facts;
}

int64_t CubeAggregator::sessionCount() const { return distinctSessions(); }

std::shared_ptr<const CubeAggregator::AgentRunTally> CubeAggregator::agentRunTally() const {
    return remembered<AgentRunTally>([](const AgentRunTally&) { return true; }, [this] { return foldAgentRuns(); });
}

CubeAggregator::AgentRunTally CubeAggregator::foldAgentRuns() const {
    FlatIndex<SessionAgent, SessionAgentHash> pairs;
    // An agent's rows often follow one another: the last pair skips the lookup.
    SessionAgent last{0, -1};
    for (const Entry& entry : *entries_) {
        const FactCube::Row& row = entry.row();
        if (row.agent < 0) continue;
        const SessionAgent pair{row.session, row.agent};
        if (pair == last) continue;
        pairs.insert(pair);
        last = pair;
    }
    IdIndex sessions;
    AgentRunTally tally;
    for (const SessionAgent& pair : pairs.keys()) {
        const auto [index, isNew] = sessions.insert(pair.session);
        if (isNew) tally.counts.push_back(0);
        ++tally.counts[index];
    }
    tally.sessions = sessions.keys();
    return tally;
}

std::unordered_map<std::string, int64_t> CubeAggregator::agentRunCounts() const {
    const std::shared_ptr<const AgentRunTally> runs = agentRunTally();
    std::unordered_map<std::string, int64_t> bySession;
    for (size_t index = 0; index < runs->counts.size(); ++index)
        bySession.insert_or_assign(std::string(cube_.interner().name(runs->sessions[index])), runs->counts[index]);
    return bySession;
}

std::vector<int64_t> CubeAggregator::agentRunCountsById() const {
    const std::shared_ptr<const AgentRunTally> runs = agentRunTally();
    const NameInterner& interner = cube_.interner();
    const int32_t empty = SessionFactTable::emptyId(interner);
    std::vector<int64_t> bySession(static_cast<size_t>(interner.count()) + 1, 0);
    // As by name: of ids that read as one text, the last one numbered gives the count.
    for (size_t index = 0; index < runs->counts.size(); ++index) {
        const int32_t id = SessionFactTable::canonicalId(interner, runs->sessions[index], empty);
        bySession[static_cast<size_t>(id + 1)] = runs->counts[index];
    }
    return bySession;
}

int64_t CubeAggregator::agentRunCountOf(int32_t session) const {
    const NameInterner& interner = cube_.interner();
    // Ids that read as one text share their count, which the whole tally settles.
    if (session < 0 || session >= interner.count() || session == SessionFactTable::emptyId(interner)) {
        const std::vector<int64_t> bySession = agentRunCountsById();
        const auto slot = static_cast<size_t>(static_cast<int64_t>(session) + 1);
        return slot < bySession.size() ? bySession[slot] : 0;
    }
    // The summary of one session (the insights' costliest) needs its count alone.
    IdIndex agents;
    int32_t last = -1;
    for (const Entry& entry : *entries_) {
        const FactCube::Row& row = entry.row();
        if (row.session != session || row.agent < 0 || row.agent == last) continue;
        agents.insert(row.agent);
        last = row.agent;
    }
    return static_cast<int64_t>(agents.size());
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
