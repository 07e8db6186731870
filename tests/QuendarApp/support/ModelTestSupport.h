#pragma once
// What the app model's tests share: a fresh defaults suite per test, a trace captured in memory,
// a fake pasteboard, and a model over a hand-answered provider on a manual clock.

#include <QFuture>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Model/AppModel.h"
#include "Model/Pasteboard.h"
#include "Support/AppTrace.h"
#include "Support/UserDefaults.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"
#include "support/StubProvider.h"
#include "support/TraceCapture.h"

namespace quendar::app::test {

// A suite no other test has used.
inline UserDefaults& freshDefaults() {
    return *UserDefaults::suite(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// How many trace lines carry exactly this message.
inline int count(const TraceCapture& trace, const std::string& message) {
    const std::vector<std::string> lines = trace.lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), message));
}

class FakePasteboard : public Pasteboard {
public:
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

// Whether the task's end future finishes within the wait.
inline bool ended(const QFuture<void>& future) {
    return waitUntil([&] { return future.isFinished(); });
}

// Lets queued work run for a while without moving the manual clock.
inline void settleFor(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

inline DateRangeSelection customDays(CalendarDay start, CalendarDay end) { return DateRangeSelection::custom(start, end); }

// 2026-03-10 12:00 UTC.
inline constexpr int64_t kTestNow = 1773144000000;

// A model over a HandProvider on a manual clock, tracing into its own capture.
struct ModelHarness {
    // A HandProvider given in `extra` becomes `provider`.
    explicit ModelHarness(AppModel::Setup extra = {}, bool tracing = true) {
        if (auto hand = std::dynamic_pointer_cast<HandProvider>(extra.provider)) provider = hand;
        extra.provider = extra.provider ? extra.provider : provider;
        extra.defaults = extra.defaults ? extra.defaults : &defaults;
        extra.scheduler = &clock;
        extra.pasteboard = &pasteboard;
        extra.trace = tracing ? &trace.sink() : &silence;
        if (!extra.wallClock) extra.wallClock = [] { return kTestNow; };
        model = std::make_unique<AppModel>(std::move(extra));
    }

    // Answers the activation's reference refresh and watching with standing replies.
    void answerReferenceData(const Catalog& catalog, const MenuBarData& figures) {
        provider->catalogCalls.answerAlways(catalog);
        provider->menuBarCalls.answerAlways(figures);
        provider->dataLocationCalls.answerAlways(DataLocations{});
    }

    std::shared_ptr<HandProvider> provider = std::make_shared<HandProvider>();
    UserDefaults& defaults = freshDefaults();
    ManualScheduler clock;
    FakePasteboard pasteboard;
    TraceCapture trace;
    TraceSink silence {false, 2};
    std::unique_ptr<AppModel> model;
};

// A catalog made at `now` holding one day of data, 2026-03-10.
inline Catalog catalogAt(int64_t now, std::vector<ModelInfo> models = {}) {
    Catalog catalog;
    catalog.models = std::move(models);
    catalog.earliestDay = CalendarDay{2026, 3, 1};
    catalog.latestDay = CalendarDay{2026, 3, 10};
    catalog.now = now;
    return catalog;
}

inline MenuBarData figuresAt(int64_t now, double todayCost = 1.5) {
    MenuBarData figures;
    figures.now = now;
    figures.todayCost = todayCost;
    return figures;
}

}  // namespace quendar::app::test
