#pragma once
// An app model over the analysis fixtures' provider for the models, cache and insights screens'
// tests: a hand-driven scheduler, en_US display formatting, reduced motion and fresh user
// defaults; snapshot mode only when asked. `load` shows a screen and waits for its value.

#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Style/Motion.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/AnalysisFixtures.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"
#include "support/ScreenLoadWait.h"

#include <QThreadPool>

#include <memory>

namespace quendar::app::test {

class AnalysisHarness {
public:
    explicit AnalysisHarness(bool snapshot = true, bool clearDefaults = true) {
        if (clearDefaults) UserDefaults::standard().removePersistentDomain();
        Motion::setReduceMotionOverride(true);
        Fmt::setLocale("en_US");
        makeModel(snapshot);
    }
    ~AnalysisHarness() {
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        Motion::setReduceMotionOverride(std::nullopt);
    }

    // A new model over the same defaults, as after a restart.
    void makeModel(bool snapshot) {
        model.reset();
        AppModel::Setup setup;
        setup.provider = provider;
        setup.defaults = &UserDefaults::standard();
        setup.scheduler = &clock;
        setup.isSnapshot = snapshot;
        setup.wallClock = [] { return kAnalysisNow; };
        model = std::make_unique<AppModel>(std::move(setup));
        // "Today" comes from the catalog's moment, never from the clock.
        model->setCatalog(provider->catalog({}));
    }

    bool load(Screen screen) { return showAndWait(*model, screen); }

    ManualScheduler clock;
    std::shared_ptr<AnalysisProvider> provider = std::make_shared<AnalysisProvider>();
    std::unique_ptr<AppModel> model;
};

}  // namespace quendar::app::test
