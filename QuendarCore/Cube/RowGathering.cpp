// RowGrouper's gathering of the shares of a split load into the grouper of the first share.

#include "Cube/RowGrouper.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "Foundation/MemoryAdvice.h"
#include "Foundation/TaskSupport.h"

namespace quendar::core::cubeload {

void RowGrouper::releaseGroupingState(bool keepRowNumbers) {
    Table<ToolCallEntry>().swap(calls_);
    std::vector<int32_t>().swap(callIds_);
    std::vector<size_t>().swap(callsByName_);
    callNames_ = NameInterner();
    // The room made ahead for rows never read goes, so the gathered rows do not come on top of
    // it; the gathering share's tool rows take in the others' and keep theirs.
    releaseSpareRoom(rows_);
    toolSlots_ = RowSlots();  // tool rows are gathered by parts of their own
    if (keepRowNumbers) return;
    releaseSpareRoom(toolRows_);
    releaseSpareRoom(serverRows_);
    usageSlots_ = RowSlots();
    serverSlots_ = RowSlots();
}

void RowGrouper::expectShares(const std::vector<RowGrouper*>& shares, const std::vector<ShareNumbers>& numbers,
                              int64_t names) {
    // A usage row can only meet an equal one of another share where its session has rows in
    // more than one share: the rows of every other session follow as they are, unlooked-for.
    // The shares mark their sessions at once.
    const size_t count = shares.size() + 1;
    std::vector<std::vector<char>> present(count);
    std::vector<std::function<void()>> tasks;
    for (size_t source = 0; source < count; ++source) {
        tasks.emplace_back([&, source] {
            std::vector<char>& marks = present[source];
            marks.assign(static_cast<size_t>(names), 0);
            const FactCube::Rows& rows = source == 0 ? rows_ : shares[source - 1]->rows_;
            for (const FactCube::Row& row : rows) {
                const int32_t session = source == 0 ? row.session : numbers[source - 1].id(row.session);
                if (session >= 0) marks[static_cast<size_t>(session)] = 1;
            }
        });
    }
    // A usage-only load may hold more shares than processors.
    detail::runOnThreads(tasks, detail::threadsForProcessors());
    sessionAcrossShares_.assign(static_cast<size_t>(names), 0);
    for (size_t session = 0; session < sessionAcrossShares_.size(); ++session) {
        int holding = 0;
        for (const std::vector<char>& marks : present) holding += marks[session];
        sessionAcrossShares_[session] = holding > 1 ? 1 : 0;
    }

    size_t tools = toolRows_.size(), servers = serverRows_.size();
    for (const RowGrouper* share : shares) {
        tools += share->toolRows_.size();
        servers += share->serverRows_.size();
    }
    serverSlots_.expect(servers);
    reserveAdvised(toolRows_, tools + servers);  // the server rows follow the tool rows at the end
    reserveAdvised(serverRows_, servers);
}

// Faults in the pages the next `more` elements of the table's room take.
template <typename T>
void RowGrouper::populateInParts(Table<T>& table, size_t more) {
    const size_t end = std::min(table.size() + more, table.capacity());
    if (end <= table.size()) return;
    memory::populateForWritingInParts(table.data() + table.size(), (end - table.size()) * sizeof(T));
}

RowGrouper::ShareNumbers RowGrouper::numbersOf(std::vector<int32_t> ids, const RowGrouper& share) {
    ShareNumbers numbers;
    numbers.ids = std::move(ids);
    for (FactCube::Names names : share.nameSets_.keys()) {
        for (int32_t* id : {&names.model, &names.project, &names.branch, &names.effort, &names.entrypoint,
                            &names.serviceTier, &names.stopReason, &names.skill, &names.plugin, &names.mcpServer})
            *id = numbers.id(*id);
        numbers.nameSets.push_back(nameSets_.insert(names).first);
    }
    for (const FactCube::ToolKey& key : share.toolKeys_.keys())
        numbers.toolKeys.push_back(toolKeys_.insert(FactCube::ToolKey{numbers.nameSets[key.names], numbers.id(key.name),
                                                                     numbers.id(key.detail), key.isServer})
                                       .first);
    return numbers;
}

void RowGrouper::expectUsageRows(size_t rows) {
    FactCube::Rows room;
    room.reserve(rows);
    memory::adviseHugePages(room.data(), room.capacity() * sizeof(FactCube::Row));
    memory::populateForWritingInParts(room.data(), rows * sizeof(FactCube::Row));
    gatheredRows_.swap(room);
}

void RowGrouper::gatherUsageRows(const std::vector<RowGrouper*>& shares, const std::vector<ShareNumbers>& numbers) {
    // Source 0 is this grouper's own rows, already numbered here; source k the rows of shares[k - 1].
    const size_t count = shares.size() + 1;
    auto rowsOf = [&](size_t source) -> FactCube::Rows& { return source == 0 ? rows_ : shares[source - 1]->rows_; };
    struct Scan {
        int64_t lowest = std::numeric_limits<int64_t>::max();
        int64_t highest = std::numeric_limits<int64_t>::min();
        std::vector<uint32_t> across;  // rows whose session has rows in other shares
    };
    std::vector<Scan> scans(count);
    auto eachSource = [&](auto&& work) {
        std::vector<std::function<void()>> tasks;
        for (size_t source = 0; source < count; ++source) tasks.emplace_back([&work, source] { work(source); });
        detail::runOnThreads(tasks, detail::threadsForProcessors());
    };
    eachSource([&](size_t source) {
        Scan& scan = scans[source];
        const FactCube::Rows& rows = rowsOf(source);
        for (size_t index = 0; index < rows.size(); ++index) {
            const FactCube::Row& row = rows[index];
            scan.lowest = std::min<int64_t>(scan.lowest, row.quarterHour);
            scan.highest = std::max<int64_t>(scan.highest, row.quarterHour);
            if (source > 0 && !sessionStaysInOneShare(numbers[source - 1].id(row.session)))
                scan.across.push_back(static_cast<uint32_t>(index));
        }
    });
    size_t all = 0;
    int64_t lowest = std::numeric_limits<int64_t>::max();
    int64_t highest = std::numeric_limits<int64_t>::min();
    for (size_t source = 0; source < count; ++source) {
        all += rowsOf(source).size();
        lowest = std::min(lowest, scans[source].lowest);
        highest = std::max(highest, scans[source].highest);
    }
    const uint64_t quarters = all == 0 ? 0 : static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest) + 1;
    if (all == 0 || quarters > std::max<uint64_t>(all * 4, 1 << 20)) {
        // A span too wide to count its quarters: gathered one after another, then sorted.
        FactCube::Rows().swap(gatheredRows_);
        reserveAdvised(rows_, all);
        populateInParts(rows_, all - rows_.size());
        for (size_t i = 0; i < shares.size(); ++i) absorbUsageRows(*shares[i], numbers[i]);
        orderUsageRows();
        return;
    }

