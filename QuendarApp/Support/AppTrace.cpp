/*
 * Decides once whether tracing is on and writes timed lines to standard error. The first isEnabled
 * or log call builds the sink in processSink, which reads the arguments and the environment and
 * keeps the answer. An initialize call after that no longer changes anything. Every text overload
 * ends in TraceSink::log.
 */
#include "Support/AppTrace.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include <unistd.h>

namespace quendar::app {

void TraceSink::log(std::string_view message) {
    if (!enabled_) return;
    // The first line sets the origin, so it reads about +0.000s. Threads racing to be first wait
    // here until started_ is set.
    std::call_once(startOnce_, [this] { started_ = ContinuousClock::now(); });
    const std::chrono::duration<double> elapsed = ContinuousClock::now() - started_;
    const std::string line = AppTrace::formatLine(elapsed.count(), message);
    // A signal can interrupt the write before any byte is out, and then it is tried again. Any
    // other error ends the loop and the line is lost.
    while (::write(fileDescriptor_, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

namespace AppTrace {
namespace {

std::mutex argumentsMutex;
std::optional<std::vector<std::string>> givenArguments;

std::vector<std::string> processArguments() {
    {
        // Returns a copy made under the lock, which is released before the file below is read.
        std::lock_guard lock(argumentsMutex);
        if (givenArguments) return *givenArguments;
    }
    // Not handed over by main: the kernel's copy of the same list.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type begin = 0;
    while (begin < all.size()) {
        // Each argument ends in a zero byte: "app\0--trace\0" gives "app" and "--trace". A last
        // one without its zero byte runs to the end of the text.
        std::string::size_type end = all.find('\0', begin);
        if (end == std::string::npos) end = all.size();
        arguments.emplace_back(all, begin, end - begin);
        begin = end + 1;
    }
    return arguments;
}

TraceSink& processSink() {
    // A local static is initialised once even when several threads arrive together, so they all
    // see the same switch.
    static TraceSink sink(switchIsOn(processArguments(), std::getenv("QUENDARMETER_TRACE")), STDERR_FILENO);
    return sink;
}

}  // namespace

void initialize(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int index = 0; index < argc; ++index)
        if (argv[index] != nullptr) arguments.emplace_back(argv[index]);
    std::lock_guard lock(argumentsMutex);
    givenArguments = std::move(arguments);
}

bool isEnabled() { return processSink().isEnabled(); }

void log(std::string_view message) { processSink().log(message); }

void log(const QString& message) {
    // Tested here as well as in the sink, to save the UTF-8 conversion while tracing is off.
    if (!isEnabled()) return;
    const QByteArray bytes = message.toUtf8();
    processSink().log(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void log(TraceSink* sink, std::string_view message) {
    if (sink != nullptr)
        sink->log(message);
    else
        log(message);
}

bool isEnabled(const TraceSink* sink) { return sink != nullptr ? sink->isEnabled() : isEnabled(); }

bool switchIsOn(const std::vector<std::string>& arguments, const char* environmentValue) {
    for (const std::string& argument : arguments)
        if (argument == "--trace") return true;
    return environmentValue != nullptr && std::string_view(environmentValue) == "1";
}

std::string formatLine(double elapsedSeconds, std::string_view message) {
    // fmt ignores the locale unless asked, so the decimal mark is always a full stop.
    return fmt::format("[quendarmeter +{:.3f}s] {}\n", elapsedSeconds, message);
}

}  // namespace AppTrace

}  // namespace quendar::app
