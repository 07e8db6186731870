#pragma once
// The `--bench-screens` launch mode: how long each screen's data takes on the user's own database,
// printed as one plain line per measurement, and nothing more: it opens no window and writes
// nothing of its own. The direct phase asks the live provider for every screen under three
// filters, then the menu-bar figures and the largest session; the app phase builds an application
// model over the same provider, without a window, and times each screen from the model's show()
// until its loader displays a value for the model's key. The exit status is 0.
//
// With `--bench-scratch <dir>` (what `make bench` runs, on a database and logs it made in that
// folder) it runs the window, live and memory phases instead: the main window (offscreen without a
// display) timed from the process's start to the first screen drawn with data, then switches to
// loaded screens timed to their first paint; lines appended to a session log of its own while the
// window shows the overview, each costed for the whole process, painting included; resident
// memory. It refuses, with status 64, a database or log folder outside that folder.

#include <QFuture>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "Data/DashboardProviding.h"
#include "Loading/Screen.h"
#include "Support/Scheduler.h"

namespace quendar::app {

class AppModel;
class UserDefaults;

namespace BenchLoad {

// Runs the screen's one query and counts the items of its main list: days, heatmap days, model
// rows, projects, sessions, agent runs, tools, cache trend days, budget month days or insights.
// The provider's error passes on unchanged.
int64_t count(Screen screen, const UsageFilter& filter, DashboardProviding& provider, std::stop_token stop = {});

}  // namespace BenchLoad

namespace BenchDriver {

// Shows the screen through the model and polls every 2 ms until its loader displays a value for
// the model's current key (followed when the filter or search changes meanwhile). The text is
// "<ms>ms data=yes changes-during=<data versions>" or "TIMEOUT after <ms>ms data=other|no". Leaves
// the model telling that a window shows screens, so data changes reload the shown one.
QFuture<std::string> showAndWait(Screen screen, AppModel& model, Scheduler::Duration timeout);

}  // namespace BenchDriver

namespace LiveBench {

// Starts a session log of its own in `folder` (never one it did not make) and, while the model's
// window shows the overview of the standard filter, appends lines to it as a busy session does,
// after a rest. Prints what each line cost the whole process, every thread and the painting
// included ("CPU per appended line"), how long each took to reach the screen ("appended line to
// screen") and resident memory before and after.
void run(AppModel& model, const std::filesystem::path& folder, std::ostream& out);

}  // namespace LiveBench

namespace ScreenBench {

// The defaults suite of the app phase: the bundle identifier followed by ".bench".
inline constexpr const char* suiteSuffix = ".bench";
inline constexpr std::chrono::seconds screenTimeout {20};

// A "VmRSS:"-style line of /proc/self/status in KiB; 0 when absent.
int64_t statusKiB(const char* key);
// Resident memory once the scans and the loads are over: 10 s after them, then at rest 10 s later,
// and the process's peak, each a "bench memory" line with its goal; `firstScan` as below.
void memoryLines(AppModel& model, bool firstScan, std::ostream& out);
// The bench's own defaults suite (the standard one if it cannot be opened).
UserDefaults& benchDefaults();

// A model as a launch without the welcome sheet builds it, over `provider`, with `defaults`
// emptied first.
std::unique_ptr<AppModel> benchModel(std::shared_ptr<DashboardProviding> provider, UserDefaults& defaults);

// The phases on the bench's own scratch data, in one window over a provider of their own: the
// main window shown as a launch shows it, "launch to first screen with data" (from the process's
// start to the end of the first repaint that draws the first screen with its value), then
// "cached switch to first paint" (switches among screens already loaded, each to the end of its
// first repaint with data; 90th percentile) and the process's peak so far, each with its goal;
// then the live phase in `logRoots`' first folder, then, once the scans have ended, three memory
// lines (at rest, 10 s after the work, peak) with their goals; `firstScan`: the process began
// without a database, so its peak is a first scan's.
void windowPhases(const std::vector<std::filesystem::path>& logRoots, UserDefaults& defaults, bool firstScan,
                  std::ostream& out);

// The direct phase: 33 lines with a readable catalog and a session, or "bench: catalog
// unavailable" alone. Blocking; run it off the GUI thread.
void directPhase(DashboardProviding& provider, std::ostream& out);

// The app phase over a model it builds on `provider` with `defaults` (emptied first): 30 lines and
// the data version reached. Runs on the GUI thread, waiting in local event loops; before it
// returns it stops the activation, the background work, the watcher and any scan.
void appPhase(const std::shared_ptr<DashboardProviding>& provider, UserDefaults& defaults, std::ostream& out);

// The mode over the user's database (QUENDARMETER_DB applies), with the given log folders in place
// of the saved ones: the direct and app phases. Returns 0.
int run(const std::optional<std::vector<std::filesystem::path>>& logRoots, std::ostream& out);

// The window, live and memory phases, when the database (QUENDARMETER_DB) and every given log
// folder lie inside `scratch`; else a line on `errors` and 64.
int runOnScratch(const std::filesystem::path& scratch, const std::optional<std::vector<std::filesystem::path>>& logRoots,
                 std::ostream& out, std::ostream& errors);

}  // namespace ScreenBench

}  // namespace quendar::app
