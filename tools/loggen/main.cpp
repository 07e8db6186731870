// quendar-loggen: writes a tree of Claude Code session logs for benchmarks, or appends one
// assistant line to a log file.

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "loggen/LogGenerator.h"

namespace {

using namespace quendar::loggen;

constexpr std::string_view usage =
    "usage: quendar-loggen --out DIR [--size 200M] [--projects 8] [--days 90]\n"
    "                      [--end YYYY-MM-DD] [--seed 1]\n"
    "       quendar-loggen --out DIR --files N [--projects 8] [--days 90] [--end ...] [--seed 1]\n"
    "       quendar-loggen --append FILE [--seed 1]\n"
    "\n"
    "  --size    total bytes to write, with an optional K, M or G suffix (powers of 1024)\n"
    "  --files   write exactly N small session files instead\n"
    "  --end     last day of the sessions (UTC); default yesterday\n"
    "  --append  add one assistant line, stamped now, to an existing session file\n";

// Thrown for bad command lines only. It does not derive from std::exception, so main() needs its
// own handler for it, which adds the usage text and a different exit code.
struct UsageError {
    std::string message;
};

// Accepts decimal digits only, so signs, spaces and suffixes are rejected, as is a value that does
// not fit in 64 bits.
uint64_t parseCount(std::string_view option, std::string_view text) {
    if (text.empty()) throw UsageError{fmt::format("{} needs a number", option)};
    uint64_t value = 0;
    for (char ch : text) {
        const auto digit = static_cast<uint64_t>(ch - '0');
        // The limit is tested before multiplying, because unsigned overflow would wrap silently.
        // With value 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes,
        // while 6 lowers the limit to 1844674407370955160 and is refused. For a non-digit, `digit`
        // is meaningless, but the first two tests stop before it is used.
        if (ch < '0' || ch > '9' || value > (UINT64_MAX - digit) / 10) {
            throw UsageError{fmt::format("{}: '{}' is not a number", option, text)};
        }
        value = value * 10 + digit;
    }
    return value;
}

// The range check comes before the cast, so the value always fits an int and is never zero.
int parseSmallInt(std::string_view option, std::string_view text) {
    const uint64_t value = parseCount(option, text);
    if (value < 1 || value > 100000) {
        throw UsageError{fmt::format("{} must be between 1 and 100000", option)};
    }
    return static_cast<int>(value);
}

// Wall-clock time, since run() turns it into a calendar day by integer division: 1700000000000 /
// 86400000 is 19675, and one less, 19674, is yesterday.
int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int run(int argc, char** argv) {
    GeneratorOptions options;
    // Yesterday: even a long session that runs past midnight then stays within a day of now.
    options.endDay = nowMillis() / 86400000 - 1;
    std::string appendTo;
    bool haveOut = false;
    // Options come in pairs, and a repeated one overwrites the earlier value. Only the help
    // options stand alone, and they end the run at once, before later arguments are checked.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            fmt::print("{}", usage);
            return 0;
        }
        // Tested before the name is matched, so an unknown option in last place is reported as
        // needing a value.
        if (i + 1 >= argc) throw UsageError{fmt::format("{} needs a value", option)};
        // Advances past the value, whatever it looks like: after --out, even --help is taken as
        // the directory.
        const std::string_view value = argv[++i];
        if (option == "--out") {
            options.root = std::string(value);
            haveOut = true;
        } else if (option == "--size") {
            const auto size = parseByteSize(value);
            if (!size) throw UsageError{fmt::format("--size: '{}' is not a size", value)};
            options.targetBytes = *size;
        } else if (option == "--files") {
            // Unlike --projects and --days, this takes zero and has no upper limit but 64 bits.
            options.smallFiles = parseCount(option, value);
        } else if (option == "--projects") {
            options.projects = parseSmallInt(option, value);
        } else if (option == "--days") {
            options.days = parseSmallInt(option, value);
        } else if (option == "--end") {
            const auto day = parseDay(value);
            if (!day) throw UsageError{fmt::format("--end: '{}' is not a date YYYY-MM-DD", value)};
            options.endDay = *day;
        } else if (option == "--seed") {
            options.seed = parseCount(option, value);
        } else if (option == "--append") {
            appendTo = std::string(value);
        } else {
            throw UsageError{fmt::format("unknown option {}", option)};
        }
    }

    // Appending takes precedence over building a tree. Of the other options only --seed matters
    // then, though all are still parsed and can still fail.
    if (!appendTo.empty()) {
        const uint64_t bytes = appendAssistantLine(appendTo, options.seed, nowMillis());
        fmt::print("appended {} bytes to {}\n", bytes, appendTo);
        return 0;
    }
    if (!haveOut) throw UsageError{"--out or --append is required"};

    // A steady clock, so that a system time adjustment during the run cannot distort the speed.
    const auto start = std::chrono::steady_clock::now();
    const GenerationStats stats = generateTree(options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With no lines the divisor becomes 1, and the percentage and average print as 0 instead of
    // NaN.
    const double lines = stats.lines > 0 ? static_cast<double>(stats.lines) : 1.0;
    // KB and MB are decimal here, while the --size suffixes are powers of 1024: 200M is 209715200
    // bytes, which would print as 209.7 MB.
    fmt::print("wrote {} files, {} lines ({:.1f}% assistant, average {:.2f} KB), {:.1f} MB "
               "in {:.2f} s ({:.0f} MB/s)\n",
               stats.files, stats.lines, 100.0 * static_cast<double>(stats.assistantLines) / lines,
               static_cast<double>(stats.bytes) / lines / 1000.0,
               static_cast<double>(stats.bytes) / 1e6, seconds,
               static_cast<double>(stats.bytes) / 1e6 / (seconds > 0 ? seconds : 1e-9));
    return 0;
}

}  // namespace

// Exit codes let scripts tell failures apart: 2 for a bad command line, 1 for an error while
// working. Both messages go to stderr, leaving stdout for results and requested help.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& error) {
        fmt::print(stderr, "quendar-loggen: {}\n\n{}", error.message, usage);
        return 2;
    } catch (const std::exception& error) {
        fmt::print(stderr, "quendar-loggen: {}\n", error.what());
        return 1;
    }
}
