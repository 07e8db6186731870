#pragma once
// The maintenance commands: `roots` shows, saves or resets the log folders every scan reads, and
// `cleanup` forgets tracked log files that no longer exist (their usage stays).

#include <cstdint>
#include <string>
#include <vector>

#include "Command/CommandArguments.h"
#include "Command/CommandContext.h"
#include "Foundation/JsonFwd.h"
#include "Ingest/ScanSummary.h"

namespace quendar::core {

struct RootsReport {
    std::vector<std::string> roots;
    bool isDefault = false;  // no list is saved and the default folders apply

    friend bool operator==(const RootsReport&, const RootsReport&) = default;
};

void to_json(json::Json& out, const RootsReport& report);
void from_json(const json::Json& in, RootsReport& report);

struct RootsCommand {
    RootsCommand() = delete;

    // Switches "--set" (folders as positionals), "--reset" and "--json".
    static int32_t run(const CommandArguments& arguments, const CommandContext& context);

private:
    static int32_t print(const RootsReport& report, const CommandArguments& arguments, const CommandContext& context);
};

struct CleanupCommand {
    CleanupCommand() = delete;

    static int32_t run(const CommandArguments& arguments, const CommandContext& context);
    // "Removed 3 tracking entries for log files that no longer exist. Usage history is kept."
    static std::string message(const CleanupReport& report);
};

}  // namespace quendar::core
