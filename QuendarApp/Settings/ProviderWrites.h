#pragma once
// The one queue through which the settings panes send their changes to the provider (folder
// lists, price lists): one write at a time, in the order they were made, whichever pane made
// them and whether or not it still shows. A pane that reads back what it writes reads through it
// too, so a pane shown again reads the changes it sent before it went away. It lives as long as
// the model.

#include <QObject>
#include <QThreadPool>

#include <utility>

#include "Model/ProviderCall.h"

namespace quendar::app {

class AppModel;

class ProviderWrites final : public QObject {
    Q_OBJECT

public:
    // The model's queue, made at its first use.
    static ProviderWrites& of(AppModel& model);
    ~ProviderWrites() override;

    // Runs `work(token)` after every write sent before it; the answer comes back on the GUI thread.
    template <typename Work>
    auto send(Work work) {
        return ask(this, {}, {}, std::move(work), &pool_);
    }

    // Runs `work(token)` after every write sent before it; the answer comes back to `receiver` on
    // the GUI thread, and none once the receiver is gone.
    template <typename Work>
    auto read(QObject* receiver, std::stop_token token, Work work) {
        return ask(receiver, std::move(token), {}, std::move(work), &pool_);
    }

private:
    explicit ProviderWrites(QObject* parent);
    QThreadPool pool_;
};

}  // namespace quendar::app
