#pragma once
// The rows of a store that grows while its user works: one line appended to a session file, then
// what the application's core side does for it (a scan, the cube brought up to date, the shown
// overview's reports, the menu bar's figures and the filter choices), as processor time, on the
// demo database with one live session file and on a store of 100,000 small sessions.

#include <vector>

#include "BenchContext.h"
#include "BenchTable.h"

namespace quendar::bench {

std::vector<BenchRow> liveAppendRows(BenchContext& context);

}  // namespace quendar::bench
