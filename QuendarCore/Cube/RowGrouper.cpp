#include "Cube/RowGrouper.h"

#include <algorithm>

#include "Cube/QuarterHours.h"
#include "Foundation/MemoryAdvice.h"
#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"
#include "Ingest/ToolNames.h"

namespace quendar::core::cubeload {

int32_t internStored(NameInterner& interner, std::string_view raw) {
    if (auto found = interner.find(raw)) return *found;
    return unicode::isValidUtf8(raw) ? interner.intern(raw) : interner.intern(unicode::repairedUtf8(raw));
}

RowGrouper::RowGrouper(NameInterner& interner, const FactCube::Keys& keys, bool oneShare, KeyIndexes* indexes)
    : interner_(interner), oneShare_(oneShare) {
    if (indexes && indexes->nameSets.size() == keys.names.size() && indexes->toolKeys.size() == keys.tools.size()) {
        nameSets_ = std::move(indexes->nameSets);
        toolKeys_ = std::move(indexes->toolKeys);
        return;
    }
    for (const FactCube::Names& names : keys.names) nameSets_.insert(names);
    for (const FactCube::ToolKey& key : keys.tools) toolKeys_.insert(key);
}

void RowGrouper::add(const RowBatch& batch) {
    switch (batch.kind) {
        case RowKind::call:
            for (size_t row = 0; row < batch.rows; ++row) addCall(batch, row);
            break;
        case RowKind::turn:
            if (!callsSorted_) sortCalls();
            for (size_t row = 0; row < batch.rows; ++row) addTurn(batch, row);
            break;
        case RowKind::agent:
            if (!oneShare_) finishRows();  // the turns are all in: order them while the rest comes
            for (size_t row = 0; row < batch.rows; ++row) addAgent(batch, row);
            break;
        case RowKind::title:
            if (!oneShare_) finishRows();
            for (size_t row = 0; row < batch.rows; ++row) addTitle(batch, row);
            break;
    }
}

// Once every turn is grouped: the usage rows in time order with their final measures; the
// tool rows, then the server rows.
void RowGrouper::finishRows() {
    if (rowsFinished_) return;
    if (!callsSorted_) sortCalls();
    usageSums_.settle(rows_);
    toolSums_.settle(toolRows_);
    serverSums_.settle(serverRows_);
    orderUsageRows();
    reserveAdvised(toolRows_, toolRows_.size() + serverRows_.size());
    toolRows_.insert(toolRows_.end(), serverRows_.begin(), serverRows_.end());
    FactCube::ToolRows().swap(serverRows_);
    // The room reserved for every turn and call is mostly not needed: its pages go back.
    releaseSpareRoom(rows_);
    releaseSpareRoom(toolRows_);
    rowsFinished_ = true;
}

// A text as Statement::text reads it: NULL as the empty text, invalid UTF-8 repaired.
std::string RowGrouper::textOf(const std::optional<std::string_view>& raw) {
    if (!raw) return {};
    return unicode::isValidUtf8(*raw) ? std::string(*raw) : unicode::repairedUtf8(*raw);
}

std::optional<std::string> RowGrouper::optionalTextOf(const std::optional<std::string_view>& raw) {
    if (!raw) return std::nullopt;
    return textOf(raw);
}

std::optional<int64_t> RowGrouper::optionalNumber(const int64_t* numbers) {
    return numbers[0] != 0 ? std::optional<int64_t>(numbers[1]) : std::nullopt;
}

void RowGrouper::addAgent(const RowBatch& batch, size_t row) {
    const int64_t* number = &batch.numbers[row * agentLayout.numbers];
    const size_t texts = row * agentLayout.texts;
    FactCube::AgentMeta meta;
    meta.type = textOf(batch.text(texts + 1));
    meta.parentSession = optionalTextOf(batch.text(texts + 2));
    meta.status = optionalTextOf(batch.text(texts + 3));
    meta.durationMs = optionalNumber(number);
    meta.toolUses = optionalNumber(number + 2);
    agents_.insert_or_assign(textOf(batch.text(texts)), std::move(meta));
}

void RowGrouper::addTitle(const RowBatch& batch, size_t row) {
    const size_t texts = row * titleLayout.texts;
    const std::optional<std::string_view> id = batch.text(texts);
    const std::optional<std::string_view> custom = batch.text(texts + 1);
    const std::optional<std::string_view> generated = batch.text(texts + 2);
    const auto valid = [](const std::optional<std::string_view>& raw) { return !raw || unicode::isValidUtf8(*raw); };
    // Texts as they are stored, unless one needs repairing first.
    if (valid(id) && valid(custom) && valid(generated))
        titles_.insert_or_assign(id.value_or(std::string_view()), custom, generated);
    else
        titles_.insert_or_assign(textOf(id), SessionTitles{optionalTextOf(custom), optionalTextOf(generated)});
}

void RowGrouper::addCall(const RowBatch& batch, size_t row) {
    auto intern = [&](std::string_view raw) { return callNames_.intern(raw); };
    ToolCallEntry entry;
    entry.turnId = batch.numbers[row * callLayout.numbers];
    const size_t texts = row * callLayout.texts;
    entry.name = callName_.id(batch.text(texts).value_or(std::string_view()), intern);  // never NULL
    if (const auto detail = batch.text(texts + 1)) entry.detail = callDetail_.id(*detail, intern);
    if (!calls_.empty() && entry.turnId < calls_.back().turnId) callsInTurnOrder_ = false;
    makeRoom(calls_);
    calls_.push_back(entry);
    if (static_cast<size_t>(entry.name) >= callsByName_.size()) callsByName_.resize(static_cast<size_t>(entry.name) + 1);
    ++callsByName_[static_cast<size_t>(entry.name)];
}

// Once every call is read: the calls in turn order, the calls of one turn in table order.
void RowGrouper::sortCalls() {
    if (!callsInTurnOrder_)
        std::stable_sort(calls_.begin(), calls_.end(),
                         [](const ToolCallEntry& a, const ToolCallEntry& b) { return a.turnId < b.turnId; });
    callsSorted_ = true;
    callIds_.assign(static_cast<size_t>(callNames_.count()), unresolved);
    // A tool row per call at most and a server row per MCP call: room for them now saves
    // growing the largest tables by copying, which faults in and fills twice the memory.
    size_t mcpCalls = 0;
    for (size_t name = 0; name < callsByName_.size(); ++name)
        if (callNames_.name(static_cast<int32_t>(name)).starts_with("mcp__")) mcpCalls += callsByName_[name];
    reserveAdvised(toolRows_, calls_.size() + mcpCalls);
    reserveAdvised(serverRows_, mcpCalls);
}

// The number of a name set, made when new; consecutive turns mostly repeat theirs.
uint32_t RowGrouper::nameSetOf(const FactCube::Names& names, FactCube::Names& last, uint32_t& lastNumber, bool& known) {
    if (known && names == last) return lastNumber;
    lastNumber = nameSets_.insert(names).first;
    last = names;
    known = true;
    return lastNumber;
}

void RowGrouper::addTurn(const RowBatch& batch, size_t row) {
    const int64_t* number = &batch.numbers[row * turnLayout.numbers];
    const size_t texts = row * turnLayout.texts;
    const int64_t turnId = number[0];
    const int64_t ts = FactCube::instantWithinRows(number[1]);
    const int32_t quarter = static_cast<int32_t>(QuarterHours::of(ts));
    auto intern = [&](std::string_view raw) { return internStored(interner_, raw); };
    std::array<int32_t, 12> ids;
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::optional<std::string_view> text = batch.text(texts + i);
        ids[i] = text ? texts_[i].id(*text, intern) : NameInterner::none;
    }
    const FactCube::Names names{ids[1], ids[2], ids[3], ids[5], ids[6], ids[7],
                                ids[8], ids[9], ids[10], ids[11], number[2] != 0};

