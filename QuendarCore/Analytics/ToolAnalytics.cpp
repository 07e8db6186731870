#include "Analytics/ToolAnalytics.h"

#include <algorithm>
#include <unordered_map>

#include "Analytics/TextOrder.h"
#include "Cube/FlatIndex.h"
#include "Cube/ValueSupport.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"
#include "Ingest/ToolNames.h"

namespace quendar::core {

namespace {

// Rates per interned model id; each model name is resolved once per call.
class ModelRates {
public:
    ModelRates(const PriceBook& book, const NameInterner& interner) : pricer_(book), interner_(interner) {}

    const PriceRates* of(int32_t model) {
        if (last_ && model == lastModel_) return *last_;
        auto found = byModel_.find(model);
        if (found == byModel_.end()) {
            const std::optional<PriceRates>& rates = pricer_.rates(interner_.name(model));
            found = byModel_.emplace(model, rates ? &*rates : nullptr).first;
        }
        lastModel_ = model;
        last_ = &found->second;
        return found->second;
    }

private:
    Pricer pricer_;
    const NameInterner& interner_;
    std::unordered_map<int32_t, const PriceRates*> byModel_;
    int32_t lastModel_ = 0;
    const PriceRates* const* last_ = nullptr;
};

// The running sums of one line. Adding a row's raw counts and its cost is what adding its priced
// measure does, without building the measure for each of the slice's many rows.
struct ToolLineSums {
    int32_t name = 0;
    int32_t detail = 0;
    int64_t calls = 0;
    RawMeasure raw;
    double cost = 0;
    int64_t uncostedTurns = 0;

    static ToolLineSums of(int32_t name, int32_t detail) {
        ToolLineSums sums;
        sums.name = name;
        sums.detail = detail;
        return sums;
    }

    void add(const FactCube::ToolRow& row, const PriceRates* rates) {
        calls = saturatingAdd(calls, row.calls);
        const RawMeasure& m = row.measure;
        raw.turns = saturatingAdd(raw.turns, m.turns);
        raw.tokens += m.tokens;
        raw.thinking = saturatingAdd(raw.thinking, m.thinking);
        raw.webSearches = saturatingAdd(raw.webSearches, m.webSearches);
        raw.webFetches = saturatingAdd(raw.webFetches, m.webFetches);
        raw.errors = saturatingAdd(raw.errors, m.errors);
        raw.thinkingRecorded = saturatingAdd(raw.thinkingRecorded, m.thinkingRecorded);
        raw.webRecorded = saturatingAdd(raw.webRecorded, m.webRecorded);
        if (rates) cost += PriceBook::cost(m.tokens, *rates);
        else uncostedTurns = saturatingAdd(uncostedTurns, m.turns);
    }

    UsageMeasure usage() const {
        UsageMeasure usage = UsageMeasure::priced(raw, nullptr);
        usage.cost = cost;
        usage.uncostedTurns = uncostedTurns;
        return usage;
    }
};

struct ToolKeyHash {
    uint64_t operator()(uint64_t key) const { return mixBits(key); }
};

// Sums per (name id, detail id) in order of first appearance.
class ToolLineGroups {
public:
    explicit ToolLineGroups(const NameInterner& interner) : interner_(interner) {}

    void add(const FactCube::ToolRow& row, const PriceRates* rates) {
        const int32_t detail = row.detail < 0 ? NameInterner::none : row.detail;
        // Packed so that a detail of -1 (none) survives.
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(row.name)) << 32) | static_cast<uint32_t>(detail);
        const auto [index, isNew] = keys_.insert(key);
        if (isNew) sums_.push_back(ToolLineSums::of(row.name, detail));
        sums_[index].add(row, rates);
    }

    // The lines: most calls, then most turns, then id in text order; equal ids keep their order.
    std::vector<ToolUsage> lines(bool servers) const {
        const NameInterner& interner = interner_;
        struct Line {
            ToolUsage usage;
            std::string id;
        };
        std::vector<Line> lines;
        lines.reserve(sums_.size());
        for (const ToolLineSums& sum : sums_) {
            ToolUsage usage;
            usage.name = interner.name(sum.name);
            if (sum.detail >= 0) usage.detail = interner.name(sum.detail);
            if (!servers) usage.mcpServer = ToolNames::mcpServer(usage.name);
            usage.calls = sum.calls;
            usage.usage = sum.usage();
            usage.turns = usage.usage.turns;
            std::string id = usage.id();
            lines.push_back(Line{std::move(usage), std::move(id)});
        }
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            if (a.usage.calls != b.usage.calls) return a.usage.calls > b.usage.calls;
            if (a.usage.turns != b.usage.turns) return a.usage.turns > b.usage.turns;
            return textLess(a.id, b.id);
        });
        std::vector<ToolUsage> result;
        result.reserve(lines.size());
        for (Line& line : lines) result.push_back(std::move(line.usage));
        return result;
    }

private:
    const NameInterner& interner_;
    FlatIndex<uint64_t, ToolKeyHash> keys_;
    std::vector<ToolLineSums> sums_;
};

// Usage per skill, plugin and MCP server that the turns' own log lines name, as the view's
// grouping by each of the three columns gives it, in one pass over the entries.
class AttributionSums {
public:
    void add(int32_t id, const UsageMeasure& usage) {
        if (id < 0) return;
        const auto [index, isNew] = ids_.insert(id);
        if (isNew) sums_.push_back(UsageMeasure::zero());
        sums_[index] += usage;
    }

