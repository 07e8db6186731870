/*
 * Drives an app model through its automated tour over demo data and compares the trace lines the
 * tour writes. A harness supplies what a window would: it loads the shown screen whenever the
 * screen or the filter changes. Time comes from a clock moved by hand, so minutes of tour pass
 * quickly and many durations can be compared exactly. One test follows the loop setting, one the
 * default sweep, and one removes the model halfway through. The settings parsers are tested on
 * their own, without a model.
 */
#include "Diagnostics/UITour.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <regex>

#include "Demo/DemoProvider.h"
#include "Diagnostics/DiagnosticRules.h"
#include "Loading/ScreenStore.h"
#include "support/DemoFixture.h"
#include "support/ModelTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;
using namespace std::chrono_literals;

namespace {

// Shared by the tests so that the demo data is built once. It also serves to work out expected
// values.
std::shared_ptr<DemoProvider> tourProvider() {
    static const auto provider = std::make_shared<DemoProvider>(kDemoNow, true);
    return provider;
}

// A model over the demo data on a hand-moved clock, with what the window's screen host does: the
// shown screen loads whenever the screen or the filter changes.
struct TourHarness {
    TourHarness() : harness(setup(), true) {
        AppModel& model = *harness.model;
        // The model is both sender and context of these connections, so they end with it and the
        // captured reference is not used afterwards.
        QObject::connect(&model, &AppModel::screenChanged, &model, [&model] { model.show(model.screen()); });
        QObject::connect(&model, &AppModel::filterChanged, &model, [&model] { model.show(model.screen()); });
        // The reference data is in place before the first screen is shown and before a test can
        // start the tour.
        const QFuture<void> loaded = model.refreshReferenceData();
        EXPECT_TRUE(waitUntil([&loaded] { return loaded.isFinished(); }));
        model.show(model.screen());
    }

    // Static because it is called in the constructor's initialiser list, before any member exists.
    static AppModel::Setup setup() {
        AppModel::Setup extra;
        extra.provider = tourProvider();
        extra.isDemo = true;
        extra.showWelcome = false;
        return extra;
    }

    QFuture<void> start(UITour::Settings settings) {
        UITour::Hooks hooks;
        // The hooks hold this harness and its trace sink by address, so the harness must stay
        // where it is and outlive the tour. The settings are copied into their hook.
        hooks.quit = [this] { ++quits; };
        hooks.trace = &harness.trace.sink();
        hooks.settings = [settings] { return settings; };
        return UITour::start(*harness.model, std::move(hooks));
    }

    // Moves the clock in steps, letting the loads they start finish between steps.
    bool runUntil(const std::function<bool()>& done, Scheduler::Duration limit = 180s) {
        // The limit is measured on the hand-moved clock, not in real time: 180 s at 100 ms a step
        // is at most about 1800 rounds.
        const Scheduler::Instant end = harness.clock.now() + limit;
        while (!done()) {
            if (harness.clock.now() >= end) return false;
            // The order gives loads no time on the tour's clock: running loads finish first, then
            // their results are delivered, and only then does the clock move. Advancing first
            // would add steps to the durations in the trace.
            QThreadPool::globalInstance()->waitForDone(5000);
            ManualScheduler::settle();
            harness.clock.advance(100ms);
        }
        return true;
    }

    std::vector<std::string> tourLines() const {
        std::vector<std::string> lines;
        // The trace may hold lines from other parts of the model; those of the tour are told apart
        // by their prefix.
        for (const std::string& line : harness.trace.lines())
            if (line.rfind("tour ", 0) == 0) lines.push_back(line);
        return lines;
    }

    ModelHarness harness;
    int quits = 0;
};

// The pattern has to cover the whole line, so text before or after it is a mismatch.
bool lineMatches(const std::string& line, const std::string& pattern) { return std::regex_match(line, std::regex(pattern)); }

}  // namespace

TEST(UITour, ReadsTheLoopAndSoakScreensExactly) {
    using Screens = std::vector<Screen>;
    // An absent value and an empty one differ: the first gives no loop, the second a loop without
    // screens. Names are not trimmed and must match in case, so " models" is dropped like any
    // unknown name. Empty parts are skipped, while repeats and their order are kept.
    const struct {
        const char* value;
        std::optional<Screens> loop;
    } loops[] = {
        {nullptr, std::nullopt},
        {"", Screens {}},
        {"overview,models", Screens {Screen::overview, Screen::models}},
        {"overview, models", Screens {Screen::overview}},
        {",overview,,models,overview,", Screens {Screen::overview, Screen::models, Screen::overview}},
        {"Overview,nothing", Screens {}},
    };
    for (const auto& c : loops) EXPECT_EQ(UITour::parseLoop(c.value), c.loop) << (c.value ? c.value : "(absent)");

    // The soak takes one name under the same strict matching, and anything else counts as no
    // choice.
    EXPECT_EQ(UITour::parseSoak("tools"), Screen::tools);
    EXPECT_EQ(UITour::parseSoak("Tools"), std::nullopt);
    EXPECT_EQ(UITour::parseSoak(" tools"), std::nullopt);
    EXPECT_EQ(UITour::parseSoak(nullptr), std::nullopt);
}

