// The `quendarmeter` executable: a launcher that links only the C library. It answers a lone
// --version or --help itself, with the texts the whole tool printed at build time, so those
// answers load no ICU, SQLite or zone code; every other command line (and a failed write) goes
// unchanged to `quendarmeter-commands` in the same folder, which replaces this process.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <unistd.h>

#include "Command/DescriptorOutput.h"
#include "ToolAnswers.h"

namespace {

constexpr std::string_view commandsName = "quendarmeter-commands";

// The answer to a command line the launcher may give itself, or an empty view.
std::string_view ownAnswer(int argc, char** argv) {
    if (argc != 2) return {};
    const std::string_view argument = argv[1];
    if (argument == "--version" || argument == "-V" || argument == "version") return quendar::tool::versionAnswer;
    if (argument == "--help" || argument == "-h" || argument == "help") return quendar::tool::helpAnswer;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string_view answer = ownAnswer(argc, argv); !answer.empty()) {
        // As in the whole tool, a reader that has gone ends the output quietly, and a write past
        // the file-size limit fails rather than ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
        const int error = quendar::core::DescriptorOutput::writeAll(STDOUT_FILENO, answer);
        if (error == 0 || error == EPIPE) return 0;
        // Any other failure is reported by the whole tool, in its words.
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
    }

    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    const size_t slash = length > 0 ? std::string_view(path, static_cast<size_t>(length)).rfind('/') : std::string_view::npos;
    const size_t folder = slash + 1;
    if (slash == std::string_view::npos || length >= static_cast<ssize_t>(sizeof path) ||
        folder + commandsName.size() >= sizeof path) {
        std::fputs("quendarmeter: cannot find where this program is installed\n", stderr);
        return 1;
    }
    std::memcpy(path + folder, commandsName.data(), commandsName.size());
    path[folder + commandsName.size()] = '\0';
    ::execv(path, argv);
    std::fprintf(stderr, "quendarmeter: cannot start %s: %s\n", path, std::strerror(errno));
    return 1;
}
