#include "Analytics/SessionAggregator.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "Cube/CostOrder.h"
#include "Cube/ValueSupport.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

using PricedFact = SessionAggregator::PricedFact;

// Facts by first activity; equal times keep the order they came in.
std::vector<const PricedFact*> inTimeOrder(std::vector<const PricedFact*> facts) {
    std::stable_sort(facts.begin(), facts.end(), [](const PricedFact* a, const PricedFact* b) {
        return a->fact.firstMillis < b->fact.firstMillis;
    });
    return facts;
}

// Usage per model name, in order of first appearance. A session has a handful of models, so a
// linear search beats hashing.
struct ModelSums {
    std::vector<std::pair<std::string_view, UsageMeasure>> sums;

    void add(std::string_view model, const UsageMeasure& usage) {
        for (auto& [name, sum] : sums)
            if (name == model) {
                sum += usage;
                return;
            }
        sums.emplace_back(model, usage);
    }
};

std::string_view primaryModelOf(const ModelSums& main) {
    const std::pair<std::string_view, UsageMeasure>* best = nullptr;
    for (const auto& entry : main.sums) {
        if (!best) {
            best = &entry;
            continue;
        }
        const int64_t total = entry.second.tokens.total();
        const int64_t bestTotal = best->second.tokens.total();
        if (total > bestTotal || (total == bestTotal && textLess(entry.first, best->first))) best = &entry;
    }
    return best ? best->first : std::string_view();
}

std::vector<std::string> modelsByCost(ModelSums all) {
    std::stable_sort(all.sums.begin(), all.sums.end(), [](const auto& a, const auto& b) {
        if (auto order = compareCostDescending(a.second.cost, b.second.cost); order != 0) return order < 0;
        return textLess(a.first, b.first);
    });
    std::vector<std::string> models;
    models.reserve(all.sums.size());
    for (const auto& [name, sum] : all.sums) models.emplace_back(name);
    return models;
}

// Each branch once, by first use. Sessions and projects use a handful of branches.
std::vector<std::string> branchesInOrder(const std::vector<const PricedFact*>& sorted) {
    std::vector<std::string> branches;
    for (const PricedFact* fact : sorted)
        if (std::find(branches.begin(), branches.end(), fact->fact.branch) == branches.end())
            branches.push_back(fact->fact.branch);
    return branches;
}

// Groups of facts under a key, in order of the key's first appearance.
template <typename Key, typename Hash = std::hash<Key>>
class FactGroups {
public:
    void add(const Key& key, const PricedFact& fact) {
        auto [slot, isNew] = index_.try_emplace(key, groups_.size());
        if (isNew) groups_.emplace_back(key, std::vector<const PricedFact*>{});
        groups_[slot->second].second.push_back(&fact);
    }
    std::vector<std::pair<Key, std::vector<const PricedFact*>>>& groups() { return groups_; }

private:
    std::unordered_map<Key, size_t, Hash> index_;
    std::vector<std::pair<Key, std::vector<const PricedFact*>>> groups_;
};

struct TotalsOfGroup {
    int64_t sessions = 0;
    UsageMeasure usage;
    int64_t lastActive = 0;
};

TotalsOfGroup totalsOf(const std::vector<const PricedFact*>& group) {
    TotalsOfGroup totals;
    std::unordered_set<std::string_view> sessions;
    bool any = false;
    for (const PricedFact* fact : group) {
        sessions.insert(fact->fact.sessionId);
        totals.usage += fact->usage;
        totals.lastActive = any ? std::max(totals.lastActive, fact->fact.lastMillis) : fact->fact.lastMillis;
        any = true;
    }
    totals.sessions = static_cast<int64_t>(sessions.size());
    return totals;
}

struct ProjectBranch {
    std::string_view project;
    std::string_view branch;

    friend bool operator==(const ProjectBranch&, const ProjectBranch&) = default;
};

struct ProjectBranchHash {
    size_t operator()(const ProjectBranch& key) const noexcept {
        return detail::hashMixValue(std::hash<std::string_view>{}(key.project), key.branch);
    }
};

}  // namespace

double SessionSummary::duration() const {
    return static_cast<double>(saturatingSubtract(lastActivity, firstActivity)) / 1000.0;
}