    // Most turns first, then name in text order.
    std::vector<ToolUsage> lines(const NameInterner& interner) const {
        std::vector<ToolUsage> lines;
        lines.reserve(sums_.size());
        for (size_t index = 0; index < sums_.size(); ++index) {
            const UsageMeasure& usage = sums_[index];
            ToolUsage line;
            line.name = interner.name(ids_.keys()[index]);
            line.turns = usage.turns;
            line.usage = usage;
            lines.push_back(std::move(line));
        }
        std::stable_sort(lines.begin(), lines.end(), [](const ToolUsage& a, const ToolUsage& b) {
            if (a.turns != b.turns) return a.turns > b.turns;
            if (auto order = compareText(a.name, b.name); order != 0) return order < 0;
            // Canonically equivalent spellings: byte order.
            return a.name < b.name;
        });
        return lines;
    }

private:
    IdIndex ids_;
    std::vector<UsageMeasure> sums_;
};

}  // namespace

std::string ToolUsage::id() const {
    if (!detail) return name;
    std::string text = name;
    text += '\x1f';
    text += *detail;
    return text;
}

ToolAnalytics ToolAggregator::analytics(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock,
                                        const CubeAggregator& view, const PriceBook& book) {
    const std::vector<const FactCube::ToolRow*> slice = cube.toolSlice(filter, clock.interval(filter.range));
    ModelRates rates(book, cube.interner());
    // One pass, pricing each row as it is summed: a priced copy of the slice would cost more in
    // fresh memory than the sums themselves.
    ToolLineGroups tools(cube.interner());
    ToolLineGroups servers(cube.interner());
    for (const FactCube::ToolRow* row : slice) (row->isServer ? servers : tools).add(*row, rates.of(row->model));

    ToolAnalytics analytics;
    analytics.tools = tools.lines(false);
    analytics.mcpServers = servers.lines(true);
    for (const ToolUsage& line : analytics.tools) {
        if (line.name == "Skill" && line.detail) analytics.skillCalls.push_back(line);
        analytics.totalCalls = saturatingAdd(analytics.totalCalls, line.calls);
    }

    AttributionSums skills;
    AttributionSums plugins;
    AttributionSums attributedServers;
    for (const CubeAggregator::Entry& entry : view.entries()) {
        const FactCube::Row& row = entry.row();
        if (row.skill < 0 && row.plugin < 0 && row.mcpServer < 0) continue;
        const UsageMeasure usage = entry.usage();
        skills.add(row.skill, usage);
        plugins.add(row.plugin, usage);
        attributedServers.add(row.mcpServer, usage);
    }
    analytics.skillAttribution = skills.lines(view.cube().interner());
    analytics.pluginAttribution = plugins.lines(view.cube().interner());
    analytics.mcpAttribution = attributedServers.lines(view.cube().interner());
    return analytics;
}

void to_json(json::Json& out, const ToolUsage& value) {
    out = json::Json{{"name", value.name}, {"calls", value.calls}, {"turns", value.turns}, {"usage", value.usage}};
    json::putOptional(out, "detail", value.detail);
    json::putOptional(out, "mcpServer", value.mcpServer);
}

void from_json(const json::Json& in, ToolUsage& value) {
    value.name = json::requireString(in, "name");
    value.detail = json::optionalString(in, "detail");
    value.mcpServer = json::optionalString(in, "mcpServer");
    value.calls = json::requireInt64(in, "calls");
    value.turns = json::requireInt64(in, "turns");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
}

namespace {

constexpr const char* listKeys[] = {"tools",          "mcpServers",        "skillCalls",
                                    "skillAttribution", "pluginAttribution", "mcpAttribution"};

std::vector<ToolUsage> ToolAnalytics::*const listMembers[] = {
    &ToolAnalytics::tools,            &ToolAnalytics::mcpServers,        &ToolAnalytics::skillCalls,
    &ToolAnalytics::skillAttribution, &ToolAnalytics::pluginAttribution, &ToolAnalytics::mcpAttribution};

}  // namespace

void to_json(json::Json& out, const ToolAnalytics& value) {
    out = json::Json::object();
    for (size_t i = 0; i < std::size(listKeys); ++i) out[listKeys[i]] = value.*listMembers[i];
    out["totalCalls"] = value.totalCalls;
}

void from_json(const json::Json& in, ToolAnalytics& value) {
    for (size_t i = 0; i < std::size(listKeys); ++i) {
        const json::Json& list = json::require(in, listKeys[i]);
        if (!list.is_array()) throw json::DecodeError(std::string("\"") + listKeys[i] + "\" must be an array");
        std::vector<ToolUsage>& target = value.*listMembers[i];
        target.clear();
        for (const json::Json& item : list) target.push_back(item.get<ToolUsage>());
    }
    value.totalCalls = json::requireInt64(in, "totalCalls");
}

}  // namespace quendar::core

using quendar::core::detail::hashMixValue;

size_t std::hash<quendar::core::ToolUsage>::operator()(const quendar::core::ToolUsage& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.name);
    h = hashMixValue(h, value.detail.has_value());
    if (value.detail) h = hashMixValue(h, *value.detail);
    h = hashMixValue(h, value.mcpServer.has_value());
    if (value.mcpServer) h = hashMixValue(h, *value.mcpServer);
    h = hashMixValue(h, value.calls);
    h = hashMixValue(h, value.turns);
    return hashMixValue(h, value.usage);
}

size_t std::hash<quendar::core::ToolAnalytics>::operator()(const quendar::core::ToolAnalytics& value) const noexcept {
    size_t h = std::hash<int64_t>{}(value.totalCalls);
    for (const auto* list : {&value.tools, &value.mcpServers, &value.skillCalls, &value.skillAttribution,
                             &value.pluginAttribution, &value.mcpAttribution}) {
        h = hashMixValue(h, list->size());
        for (const auto& line : *list) h = hashMixValue(h, line);
    }
    return h;
}
