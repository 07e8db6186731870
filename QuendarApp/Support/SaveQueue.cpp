#include "Support/SaveQueue.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace quendar::app {

SaveQueue::SaveQueue(QObject* parent) : QObject(parent) {
    pool_.setMaxThreadCount(1);
    pool_.setObjectName(QStringLiteral("qm.saves"));
}

SaveQueue::~SaveQueue() { pool_.waitForDone(); }

SaveQueue& SaveQueue::of(QObject* owner) {
    if (auto* queue = owner->findChild<SaveQueue*>(QString(), Qt::FindDirectChildrenOnly)) return *queue;
    return *new SaveQueue(owner);
}

QFuture<void> SaveQueue::run(std::function<void()> save) {
    // Our own catch: QtConcurrent would wrap anything that is not a QException.
    return QtConcurrent::run(&pool_, [save = std::move(save)](QPromise<void>& promise) {
        try {
            save();
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

}  // namespace quendar::app
