#include "Diagnostics/UITour.h"

#include <QObject>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "Diagnostics/DiagnosticRules.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Support/AppTrace.h"
#include "Support/GuiTask.h"

namespace quendar::app::UITour {

namespace {

using namespace std::chrono_literals;
using Duration = Scheduler::Duration;

constexpr Duration kCatalogWait = 20s;
constexpr Duration kCatalogPoll = 50ms;
constexpr Duration kDataWait = 20s;
constexpr Duration kDataPoll = 5ms;
constexpr Duration kStepPause = 400ms;
constexpr Duration kDetailFirstPause = 30ms;
constexpr Duration kDetailSettle = 2s;
constexpr int kLoopPasses = 25;
constexpr Duration kSoakLength = 45s;
constexpr Duration kSoakInterval = 100ms;

std::string ms(Duration elapsed) { return std::to_string(DiagnosticRules::wholeMilliseconds(elapsed)); }

// One running tour; a child of the model, so it ends with it.
class TourRun final : public QObject {
public:
    TourRun(AppModel& model, Hooks hooks) : QObject(&model), model_(model), hooks_(std::move(hooks)) {
        done_.start();
    }
    ~TourRun() override { stop_.request_stop(); }

    QFuture<void> end() { return done_.future(); }

    void begin() {
        started_ = now();
        catalogWait();
    }

private:
    Scheduler::Instant now() const { return model_.scheduler().now(); }

    void after(Duration pause, std::function<void()> next) {
        whenEnded(model_.scheduler().sleep(pause, stop_.get_token()), this, std::move(next));
    }

    // Resumes once the event loop has handled what is queued now, the window's drawing among it.
    void nextRunLoopTurn(std::function<void()> next) { QTimer::singleShot(0, this, std::move(next)); }

    void trace(const std::string& message) const {
        if (hooks_.trace != nullptr)
            hooks_.trace->log(message);
        else
            AppTrace::log(message);
    }

    void catalogWait() {
        if (model_.catalog().projects.empty() && now() - started_ < kCatalogWait) {
            after(kCatalogPoll, [this] { catalogWait(); });
            return;
        }
        all_ = DiagnosticRules::tourAll(model_.filter());
        variants_ = DiagnosticRules::variants(all_, model_.catalog());
        settings_ = hooks_.settings ? hooks_.settings() : fromEnvironment();
        if (settings_.soak) variants_.clear();
        if (settings_.loop)
            alternate(0, 0);
        else
            afterLoop();
    }

    // --- The loop

    void alternate(int pass, size_t index) {
        const std::vector<Screen>& screens = *settings_.loop;
        if (screens.empty() || pass == kLoopPasses) {
            afterLoop();
            return;
        }
        const Screen screen = screens[index];
        const Scheduler::Instant stepStart = now();
        model_.setScreen(screen);
        waitForData(screen, [this, pass, index, screen, stepStart](bool data) {
            trace("tour loop " + std::to_string(pass) + " " + std::string(toString(screen)) + ": " +
                  (data ? "data" : "NO DATA") + " after " + ms(now() - stepStart) + "ms");
            after(kStepPause, [this, pass, index] {
                const bool lastOfPass = index + 1 == settings_.loop->size();
                alternate(lastOfPass ? pass + 1 : pass, lastOfPass ? 0 : index + 1);
            });
        });
    }

    void afterLoop() {
        if (settings_.soak)
            soak(*settings_.soak);
        else
            sweep(0, 0);
    }

    // --- The sweep

    void sweep(size_t variant, size_t screenIndex) {
        if (variant == variants_.size()) {
            sessionDetail();
            return;
        }
        const FilterVariant& chosen = variants_[variant];
        const Screen screen = kAllScreens[screenIndex];
        const Scheduler::Instant stepStart = now();
        if (model_.filter() != chosen.filter) model_.setFilter(chosen.filter);
        model_.setScreen(screen);
        waitForData(screen, [this, variant, screenIndex, screen, stepStart](bool data) {
            trace("tour " + variants_[variant].name + " " + std::string(toString(screen)) + ": " +
                  (data ? "data" : "NO DATA") + " after " + ms(now() - stepStart) + "ms");
            after(kStepPause, [this, variant, screenIndex] {
                const bool lastScreen = screenIndex + 1 == kAllScreens.size();
                sweep(lastScreen ? variant + 1 : variant, lastScreen ? 0 : screenIndex + 1);
            });
        });
    }

    void waitForData(Screen screen, std::function<void(bool)> done) { poll(screen, now(), std::move(done)); }

