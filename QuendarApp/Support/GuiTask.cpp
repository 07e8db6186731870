#include "Support/GuiTask.h"

#include <QException>
#include <QFuture>

namespace quendar::app {

struct GuiTask::State {
    void finish() { end.finish(); }

    std::stop_source stop;
    detail::Completion end;
};

// The posted start of a body. Dropped unrun (its context went first), it still ends the task.
struct GuiTask::Launch {
    Launch(std::shared_ptr<GuiTask::State> state, GuiTask::Body body) : state(std::move(state)), body(std::move(body)) {}
    ~Launch() {
        if (!ran) state->finish();
    }

    void run() {
        ran = true;
        QFuture<void> bodyEnd;
        try {
            bodyEnd = body(state->stop.get_token());
        } catch (...) {
            // A body that throws instead of returning its future has simply ended.
            state->finish();
            return;
        }
        body = nullptr;
        std::shared_ptr<GuiTask::State> finishing = state;
        // No context here: whatever the body's own contexts do, the task ends.
        bodyEnd.then(QtFuture::Launch::Sync, [finishing](const QFuture<void>&) { finishing->finish(); })
            .onCanceled([finishing] { finishing->finish(); });
    }

    std::shared_ptr<GuiTask::State> state;
    GuiTask::Body body;
    bool ran = false;
};

GuiTask GuiTask::start(QObject* context, Body body) {
    auto state = std::make_shared<State>();
    auto launch = std::make_shared<Launch>(state, std::move(body));
    if (context != nullptr)
        QMetaObject::invokeMethod(context, [launch] { launch->run(); }, Qt::QueuedConnection);
    return GuiTask(std::move(state));
}

void GuiTask::cancel() const {
    if (state_) state_->stop.request_stop();
}

bool GuiTask::isCancelled() const { return state_ && state_->stop.stop_requested(); }

std::stop_token GuiTask::token() const { return state_ ? state_->stop.get_token() : std::stop_token(); }

QFuture<void> GuiTask::finished() const {
    if (!state_) return QtFuture::makeReadyFuture();
    return state_->end.future();
}

bool GuiTask::isFinished() const { return !state_ || state_->end.future().isFinished(); }

void endWaitsOf(QObject* context) {
    // Ending one wait may run a continuation that waits again: until none is left.
    while (auto* watcher = context->findChild<QFutureWatcherBase*>(QString(), Qt::FindDirectChildrenOnly))
        delete watcher;
}

namespace detail {

std::exception_ptr failureOf(const QFuture<void>& future) {
    QFuture<void> copy = future;
    try {
        copy.waitForFinished();
    } catch (const QUnhandledException& wrapped) {
        return wrapped.exception() ? wrapped.exception() : std::current_exception();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace detail

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const core::OperationCancelled&) {
        return true;
    } catch (const QUnhandledException& wrapped) {
        return wrapped.exception() != nullptr && isCancellation(wrapped.exception());
    } catch (...) {
        return false;
    }
}

}  // namespace quendar::app
