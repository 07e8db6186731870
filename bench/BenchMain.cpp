// quendar-bench: generates a log tree, runs the speed and memory measurements against it and
// prints one table of goals and results. Exits 1 when a measured row misses its goal.

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "BenchContext.h"
#include "BenchTable.h"
#include "ReadLimit.h"
#include "loggen/LogGenerator.h"

namespace {

using namespace quendar::bench;
namespace loggen = quendar::loggen;

constexpr std::string_view usage =
    "usage: quendar-bench --work DIR [--size 1G] [--seed 1] [--end YYYY-MM-DD]\n"
    "  --work  an empty scratch folder for the generated logs (left for the caller to remove)\n"
    "  --size  size of the generated log tree, with an optional K, M or G suffix\n";

struct UsageError {
    std::string message;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string gigabytes(uint64_t bytes) {
    return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9);
}

std::string rate(uint64_t bytes, double seconds) {
    return fmt::format("{:.2f} GB/s", static_cast<double>(bytes) / 1e9 / std::max(seconds, 1e-9));
}

// ---- rows ---------------------------------------------------------------------------------

BenchRow generateLogTree(BenchContext& context) {
    loggen::GeneratorOptions options;
    options.root = context.work / "logs";
    options.targetBytes = context.targetBytes;
    options.seed = context.seed;
    options.endDay = context.endDay;
    const auto start = std::chrono::steady_clock::now();
    context.generated = loggen::generateTree(options);
    const double seconds = secondsSince(start);
    context.logRoot = options.root;

    for (const auto& entry : std::filesystem::recursive_directory_iterator(context.logRoot)) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl") {
            context.files.push_back({entry.path().string(), entry.file_size()});
        }
    }
    std::sort(context.files.begin(), context.files.end(),
              [](const LogFile& a, const LogFile& b) { return a.path < b.path; });

    return {"generate log tree", "-",
            fmt::format("{}, {} files, {} lines in {:.2f} s ({})", gigabytes(context.generated.bytes),
                        context.generated.files, context.generated.lines, seconds,
                        rate(context.generated.bytes, seconds)),
            Verdict::reference};
}

BenchRow readLimit(BenchContext& context) {
    const ReadLimit limit = measureReadLimit(context.files);
    BenchRow row{"read limit (1 thread, 4 MiB pread, warm cache)", "reference",
                 fmt::format("{} in {:.2f} s", rate(limit.bytes, limit.seconds), limit.seconds),
                 Verdict::reference};
    // The reference is only worth something if it read exactly what was written.
    if (limit.bytes != context.generated.bytes || limit.lines != context.generated.lines) {
        row.result += fmt::format(" (read {} bytes, {} lines; wrote {} bytes, {} lines)",
                                  limit.bytes, limit.lines, context.generated.bytes,
                                  context.generated.lines);
        row.verdict = Verdict::missed;
    }
    return row;
}

BenchRow fullScan(BenchContext&) {
    return notBuiltRow("full scan, speed against the read limit", "ratio");
}

BenchRow unchangedRescan(BenchContext&) {
    return notBuiltRow("rescan of 10,000 unchanged files", "≤ 100 ms");
}

BenchRow appendedLineRefresh(BenchContext&) {
    return notBuiltRow("one appended line, scan and refresh", "≤ 20 ms");
}

BenchRow cubeReports(BenchContext&) {
    return notBuiltRow("cube reports on 1M turns (median)", "≤ 10 ms");
}

BenchRow fullScanPeakMemory(BenchContext&) {
    return notBuiltRow("peak RSS of a full scan", "≤ 256 MB");
}

struct RowEntry {
    std::string_view label;  // shown on standard error while the row runs
    BenchRow (*measure)(BenchContext&);
};

// In order: later rows read what earlier ones left in the context.
constexpr RowEntry rows[] = {
    {"generating the log tree", generateLogTree},
    {"reading it once", readLimit},
    {"full scan", fullScan},
    {"unchanged rescan", unchangedRescan},
    {"appended line", appendedLineRefresh},
    {"cube reports", cubeReports},
    {"full scan memory", fullScanPeakMemory},
};

// ---- driver -------------------------------------------------------------------------------

uint64_t parseNumber(std::string_view option, std::string_view text) {
    uint64_t value = 0;
    for (char ch : text) {
        const auto digit = static_cast<uint64_t>(ch - '0');
        if (ch < '0' || ch > '9' || value > (UINT64_MAX - digit) / 10) {
            throw UsageError{fmt::format("{}: '{}' is not a number", option, text)};
        }
        value = value * 10 + digit;
    }
    if (text.empty()) throw UsageError{fmt::format("{} needs a number", option)};
    return value;
}

BenchContext parseArguments(int argc, char** argv) {
    BenchContext context;
    context.targetBytes = uint64_t{1} << 30;
    // Yesterday, as the generator's own default: no session then ends beyond a day from now.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    context.endDay = today.time_since_epoch().count() - 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) throw UsageError{fmt::format("{} needs a value", option)};
        const std::string_view value = argv[++i];
        if (option == "--work") {
            context.work = std::string(value);
        } else if (option == "--size") {
            const auto size = loggen::parseByteSize(value);
            if (!size || *size == 0) throw UsageError{fmt::format("--size: '{}' is not a size", value)};
            context.targetBytes = *size;
        } else if (option == "--seed") {
            context.seed = parseNumber(option, value);
        } else if (option == "--end") {
            const auto day = loggen::parseDay(value);
            if (!day) throw UsageError{fmt::format("--end: '{}' is not a date YYYY-MM-DD", value)};
            context.endDay = *day;
        } else {
            throw UsageError{fmt::format("unknown option {}", option)};
        }
    }
    if (context.work.empty()) throw UsageError{"--work is required"};
    if (std::filesystem::exists(context.work) && !std::filesystem::is_empty(context.work)) {
        throw UsageError{fmt::format("--work: '{}' is not empty", context.work.string())};
    }
    return context;
}

int run(int argc, char** argv) {
    BenchContext context = parseArguments(argc, argv);
    std::filesystem::create_directories(context.work);
    std::vector<BenchRow> results;
    for (const RowEntry& row : rows) {
        fmt::print(stderr, "quendar-bench: {}...\n", row.label);
        results.push_back(row.measure(context));
    }
    printTable(results, stdout);
    const bool missed = std::any_of(results.begin(), results.end(), [](const BenchRow& row) {
        return row.verdict == Verdict::missed;
    });
    return missed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& error) {
        fmt::print(stderr, "quendar-bench: {}\n\n{}", error.message, usage);
        return 2;
    } catch (const std::exception& error) {
        fmt::print(stderr, "quendar-bench: {}\n", error.what());
        return 1;
    }
}