    RawMeasure measure;
    measure.turns = 1;
    measure.tokens.input = number[3];
    measure.tokens.output = number[4];
    measure.tokens.cacheRead = number[5];
    measure.tokens.cacheWrite = number[6];
    measure.tokens.cacheWrite5m = number[7];
    measure.tokens.cacheWrite1h = number[8];
    measure.thinking = number[9];
    measure.webSearches = number[10];
    measure.webFetches = number[11];
    measure.errors = number[12];
    measure.thinkingRecorded = number[13];
    measure.webRecorded = number[14];
    const int64_t toolCalls = number[15];

    const uint32_t nameSet = nameSetOf(names, lastNames_, lastNameSet_, hasLastNames_);
    FactCube::Row& usage = rows_[usageRow(quarter, ids[0], ids[4], nameSet, ts)];
    usageSums_.add(usage.measure, measure, toolCalls);
    const uint32_t offset = offsetInQuarter(quarter, ts);
    usage.firstOffset = std::min(usage.firstOffset, offset);
    usage.lastOffset = std::max(usage.lastOffset, offset);

    if (!takeCalls(turnId)) return;
    // Each distinct tool and detail, and each MCP server, is one row in which the turn counts
    // once, with the number of its calls.
    const FactCube::Names contextNames{ids[1], ids[2], ids[3], ids[5], ids[6]};
    const Context context{quarter, nameSetOf(contextNames, lastContext_, lastContextSet_, hasLastContext_)};
    const uint64_t contextHash = hashOf(context);
    servers_.clear();
    for (const TurnCalls& tool : turnCalls_) {
        addToolRow(toolSlots_, toolRows_, toolSums_, context, contextHash, toolKeyOf(context.names, tool, false), measure,
                   tool.calls);
        const int32_t server = serverOf(tool.name);
        if (server == NameInterner::none) continue;
        auto found = std::find_if(servers_.begin(), servers_.end(), [&](const TurnCalls& c) { return c.name == server; });
        if (found == servers_.end())
            servers_.push_back(TurnCalls{server, NameInterner::none, tool.calls});
        else
            found->calls = saturatingAdd(found->calls, tool.calls);
    }
    for (const TurnCalls& server : servers_)
        addToolRow(serverSlots_, serverRows_, serverSums_, context, contextHash, toolKeyOf(context.names, server, true),
                   measure, server.calls);
}