    // Which rows of a session across shares meet an equal row of an earlier share, in share
    // order as absorbing them one after another would find them. A row not found here is new and
    // numbered after this grouper's rows, in the order they come (`added`).
    struct Added {
        uint32_t source = 0;
        uint32_t index = 0;
        FactCube::Row key;  // in this grouper's numbers
    };
    struct Merge {
        FactCube::Row from;  // as the share holds it
        size_t source = 0;   // the share's
        size_t targetSource = 0;
        uint32_t targetIndex = 0;
    };
    const size_t ownRows = rows_.size();
    std::vector<Added> added;
    std::vector<Merge> merges;
    std::vector<std::vector<uint32_t>> merged(count);   // per source, ascending
    std::vector<std::vector<uint32_t>> targets(count);  // per source, rows that others merge into
    for (size_t source = 1; source < count; ++source) {
        const ShareNumbers& shareNumbers = numbers[source - 1];
        const FactCube::Rows& rows = rowsOf(source);
        for (const uint32_t index : scans[source].across) {
            const FactCube::Row& from = rows[index];
            FactCube::Row key;
            key.quarterHour = from.quarterHour;
            key.session = shareNumbers.id(from.session);
            key.agent = shareNumbers.id(from.agent);
            key.names = shareNumbers.nameSets[from.names];
            const uint64_t group = mixBits(mixBits(static_cast<uint64_t>(key.quarterHour)) ^ static_cast<uint32_t>(key.session));
            const uint64_t rest = mixBits(pair(key.agent, static_cast<int32_t>(key.names)));
            const size_t next = ownRows + added.size();
            const uint32_t number = usageSlots_.findOrAdd(group, rest, next, [&](uint32_t candidate) {
                const FactCube::Row& row = candidate < ownRows ? rows_[candidate] : added[candidate - ownRows].key;
                return row.quarterHour == key.quarterHour && row.session == key.session && row.agent == key.agent &&
                       row.names == key.names;
            });
            if (number == next) {
                added.push_back(Added{static_cast<uint32_t>(source), index, key});
                continue;
            }
            merged[source].push_back(index);
            const size_t targetSource = number < ownRows ? 0 : added[number - ownRows].source;
            const uint32_t targetIndex = number < ownRows ? number : added[number - ownRows].index;
            merges.push_back(Merge{from, source, targetSource, targetIndex});
            targets[targetSource].push_back(targetIndex);
        }
    }
    usageSlots_ = RowSlots();  // its numbers are not the gathered rows'
    for (std::vector<uint32_t>& rows : targets) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }

    // Counted by quarter hour per source: where each source's rows of a quarter start follows
    // from the rows of that quarter in earlier quarters and earlier sources, which is the stable
    // time order of the rows taken source after source.
    std::vector<std::vector<uint32_t>> next(count);
    eachSource([&](size_t source) {
        std::vector<uint32_t>& counts = next[source];
        counts.assign(static_cast<size_t>(quarters), 0);
        const FactCube::Rows& rows = rowsOf(source);
        const std::vector<uint32_t>& skipped = merged[source];
        for (const FactCube::Row& row : rows) ++counts[static_cast<size_t>(row.quarterHour - lowest)];
        for (const uint32_t index : skipped) --counts[static_cast<size_t>(rows[index].quarterHour - lowest)];
    });
    const size_t total = all - merges.size();
    uint32_t at = 0;
    for (size_t quarter = 0; quarter < quarters; ++quarter) {
        for (size_t source = 0; source < count; ++source) {
            uint32_t& start = next[source][quarter];
            const uint32_t rows = start;
            start = at;
            at += rows;
        }
    }

    FactCube::Rows gathered;
    gathered.swap(gatheredRows_);
    if (gathered.capacity() < total) {
        gathered.reserve(total);
        memory::adviseHugePages(gathered.data(), gathered.capacity() * sizeof(FactCube::Row));
        memory::populateForWritingInParts(gathered.data(), total * sizeof(FactCube::Row));
    }
    gathered.resize(total);
    struct Deferred {
        uint32_t place = 0;
        uint32_t index = 0;
    };
    std::vector<std::vector<Deferred>> deferred(count);  // fresh rows whose measure is not packed
    std::vector<std::vector<uint32_t>> targetPlaces(count);
    eachSource([&](size_t source) {
        const FactCube::Rows& rows = rowsOf(source);
        uint32_t* place = next[source].data();
        const std::vector<uint32_t>& skipped = merged[source];
        const std::vector<uint32_t>& targeted = targets[source];
        std::vector<uint32_t>& targetPlace = targetPlaces[source];
        targetPlace.resize(targeted.size());
        size_t skip = 0, target = 0;
        FactCube::Row* out = gathered.data();
        for (size_t index = 0; index < rows.size(); ++index) {
            if (skip < skipped.size() && skipped[skip] == index) {
                ++skip;
                continue;
            }
            const FactCube::Row& from = rows[index];
            const uint32_t to = place[from.quarterHour - lowest]++;
            if (target < targeted.size() && targeted[target] == index) targetPlace[target++] = to;
            if (source == 0) {
                out[to] = from;
                continue;
            }
            const ShareNumbers& shareNumbers = numbers[source - 1];
            FactCube::Row fresh;
            fresh.quarterHour = from.quarterHour;
            fresh.session = shareNumbers.id(from.session);
            fresh.agent = shareNumbers.id(from.agent);
            fresh.names = shareNumbers.nameSets[from.names];
            fresh.firstOffset = std::min(offsetInQuarter(from.quarterHour, from.firstMillis()), from.firstOffset);
            fresh.lastOffset = std::max(offsetInQuarter(from.quarterHour, from.firstMillis()), from.lastOffset);
            if (!from.measure.isNarrow() || !fresh.measure.tryAdd(from.measure.raw(), from.measure.extra()))
                deferred[source].push_back(Deferred{to, static_cast<uint32_t>(index)});
            out[to] = fresh;
        }
        // The rows that meet earlier ones were copied: a share's rows go now unless their sums
        // are still to be taken.
        if (deferred[source].empty()) FactCube::Rows().swap(rowsOf(source));
    });
    // What the threads could not add without this grouper's sums, in the order absorbing takes
    // it: a share's own rows, then its rows that meet earlier ones.
    auto placeOf = [&](size_t source, uint32_t index) {
        const std::vector<uint32_t>& targeted = targets[source];
        return targetPlaces[source][static_cast<size_t>(std::lower_bound(targeted.begin(), targeted.end(), index) - targeted.begin())];
    };
    size_t merge = 0;
    for (size_t source = 1; source < count; ++source) {
        RowGrouper& share = *shares[source - 1];
        for (const Deferred& fresh : deferred[source])
            usageSums_.add(gathered[fresh.place].measure, share.rows_[fresh.index].measure, share.usageSums_);
        for (; merge < merges.size() && merges[merge].source == source; ++merge) {
            const Merge& from = merges[merge];
            FactCube::Row& row = gathered[placeOf(from.targetSource, from.targetIndex)];
            usageSums_.add(row.measure, from.from.measure, share.usageSums_);
            row.firstOffset = std::min(row.firstOffset, from.from.firstOffset);
            row.lastOffset = std::max(row.lastOffset, from.from.lastOffset);
        }
        FactCube::Rows().swap(share.rows_);
    }
    rows_.swap(gathered);
    rowsOrdered_ = true;
}

