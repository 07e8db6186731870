#pragma once
// The `--bench-screens` launch mode: how long each screen's data takes on the user's own
// database, printed as one plain line per measurement. The window phase comes first, on a provider
// of its own: the main window (offscreen without a display) timed from the process's start to the
// first screen drawn with data, then switches to loaded screens timed to their first paint. The
// direct phase asks the live provider for every screen under three filters, then the menu-bar
// figures and the largest session; the app phase builds an application model over the same
// provider, without a window, and times each screen from the model's show() until its loader
// displays a value for the model's key. The exit status is 0 whatever the lines say.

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

// Appends lines to the first session log under `folders` while the model shows the overview of
// the standard filter, and prints what each line cost the process ("CPU per appended line"),
// how long each took to reach the screen ("appended line to screen") and resident memory.
void run(AppModel& model, const std::vector<std::filesystem::path>& folders, std::ostream& out);

}  // namespace LiveBench

namespace ScreenBench {

// The defaults suite of the app phase: the bundle identifier followed by ".bench".
inline constexpr const char* suiteSuffix = ".bench";
inline constexpr std::chrono::seconds screenTimeout {20};

// A "VmRSS:"-style line of /proc/self/status in KiB; 0 when absent.
int64_t statusKiB(const char* key);

// A model as a launch without the welcome sheet builds it, over `provider`, with `defaults`
// emptied first.
std::unique_ptr<AppModel> benchModel(std::shared_ptr<DashboardProviding> provider, UserDefaults& defaults);

// The window phase, first of all over a provider of its own: the main window shown as a launch
// shows it, "launch to first screen with data" (from the process's start to the end of the first
// repaint that draws the first screen with its value), then "cached switch to first paint"
// (switches among screens already loaded, each to the end of its first repaint with data; 90th
// percentile) and the process's peak so far, each with its goal.
void windowPhase(const std::optional<std::vector<std::filesystem::path>>& logRoots, UserDefaults& defaults,
                 std::ostream& out);

// The direct phase: 33 lines with a readable catalog and a session, or "bench: catalog
// unavailable" alone. Blocking; run it off the GUI thread.
void directPhase(DashboardProviding& provider, std::ostream& out);

// The app phase over a model it builds on `provider` with `defaults` (emptied first): 30 lines,
// the data version reached and the live phase's lines, then once the scans have ended, three
// memory lines (at rest, 10 s after the work, peak) with their goals; `firstScan`: the process
// began without a database, so its peak is a first scan's. Runs on the GUI thread, waiting in
// local event loops; before it returns it stops the activation, the background work, the watcher
// and any scan.
void appPhase(const std::shared_ptr<DashboardProviding>& provider, UserDefaults& defaults, bool firstScan,
              std::ostream& out);

// The whole mode over the user's database (QUENDARMETER_DB applies), with the given log folders
// in place of the saved ones. Returns 0.
int run(const std::optional<std::vector<std::filesystem::path>>& logRoots, std::ostream& out);

}  // namespace ScreenBench

}  // namespace quendar::app
