// StoreReader's complete load of a large store in shares of turn ids, read at once on connections
// that share one snapshot and gathered into the cube a load in one piece would make.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Cube/LoaderQueries.h"
#include "Cube/RowOrder.h"
#include "Cube/RowReader.h"
#include "Cube/StoreReader.h"
#include "Foundation/MemoryAdvice.h"
#include "Foundation/TaskSupport.h"
#include "Store/StoreError.h"

namespace quendar::core {

using namespace cubeload;

namespace cubeload {

std::vector<std::unique_ptr<SQLiteConnection>> openOnOneSnapshot(const std::string& path, size_t count,
                                                                 SQLiteConnection* alongside) {
    constexpr int lockWaitMillis = 100;
    std::vector<std::unique_ptr<SQLiteConnection>> readers;
    // The lock's connection could create the file: not where it is gone.
    std::error_code error;
    if (path.empty() || path == ":memory:" || !std::filesystem::is_regular_file(path, error)) return readers;
    try {
        SQLiteConnection lock(path, false);
        lock.execute("PRAGMA busy_timeout = " + std::to_string(lockWaitMillis));
        lock.execute("BEGIN IMMEDIATE");
        if (alongside != nullptr) alongside->prepare("SELECT COUNT(*) FROM sqlite_schema").step();
        for (size_t i = 0; i < count; ++i) {
            auto reader = std::make_unique<SQLiteConnection>(path, true);
            // A share reads its rows once, in order: a few pages of cache do, and the memory its
            // thread would take for more stays with that thread's allocator after the load.
            reader->execute("PRAGMA cache_size = -256");
            reader->execute("BEGIN");
            reader->prepare("SELECT COUNT(*) FROM sqlite_schema").step();  // the snapshot starts with a read
            readers.push_back(std::move(reader));
        }
        lock.execute("ROLLBACK");
    } catch (const StoreError&) {
        readers.clear();
    }
    return readers;
}

namespace {

// The names of every share but the first, numbered as interning them into the first share's
// names, share after share and each in its own order, would number them, without interning
// them: a name takes the id it has in the earliest share that holds it, so only the names no
// earlier share holds are new. Each share looks its names up on a thread of its own.
struct ShareNaming {
    std::vector<std::vector<int32_t>> ids;    // per share, by its own id (none for the first)
    std::vector<std::vector<int32_t>> added;  // per share, its own ids of the names new there, in order
};

ShareNaming numberShareNames(const std::vector<const NameInterner*>& names, const std::function<void()>& alongside) {
    const size_t count = names.size();
    ShareNaming naming{std::vector<std::vector<int32_t>>(count), std::vector<std::vector<int32_t>>(count)};
    // Each share's names are looked up in each earlier share apart: most names
    // (sessions, agents) are in one share only, and the last share would look in every other.
    // found[i][j]: share i's names' ids in share j, or none.
    std::vector<std::vector<std::vector<int32_t>>> found(count);
    std::vector<std::function<void()>> tasks;
    for (size_t i = 1; i < count; ++i) {
        found[i].resize(i);
        for (size_t j = 0; j < i; ++j) {
            tasks.emplace_back([&, i, j] {
                const NameInterner& own = *names[i];
                const NameInterner& there = *names[j];
                std::vector<int32_t>& ids = found[i][j];
                ids.resize(static_cast<size_t>(own.count()));
                for (int32_t id = 0; id < own.count(); ++id)
                    ids[static_cast<size_t>(id)] = there.find(own.name(id)).value_or(NameInterner::none);
            });
        }
    }
    // The longest task first; a pair of shares a task, on as many threads as processors.
    tasks.insert(tasks.begin(), alongside);
    detail::runOnThreads(tasks, detail::threadsForProcessors());
    int64_t next = names[0]->count();
    for (size_t i = 1; i < count; ++i) {
        std::vector<int32_t>& ids = naming.ids[i];
        ids.assign(static_cast<size_t>(names[i]->count()), NameInterner::none);
        for (size_t id = 0; id < ids.size(); ++id) {
            // The earliest share that holds the name gives its id; earlier shares' ids are known by now.
            size_t share = 0;
            while (share < i && found[i][share][id] == NameInterner::none) ++share;
            if (share == 0) {
                ids[id] = found[i][0][id];
            } else if (share < i) {
                ids[id] = naming.ids[share][static_cast<size_t>(found[i][share][id])];
            } else {
                if (next >= std::numeric_limits<int32_t>::max())
                    throw std::length_error("The usage data holds more distinct names than the fact cube can number.");
                ids[id] = static_cast<int32_t>(next++);
                naming.added[i].push_back(static_cast<int32_t>(id));
            }
        }
    }
    return naming;
}

// Interns the shares' new names into the first share's names, in the order of their ids.
struct NamesAdded {
    NameInterner& into;
    const std::vector<const NameInterner*>& names;
    const std::vector<std::vector<int32_t>>& added;
    std::exception_ptr failure;

