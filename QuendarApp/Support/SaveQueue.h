#pragma once
// Where the editors' saves run: one thread that takes them in the order they were asked for, so a
// quick series of edits (from any editor of the window) always stores the last one last. Each save
// gets the queue's stop token; when the queue goes (at quit) the saves asked for still run, and
// the token stops if they have not ended within a short grace, so a provider that never answers
// cannot hold quit up.

#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <stop_token>

namespace quendar::app {

class SaveQueue final : public QObject {
    Q_OBJECT

public:
    explicit SaveQueue(QObject* parent = nullptr);
    // Waits for the saves already asked for; past the grace, stops their token (those not begun
    // then end cancelled without running) and waits for them to return.
    ~SaveQueue() override;

    static constexpr int kQuitGraceMs = 2000;

    // The queue of an owner (the app model), made as its child on first use.
    static SaveQueue& of(QObject* owner);

    // Runs the save after every save asked for before it, with the queue's token. The future
    // holds the save's exception, as it was thrown, when it fails.
    QFuture<void> run(std::function<void(std::stop_token)> save);
    // Stops every save running or waiting (those not started yet end cancelled without running).
    void cancel();

private:
    std::stop_source stop_;
    QThreadPool pool_;
};

}  // namespace quendar::app
