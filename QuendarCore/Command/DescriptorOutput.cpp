/*
 * Writes a whole text to a descriptor, blocking or not, and returns 0 or the errno value of the
 * call that failed.
 */
#include "Command/DescriptorOutput.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace quendar::core::DescriptorOutput {

int writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written >= 0) {
            // A write may take only part of the text; the loop goes on with the rest.
            text.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return error;
        // A non-blocking descriptor is full: wait until the reader makes room.
        pollfd ready{descriptor, POLLOUT, 0};
        // Waits without a time limit, starting again after a signal.
        while (::poll(&ready, 1, -1) < 0) {
            if (errno != EINTR) return errno;
        }
    }
    return 0;
}

}  // namespace quendar::core::DescriptorOutput