void RowGrouper::absorbUsageRows(RowGrouper& share, const ShareNumbers& numbers) {
    for (const FactCube::Row& from : share.rows_) {
        const int32_t session = numbers.id(from.session);
        const int32_t agent = numbers.id(from.agent);
        const uint32_t nameSet = numbers.nameSets[from.names];
        FactCube::Row* row = nullptr;
        if (sessionStaysInOneShare(session)) {
            // No earlier share holds a row of this session, and no later one will look for it.
            FactCube::Row fresh;
            fresh.quarterHour = from.quarterHour;
            fresh.session = session;
            fresh.agent = agent;
            fresh.names = nameSet;
            fresh.firstOffset = fresh.lastOffset = offsetInQuarter(from.quarterHour, from.firstMillis());
            makeRoom(rows_);
            rows_.push_back(fresh);
            row = &rows_.back();
        } else {
            row = &rows_[usageRow(from.quarterHour, session, agent, nameSet, from.firstMillis())];
        }
        usageSums_.add(row->measure, from.measure, share.usageSums_);
        row->firstOffset = std::min(row->firstOffset, from.firstOffset);
        row->lastOffset = std::max(row->lastOffset, from.lastOffset);
    }
    FactCube::Rows().swap(share.rows_);
}

void RowGrouper::gatherToolRows(const std::vector<RowGrouper*>& shares, const std::vector<ShareNumbers>& numbers) {
    // Source 0 is this grouper's own rows, already numbered here; source k the rows of shares[k - 1].
    const size_t count = shares.size() + 1;
    auto rowsOf = [&](size_t source) -> FactCube::ToolRows& { return source == 0 ? toolRows_ : shares[source - 1]->toolRows_; };
    const std::vector<FactCube::ToolKey>& keys = toolKeys_.keys();
    auto keyOf = [&](size_t source, const FactCube::ToolRow& row) {
        return source == 0 ? row.tool : numbers[source - 1].toolKeys[row.tool];
    };
    size_t all = 0;
    for (size_t source = 0; source < count; ++source) all += rowsOf(source).size();
    const size_t ownRows = toolRows_.size();
    if (all == ownRows) return;  // no share has any

    // A row meets only a row of its own quarter hour and key, so the quarter hours are dealt out
    // among a few parts, each on a thread of its own, and each part meets its rows in share order
    // as taking the shares one after another would.
    constexpr size_t parts = 4;
    struct Seen {
        int32_t quarter = 0;
        uint32_t tool = 0;
        uint32_t source = 0;
        uint32_t index = 0;
    };
    struct Meeting {
        uint32_t source = 0;
        uint32_t index = 0;
        uint32_t targetSource = 0;
        uint32_t targetIndex = 0;
    };
    std::vector<std::vector<Meeting>> meetings(parts);
    std::vector<std::vector<char>> meets(count);  // per source: 1 for a row that meets an earlier one
    std::vector<std::function<void()>> tasks;
    for (size_t part = 0; part < parts; ++part) {
        tasks.emplace_back([&, part] {
            RowSlots slots;
            slots.expect(all / parts + all / (4 * parts));
            std::vector<Seen> seen;
            seen.reserve(all / parts + all / (4 * parts));
            // Most rows meet none, so each lookup is a miss in a table larger than the caches: the
            // slots of the rows a few steps ahead are fetched while the ones before are looked up.
            struct Ahead {
                int32_t quarter;
                uint32_t key;
                uint32_t index;
                uint64_t contextHash;
                uint64_t keyHash;
            };
            constexpr size_t reach = 16;
            std::array<Ahead, reach> ahead;
            for (size_t source = 0; source < count; ++source) {
                const FactCube::ToolRows& rows = rowsOf(source);
                size_t first = 0, last = 0;  // the rows fetched and not yet looked up, in order
                auto lookUp = [&](const Ahead& row) {
                    const size_t next = seen.size();
                    const uint32_t number = slots.findOrAdd(row.contextHash, row.keyHash, next, [&](uint32_t candidate) {
                        return seen[candidate].quarter == row.quarter && seen[candidate].tool == row.key;
                    });
                    if (number == next) {
                        seen.push_back(Seen{row.quarter, row.key, static_cast<uint32_t>(source), row.index});
                        return;
                    }
                    // Another part's rows are other elements of the same table.
                    meets[source][row.index] = 1;
                    meetings[part].push_back(
                        Meeting{static_cast<uint32_t>(source), row.index, seen[number].source, seen[number].index});
                };
                for (size_t index = 0; index < rows.size(); ++index) {
                    const FactCube::ToolRow& row = rows[index];
                    if (static_cast<uint32_t>(row.quarterHour) % parts != part) continue;
                    if (last - first == reach) lookUp(ahead[first++ % reach]);
                    const uint32_t key = keyOf(source, row);
                    Ahead& fetched = ahead[last++ % reach];
                    fetched = Ahead{row.quarterHour, key, static_cast<uint32_t>(index),
                                    hashOf(Context{row.quarterHour, keys[key].names}), mixBits(key)};
                    slots.prefetch(fetched.contextHash, fetched.keyHash);
                }
                while (first < last) lookUp(ahead[first++ % reach]);
            }
        });
    }
    for (size_t source = 1; source < count; ++source) meets[source].assign(rowsOf(source).size(), 0);
    detail::runTogether(tasks);
    std::vector<Meeting> met;
    for (const std::vector<Meeting>& part : meetings) met.insert(met.end(), part.begin(), part.end());
    std::vector<std::vector<Meeting>>().swap(meetings);
    std::sort(met.begin(), met.end(), [](const Meeting& a, const Meeting& b) {
        return a.source != b.source ? a.source < b.source : a.index < b.index;
    });

    // The rows that meet none follow this grouper's own, share after share, each in its order.
    std::vector<size_t> start(count + 1, 0);
    start[1] = ownRows;
    {
        size_t at = 0;
        for (size_t source = 1; source < count; ++source) {
            size_t meeting = 0;
            while (at < met.size() && met[at].source == source) ++at, ++meeting;
            start[source + 1] = start[source] + rowsOf(source).size() - meeting;
        }
    }
    // Made ready only now: the shares' usage rows go meanwhile, and the peak with them.
    const size_t total = start[count];
    reserveAdvised(toolRows_, total);
    populateInParts(toolRows_, total - ownRows);
    toolRows_.resize(total);
    struct Deferred {
        uint32_t place = 0;
        uint32_t index = 0;
    };
    std::vector<std::vector<Deferred>> deferred(count);  // rows whose measure is not packed
    std::vector<std::vector<uint32_t>> places(count);    // of every share's rows that met none
    tasks.clear();
    for (size_t source = 1; source < count; ++source) {
        tasks.emplace_back([&, source] {
            const FactCube::ToolRows& rows = rowsOf(source);
            const std::vector<char>& meeting = meets[source];
            std::vector<uint32_t>& place = places[source];
            place.resize(rows.size());
            FactCube::ToolRow* out = toolRows_.data();
            size_t to = start[source];
            for (size_t index = 0; index < rows.size(); ++index) {
                if (meeting[index] != 0) continue;
                const FactCube::ToolRow& from = rows[index];
                FactCube::ToolRow fresh;
                fresh.quarterHour = from.quarterHour;
                fresh.tool = keyOf(source, from);
                if (!from.measure.isNarrow() || !fresh.measure.tryAdd(from.measure.raw(), from.measure.extra()))
                    deferred[source].push_back(Deferred{static_cast<uint32_t>(to), static_cast<uint32_t>(index)});
                place[index] = static_cast<uint32_t>(to);
                out[to++] = fresh;
            }
        });
    }
    detail::runTogether(tasks);
    // What needs this grouper's sums, in the order taking the shares one after another adds it:
    // a share's own rows, then its rows that meet earlier ones.
    size_t meeting = 0;
    for (size_t source = 1; source < count; ++source) {
        RowGrouper& share = *shares[source - 1];
        for (const Deferred& fresh : deferred[source])
            toolSums_.add(toolRows_[fresh.place].measure, share.toolRows_[fresh.index].measure, share.toolSums_);
        for (; meeting < met.size() && met[meeting].source == source; ++meeting) {
            const Meeting& from = met[meeting];
            const size_t target = from.targetSource == 0 ? from.targetIndex : places[from.targetSource][from.targetIndex];
            toolSums_.add(toolRows_[target].measure, share.toolRows_[from.index].measure, share.toolSums_);
        }
    }
    for (size_t source = 1; source < count; ++source) FactCube::ToolRows().swap(rowsOf(source));
}