    void run() {
        try {
            size_t count = 0;
            for (const std::vector<int32_t>& ids : added) count += ids.size();
            into.reserve(count);
            for (size_t i = 1; i < names.size(); ++i)
                for (const int32_t id : added[i]) into.intern(names[i]->name(id));
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

}  // namespace

}  // namespace cubeload

StoreReader::LoadSplit StoreReader::defaultLoadSplit() {
    constexpr int maxShares = 4;
    constexpr int64_t minTurnsPerShare = 100000;
    const unsigned processors = std::thread::hardware_concurrency();
    return LoadSplit{std::clamp(static_cast<int>(processors / 2), 1, maxShares), minTurnsPerShare};
}

StoreReader::LoadSplit StoreReader::oneShotLoadSplit() {
    // Each share takes two threads, but its grouping thread is busy a fifth of the time or so:
    // a share for every processor keeps them all at work, and a thread whose shares are done
    // takes over part of another's (a usage-only load), so the shares end together.
    constexpr int maxShares = 8;
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return LoadSplit{std::clamp(processors, 1, maxShares), defaultLoadSplit().minTurnsPerShare};
}

std::optional<FactCube> StoreReader::loadCubeInShares() {
    if (split_.maxShares < 2) return std::nullopt;
    uint64_t span = 0;
    int64_t firstId = 0;
    {
        // Sizes the split only: the shares' bounds cover every id whatever the snapshot holds.
        Statement bounds = connection_.prepare("SELECT (SELECT MIN(id) FROM turns), (SELECT MAX(id) FROM turns)");
        if (!bounds.step() || !bounds.optionalInt64(0)) return std::nullopt;
        firstId = bounds.int64(0);
        span = static_cast<uint64_t>(bounds.int64(1)) - static_cast<uint64_t>(firstId) + 1;
    }
    const uint64_t perShare = static_cast<uint64_t>(std::max<int64_t>(split_.minTurnsPerShare, 1));
    const size_t shareCount = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(split_.maxShares), span / perShare));
    if (shareCount < 2) return std::nullopt;

    // One more connection reads the agent runs and titles meanwhile.
    const bool usageOnly = scope_.usageOnly;
    const size_t readers = shareCount + (usageOnly ? 0 : 1);
    std::vector<std::unique_ptr<SQLiteConnection>> connections = openOnOneSnapshot(connection_.path(), readers);
    if (connections.empty()) return std::nullopt;

