#pragma once
// Asks the model for a screen under its current filter and waits until that screen's loader has
// finished once more, then lets the manual scheduler run what the answer started.

#include "Loading/ScreenLoader.h"
#include "Model/AppModel.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"

namespace quendar::app::test {

inline bool showAndWait(AppModel& model, Screen screen, int timeoutMs = 5000) {
    ScreenLoaderBase& loader = model.screens().status(screen);
    const int64_t before = loader.finishCount();
    model.show(screen);
    const bool landed = waitUntil([&] { return loader.finishCount() > before; }, timeoutMs);
    ManualScheduler::settle();
    return landed;
}

}  // namespace quendar::app::test
