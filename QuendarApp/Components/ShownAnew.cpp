#include "Components/ShownAnew.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace quendar::app::ShownAnew {

namespace {

const QString kHookName = QStringLiteral("qm.shownAnew");

// A child of the widget whose state it sets back, so it goes with it.
class Hook final : public QObject {
public:
    Hook(QWidget* widget, std::function<void()> reset) : QObject(widget), reset_(std::move(reset)) {
        setObjectName(kHookName);
    }
    void run() const { reset_(); }

private:
    std::function<void()> reset_;
};

}  // namespace

void onShownAnew(QWidget* widget, std::function<void()> reset) { new Hook(widget, std::move(reset)); }

void announce(QWidget* root) {
    if (root == nullptr) return;
    std::vector<QPointer<QObject>> hooks;
    for (QObject* found : root->findChildren<QObject*>(kHookName)) hooks.emplace_back(found);
    // A reset may rebuild part of the view: the hooks of widgets it removed do not run.
    for (const QPointer<QObject>& found : hooks)
        if (const auto* hook = dynamic_cast<const Hook*>(found.data())) hook->run();
}

}  // namespace quendar::app::ShownAnew
