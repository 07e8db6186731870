// RowGrouper's gathering of the shares of a split load into the grouper of the first share.

#include "Cube/RowGrouper.h"

#include <algorithm>

#include "Foundation/MemoryAdvice.h"

namespace quendar::core::cubeload {

void RowGrouper::releaseGroupingState(bool keepRowNumbers) {
    Table<ToolCallEntry>().swap(calls_);
    std::vector<int32_t>().swap(callIds_);
    std::vector<size_t>().swap(callsByName_);
    callNames_ = NameInterner();
    if (keepRowNumbers) return;
    usageSlots_ = RowSlots();
    toolSlots_ = RowSlots();
    serverSlots_ = RowSlots();
}

void RowGrouper::expectShares(const std::vector<RowGrouper*>& shares, const std::vector<ShareNumbers>& numbers) {
    // A usage row can only meet an equal one of another share where its session has rows in
    // more than one share: the rows of every other session follow as they are, unlooked-for.
    // The shares' new names may not be interned yet: the ids tell how many names there are.
    int32_t names = interner_.count();
    for (const ShareNumbers& share : numbers)
        for (const int32_t id : share.ids) names = std::max(names, id + 1);
    std::vector<int32_t> lastShare(static_cast<size_t>(names), -1);
    sessionAcrossShares_.assign(lastShare.size(), 0);
    auto note = [&](int32_t session, int32_t share) {
        if (session < 0) return;
        int32_t& last = lastShare[static_cast<size_t>(session)];
        if (last >= 0 && last != share) sessionAcrossShares_[static_cast<size_t>(session)] = 1;
        last = share;
    };
    for (const FactCube::Row& row : rows_) note(row.session, 0);
    for (size_t i = 0; i < shares.size(); ++i)
        for (const FactCube::Row& row : shares[i]->rows_) note(numbers[i].id(row.session), static_cast<int32_t>(i + 1));

    size_t usage = 0, tools = toolRows_.size(), servers = serverRows_.size();
    for (const RowGrouper* share : shares) {
        usage += share->rows_.size();
        tools += share->toolRows_.size();
        servers += share->serverRows_.size();
    }
    reserveAdvised(rows_, rows_.size() + usage);
    populateInParts(rows_, usage);
    toolSlots_.expect(tools);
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

void RowGrouper::absorbToolRows(RowGrouper& share, const ShareNumbers& numbers) {
    mergeToolRows(toolSlots_, toolRows_, toolSums_, share.toolRows_, share.toolSums_, numbers, toolKeys_.keys());
}

void RowGrouper::absorbServerRowsAndMetadata(RowGrouper& share, const ShareNumbers& numbers) {
    mergeToolRows(serverSlots_, serverRows_, serverSums_, share.serverRows_, share.serverSums_, numbers,
                  toolKeys_.keys());
    for (auto& [id, meta] : share.agents_) agents_.insert_or_assign(id, std::move(meta));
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
