// The screen bench's live phase: lines appended to a session log of its own while the window shows
// the overview, as Claude Code appends while its user works, and what each costs the whole process.
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "Diagnostics/DiagnosticRules.h"
#include "Diagnostics/LocalWait.h"
#include "Diagnostics/ScreenBench.h"
#include "Foundation/JsonSupport.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Support/ContinuousClock.h"
#include "Support/SystemClock.h"

namespace quendar::app::LiveBench {

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 15;
constexpr std::chrono::milliseconds kInterval {2000};  // as a busy session appends
constexpr std::chrono::milliseconds kShownWithin {5000};
// After the session's first line, before the rest is measured: the process comes to rest.
constexpr std::chrono::seconds kSettle {10};
constexpr double kCpuGoalMs = 20;
constexpr int64_t kScreenGoalMs = 1000;

// Processor time of the whole process, every thread, in milliseconds.
double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Processor time of the calling thread (the GUI thread, which lays out and paints), in milliseconds.
double threadMilliseconds() {
    timespec used {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) * 1000 + static_cast<double>(used.tv_nsec) / 1e6;
}

// Resident memory now, in MB; 0 when it cannot be read.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    return 0;
}

std::string isoMillis(int64_t millis) {
    const std::chrono::sys_time<std::chrono::milliseconds> time{std::chrono::milliseconds(millis)};
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", time);
}

// A session log the bench made, in a project folder of its own.
struct SessionLog {
    fs::path path;
    std::string sessionId;
};

// One assistant line of the session, stamped now, with a message id of its own.
std::string assistantLine(const SessionLog& log, int index) {
    const int64_t now = SystemClock::nowMillis();
    const std::string id = fmt::format("bench-live-{}-{}", now, index);
    const core::json::Json line = {
        {"type", "assistant"},
        {"sessionId", log.sessionId},
        {"cwd", "/bench/live"},
        {"gitBranch", "main"},
        {"uuid", id},
        {"timestamp", isoMillis(now)},
        {"message",
         {{"id", "msg_" + id},
          {"type", "message"},
          {"role", "assistant"},
          {"model", "claude-opus-4-1-20250805"},
          {"content", core::json::Json::array({{{"type", "text"}, {"text", "ok"}}})},
          {"stop_reason", "end_turn"},
          {"usage",
           {{"input_tokens", 12}, {"output_tokens", 40 + index}, {"cache_read_input_tokens", 2000},
            {"cache_creation_input_tokens", 100}}}}}};
    return line.dump() + '\n';
}

