#pragma once
// The reading speed a scan cannot beat: one thread reading every log file once through one
// reused buffer (open, 4 MiB preads, close). The first pass counts line ends, to check it read
// what was written; the floor is the best of the passes after it, taken in the same run as the
// scan it is held against, so a busy machine slows both alike.

#include <cstdint>
#include <vector>

#include "BenchContext.h"

namespace quendar::bench {

struct ReadLimit {
    uint64_t bytes = 0;
    uint64_t lines = 0;
    double seconds = 0;  // the best of `passes` bare passes
    int passes = 0;
};

// Throws std::system_error when a file cannot be opened or read.
ReadLimit measureReadLimit(const std::vector<LogFile>& files, int passes = 3);

}  // namespace quendar::bench