namespace {

SessionSummary summaryOf(const std::string& id, const std::vector<const PricedFact*>& group,
                         const std::optional<SessionTitles>& titles, int64_t agentRuns) {
    const std::vector<const PricedFact*> sorted = inTimeOrder(group);

    ModelSums all;
    ModelSums main;
    for (const PricedFact* fact : group) {
        all.add(fact->fact.model, fact->usage);
        if (!fact->fact.isSubagent) main.add(fact->fact.model, fact->usage);
    }

    SessionSummary summary;
    summary.id = id;
    if (titles) {
        // A custom title wins even when empty: the user set it.
        if (titles->custom) {
            summary.title = titles->custom;
            summary.titleKind = TitleKind::custom;
        } else if (titles->generated) {
            summary.title = titles->generated;
            summary.titleKind = TitleKind::generated;
        }
    }
    summary.project = sorted.empty() ? std::string("unknown") : sorted.front()->fact.project;
    summary.branches = branchesInOrder(sorted);
    // Subagents may run other models for longer; the session's own model is the main conversation's.
    summary.primaryModel = std::string(primaryModelOf(main.sums.empty() ? all : main));
    summary.models = modelsByCost(std::move(all));
    if (!group.empty()) {
        summary.firstActivity = group.front()->fact.firstMillis;
        summary.lastActivity = group.front()->fact.lastMillis;
    }
    for (const PricedFact* fact : group) {
        summary.firstActivity = std::min(summary.firstActivity, fact->fact.firstMillis);
        summary.lastActivity = std::max(summary.lastActivity, fact->fact.lastMillis);
        summary.usage += fact->usage;
        if (fact->fact.isSubagent) summary.subagentUsage += fact->usage;
    }
    summary.agentRuns = agentRuns;
    return summary;
}

}  // namespace

SessionSummary SessionAggregator::summary(const std::string& id, const std::vector<PricedFact>& group,
                                          const std::optional<SessionTitles>& titles, int64_t agentRuns) {
    std::vector<const PricedFact*> pointers;
    pointers.reserve(group.size());
    for (const PricedFact& fact : group) pointers.push_back(&fact);
    return summaryOf(id, pointers, titles, agentRuns);
}

std::vector<SessionSummary> SessionAggregator::sessions(
    const std::unordered_map<std::string, SessionTitles>& titles,
    const std::unordered_map<std::string, int64_t>& agentRuns) const {
    std::unordered_map<std::string_view, std::vector<const PricedFact*>> bySession;
    for (const PricedFact& fact : facts) bySession[fact.fact.sessionId].push_back(&fact);

    std::vector<SessionSummary> summaries;
    summaries.reserve(bySession.size());
    for (const auto& [sessionView, group] : bySession) {
        const std::string& session = group.front()->fact.sessionId;
        std::optional<SessionTitles> sessionTitles;
        if (auto found = titles.find(session); found != titles.end()) sessionTitles = found->second;
        const auto runs = agentRuns.find(session);
        summaries.push_back(summaryOf(session, group, sessionTitles, runs == agentRuns.end() ? 0 : runs->second));
    }
    std::stable_sort(summaries.begin(), summaries.end(), [](const SessionSummary& a, const SessionSummary& b) {
        if (a.lastActivity != b.lastActivity) return a.lastActivity > b.lastActivity;
        return compareText(a.id, b.id) > 0;
    });
    return summaries;
}

std::unordered_map<std::string, int64_t> SessionAggregator::sessionsByModel() const {
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> sessions;
    for (const PricedFact& fact : facts) sessions[fact.fact.model].insert(fact.fact.sessionId);
    std::unordered_map<std::string, int64_t> counts;
    counts.reserve(sessions.size());
    for (const auto& [model, ids] : sessions) counts.emplace(std::string(model), static_cast<int64_t>(ids.size()));
    return counts;
}

std::vector<ProjectUsage> SessionAggregator::projects() const {
    FactGroups<std::string_view> byProject;
    for (const PricedFact& fact : facts) byProject.add(fact.fact.project, fact);

    std::vector<ProjectUsage> rows;
    rows.reserve(byProject.groups().size());
    for (auto& [project, group] : byProject.groups()) {
        const TotalsOfGroup totals = totalsOf(group);
        ProjectUsage row;
        row.project = std::string(project);
        row.sessions = totals.sessions;
        row.usage = totals.usage;
        row.branches = branchesInOrder(inTimeOrder(group));
        row.lastActive = totals.lastActive;
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ProjectUsage& a, const ProjectUsage& b) {
        if (auto order = compareCostDescending(a.usage.cost, b.usage.cost); order != 0) return order < 0;
        const int64_t aTokens = a.usage.tokens.total();
        const int64_t bTokens = b.usage.tokens.total();
        if (aTokens != bTokens) return aTokens > bTokens;
        return textLess(a.project, b.project);
    });
    return rows;
}

