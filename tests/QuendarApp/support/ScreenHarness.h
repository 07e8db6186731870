#pragma once
// An app model over the fixture provider for the screens' tests: a hand-driven scheduler, en_US
// display formatting, reduced motion and fresh user defaults. `load` shows a screen and waits until
// its loader holds the value the provider gave.

#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Style/Motion.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"
#include "support/ScreenLoadWait.h"
#include "support/ScreenFixtures.h"

#include <QThreadPool>

#include <memory>

namespace quendar::app::test {

class ScreenHarness {
public:
    ScreenHarness() {
        UserDefaults::standard().removePersistentDomain();
        Motion::setReduceMotionOverride(true);
        Fmt::setLocale("en_US");
        AppModel::Setup setup;
        setup.provider = provider;
        setup.defaults = &UserDefaults::standard();
        setup.scheduler = &clock;
        setup.isSnapshot = true;
        setup.wallClock = [] { return kFixtureNow; };
        model = std::make_unique<AppModel>(std::move(setup));
    }
    ~ScreenHarness() {
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        Motion::setReduceMotionOverride(std::nullopt);
    }

    // Asks for the screen under the current filter and waits for the answer to land.
    bool load(Screen screen) { return showAndWait(*model, screen); }

    ManualScheduler clock;
    std::shared_ptr<FixtureProvider> provider = std::make_shared<FixtureProvider>();
    std::unique_ptr<AppModel> model;
};

}  // namespace quendar::app::test