    struct Share {
        SQLiteConnection* connection = nullptr;
        NameInterner ownNames;
        NameInterner* names = &ownNames;
        int64_t firstId = 0;
        int64_t lastId = 0;
        size_t expectedTurns = 0;
        bool turns = true;  // else the agent runs and titles
        std::optional<RowReader> reader;
        std::exception_ptr failure;
        // A usage-only share is read a piece at a time, so a thread done with its own share can
        // take the far half of what another has left as a share of its own (under `pieces`).
        int64_t next = 0;   // the first id not yet taken
        bool taken = false;  // every id taken
    };
    NameInterner interner;
    std::vector<std::unique_ptr<Share>> shares;
    const uint64_t step = span / shareCount;
    for (size_t i = 0; i < readers; ++i) {
        auto share = std::make_unique<Share>();
        share->connection = connections[i].get();
        share->turns = i < shareCount;
        share->firstId = i == 0 ? INT64_MIN : static_cast<int64_t>(static_cast<uint64_t>(firstId) + step * i);
        share->lastId = i + 1 >= shareCount ? INT64_MAX
                                            : static_cast<int64_t>(static_cast<uint64_t>(firstId) + step * (i + 1) - 1);
        share->expectedTurns = static_cast<size_t>(i + 1 == shareCount ? span - step * i : step);
        share->next = share->firstId;
        if (i == 0) share->names = &interner;
        shares.push_back(std::move(share));
    }
    const PendingChanges pending = readPendingChanges(*shares[0]->connection, 0);

    // The shares' threads do not finish together (the machine's other work, the processors they
    // get), and the slowest share was most of a load's wall time. In a usage-only load, whose
    // shares hold turns alone, a thread that is done splits off the far half of the largest part
    // still unread as a share after that one: the shares still cover the ids in order, each read
    // in id order, and are gathered as those of a split made so in the first place.
    const int64_t lastKnownId = static_cast<int64_t>(static_cast<uint64_t>(firstId) + span - 1);
    const int64_t pieceIds = std::max<int64_t>(split_.pieceIds, 1);
    // Each share split off costs the gathering a little, and memory: at most one for each share,
    // none that would end sooner than splitting it gains.
    const int64_t minSplitIds = 4 * pieceIds;
    const size_t maxSplits = shareCount;
    std::mutex pieces;
    std::vector<std::unique_ptr<Share>> splitOff;
    bool stopSplitting = false;
    // The ids a share has yet to take, as far as the store's ids went when the split was sized.
    auto unread = [&](const Share& share) -> int64_t {
        const int64_t from = std::max(share.next, firstId);
        const int64_t to = std::min(share.lastId, lastKnownId);
        return share.taken || to < from ? 0 : to - from + 1;
    };
    // The next piece of a share's ids, or none once they are all taken. The first share's first
    // piece also takes the ids below the smallest known, the last share's last those above the
    // largest.
    auto nextPiece = [&](Share& share) -> std::optional<std::pair<int64_t, int64_t>> {
        std::lock_guard lock(pieces);
        if (stopSplitting || share.taken) return std::nullopt;
        const int64_t from = share.next;
        const int64_t base = std::max(from, firstId);
        int64_t to = share.lastId;
        if (base < lastKnownId - (pieceIds - 1) && base + (pieceIds - 1) < share.lastId) to = base + (pieceIds - 1);
        share.taken = to == share.lastId;
        if (!share.taken) share.next = to + 1;
        return std::pair{from, to};
    };
    // A new share of the far half of the largest part unread, or none when none is worth it.
    auto splitLargest = [&](SQLiteConnection* connection) -> Share* {
        std::lock_guard lock(pieces);
        if (stopSplitting || splitOff.size() >= maxSplits) return nullptr;
        Share* largest = nullptr;
        int64_t most = 0;
        auto consider = [&](Share& share) {
            if (!share.turns) return;
            const int64_t left = unread(share);
            if (left > most) {
                most = left;
                largest = &share;
            }
        };
        for (const auto& share : shares) consider(*share);
        for (const auto& share : splitOff) consider(*share);
        if (largest == nullptr || most < minSplitIds) return nullptr;
        const int64_t from = std::max(largest->next, firstId);
        auto split = std::make_unique<Share>();
        split->connection = connection;
        split->firstId = from + most / 2;
        split->lastId = largest->lastId;
        split->next = split->firstId;
        split->expectedTurns = static_cast<size_t>(most - most / 2);
        largest->lastId = split->firstId - 1;
        splitOff.push_back(std::move(split));
        return splitOff.back().get();
    };

