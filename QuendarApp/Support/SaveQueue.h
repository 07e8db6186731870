#pragma once
// Where the editors' saves run: one thread that takes them in the order they were asked for, so a
// quick series of edits (from any editor of the window) always stores the last one last.

#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <functional>

namespace quendar::app {

class SaveQueue final : public QObject {
    Q_OBJECT

public:
    explicit SaveQueue(QObject* parent = nullptr);
    // Waits for the saves already asked for.
    ~SaveQueue() override;

    // The queue of an owner (the app model), made as its child on first use.
    static SaveQueue& of(QObject* owner);

    // Runs the save after every save asked for before it. The future holds the save's exception,
    // as it was thrown, when it fails.
    QFuture<void> run(std::function<void()> save);

private:
    QThreadPool pool_;
};

}  // namespace quendar::app
