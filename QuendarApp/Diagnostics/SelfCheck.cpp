/*
 * Runs the self-check from setup to exit status. The calling thread creates the settings store and
 * then sits in an event loop, while a worker fills a fresh folder, builds a provider over it,
 * passes it to the checks and prints the results. The worker's status comes back through the
 * loop's exit code. The folder must outlive the provider, and the provider must outlive the
 * checks, so the scopes below fix the order of teardown.
 */
#include "Diagnostics/SelfCheck.h"

#include <QDir>
#include <QEventLoop>
#include <QMetaObject>

#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "Demo/DemoData.h"
#include "Diagnostics/SelfCheckSuite.h"
#include "Live/LiveProvider.h"
#include "Support/UserDefaults.h"
#include "Support/Uuid.h"

namespace quendar::app::SelfCheck {

namespace {

// Removes the run's folder with everything in it when the run ends, however it ends.
class FolderRemoval {
public:
    explicit FolderRemoval(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // The error_code overload keeps a failed removal from throwing out of the destructor; whatever
    // could not be deleted stays behind.
    ~FolderRemoval() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy would delete the folder while the original still stands for it.
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;

private:
    std::filesystem::path folder_;
};

UserDefaults& selfCheckDefaults() {
    UserDefaults* suite = UserDefaults::suite(QString::fromLatin1(UserDefaults::standardSuiteName) + ".selfcheck");
    return suite ? *suite : UserDefaults::standard();
}

// Turns every std::exception from setup or from the checks into one FAIL line and status 1,
// because an exception leaving a thread's function ends the process. Results gathered before the
// throw are not printed.
int checkAndReport(const std::filesystem::path& folder, UserDefaults& defaults, const Checks& checks,
                   std::ostream& out) {
    try {
        // Declared outside the inner block so the results outlive the provider.
        std::vector<CheckResult> results;
        {
            // Released, its threads joined, before the report.
            const std::unique_ptr<DashboardProviding> provider = makeProvider(folder, defaults, out);
            results = checks(*provider);
        }
        return report(results, out);
    } catch (const std::exception& error) {
        out << "FAIL setup: " << error.what() << '\n';
        out.flush();
        return 1;
    }
}

}  // namespace

std::filesystem::path makeFolderPath() {
    QString base = QDir::tempPath();
    // Qt gives no path for a TMPDIR that does not exist: use it as written, never the root folder.
    if (base.isEmpty()) base = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
    // The random part keeps runs that overlap in time out of each other's folders.
    return std::filesystem::path(base.toStdString()) / ("quendarmeter-selfcheck-" + Uuid::random().text());
}

std::unique_ptr<DashboardProviding> makeProvider(const std::filesystem::path& folder, UserDefaults& defaults,
                                                 std::ostream& out) {
    const std::filesystem::path logs = folder / "logs";
    std::error_code error;
    std::filesystem::create_directories(logs, error);
    if (error) throw std::runtime_error("The folder " + logs.string() + " could not be created: " + error.message() + ".");

    const std::filesystem::path database = folder / "usage.sqlite";
    // One zone serves both the choice of today and the demo configuration, so the last demo day is
    // the current day in that zone.
    const core::TimeZone zone = core::TimeZone::system();
    const double nowSeconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const core::DemoConfiguration configuration(core::DemoConfiguration::defaultSeed,
                                                core::ZoneClock(zone).today(nowSeconds),
                                                core::DemoConfiguration::defaultDays, zone);
    const core::DemoSummary summary = core::DemoData::populate(database, configuration);
    out << "setup: demo database with " << summary.sessions << " sessions, " << summary.turns << " turns, "
        << summary.agentRuns << " agent runs\n";
    out.flush();

    // Emptied before the settings store is built on it, so values left by an earlier run do not
    // reach the provider.
    defaults.removePersistentDomain();
    LiveProvider::Options options;
    options.databaseURL = database;
    options.rootsOverride = std::vector<std::filesystem::path>{logs};
    return std::make_unique<LiveProvider>(LiveSettingsStore(defaults), std::move(options));
}

// Five results with two failures print "3 passed, 2 failed" and return 1. An empty list prints
// zeros and returns 0.
int report(const std::vector<CheckResult>& results, std::ostream& out) {
    int64_t failed = 0;
    for (const CheckResult& result : results) {
        out << (result.passed ? "PASS " : "FAIL ") << result.name;
        if (!result.detail.empty()) out << " \u2014 " << result.detail;
        out << '\n';
        if (!result.passed) ++failed;
    }
    out << static_cast<int64_t>(results.size()) - failed << " passed, " << failed << " failed\n";
    out.flush();
    return failed == 0 ? 0 : 1;
}

int run(std::ostream& out) {
    return run(out, [](DashboardProviding& provider) { return SelfCheckSuite(provider).run(); });
}

int run(std::ostream& out, const Checks& checks) {
    const std::filesystem::path folder = makeFolderPath();
    // Declared before the thread and joined after it, so the folder is removed only once the
    // worker has let go of the provider.
    const FolderRemoval removal(folder);
    // Made here, so the store belongs to this thread whatever thread writes to it.
    UserDefaults& defaults = selfCheckDefaults();

    QEventLoop loop;
    std::thread worker([&] {
        const int status = checkAndReport(folder, defaults, checks, out);
        // Queued, so the exit is delivered by the loop itself. A worker that finishes before
        // exec() starts leaves the call waiting in the queue, whereas a direct exit() at that
        // moment would be lost and exec() would never return.
        QMetaObject::invokeMethod(&loop, [&loop, status] { loop.exit(status); }, Qt::QueuedConnection);
    });
    const int status = loop.exec();
    worker.join();
    return status;
}

}  // namespace quendar::app::SelfCheck
