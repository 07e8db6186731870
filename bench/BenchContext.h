#pragma once
// What the benchmark rows share: the work folder, the generated log tree and its file list.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "loggen/LogGenerator.h"

namespace quendar::bench {

struct LogFile {
    std::string path;
    uint64_t size = 0;
};

struct BenchContext {
    std::filesystem::path work;   // scratch folder; the caller removes it
    uint64_t targetBytes = 0;
    uint64_t seed = 1;
    int64_t endDay = 0;           // last day of the generated sessions, days since 1970

    // Filled by the generation row, read by the rows after it.
    std::filesystem::path logRoot;
    loggen::GenerationStats generated;
    std::vector<LogFile> files;   // every .jsonl below logRoot, sorted by path
};

}  // namespace quendar::bench
