#pragma once
// The session list, the project and branch tables and the sessions per model, built from the
// priced session facts of a cube slice (or, for one session's detail, from its turns).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Analytics/SessionFacts.h"
#include "Analytics/TextOrder.h"
#include "Cube/SessionTitleMap.h"
#include "Cube/UsageRows.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LogRecords.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

// One row of the sessions list.
struct SessionSummary {
    std::string id;
    std::optional<std::string> title;  // the custom title, else the generated one
    std::optional<TitleKind> titleKind;
    std::string project;                // of the session's earliest fact
    std::vector<std::string> branches;  // in order of first use
    std::vector<std::string> models;    // most cost first
    std::string primaryModel;           // most tokens in the main conversation
    int64_t firstActivity = 0;          // epoch milliseconds
    int64_t lastActivity = 0;           // epoch milliseconds
    UsageMeasure usage;                 // subagents included
    UsageMeasure subagentUsage;
    int64_t agentRuns = 0;

    // Seconds from the first to the last activity.
    double duration() const;

    friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

// The session list, the project and branch tables and the sessions per model over session facts
// by id. Each gives exactly what SessionAggregator gives for the same facts by name; texts are
// looked up only for the rows handed back.
class SessionTable {
public:
    explicit SessionTable(std::shared_ptr<const SessionFactTable> table);
    // With the table of the view this one's facts were folded on from (`earlier`'s ids name the
    // same texts here): the projects, sessions per model and costliest session it made are taken
    // over for every project, model and session whose facts stayed as they were, and made again
    // only for the others. `earlier` is not kept.
    SessionTable(std::shared_ptr<const SessionFactTable> table, const SessionTable* earlier);
    // The same, where the tables' first `keptFacts` facts are known to be the same but for those
    // numbered in `changed`: only those and the ones after them are compared.
    struct Since {
        const SessionTable* earlier = nullptr;
        std::span<const uint32_t> changed;
        size_t keptFacts = 0;
    };
    SessionTable(std::shared_ptr<const SessionFactTable> table, const Since& since);

    const SessionFactTable& table() const { return *table_; }
    // A table over the same facts that holds only what a later table takes over from it, so a
    // view that keeps it for that keeps no session groups or list order.
    SessionTable forDeriving() const;

    // `titleOfId` and `agentRuns`: per session id + 1 (SessionFactTable::idSlots), the number of
    // the session's titles in `titles` (SessionTitleMap::none without) and its agent runs; shorter
    // lists have none for the ids beyond them.
    std::vector<SessionSummary> sessions(const SessionTitleMap& titles, const std::vector<int32_t>& titleOfId,
                                         const std::vector<int64_t>& agentRuns) const;
    // The session of sessions() with the highest cost, the first in list order among equal ones;
    // none without sessions. Makes only that summary.
    std::optional<SessionSummary> costliest(const SessionTitleMap& titles, const std::vector<int32_t>& titleOfId,
                                            const std::vector<int64_t>& agentRuns) const;
    // The same, with the agent runs asked for that session alone (by its id).
    std::optional<SessionSummary> costliestWithRunsOf(const SessionTitleMap& titles, const std::vector<int32_t>& titleOfId,
                                            const std::function<int64_t(int32_t)>& agentRunsOf) const;
    std::unordered_map<std::string, int64_t> sessionsByModel() const;
    std::vector<ProjectUsage> projects() const;
    std::vector<BranchUsage> branches(const LocalizedCaseInsensitiveOrder& projectOrder) const;

private:
    // The facts grouped by session with each session's latest activity, and apart from them the
    // sessions' list order: each made once per table, as a table that is kept (with its cube
    // aggregator) lists its sessions again and again. The projects and the sessions per model
    // too: the overview and its insights both ask after every change.
    struct SessionGroups;
    // The project rows with the id of each row's project.
    struct ProjectRows {
        std::vector<ProjectUsage> rows;
        std::vector<int32_t> ids;
    };
    // The session costliest() summarizes. `derivable`: no session's cost is NaN, so the choice is
    // the greatest cost alone, which a later table can take over.
    struct Costliest {
        std::optional<int32_t> session;
        double cost = 0;
        int64_t lastActivity = 0;
        bool derivable = false;
    };
    struct Lazy {
        std::mutex mutex;
        std::shared_ptr<const SessionGroups> sessionGroups;
        std::shared_ptr<const std::vector<uint32_t>> order;
        std::shared_ptr<const ProjectRows> projects;
        std::shared_ptr<const std::unordered_map<std::string, int64_t>> sessionsByModel;
        std::shared_ptr<const Costliest> costliest;
    };
    // The value `lazy_->*slot` holds, made by `make` (outside the lock) when it holds none.
    template <typename T, typename Make>
    T remembered(std::shared_ptr<const T> Lazy::*slot, Make&& make) const;
    std::unordered_map<std::string, int64_t> countSessionsByModel() const;
    ProjectRows makeProjects() const;
    Costliest chooseCostliest() const;
    // The derivations from an earlier table (see the constructor); each gives none when it cannot
    // tell the result apart from a fresh one's.
    void deriveFrom(const Since& since);
    std::shared_ptr<const SessionGroups> sessionGroups() const;
    // The groups in list order, made only for the whole list.
    std::shared_ptr<const std::vector<uint32_t>> listOrder() const;

    std::shared_ptr<const SessionFactTable> table_;  // never null
    std::shared_ptr<Lazy> lazy_;
};

struct SessionAggregator {
    using PricedFact = PricedSessionFact;

    std::vector<PricedFact> facts;

    // One session from its own facts (`facts` is not read).
    static SessionSummary summary(const std::string& id, const std::vector<PricedFact>& group,
                                  const std::optional<SessionTitles>& titles, int64_t agentRuns);
    // One summary per session among the facts: latest activity first, ties by id descending.
    std::vector<SessionSummary> sessions(const SessionTitleMap& titles,
                                         const std::unordered_map<std::string, int64_t>& agentRuns) const;
    // Model name to the number of distinct sessions that used it, subagent use included.
    std::unordered_map<std::string, int64_t> sessionsByModel() const;
    // Most cost first (NaN last), then most tokens, then project name.
    std::vector<ProjectUsage> projects() const;
    // Most cost first (NaN last), then project ignoring case in the user's locale, then branch,
    // then project in text order, so projects that differ only in case keep one order.
    std::vector<BranchUsage> branches() const;
    std::vector<BranchUsage> branches(const LocalizedCaseInsensitiveOrder& projectOrder) const;
};

void to_json(json::Json& out, const SessionSummary& value);
void from_json(const json::Json& in, SessionSummary& value);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::SessionSummary> {
    size_t operator()(const quendar::core::SessionSummary& value) const noexcept;
};
