#pragma once
// Fills a usage database with repeatable sample usage, written the way a scan writes parsed log
// files, for checks that need a realistic database without anyone's own logs.

#include <filesystem>

#include "Demo/DemoConfiguration.h"

namespace quendar::core {

struct DemoData {
    // Opens (creating and migrating when needed) the database, writes every generated session in
    // its own transaction, then settles the sub-agent types. Rows already there stay; writing the
    // same configuration again changes nothing. Store errors pass through unchanged; sessions
    // committed before a failure stay. The summary is of what was generated, not read back.
    static DemoSummary populate(const std::filesystem::path& databaseFile, const DemoConfiguration& configuration);
};

}  // namespace quendar::core
