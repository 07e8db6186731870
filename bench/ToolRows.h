#pragma once
// The rows measured on whole processes of their own: the command-line tool's one-shot commands
// on the demo database, and the memory of a fact cube loaded by a process that does nothing else.

#include <vector>

#include "BenchContext.h"
#include "BenchTable.h"

namespace quendar::bench {

// The options that make the driver run one measured process or one cube load instead of the
// table. The driver re-runs itself with them, so what it holds never counts.
inline constexpr const char* measureRunOption = "--measure-run";
inline constexpr const char* loadOnlyOption = "--load-only";

// `quendarmeter --version`, `--help`, `today`, `week` and `stats` on the demo database: the
// wall time of each whole process (median) and its peak resident memory.
std::vector<BenchRow> toolRows(BenchContext& context);

// The resident memory of the demo database's cube once loaded, and the peak of its full load,
// in a process that loads it and nothing else.
std::vector<BenchRow> cubeMemoryRows(BenchContext& context);

// The child sides. --measure-run PROGRAM ARGS...: runs PROGRAM with its output to /dev/null and
// prints its wall seconds and peak KiB. --load-only DATABASE: loads the cube and prints the KiB
// resident before and after, and the peak.
int runMeasured(int argc, char** argv);
int runLoadOnly(int argc, char** argv);

}  // namespace quendar::bench
