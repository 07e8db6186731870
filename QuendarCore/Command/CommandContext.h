#pragma once
// Everything outside a command that it may touch: environment, "now", time zone, the two output
// writers, the link opener and the default log folders; and the one way the tool reads a folder
// or file path typed by the user.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/ZoneClock.h"

namespace quendar::core {

struct CommandContext {
    using Writer = std::function<void(std::string_view)>;
    // Opens a link with the system; throws CommandError::openFailed.
    using LinkOpener = std::function<void(const std::string&)>;
    // Why standard output could not be written, once a write failed for good; absent while all
    // went out or only the reader has gone.
    using FailureCheck = std::function<std::optional<std::string>()>;

    std::map<std::string, std::string> environment;
    std::chrono::system_clock::time_point now;
    TimeZone timeZone;
    Writer standardOutput;  // writes the text unchanged; adds no line feed
    // The file descriptor standardOutput writes to, or -1: a destination that is this same file
    // (--out /dev/stdout) is written through standardOutput, never through a second descriptor.
    int outputDescriptor = -1;
    Writer standardError;
    FailureCheck outputFailure;  // may be empty: output never fails
    LinkOpener openURL;
    std::vector<std::string> defaultRoots;  // read when no log folders are saved

    // The running process: its environment, the clock, the system zone, unbuffered writes to file
    // descriptors 1 and 2 (a closed pipe silently drops further output; any other failure drops
    // it too and is told by outputFailure), xdg-open, and the default log folders under the
    // home folder.
    static CommandContext live();
    // As live(), for answers that need no clock, zone or log folder (help, version, a command
    // line that is wrong): in UTC, without the zone database or the default folders looked up.
    static CommandContext liveForMessages();

    // `now` in milliseconds since 1970, rounded down.
    int64_t nowMillis() const;
    LocalDate today() const;
};

namespace CommandPaths {

// The user's home folder ($HOME, else the password database); empty when there is none.
std::string homeFolder();

// A leading "~" replaced by the home folder, "~name" by that user's.
std::string expandingTilde(std::string_view path);

// The path the tool stores and compares: "~" expanded, made absolute from the current folder,
// "." and ".." resolved lexically, repeated and trailing slashes dropped. Symbolic links are kept.
std::string standardized(std::string_view path);

}  // namespace CommandPaths

}  // namespace quendar::core
