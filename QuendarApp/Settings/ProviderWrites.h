#pragma once
// The one queue through which the settings panes send their changes to the provider (folder
// lists, price lists): one write at a time, in the order they were made, whichever pane made
// them and whether or not it still shows. It lives as long as the model.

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

private:
    explicit ProviderWrites(QObject* parent);
    QThreadPool pool_;
};

}  // namespace quendar::app
