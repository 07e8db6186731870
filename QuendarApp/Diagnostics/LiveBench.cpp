// The screen bench's live phase: lines appended to a session log while the overview is shown, as
// Claude Code appends while its user works, and what each costs the whole process.
#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>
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

// Resident memory now, in MB; 0 when it cannot be read.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    return 0;
}

// The first main session log (subagent logs aside) under the folders, by path.
std::optional<fs::path> sessionLog(const std::vector<fs::path>& folders) {
    std::optional<fs::path> first;
    std::error_code error;
    for (const fs::path& folder : folders) {
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            if (path.extension() == ".jsonl" && path.string().find("/subagents/") == std::string::npos &&
                it->is_regular_file(error) && (!first || path < *first))
                first = path;
        }
    }
    return first;
}

std::string isoMillis(int64_t millis) {
    const std::chrono::sys_time<std::chrono::milliseconds> time{std::chrono::milliseconds(millis)};
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", time);
}

// One assistant line of the log's session, stamped now, with a message id of its own.
void appendLine(const fs::path& log, int index) {
    std::string sessionId = log.stem().string();
    std::string cwd = "/home/dev/work/live";
    std::string branch = "main";
    {
        std::ifstream in(log);
        std::string first;
        if (std::getline(in, first)) {
            const core::json::Json head = core::json::Json::parse(first, nullptr, false);
            if (head.is_object()) {
                if (head.contains("sessionId") && head["sessionId"].is_string()) sessionId = head["sessionId"].get<std::string>();
                if (head.contains("cwd") && head["cwd"].is_string()) cwd = head["cwd"].get<std::string>();
                if (head.contains("gitBranch") && head["gitBranch"].is_string()) branch = head["gitBranch"].get<std::string>();
            }
        }
    }
    const int64_t now = SystemClock::nowMillis();
    const std::string id = fmt::format("bench-live-{}-{}", now, index);
    core::json::Json line = {
        {"type", "assistant"},
        {"sessionId", sessionId},
        {"cwd", cwd},
        {"gitBranch", branch},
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
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << line.dump() << '\n';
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

void run(AppModel& model, const std::vector<fs::path>& folders, std::ostream& out) {
    const std::optional<fs::path> log = sessionLog(folders);
    if (!log) {
        out << "bench live: no session log to append to\n";
        return;
    }
    model.setFilter(UsageFilter::standard());
    const QFuture<std::string> shown = BenchDriver::showAndWait(Screen::overview, model, ScreenBench::screenTimeout);
    LocalWait::until(shown);
    LocalWait::pause(kInterval);

    // The process at rest first, for as long as the lines will take: the safety refresh's scan
    // every 30 s then weighs in both alike, not only in the lines' share.
    const double restStart = cpuMilliseconds();
    LocalWait::pause(kInterval * kLines);
    const double restPerInterval = (cpuMilliseconds() - restStart) / kLines;
    const double residentAtRest = residentMegabytes();

    ScreenLoaderBase& overview = model.screens().status(Screen::overview);
    std::vector<double> toScreen;
    int late = 0;
    const double start = cpuMilliseconds();
    for (int index = 0; index < kLines; ++index) {
        const ContinuousClock::time_point appended = ContinuousClock::now();
        const int64_t version = model.dataVersion();
        appendLine(*log, index);
        waitShown(model, overview, version);
        const auto elapsed = ContinuousClock::now() - appended;
        if (elapsed >= kShownWithin) ++late;
        else toScreen.push_back(static_cast<double>(DiagnosticRules::wholeMilliseconds(elapsed)));
        const auto rest = kInterval - (ContinuousClock::now() - appended);
        if (rest > ContinuousClock::duration::zero())
            LocalWait::pause(std::chrono::duration_cast<std::chrono::milliseconds>(rest));
    }
    const double perLine = (cpuMilliseconds() - start) / kLines - restPerInterval;
    const double resident = residentMegabytes();

    out << fmt::format("bench live: CPU per appended line: {:.1f} ms (goal <= {:.0f} ms; {} lines every {} ms, "
                       "{:.1f} ms at rest per {} ms taken off)\n",
                       perLine, kCpuGoalMs, kLines, kInterval.count(), restPerInterval, kInterval.count());
    out << fmt::format("bench live: appended line to screen: median {:.0f} ms, slowest {:.0f} ms, {} not within {} ms "
                       "(goal <= {} ms)\n",
                       median(toScreen), toScreen.empty() ? 0.0 : *std::max_element(toScreen.begin(), toScreen.end()),
                       late, kShownWithin.count(), kScreenGoalMs);
    out << fmt::format("bench live: resident {:.0f} MB at rest, {:.0f} MB after the lines ({:+.1f} %)\n", residentAtRest,
                       resident, residentAtRest > 0 ? (resident / residentAtRest - 1) * 100 : 0.0);
    out.flush();
}

}  // namespace quendar::app::LiveBench