void RowGrouper::absorbServerRows(RowGrouper& share, const ShareNumbers& numbers) {
    mergeToolRows(serverSlots_, serverRows_, serverSums_, share.serverRows_, share.serverSums_, numbers,
                  toolKeys_.keys());
}

void RowGrouper::absorbMetadata(RowGrouper& share) {
    // Only one share reads the runs and titles: taken over whole.
    if (agents_.empty()) {
        agents_ = std::move(share.agents_);
        share.agents_ = FactCube::Agents();
    } else {
        agents_.insertAll(share.agents_);
    }
    if (titles_.empty()) {
        titles_ = std::move(share.titles_);
        share.titles_ = FactCube::Titles();
        return;
    }
    const FactCube::Titles& titles = share.titles_;
    for (int32_t index = 0; index < static_cast<int32_t>(titles.size()); ++index)
        titles_.insert_or_assign(titles.id(index), titles.custom(index), titles.generated(index));
}

// Tool rows of a share: each finds or makes its row here under the same quarter hour and
// the key its key is numbered as here.
void RowGrouper::mergeToolRows(RowSlots& slots, FactCube::ToolRows& rows, MeasureSums& sums, FactCube::ToolRows& from,
                               const MeasureSums& fromSums, const ShareNumbers& numbers,
                               const std::vector<FactCube::ToolKey>& keys) {
    reserveAdvised(rows, rows.size() + from.size());
    for (const FactCube::ToolRow& row : from) {
        const uint32_t key = numbers.toolKeys[row.tool];
        const Context context{row.quarterHour, keys[key].names};
        const WideMeasure measure = fromSums.valueOf(row.measure);
        addToolRow(slots, rows, sums, context, hashOf(context), key, measure.raw, measure.extra);
    }
    FactCube::ToolRows().swap(from);
}

}  // namespace quendar::core::cubeload