TEST(UITour, LoopPassesThenOnlyTheSoakOnTheNamedScreen) {
    TourHarness tour;
    const QFuture<void> end = tour.start(UITour::Settings {std::vector<Screen> {Screen::overview, Screen::models}, Screen::models});
    ASSERT_TRUE(tour.runUntil([&end] { return end.isFinished(); }));

    const std::vector<std::string> lines = tour.tourLines();
    // 25 passes over two screens give 50 lines, and the soak adds one. Pass p therefore has its
    // lines at 2p and 2p + 1, and the soak stands at index 50.
    ASSERT_EQ(lines.size(), 51u);
    for (int pass = 0; pass < 25; ++pass) {
        EXPECT_TRUE(lineMatches(lines[2 * pass], "tour loop " + std::to_string(pass) + " overview: data after \\d+ms"))
            << lines[2 * pass];
        EXPECT_TRUE(lineMatches(lines[2 * pass + 1], "tour loop " + std::to_string(pass) + " models: data after \\d+ms"));
    }
    // From the second pass on both values are cached: shown at the first test, after one turn.
    EXPECT_EQ(lines[2], "tour loop 1 overview: data after 0ms");
    EXPECT_EQ(lines[50], "tour soak: data versions +0, current data shown in 450/450 samples, longest main-actor delay 0ms");
    // Quit is requested once, after the soak, and the model is left on the screen the soak was
    // given.
    EXPECT_EQ(tour.quits, 1);
    EXPECT_EQ(tour.harness.model->screen(), Screen::models);
}

TEST(UITour, SweepsEveryScreenUnderThreeFiltersOpensTheLargestSessionAndSoaksAgents) {
    TourHarness tour;
    AppModel& model = *tour.harness.model;
    // Empty settings name neither a loop nor a soak screen, which selects the full sweep and a
    // soak on agents.
    const QFuture<void> end = tour.start(UITour::Settings {});
    ASSERT_TRUE(tour.runUntil([&end] { return end.isFinished(); }));

    const std::vector<std::string> lines = tour.tourLines();
    // Three filter variants over ten screens give 30 lines, followed by two for the session detail
    // and one for the soak.
    ASSERT_EQ(lines.size(), 33u);
    size_t index = 0;
    for (const char* variant : {"all", "one-project", "all-again"})
        for (Screen screen : kAllScreens)
            EXPECT_TRUE(lineMatches(lines[index++], "tour " + std::string(variant) + " " + std::string(toString(screen)) +
                                                    ": data after \\d+ms"))
                << lines[index - 1];

    // The expected session is worked out apart from the tour, by applying the same rule to the
    // sessions of all time. Its number of turns must be the one in the trace.
    UsageFilter everything = UsageFilter::standard();
    everything.range = DateRangeSelection::preset(RangePreset::allTime);
    const std::vector<SessionRow> rows = tourProvider()->sessions(everything, "", {});
    EXPECT_EQ(lines[30], "tour session-detail: opening one with " +
                             std::to_string(rows[*DiagnosticRules::largestSession(rows)].turns) + " turns");
    EXPECT_EQ(lines[31], "tour session-detail: settled (2030ms incl. 2 s wait)");
    EXPECT_TRUE(lineMatches(lines[32], "tour soak: data versions \\+0, current data shown in 450/450 samples, "
                                   "longest main-actor delay 0ms"))
        << lines[32];
    EXPECT_EQ(tour.quits, 1);
    // The tour leaves the model tidy: the one-project filter is back to the standard one and the
    // opened session is closed again.
    EXPECT_EQ(model.screen(), Screen::agents);
    EXPECT_EQ(model.filter(), UsageFilter::standard());
    EXPECT_EQ(model.selectedSessionID(), std::nullopt);
}

TEST(UITour, EndsQuietlyWhenTheModelGoesFirst) {
    // Held by pointer, though what goes early is just the model inside it. The clock, the trace
    // and the quit counter stay alive for the checks that follow.
    auto tour = std::make_unique<TourHarness>();
    const QFuture<void> end = tour->start(UITour::Settings {});
    // Three of the expected 33 lines place the tour in the middle of its sweep, with steps still
    // to come.
    tour->runUntil([&tour] { return tour->tourLines().size() >= 3; });
    int quits = tour->quits;
    tour->harness.model.reset();
    ManualScheduler::settle();
    // The future must end as cancelled rather than stay open, so that code waiting for the tour is
    // not left hanging.
    EXPECT_TRUE(end.isFinished());
    EXPECT_TRUE(end.isCanceled());
    EXPECT_EQ(quits, 0);
    // Moving the clock on gives any timer the tour might have left a chance to fire. None may
    // touch the removed model or ask the app to quit.
    tour->harness.clock.advance(60s);
    EXPECT_EQ(tour->quits, 0);
}
