#pragma once
// What the benchmark rows share: the work folder, the generated log tree and its file list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScanChild.h"
#include "loggen/LogGenerator.h"

namespace quendar::bench {

struct LogFile {
    std::string path;
    uint64_t size = 0;
};

struct BenchContext {
    std::filesystem::path work;   // scratch folder; the caller removes it
    std::filesystem::path demoDatabase;  // when set, only this demo database is written
    std::filesystem::path liveOnlyDatabase;  // when set, only the live rows run, on a copy of it
    uint64_t targetBytes = 0;
    uint64_t seed = 1;
    int64_t endDay = 0;           // last day of the generated sessions, days since 1970
    int64_t demoDays = 2500;      // days of demo data the cube rows run on (all after 2020); 0: the full scan's database
    int64_t cubeTurns = 1000000;  // demo turns to reach, written over the same days with one seed after another
    uint64_t smallFiles = 100000;  // the tree of small session files scanned against its own floor; 0: none
    uint64_t liveSessions = 100000;  // session files of the growing store of the live rows; 0: none
    uint64_t largeTreeBytes = uint64_t{4} << 30;  // the second tree whose scan's peak memory is measured; 0: none
    // A demo database kept between runs: used as it is when it exists, else written there once.
    std::filesystem::path keptDemoDatabase;

    // Filled by the generation row, read by the rows after it.
    std::filesystem::path logRoot;
    loggen::GenerationStats generated;
    std::vector<LogFile> files;   // every .jsonl below logRoot, sorted by path

    double readLimitSeconds = 0;
    // The full scan at the default parallelism; its database holds the whole tree afterwards.
    std::filesystem::path scanDatabase;
    std::optional<ChildScan> fullScan;
    // The database the cube rows ran on (the demo database, or the full scan's), and its turns.
    std::filesystem::path cubeDatabase;
    int64_t cubeTurnsLoaded = 0;
};

}  // namespace quendar::bench
