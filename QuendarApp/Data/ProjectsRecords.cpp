/*
 * Hashes project rows, branch rows and the record holding both; a branch row includes its project,
 * since branch names can repeat between projects.
 */
#include "Data/ProjectsRecords.h"

namespace quendar::app {

size_t ProjectRow::hashValue() const {
    return RecordHasher().add(name, sessions, turns, tokens, cost, lastActive, unpriced).value();
}

size_t BranchRow::hashValue() const {
    return RecordHasher().add(project, branch, sessions, turns, tokens, cost, unpriced).value();
}

size_t ProjectsData::hashValue() const { return RecordHasher().add(range, projects, branches).value(); }

}  // namespace quendar::app
