#pragma once
// Runs this bench executable again as a child with other arguments, so what it measures (a scan,
// a tool run, a cube load) is the child's alone, and reads figures of this process from /proc.

#include <map>
#include <string>
#include <vector>

namespace quendar::bench {

struct ChildOutput {
    std::string text;          // what the child printed on standard output
    long long maxResidentKiB;  // the child's ru_maxrss
};

// `arguments` follow the program name; `extraEnvironment` replaces or adds variables. `who` names
// the child in errors ("the scan child"). Throws std::runtime_error when it cannot start or fails.
ChildOutput runSelf(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& extraEnvironment, const std::string& who);

// A "Vm…:" line of /proc/self/status in KiB (e.g. "VmHWM:" for this program's peak since exec);
// -1 when it cannot be read.
long long statusKiB(const char* key);

}  // namespace quendar::bench
