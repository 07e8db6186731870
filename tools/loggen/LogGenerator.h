#pragma once
// Writes trees of Claude Code session logs for benchmarks and tests: deterministic for a seed,
// shaped like real logs (multi-line assistant messages, large tool results, subagent files,
// titles, system events, snapshots).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quendar::loggen {

struct GeneratorOptions {
    std::filesystem::path root;             // folder that receives one folder per project
    uint64_t targetBytes = 200ull << 20;    // stop starting new prompts once this much is written
    int projects = 8;
    int days = 90;                          // sessions fall on the `days` days ending at `endDay`
    int64_t endDay = 0;                     // days since 1970-01-01
    uint64_t seed = 1;
    std::optional<uint64_t> smallFiles;     // when set: exactly this many small session files
};

struct GenerationStats {
    uint64_t files = 0;
    uint64_t lines = 0;
    uint64_t assistantLines = 0;
    uint64_t bytes = 0;
};

GenerationStats generateTree(const GeneratorOptions& options);

// Appends one assistant line (a new message with a text block and usage) to an existing session
// file, taking its session id, working directory and branch from the file's first lines.
// Returns the bytes appended.
uint64_t appendAssistantLine(const std::filesystem::path& file, uint64_t seed,
                             int64_t timestampMillis);

// "YYYY-MM-DD" to days since 1970-01-01; nothing when the text is not a valid date.
std::optional<int64_t> parseDay(std::string_view text);

// "1G", "200M", "64K" or a plain number of bytes (powers of 1024); nothing when invalid or
// beyond 64 bits.
std::optional<uint64_t> parseByteSize(std::string_view text);

}  // namespace quendar::loggen
