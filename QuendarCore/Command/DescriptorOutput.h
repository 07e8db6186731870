#pragma once
// Writing a whole text to a file descriptor the way the tool's output must be written: through
// short writes, interruptions and a full non-blocking pipe, with the one failure that stops it.

#include <string_view>

namespace quendar::core::DescriptorOutput {

// Writes every byte, resuming after short writes and EINTR, and waiting (poll) while a
// non-blocking descriptor answers EAGAIN. 0 once all is written, else the errno of the failure
// (EPIPE when the reader has gone).
int writeAll(int descriptor, std::string_view text);

}  // namespace quendar::core::DescriptorOutput
