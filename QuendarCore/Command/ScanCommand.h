#pragma once
// The `scan` command: reads new log lines into the usage database (creating it on first use),
// one progress line per file read, then a summary table or the summary as JSON.

#include <cstdint>
#include <optional>
#include <string>

#include "Command/CommandArguments.h"
#include "Command/CommandContext.h"
#include "Ingest/ScanSummary.h"

namespace quendar::core {

struct ScanCommand {
    ScanCommand() = delete;

    // Reads "--root" (repeatable), "--save-roots", "--full" and "--json". Problems with single
    // files become warnings on standard error; the status is still 0.
    static int32_t run(const CommandArguments& arguments, const CommandContext& context);
    // An empty line, the summary table and the "Read ... in ... s" line.
    static void render(const ScanSummary& summary, const CommandContext& context);
    // "[41/42] appended /path" for a file just read; nothing for the scan's first report.
    static std::optional<std::string> progressLine(const ScanProgress& progress);
};

}  // namespace quendar::core