// An instant's distance from the start of its quarter hour, which fits 32 bits.
uint32_t RowGrouper::offsetInQuarter(int64_t quarter, int64_t ts) {
    return static_cast<uint32_t>(saturatingSubtract(ts, QuarterHours::start(quarter)));
}

// The number of the usage row of a turn's grouping, made when new.
uint32_t RowGrouper::usageRow(int64_t quarter, int32_t session, int32_t agent, uint32_t nameSet, int64_t ts) {
    // Consecutive turns mostly fall in the row of the turn before.
    if (hasLast_ && quarter == lastQuarter_ && session == lastSession_ && agent == lastAgent_ && nameSet == lastSet_)
        return lastRow_;
    const uint64_t group = mixBits(mixBits(static_cast<uint64_t>(quarter)) ^ static_cast<uint32_t>(session));
    const uint64_t rest = mixBits(pair(agent, static_cast<int32_t>(nameSet)));
    const uint32_t number = usageSlots_.findOrAdd(group, rest, rows_.size(), [&](uint32_t candidate) {
        const FactCube::Row& row = rows_[candidate];
        return row.quarterHour == quarter && row.session == session && row.agent == agent && row.names == nameSet;
    });
    if (number == rows_.size()) {
        FactCube::Row row;
        row.quarterHour = quarter;
        row.session = session;
        row.agent = agent;
        row.names = nameSet;
        row.firstOffset = row.lastOffset = offsetInQuarter(quarter, ts);
        makeRoom(rows_);
        rows_.push_back(row);
    }
    hasLast_ = true;
    lastQuarter_ = quarter;
    lastSession_ = session;
    lastAgent_ = agent;
    lastSet_ = nameSet;
    lastRow_ = number;
    return number;
}

// The turn's calls into turnCalls_, counted per tool and detail; false when it has none.
bool RowGrouper::takeCalls(int64_t turnId) {
    // Both run in turn-id order, so the turn's calls are at or after the cursor.
    if (nextCall_ > 0 && calls_[nextCall_ - 1].turnId >= turnId)  // only if ids ever went back
        nextCall_ = static_cast<size_t>(
            std::lower_bound(calls_.begin(), calls_.end(), turnId,
                             [](const ToolCallEntry& entry, int64_t id) { return entry.turnId < id; }) -
            calls_.begin());
    while (nextCall_ < calls_.size() && calls_[nextCall_].turnId < turnId) ++nextCall_;
    if (nextCall_ == calls_.size() || calls_[nextCall_].turnId != turnId) return false;
    turnCalls_.clear();
    for (; nextCall_ < calls_.size() && calls_[nextCall_].turnId == turnId; ++nextCall_) {
        const int32_t name = globalName(calls_[nextCall_].name);
        const int32_t detail = globalName(calls_[nextCall_].detail);
        auto found = std::find_if(turnCalls_.begin(), turnCalls_.end(),
                                  [&](const TurnCalls& c) { return c.name == name && c.detail == detail; });
        if (found == turnCalls_.end())
            turnCalls_.push_back(TurnCalls{name, detail, 1});
        else
            ++found->calls;
    }
    if (releaseTakenCalls_) releaseTakenCalls();
    return true;
}

// The pages wholly before the cursor's last call, some megabytes at a time; that call's page
// stays, since the test for ids going back reads it.
void RowGrouper::releaseTakenCalls() {
    constexpr size_t step = size_t{2} << 20;
    constexpr size_t page = 4096;
    if (calls_.capacity() * sizeof(ToolCallEntry) < TableAllocator<ToolCallEntry>::mappedBytes) return;
    const size_t taken = ((nextCall_ - 1) * sizeof(ToolCallEntry)) & ~(page - 1);
    if (taken < releasedCallBytes_ + step) return;
    memory::releasePages(reinterpret_cast<const char*>(calls_.data()) + releasedCallBytes_, taken - releasedCallBytes_);
    releasedCallBytes_ = taken;
}

