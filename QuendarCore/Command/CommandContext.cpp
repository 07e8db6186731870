#include "Command/CommandContext.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Command/CommandError.h"
#include "Command/DescriptorOutput.h"
#include "Ingest/IngestError.h"
#include "Ingest/LogDiscovery.h"
#include "Service/ServiceConfiguration.h"

extern char** environ;

namespace quendar::core {

namespace {

// Writes straight to a file descriptor. Once the reader has gone (EPIPE) the rest of the output
// is dropped, so `quendarmeter stats | head -1` ends quietly; any other failure (a full disk, an
// I/O error) also drops the rest but is kept, for the command to end with it.
class DescriptorWriter {
public:
    explicit DescriptorWriter(int descriptor) : descriptor_(descriptor) {}

    void operator()(std::string_view text) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        const int error = DescriptorOutput::writeAll(descriptor_, text);
        if (error == 0) return;
        closed_ = true;
        if (error != EPIPE) failure_ = systemErrorText(error);
    }

    std::optional<std::string> failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    int descriptor_;
    std::mutex mutex_;
    bool closed_ = false;
    std::optional<std::string> failure_;
};

void openWithSystem(const std::string& link) {
    // An argument vector, never a shell: the link is one argument whatever it holds.
    std::string program = "xdg-open";
    std::string argument = link;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The opener gets the signals this process ignores back at their defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    int launch = ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (launch != 0)
        throw CommandError::openFailed("could not start " + program + " to open " + link + ": " + systemErrorText(launch));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw CommandError::openFailed(systemErrorText(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw CommandError::openFailed("the system could not find the QuendarMeter app.");
    }
}

}  // namespace

CommandContext CommandContext::live() {
    CommandContext context = liveForMessages();
    context.timeZone = TimeZone::system();
    for (const std::string& root : LogRoots::defaults()) context.defaultRoots.push_back(CommandPaths::standardized(root));
    return context;
}

CommandContext CommandContext::liveForMessages() {
    // A closed pipe must end output quietly, not kill the process mid-scan; a write past the
    // file-size limit (ulimit -f) must fail as on a full disk, reported and with the data kept.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    CommandContext context;
    context.environment = ServiceConfiguration::processEnvironment();
    context.now = std::chrono::system_clock::now();
    context.timeZone = TimeZone::utc();
    auto output = std::make_shared<DescriptorWriter>(STDOUT_FILENO);
    auto errors = std::make_shared<DescriptorWriter>(STDERR_FILENO);
    context.standardOutput = [output](std::string_view text) { (*output)(text); };
    context.outputDescriptor = STDOUT_FILENO;
    context.standardError = [errors](std::string_view text) { (*errors)(text); };
    context.outputFailure = [output] { return output->failure(); };
    context.openURL = openWithSystem;
    return context;
}

int64_t CommandContext::nowMillis() const {
    return std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

LocalDate CommandContext::today() const { return ZoneClock(timeZone).localDate(nowMillis()); }

namespace CommandPaths {

std::string homeFolder() { return LogRoots::homeFolder().value_or(""); }

std::string expandingTilde(std::string_view path) {
    std::string text(path);
    if (text.empty() || text.front() != '~') return text;
    std::string home = homeFolder();
    if (home.empty() && (text.size() == 1 || text[1] == '/')) return text;
    return ServiceConfiguration::expandTilde(text, home);
}

std::string standardized(std::string_view path) {
    namespace fs = std::filesystem;
    fs::path expanded(expandingTilde(path));
    std::error_code error;
    fs::path absolute = fs::absolute(expanded, error);
    if (error) absolute = expanded;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace CommandPaths

}  // namespace quendar::core
