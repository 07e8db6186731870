/*
 * Starts the running executable again with its standard output on a pipe, collects what it prints,
 * then waits for it and takes its peak memory from the kernel. Any failure, from creating the pipe
 * to a nonzero exit, becomes an exception.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace quendar::bench {

namespace {

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; that is not the end of the
        // output.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace

ChildOutput runSelf(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& extraEnvironment, const std::string& who) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 puts on standard
    // output does not carry the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);

    std::vector<std::string> texts{"quendar-bench"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into texts, which must not change until the spawn is done.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Skips inherited variables that are about to be replaced, so no name appears twice.
        if (!extraEnvironment.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [key, value] : extraEnvironment) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + who + ": " + std::string(std::strerror(spawned)));
    }
    // Read to the end before waiting: a child that fills the pipe would otherwise block and never
    // exit.
    ChildOutput output{readAll(pipeEnds[0]), 0};
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4: " + std::string(std::strerror(errno)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(who + " failed (status " + std::to_string(status) + "): " + output.text);
    // wait4 reports this one child, not the largest of all children so far.
    output.maxResidentKiB = usage.ru_maxrss;
    return output;
}

long long statusKiB(const char* key) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    long long kib = -1;
    char line[256];
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status)) {
        // "VmHWM:    5120 kB" with the key "VmHWM:" gives 5120.
        if (std::strncmp(line, key, length) == 0 && std::sscanf(line + length, " %lld", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

}  // namespace quendar::bench
