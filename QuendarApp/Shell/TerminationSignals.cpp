/*
 * Carries SIGTERM and SIGINT from the signal handler to a callback on the event loop. The
 * application object must exist before install, as it owns the notifier.
 */
#include "Shell/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quendar::app::TerminationSignals {

namespace {

int pair[2] = {-1, -1};

void handle(int) {
    const char byte = 1;
    // Only async-signal-safe work here.
    [[maybe_unused]] ssize_t written = ::write(pair[0], &byte, 1);
}

}  // namespace

void install(std::function<void()> quit) {
    // A filled pair means an earlier call succeeded, so a second one changes nothing.
    if (pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    auto* notifier = new QSocketNotifier(pair[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [quit = std::move(quit)] {
        char byte = 0;
        [[maybe_unused]] ssize_t read = ::read(pair[1], &byte, 1);
        if (quit) quit();
    });
    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace quendar::app::TerminationSignals
