// The screen bench's phases on its own scratch data, in the main window over a provider of their
// own, as a launch makes it: timed to what a person sees, from the process's start to the first
// screen drawn with data, then switches to screens whose values are already loaded, each to its
// first paint; then the live phase and the memory lines in the same window.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "Diagnostics/DiagnosticRules.h"
#include "Diagnostics/LocalWait.h"
#include "Diagnostics/ScreenBench.h"
#include "Live/LiveProvider.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Shell/AppearancePreference.h"
#include "Shell/MainWindow.h"
#include "Support/ContinuousClock.h"
#include "Support/GuiTask.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace {

constexpr double kLaunchGoalMs = 300;
constexpr double kSwitchGoalMs = 16;
constexpr int kSwitchRounds = 3;

// Milliseconds since the process started, from the kernel's start time (in clock ticks, so to
// within 10 ms); absent where it cannot be read.
std::optional<double> millisSinceProcessStart() {
    std::ifstream file("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');  // the command's name may hold spaces
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            startTicks = std::stoull(field);
            break;
        }
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now {};
    if (startTicks == 0 || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    const double nowMs = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - static_cast<double>(startTicks) * 1e3 / static_cast<double>(ticksPerSecond);
}

// Stamps the end of the first repaint of the window's detail area that draws the awaited screen
// with a value for the model's key: the paint is noticed as it starts, the stamp taken once the
// repaint (and its flush) has returned to the event loop.
class PaintWatch final : public QObject {
public:
    PaintWatch(AppModel& model, MainWindow& window) : model_(model), window_(window) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }

    void await(Screen screen) {
        screen_ = screen;
        stamp_.reset();
        stampPending_ = false;
    }
    const std::optional<ContinuousClock::time_point>& stamp() const { return stamp_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || stamp_ || stampPending_ || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!window_.detailArea()->isAncestorOf(widget) && widget != window_.detailArea()) return false;
        if (model_.screen() != screen_ || !model_.screens().status(screen_).shows(model_.loadKey(screen_))) return false;
        stampPending_ = true;
        QTimer::singleShot(0, this, [this] { stamp_ = ContinuousClock::now(); });
        return false;
    }

private:
    AppModel& model_;
    MainWindow& window_;
    Screen screen_ = Screen::overview;
    bool stampPending_ = false;
    std::optional<ContinuousClock::time_point> stamp_;
};

// Handles events until the watch has its stamp or the time is up; whether it came.
bool awaitStamp(const PaintWatch& watch, ContinuousClock::time_point deadline) {
    while (!watch.stamp() && ContinuousClock::now() < deadline) LocalWait::pause(std::chrono::milliseconds(1));
    return watch.stamp().has_value();
}

double threadProcessorMillis() {
    timespec used {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
}

double millisBetween(ContinuousClock::time_point from, ContinuousClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string formatted(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

}  // namespace

void ScreenBench::windowPhases(const std::vector<std::filesystem::path>& logRoots, UserDefaults& defaults, bool firstScan,
                               std::ostream& out) {
    LiveProvider::Options options;
    options.rootsOverride = logRoots;
    auto provider = std::make_shared<LiveProvider>(LiveSettingsStore::standard(), std::move(options));
    auto model = benchModel(provider, defaults);
    auto window = std::make_unique<MainWindow>(*model, [] {});
    PaintWatch watch(*model, *window);
    watch.await(model->screen());
    window->show();
    // As the shell's start does after showing the window: without it the screens would be drawn in
    // Qt's own style and palette, not the application's.
    AppearancePreferences::applyStored(defaults);
    GuiTask activation = GuiTask::start(model.get(), [model = model.get()](std::stop_token) -> QFuture<void> {
        if (model->hasStarted()) return QtFuture::makeReadyFuture();
        model->setHasStarted(true);
        return model->activateProvider();
    });

    const ContinuousClock::time_point shown = ContinuousClock::now();
    const std::optional<double> sinceStart = millisSinceProcessStart();
    const bool drawn = awaitStamp(watch, shown + screenTimeout);
    if (!drawn || !sinceStart) {
        out << "bench window launch to first screen with data: TIMEOUT\n";
    } else {
        const double launch = *sinceStart + millisBetween(shown, *watch.stamp());
        out << formatted("bench window launch to first screen with data: %.0f ms goal<=%.0f ms (window shown at %.0f ms) ",
                         launch, kLaunchGoalMs, *sinceStart)
            << (launch <= kLaunchGoalMs ? "ok" : "MISSED") << '\n';
    }
    out.flush();

    // Every screen once, so each has its value; then switches among them, each to its first paint.
    std::vector<double> switches;
    std::vector<double> processor;  // the GUI thread's, less noisy than the time on a busy machine
    std::map<Screen, std::vector<std::pair<double, double>>> byScreen;
    int missing = 0;
    for (int round = 0; round <= kSwitchRounds; ++round) {
        for (Screen screen : kAllScreens) {
            if (screen == model->screen()) continue;
            watch.await(screen);
            const ContinuousClock::time_point start = ContinuousClock::now();
            const double processorAtStart = threadProcessorMillis();
            model->setScreen(screen);
            if (!awaitStamp(watch, start + screenTimeout)) {
                ++missing;
                continue;
            }
            if (round > 0) {
                switches.push_back(millisBetween(start, *watch.stamp()));
                processor.push_back(threadProcessorMillis() - processorAtStart);
                byScreen[screen].emplace_back(switches.back(), processor.back());
            }
        }
    }
    // Which screens are slow to come back, each switch's time with the GUI thread's processor time.
    for (Screen screen : kAllScreens) {
        out << "bench switch to " << toString(screen) << ":";
        for (const auto& [time, used] : byScreen[screen]) out << formatted(" %.1f (%.1f)", time, used);
        out << (byScreen[screen].empty() ? " none drawn\n" : " ms\n");
    }
    std::sort(processor.begin(), processor.end());
    std::sort(switches.begin(), switches.end());
    if (switches.empty()) {
        out << "bench window cached switch to first paint: no switch drawn\n";
    } else {
        const auto share = [](const std::vector<double>& sorted, double part) {
            return sorted[std::min(sorted.size() - 1, static_cast<size_t>(part * static_cast<double>(sorted.size())))];
        };
        const auto at = [&](double part) { return share(switches, part); };
        const double p90 = at(0.9);
        out << formatted("bench switch GUI thread processor time: p90 %.1f ms (median %.1f ms, max %.1f ms)\n",
                         share(processor, 0.9), share(processor, 0.5), processor.back());
        out << formatted("bench window cached switch to first paint: p90 %.1f ms goal<=%.0f ms (median %.1f ms, max %.1f ms, ",
                         p90, kSwitchGoalMs, at(0.5), switches.back())
            << switches.size() << " switches, " << missing << " not drawn) " << (p90 <= kSwitchGoalMs ? "ok" : "MISSED")
            << '\n';
    }
    out << DiagnosticRules::memoryLine("peak-after-launch-and-switches", statusKiB("VmHWM:"), 200) << '\n';
    out.flush();

    // The window as its user keeps it open while Claude Code appends, painting included.
    if (!logRoots.empty()) LiveBench::run(*model, logRoots.front(), out);
    memoryLines(*model, firstScan, out);

    activation.cancel();
    model->cancelBackground();
    window.reset();
    model.reset();
}

}  // namespace quendar::app
