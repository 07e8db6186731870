#pragma once
// The commands that reach beyond the terminal: `open` starts the application at a deep link
// (quendarmeter://open?screen=...&range=...&models=...), and `export` writes one report table as
// CSV or JSON to standard output or to a private file.

#include <cstdint>
#include <filesystem>
#include <string>

#include "Command/CommandArguments.h"
#include "Command/CommandContext.h"

namespace quendar::core {

struct OpenCommand {
    OpenCommand() = delete;

    static int32_t run(const CommandArguments& arguments, const CommandContext& context);
    // From "--screen", "--range", "--models", "--projects" and "--branches", each only when given.
    static std::string deepLink(const CommandArguments& arguments);
};

struct ExportCommand {
    ExportCommand() = delete;

    // The report's name as the one positional; "--format", "--range", "--out" and the name lists.
    static int32_t run(const CommandArguments& arguments, const CommandContext& context);
};

}  // namespace quendar::core