bool writeAll(int descriptor, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

// Makes a new log in `folder` with the session's first line; none when it cannot. The file must
// not exist before: the bench writes only into what it made.
std::optional<SessionLog> startLog(const fs::path& folder) {
    SessionLog log;
    log.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const fs::path project = folder / "-bench-live";
    std::error_code error;
    fs::create_directories(project, error);
    if (error) return std::nullopt;
    log.path = project / (log.sessionId + ".jsonl");
    const int descriptor = ::open(log.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return std::nullopt;
    const bool written = writeAll(descriptor, assistantLine(log, 0));
    ::close(descriptor);
    if (!written) return std::nullopt;
    return log;
}

bool appendLine(const SessionLog& log, int index) {
    const int descriptor = ::open(log.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return false;
    const bool written = writeAll(descriptor, assistantLine(log, index));
    ::close(descriptor);
    return written;
}

// Until the overview shows a value of a later data version than `version` (or the time is up).
// Woken by the model's and the loader's signals: polling would add work of its own to each line.
void waitShown(AppModel& model, ScreenLoaderBase& overview, int64_t version) {
    const auto shown = [&] {
        return model.dataVersion() > version && overview.valueVersion() >= model.dataVersion() && !overview.isLoading();
    };
    if (shown()) return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    const auto look = [&] {
        if (shown()) loop.quit();
    };
    // A value equal to the one shown moves only its version, which the end of loading then tells.
    QObject::connect(&model, &AppModel::dataVersionChanged, &loop, look);
    QObject::connect(&overview, &ScreenLoaderBase::valueChanged, &loop, look);
    QObject::connect(&overview, &ScreenLoaderBase::isLoadingChanged, &loop, look);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kShownWithin);
    loop.exec();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

void run(AppModel& model, const fs::path& folder, std::ostream& out) {
    model.setFilter(UsageFilter::standard());
    model.setScreen(Screen::overview);
    const QFuture<std::string> shown = BenchDriver::showAndWait(Screen::overview, model, ScreenBench::screenTimeout);
    LocalWait::until(shown);

    // The session's first line makes its project and session: shown before the rest begins.
    ScreenLoaderBase& overview = model.screens().status(Screen::overview);
    const int64_t before = model.dataVersion();
    const std::optional<SessionLog> log = startLog(folder);
    if (!log) {
        out << "bench live: could not start a session log in " << folder.string() << '\n';
        return;
    }
    waitShown(model, overview, before);
    LocalWait::pause(kSettle);

    // The process at rest first, as many intervals as there will be lines. Each interval's cost is
    // kept: the medians leave out the few intervals a safety refresh's scan or a memory trim falls
    // into, at rest or among the lines, which would sway a mean by several milliseconds a line.
    std::vector<double> rest;
    std::vector<double> restOnGui;
    for (int index = 0; index < kLines; ++index) {
        const double process = cpuMilliseconds();
        const double gui = threadMilliseconds();
        LocalWait::pause(kInterval);
        rest.push_back(cpuMilliseconds() - process);
        restOnGui.push_back(threadMilliseconds() - gui);
    }
    const double residentAtRest = residentMegabytes();

    std::vector<double> lines;
    std::vector<double> linesOnGui;
    std::vector<double> toScreen;
    int late = 0;
    for (int index = 0; index < kLines; ++index) {
        const double process = cpuMilliseconds();
        const double gui = threadMilliseconds();
        const ContinuousClock::time_point appended = ContinuousClock::now();
        const int64_t version = model.dataVersion();
        if (!appendLine(*log, index + 1)) {
            out << "bench live: could not append to " << log->path.string() << '\n';
            return;
        }
        waitShown(model, overview, version);
        const auto elapsed = ContinuousClock::now() - appended;
        if (elapsed >= kShownWithin) ++late;
        else toScreen.push_back(static_cast<double>(DiagnosticRules::wholeMilliseconds(elapsed)));
        const auto left = kInterval - (ContinuousClock::now() - appended);
        if (left > ContinuousClock::duration::zero())
            LocalWait::pause(std::chrono::duration_cast<std::chrono::milliseconds>(left));
        lines.push_back(cpuMilliseconds() - process);
        linesOnGui.push_back(threadMilliseconds() - gui);
    }
    const double resident = residentMegabytes();
    const auto mean = [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    };

    out << fmt::format("bench live: CPU per appended line: {:.1f} ms (goal <= {:.0f} ms; the median of {} lines every {} ms "
                       "less the median {} ms at rest, {:.1f} ms; {:.1f} ms of it on the GUI thread; mean {:.1f} ms)\n",
                       median(lines) - median(rest), kCpuGoalMs, kLines, kInterval.count(), kInterval.count(), median(rest),
                       median(linesOnGui) - median(restOnGui), mean(lines) - mean(rest));
    out << fmt::format("bench live: appended line to screen: median {:.0f} ms, slowest {:.0f} ms, {} not within {} ms "
                       "(goal <= {} ms)\n",
                       median(toScreen), toScreen.empty() ? 0.0 : *std::max_element(toScreen.begin(), toScreen.end()),
                       late, kShownWithin.count(), kScreenGoalMs);
    out << fmt::format("bench live: resident {:.0f} MB at rest, {:.0f} MB after the lines ({:+.1f} %)\n", residentAtRest,
                       resident, residentAtRest > 0 ? (resident / residentAtRest - 1) * 100 : 0.0);
    out.flush();
}

}  // namespace quendar::app::LiveBench