    auto load = [usageOnly, &nextPiece](Share& share, bool first) {
        try {
            SQLiteConnection& connection = *share.connection;
            RowReader& reader = share.reader.emplace(*share.names, FactCube::Keys{}, registerRowFunctions(connection), true, true);
            auto run = [&](const char* sql, int64_t from, int64_t to) {
                Statement statement = connection.prepare(sql);
                if (share.turns) statement.bind(nullptr, from, to);
                runLoader(statement, reader);
            };
            if (share.turns) {
                reader.grouper().expectTurns(share.expectedTurns);  // so they are not copied on the way
                reader.grouper().releaseCallsAsTaken();             // the turns come in id order
            }
            if (first && !usageOnly) {
                // The first share gathers every row: room for all tool rows. Its usage rows get
                // theirs once every share has been read and their count is known.
                Statement calls = connection.prepare("SELECT COUNT(*) FROM turn_tools");
                if (calls.step())
                    reader.grouper().expectToolRows(2 * static_cast<size_t>(std::max<int64_t>(calls.int64(0), 0)));
            }
            if (share.turns && usageOnly) {
                while (const auto piece = nextPiece(share)) run(usageTurnStatements.range, piece->first, piece->second);
            } else if (share.turns) {
                run(rangeToolsSql, share.firstId, share.lastId);
                run(turnStatements.range, share.firstId, share.lastId);
            } else {
                run(allAgentsSql, 0, 0);
                run(allTitlesSql, 0, 0);
            }
            reader.finish();
            // What only grouping needed goes now, while other shares are still read, so the
            // gathered table does not come on top of it. The first share keeps its rows' numbers.
            reader.grouper().releaseGroupingState(first);
        } catch (...) {
            share.failure = std::current_exception();
        }
    };
    // Reads a share, then, in a usage-only load, shares split off the others while any is worth it.
    auto read = [&](Share& share, bool first) {
        load(share, first);
        if (!usageOnly) return;
        if (share.failure) {
            std::lock_guard lock(pieces);
            stopSplitting = true;
            return;
        }
        while (Share* split = splitLargest(share.connection)) {
            load(*split, false);
            if (split->failure) {
                std::lock_guard lock(pieces);
                stopSplitting = true;
                return;
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(shares.size());  // nothing may throw between starting and joining them
    for (size_t i = 1; i < shares.size(); ++i) {
        Share& share = *shares[i];
        try {
            threads.emplace_back([&share, &read] {
                detail::nameCurrentThread("qm.cube.share");
                read(share, false);
            });
        } catch (const std::system_error&) {
            read(share, false);  // no thread to be had: slower, not wrong
        }
    }
    read(*shares[0], true);
    for (std::thread& thread : threads) thread.join();
    for (auto& split : splitOff) shares.push_back(std::move(split));
    splitOff.clear();
    for (const auto& share : shares)
        if (share->failure) std::rethrow_exception(share->failure);
    // The shares split off go after the one they came from: the turn shares in id order, the
    // runs and titles' share (none in a usage-only load) last.
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) {
        if (a->turns != b->turns) return a->turns;
        return a->turns && a->firstId < b->firstId;
    });

    RowGrouper& gathered = shares[0]->reader->grouper();
    std::vector<const NameInterner*> shareNames;
    for (const auto& share : shares) shareNames.push_back(share->names);
    std::vector<RowGrouper*> others;
    for (size_t i = 1; i < shares.size(); ++i) others.push_back(&shares[i]->reader->grouper());
    size_t usageRows = 0;
    for (const auto& share : shares) usageRows += share->reader->grouper().usageRowCount();
    ShareNaming naming = numberShareNames(shareNames, [&] {
        // The grouping state the shares' threads let go stays with their allocators' arenas: given
        // back first, the gathered table does not come on top of it (more so with shares split off).
        if (usageOnly) memory::releaseFreedMemory();
        gathered.expectUsageRows(usageRows);
    });
    size_t addedNames = 0;
    for (const std::vector<int32_t>& ids : naming.added) addedNames += ids.size();
    const int64_t nameCount = static_cast<int64_t>(interner.count()) + static_cast<int64_t>(addedNames);
    // The gathering needs only the names' ids: the texts join the first share's names meanwhile.
    NamesAdded namesAdded{interner, shareNames, naming.added, nullptr};
    std::thread adding;
    try {
        adding = std::thread([&namesAdded] { namesAdded.run(); });
    } catch (const std::system_error&) {
        namesAdded.run();  // no thread to be had: slower, not wrong
    }
    const bool compact = !scope_.usageOnly;
    NameInterner names;
    std::vector<RowGrouper::ShareNumbers> numbers;
    try {
        for (size_t i = 1; i < shares.size(); ++i)
            numbers.push_back(gathered.numbersOf(std::move(naming.ids[i]), *others[i - 1]));
        gathered.expectShares(others, numbers, nameCount);
        for (RowGrouper* share : others) gathered.absorbMetadata(*share);
        auto absorbServerRows = [&] {
            for (size_t i = 1; i < shares.size(); ++i) gathered.absorbServerRows(*others[i - 1], numbers[i - 1]);
        };
        // The names the cube keeps were made on the shares' threads, among what those threads freed
        // since: copied here (this thread's memory) while the rows are gathered, they leave nothing
        // behind there, so all of it can go back once the shares go. Not for a narrowed load, whose
        // caller only waits for its answer. The runs and titles are taken as they are: the share
        // that reads them made little else.
        auto copyNames = [&] {
            if (!compact) return;
            if (adding.joinable()) adding.join();
            if (!namesAdded.failure) names = NameInterner(interner);
        };
        // Last: runTogether runs its last task on this thread.
        detail::runTogether({[&] { gathered.gatherToolRows(others, numbers); },
                             [&] { gathered.gatherUsageRows(others, numbers); }, absorbServerRows, copyNames});
    } catch (...) {
        if (adding.joinable()) adding.join();  // it reads the shares' names
        throw;
    }
    if (adding.joinable()) adding.join();
    if (namesAdded.failure) std::rethrow_exception(namesAdded.failure);
    for (size_t i = 1; i < shares.size(); ++i) shares[i]->reader.reset();
    gathered.finishShares();
    FactCube::Rows rows = gathered.takeRows();
    FactCube::ToolRows toolRows = gathered.takeToolRows();
    FactCube::Keys keys = gathered.takeKeys();
    if (!compact) names = std::move(interner);
    FactCube::Agents agents = gathered.takeAgents();
    FactCube::Titles titles = gathered.takeTitles();
    if (compact) {
        shares.clear();
        connections.clear();
        interner = NameInterner();
        memory::releaseFreedMemory();
    } else {
        // Letting the shares and their connections go is left to a thread of their own.
        if (lettingGo_.joinable()) lettingGo_.join();
        try {
            lettingGo_ = std::thread([shares = std::move(shares), connections = std::move(connections)]() mutable {
                shares.clear();
                connections.clear();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the work handed to it took them along and let them go here.
        }
    }
    orderRows(rows, toolRows, names, keys);
    names.settle();  // refreshes copy it
    const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(rows, now_());
    sharesOfLastLoad_ = static_cast<int>(shareCount);
    return FactCube(std::move(rows), std::move(toolRows), std::move(names), std::move(keys), std::move(agents),
                    std::move(titles), refreshFrom, pending.latestSeq);
}

}  // namespace quendar::core
