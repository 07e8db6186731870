// RowGrouper's gathering of the shares of a split load into the grouper of the first share.

#include "Cube/RowGrouper.h"

#include <algorithm>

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

void RowGrouper::expectShares(const std::vector<RowGrouper*>& shares) {
    size_t usage = rows_.size(), tools = toolRows_.size(), servers = serverRows_.size();
    for (const RowGrouper* share : shares) {
        usage += share->rows_.size();
        tools += share->toolRows_.size();
        servers += share->serverRows_.size();
    }
    usageSlots_.expect(usage);
    toolSlots_.expect(tools);
    serverSlots_.expect(servers);
    reserveAdvised(toolRows_, tools + servers);  // the server rows follow the tool rows at the end
    reserveAdvised(serverRows_, servers);
}

RowGrouper::ShareNumbers RowGrouper::numbersOf(const NameInterner& shareNames, const RowGrouper& share) {
    ShareNumbers numbers;
    numbers.ids.resize(static_cast<size_t>(shareNames.count()));
    for (int32_t id = 0; id < shareNames.count(); ++id)
        numbers.ids[static_cast<size_t>(id)] = interner_.intern(shareNames.name(id));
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
        FactCube::Row& row = rows_[usageRow(from.quarterHour, numbers.id(from.session), numbers.id(from.agent),
                                            numbers.nameSets[from.names], from.firstMillis())];
        usageSums_.add(row.measure, from.measure, share.usageSums_);
        row.firstOffset = std::min(row.firstOffset, from.firstOffset);
        row.lastOffset = std::max(row.lastOffset, from.lastOffset);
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
    for (auto& [id, titles] : share.titles_) titles_.insert_or_assign(id, std::move(titles));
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
