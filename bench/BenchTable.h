#pragma once
// The benchmark report: one row per measurement, its goal and its result side by side.

#include <cstdio>
#include <string>
#include <vector>

namespace quendar::bench {

enum class Verdict {
    met,        // the result meets the goal
    missed,     // the result misses the goal
    reference,  // a measurement with no goal of its own
};

struct BenchRow {
    std::string name;
    std::string goal;
    std::string result;
    Verdict verdict = Verdict::reference;
};

// Prints "name | goal | result | ok?" as an aligned text table.
void printTable(const std::vector<BenchRow>& rows, std::FILE* out);

}  // namespace quendar::bench
