#pragma once
// The reading speed a scan cannot beat: one thread reading every log file once through one
// reused buffer, doing nothing but counting line ends.

#include <cstdint>
#include <vector>

#include "BenchContext.h"

namespace quendar::bench {

struct ReadLimit {
    uint64_t bytes = 0;
    uint64_t lines = 0;
    double seconds = 0;
};

// Throws std::system_error when a file cannot be opened or read.
ReadLimit measureReadLimit(const std::vector<LogFile>& files);

}  // namespace quendar::bench
