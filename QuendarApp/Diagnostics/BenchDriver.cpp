// The app phase's wait for one screen: shown through the model, polled until its loader displays
// a value for the key the model now asks for.
#include <QPointer>
#include <QPromise>

#include "Diagnostics/DiagnosticRules.h"
#include "Diagnostics/ScreenBench.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Support/GuiTask.h"

namespace quendar::app::BenchDriver {

namespace {

constexpr std::chrono::milliseconds kPollInterval {2};

// The state of one wait, kept alive between polls by the pending callback's shared pointer.
struct Wait {
    QPointer<AppModel> model;
    Screen screen = Screen::overview;
    Scheduler::Duration timeout {};
    Scheduler::Instant started {};
    LoadKey awaited;
    int64_t startVersion = 0;
    QPromise<std::string> result;

    int64_t elapsed() const { return DiagnosticRules::wholeMilliseconds(model->scheduler().now() - started); }
    void finish(std::string text) {
        result.addResult(std::move(text));
        result.finish();
    }
};

// Needs a living model: the first call comes from showAndWait, the later ones after the callback
// has tested the pointer.
void check(const std::shared_ptr<Wait>& wait) {
    AppModel& model = *wait->model;
    // Tested before success, so a value that arrives just as the time runs out still counts as a
    // timeout. "other" says only that the loader holds some value; its key is not compared.
    if (!(model.scheduler().now() - wait->started < wait->timeout)) {
        const bool other = model.screens().status(wait->screen).hasValue();
        wait->finish("TIMEOUT after " + std::to_string(wait->elapsed()) + "ms data=" + (other ? "other" : "no"));
        return;
    }
    if (model.screens().status(wait->screen).shows(wait->awaited)) {
        wait->finish(std::to_string(wait->elapsed()) + "ms data=yes changes-during=" +
                     std::to_string(model.dataVersion() - wait->startVersion));
        return;
    }
    whenEnded(model.scheduler().sleep(kPollInterval, {}), &model, [wait] {
        // With the model gone polling stops without a result; dropping the last reference to the
        // promise then cancels its future.
        if (!wait->model) return;
        const LoadKey current = wait->model->loadKey(wait->screen);
        // The key can change during the wait. The screen is then shown again and the new key
        // awaited, while the time limit still runs from the first start.
        if (current != wait->awaited) {
            wait->awaited = current;
            wait->model->show(wait->screen);
        }
        check(wait);
    });
}

}  // namespace

QFuture<std::string> showAndWait(Screen screen, AppModel& model, Scheduler::Duration timeout) {
    auto wait = std::make_shared<Wait>();
    wait->model = &model;
    wait->screen = screen;
    wait->timeout = timeout;
    wait->started = model.scheduler().now();
    wait->result.start();
    QFuture<std::string> result = wait->result.future();
    model.setIsWindowShowingScreens(true);
    wait->awaited = model.loadKey(screen);
    model.show(screen);
    // Read after show(), so changes-during counts version steps from here on, although the
    // measured time includes show() itself.
    wait->startVersion = model.dataVersion();
    check(wait);
    return result;
}

}  // namespace quendar::app::BenchDriver