void RowGrouper::addToolRow(RowSlots& slots, FactCube::ToolRows& rows, MeasureSums& sums, const Context& context,
                            uint64_t contextHash, uint32_t key, const RawMeasure& measure, int64_t calls) {
    const uint32_t number = slots.findOrAdd(contextHash, mixBits(key), rows.size(), [&](uint32_t candidate) {
        const FactCube::ToolRow& row = rows[candidate];
        return row.tool == key && row.quarterHour == context.quarter;
    });
    if (number == rows.size()) {
        FactCube::ToolRow row;
        row.quarterHour = context.quarter;
        row.tool = key;
        makeRoom(rows);
        rows.push_back(row);
    }
    sums.add(rows[number].measure, measure, calls);
}

uint32_t RowGrouper::toolKeyOf(uint32_t context, const TurnCalls& call, bool isServer) {
    return toolKeys_.insert(FactCube::ToolKey{context, call.name, call.detail, isServer}).first;
}

// The cube's id of a text the calls' interner numbered, interned on first use.
int32_t RowGrouper::globalName(int32_t callId) {
    if (callId < 0) return NameInterner::none;
    int32_t& id = callIds_[static_cast<size_t>(callId)];
    if (id == unresolved) id = internStored(interner_, callNames_.name(callId));
    return id;
}

// The interned MCP server of an interned tool name (as ToolNames decides it), or none.
int32_t RowGrouper::serverOf(int32_t name) {
    if (name < 0) return NameInterner::none;
    const auto slot = static_cast<size_t>(name);
    if (slot >= serverOfName_.size()) serverOfName_.resize(slot + 1, unresolved);
    if (serverOfName_[slot] == unresolved) {
        const std::optional<std::string> server = ToolNames::mcpServer(interner_.name(name));
        serverOfName_[slot] = server ? interner_.intern(*server) : NameInterner::none;
    }
    return serverOfName_[slot];
}

// Stable by quarter hour, in place. The quarters of a store mostly span a few years, so
// counting them places every row in two passes; a wider span is sorted.
void RowGrouper::putInTimeOrder(FactCube::Rows& rows) {
    if (std::is_sorted(rows.begin(), rows.end(),
                       [](const FactCube::Row& a, const FactCube::Row& b) { return a.quarterHour < b.quarterHour; }))
        return;
    const auto [lowest, highest] = std::minmax_element(
        rows.begin(), rows.end(), [](const FactCube::Row& a, const FactCube::Row& b) { return a.quarterHour < b.quarterHour; });
    const int64_t first = lowest->quarterHour;
    const uint64_t span = static_cast<uint64_t>(highest->quarterHour) - static_cast<uint64_t>(first) + 1;
    std::vector<uint32_t> place(rows.size());  // where each row goes
    if (span <= std::max<uint64_t>(rows.size() * 4, 1 << 20)) {
        std::vector<uint32_t> next(static_cast<size_t>(span) + 1, 0);
        for (const FactCube::Row& row : rows) ++next[static_cast<size_t>(row.quarterHour - first) + 1];
        for (size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
        for (size_t i = 0; i < rows.size(); ++i) place[i] = next[static_cast<size_t>(rows[i].quarterHour - first)]++;
    } else {
        std::vector<std::pair<int64_t, uint32_t>> keys;
        keys.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(rows[i].quarterHour, static_cast<uint32_t>(i));
        std::sort(keys.begin(), keys.end());  // by quarter, then by position: stable
        for (size_t i = 0; i < keys.size(); ++i) place[keys[i].second] = static_cast<uint32_t>(i);
    }
    // Cycle by cycle, rather than into a second table as large; the rows a few steps ahead
    // are fetched early, since each step's row lies anywhere in the table.
    for (size_t start = 0; start < rows.size(); ++start) {
        if (place[start] == start) continue;
        FactCube::Row moving = rows[start];
        size_t to = place[start];
        place[start] = static_cast<uint32_t>(start);
        while (to != start) {
            const size_t next = place[to];
            const size_t later = place[next];
            __builtin_prefetch(&rows[later]);
            __builtin_prefetch(reinterpret_cast<const char*>(&rows[later]) + 64);
            std::swap(moving, rows[to]);
            place[to] = static_cast<uint32_t>(to);
            to = next;
        }
        rows[start] = moving;
    }
}

}  // namespace quendar::core::cubeload
