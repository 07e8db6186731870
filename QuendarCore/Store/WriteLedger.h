#pragma once
// What this process's writer has committed, told to its readers: a cube refresh that finds only
// the writer's commits since it last read the agent runs and titles, none of which changed either
// table, keeps them without reading them again.

#include <cstdint>
#include <mutex>

namespace quendar::core {

class WriteLedger {
public:
    struct Mark {
        uint64_t commits = 0;   // the writer's commits so far
        uint64_t metadata = 0;  // those that changed runs or titles, or that another connection's commit preceded
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    // The writer, after each of its commits.
    void committed(bool changedRunsOrTitles, bool othersCommittedBefore) {
        std::lock_guard lock(mutex_);
        ++mark_.commits;
        if (changedRunsOrTitles || othersCommittedBefore) ++mark_.metadata;
    }

    Mark mark() const {
        std::lock_guard lock(mutex_);
        return mark_;
    }

    // Whether the runs and titles of a snapshot taken after `now` was read are still those of
    // one taken after `seen` was read: the writer committed since (so the snapshot's newer data
    // may be its own) and none of its commits changed them or followed another connection's.
    // Another connection's commit after the writer's last one is seen when the writer next
    // commits.
    static bool keepsRunsAndTitles(const Mark& seen, const Mark& now) {
        return now.metadata == seen.metadata && now.commits > seen.commits;
    }

private:
    mutable std::mutex mutex_;
    Mark mark_;
};

}  // namespace quendar::core
