#pragma once
// The "--self-check" launch mode: a throw-away demo database in a folder of its own under the
// temporary directory, a live provider over it, every check of the suite, one PASS or FAIL line per
// check and a summary, and exit status 0 only when everything passed. The user's database, log
// folders and settings are never touched.

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "Data/DashboardProviding.h"
#include "Diagnostics/CheckResult.h"

namespace quendar::app {

class UserDefaults;

namespace SelfCheck {

// What runs the checks against the provider; the suite in the application, a stand-in in tests.
using Checks = std::function<std::vector<CheckResult>(DashboardProviding& provider)>;

// Runs on the GUI thread: the checks run on a worker thread, one provider call at a time, while
// this thread runs the event loop. The provider is gone and the folder removed before it returns
// the exit status. Every line goes to `out`.
int run(std::ostream& out);
int run(std::ostream& out, const Checks& checks);

// The folder under the temporary directory (TMPDIR) that one run works in:
// "quendarmeter-selfcheck-<UUID>".
std::filesystem::path makeFolderPath();

// Creates "logs" in `folder` (and the folder itself), writes the demo database "usage.sqlite"
// ending today in the local zone, prints the setup line, empties `defaults` and returns a
// provider over that database and log folder. Throws when any step fails.
std::unique_ptr<DashboardProviding> makeProvider(const std::filesystem::path& folder, UserDefaults& defaults,
                                                 std::ostream& out);

// One line per result, then "<passed> passed, <failed> failed"; 0 when nothing failed, else 1.
int report(const std::vector<CheckResult>& results, std::ostream& out);

}  // namespace SelfCheck

}  // namespace quendar::app
