/*
 * Measures whole processes: the command-line tool's start and answers, and the memory of a process
 * that loads the cube. The row functions run in the driver and start this executable again through
 * runSelf with a special option; runMeasured and runLoadOnly are what those children execute.
 * Results come back as one printed line, parsed by position, so each print and its sscanf have to
 * change together. Both row functions depend on the database path that cubeReportRows left in the
 * context.
 */
#include "ToolRows.h"

#include "ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "Service/QueryEngine.h"
#include "Service/UsageService.h"
#include "Store/SQLiteConnection.h"

// Declared here because POSIX leaves that to the program; runMeasured passes it on, so the
// measured program gets the child's environment.
extern char** environ;

namespace quendar::bench {

namespace {

namespace core = quendar::core;

#ifndef QM_TOOL_PATH
#error "QM_TOOL_PATH names the quendarmeter executable the tool rows run"
#endif

constexpr int toolRuns = 9;

struct ProcessRun {
    double milliseconds = 0;
    double peakMegabytes = 0;
};

// One whole run of a program (the tool unless told), measured by a child of its own: the driver's
// memory then never counts as the program's.
ProcessRun runTool(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                   const std::string& program = QM_TOOL_PATH) {
    // The program has to follow the option directly, since runMeasured takes its third argument as
    // the path and the rest as that program's arguments.
    std::vector<std::string> measured{measureRunOption, program};
    measured.insert(measured.end(), arguments.begin(), arguments.end());
    const std::string output = runSelf(measured, environment, "a measuring child").text;
    double seconds = 0;
    long long peakKiB = 0;
    if (std::sscanf(output.c_str(), "%lf %lld", &seconds, &peakKiB) != 2)
        throw std::runtime_error("the measuring child printed '" + output + "'");
    // Converts seconds to milliseconds and KiB to decimal megabytes: 62,500 KiB × 1024 / 1,000,000
    // is 64 MB.
    return {seconds * 1000, static_cast<double>(peakKiB) * 1024 / 1e6};
}

// Needs at least one value; an even number of samples gives the mean of the middle two.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

std::vector<BenchRow> toolRows(BenchContext& context) {
    if (context.cubeDatabase.empty()) return {{"quendarmeter today", "≤ 100 ms", "no demo database", Verdict::missed}};
    // Directs the tool to the benchmark's database and gives it the work folder as home instead of
    // the user's.
    const std::map<std::string, std::string> environment{{"QUENDARMETER_DB", context.cubeDatabase.string()},
                                                         {"HOME", context.work.string()}};
    struct Command {
        std::vector<std::string> arguments;
        double goalMs;          // 0: twice /bin/true's time of this run
        double goalMegabytes;  // 0: none
    };
    // `--version` has to come first, because its median is quoted in the rows of the commands
    // after it.
    const Command commands[] = {
        {{"--version"}, 0, 0}, {{"--help"}, 0, 0}, {{"today"}, 100, 64}, {{"week"}, 100, 64}, {{"stats"}, 250, 0},
    };
    // The quick answers are measured against the cheapest program start of this machine and run.
    const auto medianRun = [&](const std::vector<std::string>& arguments, const std::string& program, double& peak) {
        std::vector<double> times;
        runTool(arguments, environment, program);  // the pages in the page cache, as for a user
        for (int i = 0; i < toolRuns; ++i) {
            const ProcessRun run = runTool(arguments, environment, program);
            times.push_back(run.milliseconds);
            // Keeps the highest peak of the timed runs, not their median; the warm-up run's
            // figures are dropped.
            peak = std::max(peak, run.peakMegabytes);
        }
        return medianOf(times);
    };
    double truePeak = 0;
    // Taken before the loop, since commands without a goal of their own are held to twice this
    // time: 1.2 ms here gives them 2.4 ms.
    const double trueMs = medianRun({}, "/bin/true", truePeak);
    std::vector<BenchRow> rows;
    double versionMs = 0;
    for (const Command& command : commands) {
        double peak = 0;
        const double median = medianRun(command.arguments, QM_TOOL_PATH, peak);
        if (command.arguments.front() == "--version") versionMs = median;
        std::string name = "quendarmeter " + command.arguments.front();
        if (command.arguments.front() == "today" || command.arguments.front() == "week" || command.arguments.front() == "stats")
            name += fmt::format(" on {} turns", context.cubeTurnsLoaded);
        name += fmt::format(" (whole process, median of {})", toolRuns);
        const double goalMs = command.goalMs > 0 ? command.goalMs : 2 * trueMs;
        std::string goal = command.goalMs > 0 ? fmt::format("≤ {:.0f} ms", goalMs) : fmt::format("≤ 2× /bin/true ({:.1f} ms)", goalMs);
        if (command.goalMegabytes > 0) goal += fmt::format(", ≤ {:.0f} MB", command.goalMegabytes);
        std::string result = fmt::format("{:.1f} ms, peak {:.0f} MB", median, peak);
        if (command.goalMs <= 0) result += fmt::format(" (/bin/true: {:.1f} ms)", trueMs);
        if (command.arguments.front() != "--version") result += fmt::format(" (--version: {:.1f} ms)", versionMs);
        // A memory goal of 0 means none, so then the time alone decides.
        const bool met = median <= goalMs && (command.goalMegabytes <= 0 || peak <= command.goalMegabytes);
        rows.push_back({name, goal, result, met ? Verdict::met : Verdict::missed});
    }
    return rows;
}

std::vector<BenchRow> cubeMemoryRows(BenchContext& context) {
    if (context.cubeDatabase.empty()) return {{"loaded cube, resident", "≤ 100 MB", "no demo database", Verdict::missed}};
    const std::string output = runSelf({loadOnlyOption, context.cubeDatabase.string()}, {}, "a measuring child").text;
    long long before = 0, after = 0, peak = 0, turns = 0;
    double milliseconds = 0;
    if (std::sscanf(output.c_str(), "%lld %lld %lld %lld %lf", &before, &after, &peak, &turns, &milliseconds) != 5)
        throw std::runtime_error("the loading child printed '" + output + "'");
    // Growth during the load, not the whole process: 20 MB with the service open and 90 MB
    // afterwards count as 70 MB.
    const double resident = static_cast<double>(after - before) * 1024 / 1e6;
    const double peakMegabytes = static_cast<double>(peak) * 1024 / 1e6;
    const double baseline = static_cast<double>(before) * 1024 / 1e6;
    return {
        {fmt::format("loaded cube of {} turns, resident (a process that only loads it)", turns), "≤ 100 MB",
         fmt::format("{:.0f} MB above the {:.0f} MB of the open service (load {:.0f} ms)", resident, baseline, milliseconds),
         resident <= 100 ? Verdict::met : Verdict::missed},
        {"peak resident memory of that full load (whole process)", "≤ 200 MB", fmt::format("{:.0f} MB", peakMegabytes),
         peakMegabytes <= 200 ? Verdict::met : Verdict::missed},
    };
}

// Starts the given program, waits for it and prints its wall time and peak memory. A failed start
// or a non-zero exit prints no figures and returns 1, so that a broken run is not taken for a
// quick one.
int runMeasured(int argc, char** argv) {
    if (argc < 3) {
        fmt::print(stderr, "quendar-bench: {} needs PROGRAM [ARGS...]\n", measureRunOption);
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the program's own output out of the line the parent parses; its error output still
    // comes through.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // The path is used as given, with no search through PATH. `argv + 2` makes the program its own
    // first argument and ends with the null that closes argv. Errors come back as the return value
    // and not in errno, hence strerror on `spawned`.
    const int spawned = ::posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fmt::print(stderr, "quendar-bench: cannot start {}: {}\n", argv[2], std::strerror(spawned));
        return 1;
    }
    int status = 0;
    struct rusage usage {};
    // A signal may interrupt the wait, which is then repeated. wait4 fills in the usage of this
    // one child.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "quendar-bench: {} failed (status {})\n", argv[2], status);
        return 1;
    }
    // A child spawned from this small process starts with this process's memory, which is less
    // than any command's own.
    fmt::print("{:.6f} {}\n", seconds, usage.ru_maxrss);
    return 0;
}

int runLoadOnly(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "quendar-bench: {} needs DATABASE\n", loadOnlyOption);
        return 2;
    }
    // Set before the service is created, so that it is in place before the service can open a
    // connection.
    core::SQLiteConnection::setSharedPageCache(false);  // a process that never scans
    core::UsageService service(core::ServiceConfiguration(argv[2], std::nullopt, {}, std::nullopt));
    // Read after the service is built, so its own memory belongs to the baseline and not to the
    // cube.
    const long long before = statusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    // Held in a local until the end, so the cube is still in memory when the second figure is
    // read.
    const core::FactCube cube = service.engine().currentCube();
    const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long long after = statusKiB("VmRSS:");
    int64_t turns = 0;
    for (const core::FactCube::Row& row : cube.rows()) turns += row.measure.turns();
    // cubeMemoryRows reads these five fields in this order.
    fmt::print("{} {} {} {} {:.3f}\n", before, after, statusKiB("VmHWM:"), turns, milliseconds);
    return 0;
}

}  // namespace quendar::bench
