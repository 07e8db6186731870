#pragma once
// One export or image command's provider call, tied to the model: the call runs on the global pool
// and its outcome comes back on the GUI thread; when the model goes first, the call is asked to stop
// and nothing comes back.

#include <QObject>

#include <exception>
#include <stop_token>
#include <utility>

#include "Model/AppModel.h"
#include "Support/GuiTask.h"

namespace quendar::app {

class ExportRun : public QObject {
public:
    explicit ExportRun(AppModel& model) : QObject(&model) {}
    ~ExportRun() override { stop_.request_stop(); }

    std::stop_token token() const { return stop_.get_token(); }

    // Runs `work(token)` off the GUI thread, then onValue(result) or onFailure(error) on it; a
    // cancellation calls neither. The future finishes once that is decided.
    template <typename Work, typename OnValue, typename OnFailure>
    static QFuture<void> start(AppModel& model, Work work, OnValue onValue, OnFailure onFailure) {
        auto* run = new ExportRun(model);
        QFuture<void> delivered =
            runAndDeliver(run, run->token(), std::move(work), std::move(onValue), std::move(onFailure));
        return whenEnded(delivered, &model, [run] { run->deleteLater(); });
    }

private:
    std::stop_source stop_;
};

}  // namespace quendar::app
