/*
 * Times the data behind each screen, first by asking the provider directly, then through an
 * application model. run() sends directPhase() to a worker thread and waits for its end in a local
 * event loop before appPhase() starts on the same provider, so the two phases do not compete.
 * runOnScratch() checks the folders and hands over to windowPhases(), which uses benchModel() and
 * memoryLines() from here. Each measurement is a line of its own, and a failed query does not stop
 * those that follow.
 */
#include "Diagnostics/ScreenBench.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "Diagnostics/DiagnosticRules.h"
#include "Diagnostics/LocalWait.h"
#include "Live/LiveProvider.h"
#include "Live/LiveSettingsStore.h"
#include "Model/AppModel.h"
#include "Support/ContinuousClock.h"
#include "Support/GuiTask.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace {

constexpr std::chrono::milliseconds kFirstScreenPause {200};
constexpr std::chrono::seconds kScanWait {600};
// The memory upkeep trims within a few seconds of work ending; at rest is read later still.
constexpr std::chrono::seconds kSettle {10};
// After a scan, the memory upkeep's next calm checks (2 s apart) trim what it freed.
constexpr std::chrono::seconds kAfterScan {6};

// The call's result is dropped, so callers store what they need through captured references. An
// exception would pass through without giving a time, which is why the timed queries catch inside
// their lambdas.
template <typename Call>
int64_t timed(Call&& call) {
    const ContinuousClock::time_point start = ContinuousClock::now();
    call();
    return DiagnosticRules::wholeMilliseconds(ContinuousClock::now() - start);
}

void printLine(std::ostream& out, const std::string& line) {
    out << line << '\n';
    // Flushed for each line, so finished measurements can be read while a long one is still
    // running.
    out.flush();
}

}  // namespace

