#pragma once
// SIGTERM and SIGINT end the application the way its Quit command does: the signal handler only
// writes a byte to a socket pair, and the GUI thread reads it and calls back.

#include <functional>

namespace quendar::app::TerminationSignals {

// Installs the handlers; `quit` runs on the GUI thread, once per signal received.
void install(std::function<void()> quit);

}  // namespace quendar::app::TerminationSignals