std::vector<BranchUsage> SessionAggregator::branches() const { return branches(LocalizedCaseInsensitiveOrder()); }

std::vector<BranchUsage> SessionAggregator::branches(const LocalizedCaseInsensitiveOrder& projectOrder) const {
    FactGroups<ProjectBranch, ProjectBranchHash> byBranch;
    for (const PricedFact& fact : facts) byBranch.add(ProjectBranch{fact.fact.project, fact.fact.branch}, fact);

    std::vector<BranchUsage> rows;
    rows.reserve(byBranch.groups().size());
    for (auto& [key, group] : byBranch.groups()) {
        const TotalsOfGroup totals = totalsOf(group);
        rows.push_back(BranchUsage{std::string(key.project), std::string(key.branch), totals.sessions, totals.usage,
                                   totals.lastActive});
    }
    std::stable_sort(rows.begin(), rows.end(), [&projectOrder](const BranchUsage& a, const BranchUsage& b) {
        if (auto order = compareCostDescending(a.usage.cost, b.usage.cost); order != 0) return order < 0;
        if (a.project != b.project) {
            if (auto order = projectOrder.compare(a.project, b.project); order != 0) return order < 0;
        }
        if (auto order = compareText(a.branch, b.branch); order != 0) return order < 0;
        // "App" and "app" collate alike: text order keeps them apart the same way every run.
        if (auto order = compareText(a.project, b.project); order != 0) return order < 0;
        return a.project < b.project || (a.project == b.project && a.branch < b.branch);
    });
    return rows;
}

void to_json(json::Json& out, const SessionSummary& value) {
    out = json::Json{{"id", value.id},
                     {"project", value.project},
                     {"branches", value.branches},
                     {"models", value.models},
                     {"primaryModel", value.primaryModel},
                     {"firstActivity", instantToJson(value.firstActivity)},
                     {"lastActivity", instantToJson(value.lastActivity)},
                     {"usage", value.usage},
                     {"subagentUsage", value.subagentUsage},
                     {"agentRuns", value.agentRuns}};
    json::putOptional(out, "title", value.title);
    json::putOptional(out, "titleKind", value.titleKind);
}

void from_json(const json::Json& in, SessionSummary& value) {
    value.id = json::requireString(in, "id");
    value.title = json::optionalString(in, "title");
    value.titleKind.reset();
    if (in.contains("titleKind") && !in.at("titleKind").is_null()) value.titleKind = in.at("titleKind").get<TitleKind>();
    value.project = json::requireString(in, "project");
    value.branches = json::requireStringList(in, "branches");
    value.models = json::requireStringList(in, "models");
    value.primaryModel = json::requireString(in, "primaryModel");
    value.firstActivity = detail::instantFromJson(json::require(in, "firstActivity"), "firstActivity");
    value.lastActivity = detail::instantFromJson(json::require(in, "lastActivity"), "lastActivity");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.subagentUsage = json::require(in, "subagentUsage").get<UsageMeasure>();
    value.agentRuns = json::requireInt64(in, "agentRuns");
}

}  // namespace quendar::core

size_t std::hash<quendar::core::SessionSummary>::operator()(const quendar::core::SessionSummary& value) const noexcept {
    using quendar::core::detail::hashMixValue;
    size_t h = std::hash<std::string>{}(value.id);
    h = hashMixValue(h, value.title.has_value());
    if (value.title) h = hashMixValue(h, *value.title);
    h = hashMixValue(h, value.titleKind ? static_cast<int>(*value.titleKind) : -1);
    h = hashMixValue(h, value.project);
    for (const std::string& branch : value.branches) h = hashMixValue(h, branch);
    h = hashMixValue(h, value.branches.size());
    for (const std::string& model : value.models) h = hashMixValue(h, model);
    h = hashMixValue(h, value.primaryModel);
    h = hashMixValue(h, value.firstActivity);
    h = hashMixValue(h, value.lastActivity);
    h = hashMixValue(h, value.usage);
    h = hashMixValue(h, value.subagentUsage);
    return hashMixValue(h, value.agentRuns);
}
