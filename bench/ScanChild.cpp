#include "ScanChild.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/core.h>

#include "Ingest/ScanCoordinator.h"

extern char** environ;

namespace quendar::bench {

namespace {

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// This process's peak resident memory since it started its program (VmHWM), in KiB. Unlike the
// parent's ru_maxrss of a child, it leaves out the moment between spawning and exec, when the
// child's memory is the parent's.
long long peakResidentKiBOfThisProgram() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    long long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

}  // namespace

ChildScan scanInChild(const std::filesystem::path& database, const std::filesystem::path& root,
                      std::optional<int> parallelism) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);

    std::vector<std::string> arguments{"quendar-bench", scanOnlyOption, database.string(), root.string(),
                                       std::to_string(parallelism.value_or(0))};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start the scan child: " + std::string(std::strerror(spawned)));
    }
    const std::string output = readAll(pipeEnds[0]);
    ::close(pipeEnds[0]);

    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4: " + std::string(std::strerror(errno)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the scan child failed (status " + std::to_string(status) + ")");
    }

    ChildScan scan;
    long long turns = 0, bytes = 0, files = 0, issues = 0, peakKiB = -1;
    if (std::sscanf(output.c_str(), "%lf %lld %lld %lld %lld %lld", &scan.seconds, &turns, &bytes, &files, &issues,
                    &peakKiB) != 6) {
        throw std::runtime_error("the scan child printed '" + output + "'");
    }
    scan.turnsAdded = turns;
    scan.bytesRead = bytes;
    scan.newFiles = files;
    scan.issues = issues;
    scan.peakResidentKiB = peakKiB >= 0 ? peakKiB : usage.ru_maxrss;
    return scan;
}

int runScanOnly(int argc, char** argv) {
    if (argc != 5) {
        fmt::print(stderr, "quendar-bench: {} needs DATABASE ROOT PARALLELISM\n", scanOnlyOption);
        return 2;
    }
    const int parallelism = std::atoi(argv[4]);
    core::ScanCoordinator coordinator(argv[2], {argv[3]},
                                      parallelism > 0 ? std::optional<int>(parallelism) : std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    const core::ScanSummary summary = coordinator.scan(false).get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("{:.6f} {} {} {} {} {}\n", seconds, summary.turnsAdded, summary.bytesRead, summary.newFiles,
               summary.issues.size(), peakResidentKiBOfThisProgram());
    return 0;
}

}  // namespace quendar::bench
