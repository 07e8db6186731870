// StoreReader's complete load of a large store in shares of turn ids, read at once on connections
// that share one snapshot and gathered into the cube a load in one piece would make.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Cube/LoaderQueries.h"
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
    // Each share's names are looked up in each earlier share on a thread of their own: most names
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
    tasks.push_back(alongside);
    detail::runTogether(tasks);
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
    // Each share takes two threads (reading and grouping); more shares than processors but two
    // only wait for one another.
    constexpr int maxShares = 8;
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return LoadSplit{std::clamp(processors >= 4 ? processors - 2 : processors, 1, maxShares),
                     defaultLoadSplit().minTurnsPerShare};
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
        if (i == 0) share->names = &interner;
        shares.push_back(std::move(share));
    }
    const PendingChanges pending = readPendingChanges(*shares[0]->connection, 0);

    auto load = [usageOnly](Share& share, bool first) {
        try {
            SQLiteConnection& connection = *share.connection;
            RowReader& reader = share.reader.emplace(*share.names, FactCube::Keys{}, registerRowFunctions(connection), true, true);
            auto run = [&](const char* sql) {
                Statement statement = connection.prepare(sql);
                if (share.turns) statement.bind(nullptr, share.firstId, share.lastId);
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
            if (share.turns) {
                if (!usageOnly) run(rangeToolsSql);
                run(rangeTurnsSql);
            } else {
                run(allAgentsSql);
                run(allTitlesSql);
            }
            reader.finish();
        } catch (...) {
            share.failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(shares.size());  // nothing may throw between starting and joining them
    for (size_t i = 1; i < shares.size(); ++i) {
        Share& share = *shares[i];
        try {
            threads.emplace_back([&share, &load] {
                detail::nameCurrentThread("qm.cube.share");
                load(share, false);
            });
        } catch (const std::system_error&) {
            load(share, false);  // no thread to be had: slower, not wrong
        }
    }
    load(*shares[0], true);
    for (std::thread& thread : threads) thread.join();
    for (const auto& share : shares)
        if (share->failure) std::rethrow_exception(share->failure);

    RowGrouper& gathered = shares[0]->reader->grouper();
    gathered.releaseGroupingState(true);
    std::vector<const NameInterner*> shareNames;
    for (const auto& share : shares) shareNames.push_back(share->names);
    // What only grouping needed goes first, so the gathered table does not come on top of it.
    std::vector<RowGrouper*> others;
    {
        std::vector<std::function<void()>> releases;
        for (size_t i = 1; i < shares.size(); ++i) {
            RowGrouper& share = shares[i]->reader->grouper();
            others.push_back(&share);
            releases.emplace_back([&share] { share.releaseGroupingState(false); });
        }
        detail::runTogether(releases);
    }
    // The table the usage rows are gathered into is made ready meanwhile.
    size_t usageRows = 0;
    for (const auto& share : shares) usageRows += share->reader->grouper().usageRowCount();
    ShareNaming naming = numberShareNames(shareNames, [&] { gathered.expectUsageRows(usageRows); });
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
    std::vector<RowGrouper::ShareNumbers> numbers;
    try {
        for (size_t i = 1; i < shares.size(); ++i)
            numbers.push_back(gathered.numbersOf(std::move(naming.ids[i]), *others[i - 1]));
        auto each = [&](auto&& absorb) {
            return [&, absorb] {
                for (size_t i = 1; i < shares.size(); ++i) absorb(*others[i - 1], numbers[i - 1]);
            };
        };
        using Numbers = RowGrouper::ShareNumbers;
        const auto absorbToolRows =
            each([&](RowGrouper& share, const Numbers& shareNumbers) { gathered.absorbToolRows(share, shareNumbers); });
        const auto absorbServerRowsAndMetadata = each([&](RowGrouper& share, const Numbers& shareNumbers) {
            gathered.absorbServerRowsAndMetadata(share, shareNumbers);
        });
        gathered.expectShares(others, numbers, nameCount);
        detail::runTogether({absorbToolRows, [&] { gathered.gatherUsageRows(others, numbers); },
                             absorbServerRowsAndMetadata});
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
    // The names and metadata the cube keeps were made on the shares' threads, among what those
    // threads freed since: copied here, they leave nothing behind there, so all of it can go
    // back. Not for a narrowed load, whose caller only waits for its answer.
    const bool compact = !scope_.usageOnly;
    NameInterner names = compact ? NameInterner(interner) : std::move(interner);
    FactCube::Agents agents = compact ? FactCube::Agents(gathered.agents()) : gathered.takeAgents();
    FactCube::Titles titles = compact ? FactCube::Titles(gathered.titles()) : gathered.takeTitles();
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
    names.settle();  // refreshes copy it
    const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(rows, now_());
    sharesOfLastLoad_ = static_cast<int>(shareCount);
    return FactCube(std::move(rows), std::move(toolRows), std::move(names), std::move(keys), std::move(agents),
                    std::move(titles), refreshFrom, pending.latestSeq);
}

}  // namespace quendar::core