    void poll(Screen screen, Scheduler::Instant start, std::function<void(bool)> done) {
        if (now() - start >= kDataWait) {
            done(false);
            return;
        }
        if (model_.screens().status(screen).shows(model_.loadKey(screen))) {
            nextRunLoopTurn([done = std::move(done)] { done(true); });
            return;
        }
        after(kDataPoll, [this, screen, start, done = std::move(done)]() mutable { poll(screen, start, std::move(done)); });
    }

    // --- The session detail

    void sessionDetail() {
        model_.setScreen(Screen::sessions);
        waitForData(Screen::sessions, [this](bool) {
            UsageFilter everything = model_.filter();
            everything.range = DateRangeSelection::preset(RangePreset::allTime);
            std::shared_ptr<DashboardProviding> provider = model_.provider();
            runAndDeliver(
                this, stop_.get_token(),
                [provider, everything](std::stop_token stop) { return provider->sessions(everything, std::string(), stop); },
                [this](std::vector<SessionRow> rows) { openLargest(rows); },
                [this](const std::exception_ptr&) { openLargest({}); });
        });
    }

    void openLargest(const std::vector<SessionRow>& rows) {
        const std::optional<size_t> largest = DiagnosticRules::largestSession(rows);
        if (!largest) {
            soak(Screen::agents);
            return;
        }
        const SessionRow& row = rows[*largest];
        const Scheduler::Instant stepStart = now();
        trace("tour session-detail: opening one with " + std::to_string(row.turns) + " turns");
        model_.setSelectedSessionID(row.id);
        after(kDetailFirstPause, [this, stepStart] {
            nextRunLoopTurn([this, stepStart] {
                after(kDetailSettle, [this, stepStart] {
                    trace("tour session-detail: settled (" + ms(now() - stepStart) + "ms incl. 2 s wait)");
                    model_.setSelectedSessionID(std::nullopt);
                    after(kStepPause, [this] { soak(Screen::agents); });
                });
            });
        });
    }

    // --- The soak

    void soak(Screen screen) {
        model_.setFilter(all_);
        model_.setScreen(screen);
        soakScreen_ = screen;
        soakStart_ = now();
        lastMark_ = soakStart_;
        baseVersion_ = model_.dataVersion();
        sample();
    }

    void sample() {
        if (now() - soakStart_ >= kSoakLength) {
            trace("tour soak: data versions +" + std::to_string(model_.dataVersion() - baseVersion_) +
                  ", current data shown in " + std::to_string(shown_) + "/" + std::to_string(samples_) +
                  " samples, longest main-actor delay " + std::to_string(longestDelay_) + "ms");
            done_.finish();
            if (hooks_.quit) hooks_.quit();
            return;
        }
        after(kSoakInterval, [this] {
            const Scheduler::Instant mark = now();
            const int64_t lateness = DiagnosticRules::wholeMilliseconds(mark - lastMark_) - 100;
            longestDelay_ = std::max(longestDelay_, lateness);
            lastMark_ = mark;
            ++samples_;
            if (model_.screens().status(soakScreen_).shows(model_.loadKey(soakScreen_))) ++shown_;
            sample();
        });
    }

    AppModel& model_;
    Hooks hooks_;
    std::stop_source stop_;
    QPromise<void> done_;
    Scheduler::Instant started_ {};
    UsageFilter all_;
    std::vector<FilterVariant> variants_;
    Settings settings_;

    Screen soakScreen_ = Screen::agents;
    Scheduler::Instant soakStart_ {};
    Scheduler::Instant lastMark_ {};
    int64_t baseVersion_ = 0;
    int64_t samples_ = 0;
    int64_t shown_ = 0;
    int64_t longestDelay_ = 0;
};

}  // namespace

std::optional<std::vector<Screen>> parseLoop(const char* value) {
    if (value == nullptr) return std::nullopt;
    std::vector<Screen> screens;
    std::string_view rest(value);
    while (true) {
        const size_t comma = rest.find(',');
        if (const std::optional<Screen> screen = parseScreen(rest.substr(0, comma))) screens.push_back(*screen);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return screens;
}

std::optional<Screen> parseSoak(const char* value) {
    if (value == nullptr) return std::nullopt;
    return parseScreen(value);
}

Settings fromEnvironment() { return Settings {parseLoop(std::getenv(loopVariable)), parseSoak(std::getenv(soakVariable))}; }

QFuture<void> start(AppModel& model, Hooks hooks) {
    auto* run = new TourRun(model, std::move(hooks));
    QFuture<void> end = run->end();
    run->begin();
    return end;
}

}  // namespace quendar::app::UITour
