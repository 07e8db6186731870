#pragma once
// The application's only diagnostic log: a switch read once per process ("--trace" among the
// arguments, or QUENDARMETER_TRACE=1) and one line format on standard error.

#include <QString>

#include "Support/ContinuousClock.h"

#include <concepts>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quendar::app {

// One trace stream: whether it is on, where its lines go and the origin of their times (the
// moment of its first line). The process has one (AppTrace); tests make their own.
class TraceSink {
public:
    TraceSink(bool enabled, int fileDescriptor) : enabled_(enabled), fileDescriptor_(fileDescriptor) {}
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    bool isEnabled() const { return enabled_; }
    // One line in one write(2), so lines from different threads never interleave. Does nothing
    // while off; a failed write is ignored.
    void log(std::string_view message);

private:
    bool enabled_;
    int fileDescriptor_;
    std::once_flag startOnce_;
    ContinuousClock::time_point started_ {};
};

namespace AppTrace {

// Hands over the arguments `main` received. Call it first thing in main: the switch is decided at
// its first read, and without this call it is decided from /proc/self/cmdline.
void initialize(int argc, const char* const* argv);

// Whether tracing is on for this process; decided once, at the first read.
bool isEnabled();

// Writes one trace line when tracing is on. Call sites that compose their message pass a callable
// (or test isEnabled first), so no text is built while tracing is off.
void log(std::string_view message);
void log(const QString& message);
inline void log(const char* message) { log(std::string_view(message)); }

template <typename MakeMessage>
    requires std::invocable<MakeMessage&>
void log(MakeMessage&& makeMessage) {
    if (!isEnabled()) return;
    auto message = makeMessage();
    if constexpr (std::is_convertible_v<decltype(message), const QString&>)
        log(static_cast<const QString&>(message));
    else
        log(std::string_view(message));
}

// For types that trace into a sink of their own in tests: one line to `sink` when given, else to
// the process's trace; and whether that trace is on.
void log(TraceSink* sink, std::string_view message);
bool isEnabled(const TraceSink* sink);

// The rules themselves, apart from the process state.
// On when an argument (the program path included) is exactly "--trace", else when the variable's
// value is exactly "1".
bool switchIsOn(const std::vector<std::string>& arguments, const char* environmentValue);
// "[quendarmeter +<seconds, three decimals, full stop>s] <message>\n" in every locale.
std::string formatLine(double elapsedSeconds, std::string_view message);

}  // namespace AppTrace

}  // namespace quendar::app
