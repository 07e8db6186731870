#pragma once
// How the sessions table and one opened session are read from the core's session reports.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Analytics/SessionAggregator.h"
#include "Analytics/SessionDetail.h"
#include "Data/SessionRecords.h"

namespace quendar::app {

struct SessionsMapping {
    SessionsMapping() = delete;

    // The projects, branches and models of one list of rows, each made once and shared by the
    // rows that name it.
    class Names {
    public:
        Names(const std::set<std::string>& costed, const ModelNames& labels) : costed_(costed), labels_(labels) {}

        SharedText text(const std::string& name);
        SharedValue<ModelInfo> model(const std::string& name);

    private:
        const std::set<std::string>& costed_;
        const ModelNames& labels_;
        std::unordered_map<std::string, SharedText> texts_;
        std::unordered_map<std::string, SharedValue<ModelInfo>> models_;
    };

    // The branch a session took up last ("—" when it named none), its primary model labelled
    // (priced when `costed` holds it), no cost when it has turns and none is priced.
    static SessionRow row(const core::SessionSummary& summary, const std::set<std::string>& costed,
                          const ModelNames& labels);
    static SessionRow row(const core::SessionSummary& summary, Names& names);

    // Turns numbered from 1 in the core's order, a subagent turn typed by its run ("unknown"
    // without one), tool counts, compactions placed on turns, and the subagent runs.
    static SessionDetail detail(const core::SessionDetail& detail, const std::set<std::string>& costed,
                                const ModelNames& labels);

    // Each compaction, in time order, on the last turn that did not start after it (turn 1 when
    // none); one that would share a turn with an earlier one moves to the next free index.
    static std::vector<CompactionEvent> compactions(const std::vector<core::SessionEvent>& events,
                                                    const std::vector<TurnPoint>& turns);
};

}  // namespace quendar::app
