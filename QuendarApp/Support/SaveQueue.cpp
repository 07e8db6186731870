#include "Support/SaveQueue.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "Foundation/Cancellation.h"
#include <utility>

namespace quendar::app {

SaveQueue::SaveQueue(QObject* parent) : QObject(parent) {
    pool_.setMaxThreadCount(1);
    pool_.setObjectName(QStringLiteral("qm.saves"));
}

SaveQueue::~SaveQueue() {
    // Saves asked for just before quit still land; one that hangs is stopped after a short grace.
    if (!pool_.waitForDone(kQuitGraceMs)) cancel();
    pool_.waitForDone();
}

void SaveQueue::cancel() { stop_.request_stop(); }

SaveQueue& SaveQueue::of(QObject* owner) {
    if (auto* queue = owner->findChild<SaveQueue*>(QString(), Qt::FindDirectChildrenOnly)) return *queue;
    return *new SaveQueue(owner);
}

QFuture<void> SaveQueue::run(std::function<void(std::stop_token)> save) {
    // Our own catch: QtConcurrent would wrap anything that is not a QException.
    return QtConcurrent::run(&pool_, [save = std::move(save), token = stop_.get_token()](QPromise<void>& promise) {
        try {
            if (token.stop_requested()) throw core::OperationCancelled();
            save(token);
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

}  // namespace quendar::app