// The key is matched as a prefix and must include the colon, so that the number begins right after
// it. strtoll skips the blanks and stops at the unit: for "VmRSS:", the line "VmRSS:    5120 kB"
// gives 5120.
int64_t ScreenBench::statusKiB(const char* key) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return 0;
    char line[256];
    int64_t value = 0;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, key, length) == 0) {
            value = std::strtoll(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

// Resident memory once the scans and the screens' loads are over: 10 s after (the goal is 1.2x at
// rest), then at rest 10 s later, and the process's peak. The peak is that of a first scan, with
// its goal, only when the bench began without a database, so that the activation's scan read every
// log; else it is the peak of the launch, the screens and the loads, with a launch's goal. Each
// reading waits for a moment away from the safety refresh's scans: a scan of every log holds what
// it read until the memory upkeep trims after it, which is no memory at rest.
void ScreenBench::memoryLines(AppModel& model, bool firstScan, std::ostream& out) {
    // One deadline serves the first wait and both readings. Once its 600 s have passed, a reading
    // is taken even if a scan is still running.
    const ContinuousClock::time_point deadline = ContinuousClock::now() + kScanWait;
    ContinuousClock::time_point scanEnded = ContinuousClock::now();
    const QMetaObject::Connection following = QObject::connect(&model, &AppModel::scanChanged, &model, [&] {
        if (!model.scan().isRunning()) scanEnded = ContinuousClock::now();
    });
    const auto residentAwayFromScans = [&] {
        // Waits for the end of a running scan and 6 s beyond: if one ends at 12 s, the reading
        // comes at about 18 s. When no scan ran during the 10 s of settling, the condition fails
        // at once and the reading is immediate.
        while (ContinuousClock::now() < deadline &&
               (model.scan().isRunning() || ContinuousClock::now() - scanEnded < kAfterScan))
            LocalWait::pause(std::chrono::milliseconds(100));
        return ScreenBench::statusKiB("VmRSS:");
    };
    while (model.scan().isRunning() && ContinuousClock::now() < deadline) LocalWait::pause(std::chrono::milliseconds(100));
    LocalWait::pause(kSettle);
    const int64_t settled = residentAwayFromScans();
    LocalWait::pause(kSettle);
    const int64_t atRest = residentAwayFromScans();
    // The connected lambda writes to locals of this call while the model lives on, so the
    // connection must be cut before returning.
    QObject::disconnect(following);
    printLine(out, DiagnosticRules::memoryLine("at-rest", atRest, 150));
    // The reading taken first is printed second, because its goal is derived from the one at rest.
    // The factor turns KiB into millions of bytes: 100000 KiB at rest gives a goal of 1.2 * 100000
    // * 1024 / 1e6 = 122.88.
    printLine(out, DiagnosticRules::memoryLine(firstScan ? "10s-after-first-scan" : "10s-after-loads", settled,
                                               1.2 * static_cast<double>(atRest) * 1024 / 1e6));
    printLine(out, DiagnosticRules::memoryLine(firstScan ? "peak-with-first-scan" : "peak", ScreenBench::statusKiB("VmHWM:"),
                                               firstScan ? 256 : 200));
}

namespace {

template <typename T>
int64_t size(const std::vector<T>& items) {
    return static_cast<int64_t>(items.size());
}

}  // namespace

int64_t BenchLoad::count(Screen screen, const UsageFilter& filter, DashboardProviding& provider, std::stop_token stop) {
    switch (screen) {
        case Screen::overview: return size(provider.overview(filter, stop).days);
        case Screen::activity: return size(provider.activity(filter, stop).year);
        case Screen::models: return size(provider.models(filter, stop).rows);
        case Screen::projects: return size(provider.projects(filter, stop).projects);
        case Screen::sessions: return size(provider.sessions(filter, std::string(), stop));
        case Screen::agents: return size(provider.agents(filter, stop).runs);
        case Screen::tools: return size(provider.tools(filter, stop).tools);
        case Screen::cache: return size(provider.cache(filter, stop).trend);
        case Screen::budget: return size(provider.budget(filter, stop).monthDays);
        case Screen::insights: return size(provider.insights(filter, stop));
    }
    // Reached for a value outside the listed screens. The switch has no default case, so a
    // compiler can warn when a new screen is left out.
    return 0;
}

void ScreenBench::directPhase(DashboardProviding& provider, std::ostream& out) {
    Catalog catalog;
    try {
        catalog = provider.catalog({});
    } catch (const std::exception&) {
        // The filters to measure are derived from the catalog, so without it the phase ends here.
        printLine(out, "bench: catalog unavailable");
        return;
    }
    printLine(out, "bench: catalog models=" + std::to_string(catalog.models.size()) +
                       " projects=" + std::to_string(catalog.projects.size()));

    // Ten screens under three filters make 30 lines; with the catalog, the menu bar and the
    // largest session they are the 33 the header promises.
    for (const FilterVariant& variant : DiagnosticRules::benchVariants(catalog)) {
        for (Screen screen : kAllScreens) {
            // Stays empty when the query throws. The line then says items=error but still gives
            // the time spent until the failure, and the loop goes on.
            std::optional<int64_t> items;
            const int64_t ms = timed([&] {
                try {
                    items = BenchLoad::count(screen, variant.filter, provider);
                } catch (const std::exception&) {
                }
            });
            printLine(out, "bench direct " + variant.name + " " + std::string(toString(screen)) + ": " +
                               std::to_string(ms) + "ms items=" + (items ? std::to_string(*items) : "error"));
        }
    }

    const int64_t menuBar = timed([&] {
        try {
            provider.menuBar(TimeZoneChoice::local, {});
        } catch (const std::exception&) {
        }
    });
    printLine(out, "bench direct menu-bar: " + std::to_string(menuBar) + "ms");

    // Set to all time so that the largest session is sought in the whole history, not just in the
    // standard filter's range.
    UsageFilter everything = UsageFilter::standard();
    everything.range = DateRangeSelection::preset(RangePreset::allTime);
    std::vector<SessionRow> rows;
    try {
        rows = provider.sessions(everything, std::string(), {});
    } catch (const std::exception&) {
    }
    const std::optional<size_t> largest = DiagnosticRules::largestSession(rows);
    // With no session to pick, as when the query above failed and left the rows empty, the session
    // line is left out.
    if (!largest) return;
    std::optional<int64_t> turns;
    const int64_t ms = timed([&] {
        try {
            turns = size(provider.sessionDetail(rows[*largest].id, {}).turns);
        } catch (const std::exception&) {
        }
    });
    printLine(out, "bench direct session-detail (largest): " + std::to_string(ms) + "ms turns=" +
                       (turns ? std::to_string(*turns) : "error"));
}

std::unique_ptr<AppModel> ScreenBench::benchModel(std::shared_ptr<DashboardProviding> provider, UserDefaults& defaults) {
    // Emptied before the model is built, so that settings kept from an earlier run cannot change
    // what is measured.
    defaults.removePersistentDomain();
    AppModel::Setup setup;
    setup.provider = std::move(provider);
    setup.defaults = &defaults;
    setup.showWelcome = false;
    setup.databaseExists = true;
    return std::make_unique<AppModel>(std::move(setup));
}

void ScreenBench::appPhase(const std::shared_ptr<DashboardProviding>& provider, UserDefaults& defaults, std::ostream& out) {
    auto model = benchModel(provider, defaults);

    // What the application's start-up does for the provider, left running beside the measurements.
    GuiTask activation = GuiTask::start(model.get(), [model = model.get()](std::stop_token) -> QFuture<void> {
        // The flag is set before the activation begins, so a model that has already started gets a
        // finished future instead of a second activation.
        if (model->hasStarted()) return QtFuture::makeReadyFuture();
        model->setHasStarted(true);
        return model->activateProvider();
    });
    LocalWait::pause(kFirstScreenPause);

    for (const FilterVariant& variant : DiagnosticRules::benchVariants(model->catalog())) {
        model->setFilter(variant.filter);
        for (Screen screen : kAllScreens) {
            const QFuture<std::string> result = BenchDriver::showAndWait(screen, *model, screenTimeout);
            // The local loop keeps the GUI thread handling events, which the polling behind the
            // result needs to make progress. Waiting here also keeps one screen's time from
            // overlapping the next.
            LocalWait::until(result);
            // A future can end without a value, for instance when cancelled, and result() must not
            // be called on it then, so the count is checked first.
            printLine(out, "bench app " + variant.name + " " + std::string(toString(screen)) + ": " +
                               (result.resultCount() > 0 ? result.result() : std::string("no result")));
        }
    }
    printLine(out, "bench app: data version reached " + std::to_string(model->dataVersion()));

    // Nothing may outlive the phase: the model's end stops its watcher and waits for a scan to stop.
    activation.cancel();
    model->cancelBackground();
    // Destroyed after the activation is cancelled, since that task's callback holds a raw pointer
    // to the model.
    model.reset();
}

UserDefaults& ScreenBench::benchDefaults() {
    UserDefaults* suite =
        UserDefaults::suite(QString::fromLatin1(UserDefaults::standardSuiteName) + QString::fromLatin1(suiteSuffix));
    return suite != nullptr ? *suite : UserDefaults::standard();
}

int ScreenBench::run(const std::optional<std::vector<std::filesystem::path>>& logRoots, std::ostream& out) {
    UserDefaults& defaults = benchDefaults();
    LiveProvider::Options options;
    options.rootsOverride = logRoots;
    auto provider = std::make_shared<LiveProvider>(LiveSettingsStore::standard(), std::move(options));

    // The worker uses this function's locals by reference, which holds because until() does not
    // return before the worker has ended. The provider's calls block, so they are kept off the GUI
    // thread.
    LocalWait::until(QtConcurrent::run([&provider, &out] { directPhase(*provider, out); }));

    appPhase(provider, defaults, out);
    provider.reset();
    return 0;
}

int ScreenBench::runOnScratch(const std::filesystem::path& scratch,
                              const std::optional<std::vector<std::filesystem::path>>& logRoots, std::ostream& out,
                              std::ostream& errors) {
    namespace fs = std::filesystem;
    // Links resolved, so a link inside the folder cannot lead the phases to the user's files.
    const auto resolved = [](const fs::path& path) {
        std::error_code error;
        // Resolves the part of the path that exists and keeps the rest, so a database not yet
        // created can be checked too. If /bench/logs links to /data/logs, the result is
        // /data/logs, which lies outside /bench. On an error the path is only tidied as text.
        fs::path real = fs::weakly_canonical(path, error);
        return error ? path.lexically_normal() : real;
    };
    std::error_code error;
    // With the error argument a missing or unreadable folder gives false instead of an exception,
    // and so ends in status 64.
    if (!fs::is_directory(scratch, error)) {
        errors << "bench: the scratch folder " << scratch.string() << " is not a folder\n";
        return 64;
    }
    const fs::path folder = resolved(scratch);
    const fs::path database = resolved(LiveProvider::defaultDatabase());
    // Absent and empty stay distinct: when no log folders were given, the check below receives no
    // list rather than an empty one.
    std::optional<std::vector<fs::path>> roots;
    if (logRoots) {
        roots.emplace();
        for (const fs::path& root : *logRoots) roots->push_back(resolved(root));
    }
    if (const std::optional<std::string> refusal = DiagnosticRules::scratchRefusal(folder, database, roots)) {
        errors << *refusal << '\n';
        return 64;
    }
    // Must be read before windowPhases() builds its provider, because it records whether the
    // database was there at the start. A missing file leaves the error clear and gives true; a
    // failed look-up sets it and counts as no first scan.
    const bool firstScan = !fs::exists(database, error) && !error;
    windowPhases(*roots, benchDefaults(), firstScan, out);
    return 0;
}

}  // namespace quendar::app
