/*
 * Checks how insights move between the active and the dismissed list, and what of that reaches the
 * stored settings. A click on a row's dismissal control dismisses an active row or restores a
 * dismissed one; the model's set of dismissed ids changes and both lists follow without another
 * load. Rows change place with each click, so the tests fetch rows() again instead of keeping a
 * row. The last two tests create the harness with false, so that dismissals are written to the
 * settings file, and then replace the model to see what a new one starts with.
 */
#include "Components/CollapsibleCard.h"
#include "Components/InsightRow.h"
#include "Components/ScreenLoadView.h"
#include "Components/SmallComponents.h"
#include "Components/StateViews.h"
#include "Components/ViewPreferences.h"
#include "Foundation/JsonSupport.h"
#include "Screens/InsightsScreen.h"
#include "Style/Motion.h"
#include "support/AnalysisHarness.h"
#include "support/RenderToPng.h"

#include <QAbstractButton>
#include <QFile>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <thread>

using namespace quendar::app;
using namespace quendar::app::test;
using Json = quendar::core::json::Json;

namespace {

// Takes the ids from the row widgets and not from the model, so a comparison covers what the list
// holds and in which order.
std::vector<std::string> idsOf(const InsightList& list) {
    std::vector<std::string> ids;
    for (const InsightRow* row : list.rows()) ids.push_back(row->insight().id);
    return ids;
}

// The standard suite as it stands on disk.
Json storedDefaults() {
    QFile file(QString::fromStdString(UserDefaults::standard().file().string()));
    // A file that cannot be opened counts as a suite without keys.
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    return Json::parse(file.readAll().toStdString());
}

// The fixture's ids in the order in which they load. The tests use this both as the expected order
// and to pick rows by index, so a change to the fixture has to be made here too. The order is also
// alphabetical, so a sorted list of stored ids keeps the same relative order.
const std::vector<std::string> kIds = {"costSpike|2025-12-16", "expensiveSession|S-1", "lowCacheHitRate",
                                       "modelMixShift|claude-opus-4-5"};

}  // namespace

TEST(InsightsScreen, NoInsightsShowTheEmptyStateAndAFailureItsMessage) {
    AnalysisHarness harness;
    // Set before the load, so the load succeeds with nothing to list. That must give the empty
    // state, which is distinct from the failed one below.
    harness.provider->setInsights({});
    InsightsScreen screen(*harness.model);
    screen.resize(1000, 600);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::insights));
    ASSERT_EQ(screen.loadView()->state(), ScreenLoadView::State::empty);
    EXPECT_NE(dynamic_cast<EmptyStateView*>(screen.loadView()->emptyView()), nullptr);
    renderBoth(screen, QStringLiteral("insights-empty"), QSize(1000, 600));

    harness.provider->setFailing(true);
    UsageFilter utc = harness.model->filter();
    // Changing the time zone gives the model a new filter to load for, with the provider already
    // failing. As load() returns true for a failure too, the outcome has to be read from the load
    // view's state.
    utc.timeZone = TimeZoneChoice::utc;
    harness.model->setFilter(utc);
    ASSERT_TRUE(harness.load(Screen::insights));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::failed);
    renderBoth(screen, QStringLiteral("insights-failed"), QSize(1000, 600));
}

TEST(InsightsScreen, DismissingAndRestoringMoveRowsBetweenTheLists) {
    AnalysisHarness harness;
    InsightsScreen screen(*harness.model);
    screen.resize(1000, 1100);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::insights));
    InsightsContent& content = *screen.content();
    EXPECT_EQ(idsOf(*content.activeList()), kIds);
    // Dividers stand only between rows: four rows have three, and the single dismissed row further
    // down has none.
    EXPECT_EQ(content.activeList()->dividerCount(), 3);
    // isVisibleTo asks whether the card would show when its content does, so the answer does not
    // depend on the window itself being on screen.
    EXPECT_FALSE(content.dismissedCard()->isVisibleTo(&content));
    EXPECT_FALSE(content.showsAllDismissed());
    // Every active row offers "Show me" and a dismiss control.
    for (const InsightRow* row : content.activeList()->rows()) {
        EXPECT_NE(row->showMeLink(), nullptr);
        EXPECT_NE(row->dismissalControl(), nullptr);
    }
    renderBoth(screen, QStringLiteral("insights-loaded"), QSize(1000, 1100));

    // The lists are checked straight after the click with no waiting, which works because the
    // harness keeps motion still by default.
    content.activeList()->rows()[1]->dismissalControl()->click();
    EXPECT_EQ(idsOf(*content.activeList()), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
    EXPECT_EQ(idsOf(*content.dismissedList()), std::vector<std::string>{kIds[1]});
    EXPECT_EQ(content.dismissedList()->dividerCount(), 0);
    EXPECT_TRUE(content.dismissedCard()->isVisibleTo(&content));
    // A dismissed row has no "Show me" link, but it keeps its dismissal control, which now
    // restores it.
    EXPECT_EQ(content.dismissedList()->rows()[0]->showMeLink(), nullptr);
    renderBoth(screen, QStringLiteral("insights-some-dismissed"), QSize(1000, 1200));

    while (!content.activeList()->rows().empty()) content.activeList()->rows().front()->dismissalControl()->click();
    // Becomes true when the last active row has gone. The loop above asks for rows().front()
    // afresh each time, because a click takes that row out of the list.
    EXPECT_TRUE(content.showsAllDismissed());
    EXPECT_EQ(content.dismissedCard()->headerButton()->header()->subtitle(),
              QStringLiteral("4 hidden from this list and from Overview"));
    // The dismissed list keeps the loaded order, not the order of dismissal.
    EXPECT_EQ(idsOf(*content.dismissedList()), kIds);
    renderBoth(screen, QStringLiteral("insights-all-dismissed"), QSize(1000, 1000));

    while (!content.dismissedList()->rows().empty()) content.dismissedList()->rows().back()->dismissalControl()->click();
    // The rows were restored from the back, that is, in reverse. The active list still comes out
    // in loaded order, so a row returns to its own place and is not appended.
    EXPECT_FALSE(content.dismissedCard()->isVisibleTo(&content));
    EXPECT_EQ(idsOf(*content.activeList()), kIds);
    EXPECT_EQ(harness.provider->calls("insights"), 1);  // no reload for any of it
}

// The moving row fades out of one list and into the other with the quick motion; reduced motion
// moves it at once.
TEST(InsightsScreen, DismissAndRestoreFadeTheMovingRowWithTheQuickMotion) {
    AnalysisHarness harness;
    Motion::setReduceMotionOverride(false);  // the harness keeps motion still; undone by its end
    InsightsScreen screen(*harness.model);
    screen.resize(1000, 1100);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::insights));
    InsightsContent& content = *screen.content();
    const std::string moving = kIds[1];
    EXPECT_EQ(content.activeList()->arrivingFade(kIds[0]), nullptr) << "rows of a load come in at rest";

    // ASSERT_NE inside the lambda leaves only the lambda, which protects the calls on a null fade
    // below it; the test itself goes on. An arriving row must end at opacity 1 and a leaving one
    // at 0.
    const auto expectFade = [](const QVariantAnimation* fade, double to) {
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->duration(), Motion::quick.durationMs);
        EXPECT_EQ(fade->easingCurve().type(), Motion::quick.curve);
        EXPECT_EQ(fade->endValue().toDouble(), to);
    };
    content.activeList()->rows()[1]->dismissalControl()->click();
    // Both fades have to be fetched before the event loop runs again, because a finished fade is
    // reported as null, as the checks after the wait show.
    expectFade(content.dismissedList()->arrivingFade(moving), 1.0);
    expectFade(content.activeList()->leavingFade(moving), 0.0);
    EXPECT_EQ(content.activeList()->arrivingFade(kIds[2]), nullptr) << "a row that stays does not fade";
    // Runs the event loop for the length of the fade plus 200 ms of slack, so that both animations
    // can finish and be cleaned up.
    QTest::qWait(Motion::quick.durationMs + 200);
    EXPECT_EQ(content.dismissedList()->arrivingFade(moving), nullptr);
    EXPECT_EQ(content.activeList()->leavingFade(moving), nullptr);
    EXPECT_EQ(content.dismissedList()->rows()[0]->parentWidget()->graphicsEffect(), nullptr) << "at rest, drawn plain";

    // Restoring runs the same pair of fades with the lists swapped.
    content.dismissedList()->rows()[0]->dismissalControl()->click();
    expectFade(content.activeList()->arrivingFade(moving), 1.0);
    expectFade(content.dismissedList()->leavingFade(moving), 0.0);

    // From here on a move must create no fade at all, so both lookups are null straight after the
    // click. A different row is used, since the fades of the one restored just above have had no
    // time to finish.
    Motion::setReduceMotionOverride(true);
    content.activeList()->rows()[0]->dismissalControl()->click();
    EXPECT_EQ(content.dismissedList()->arrivingFade(kIds[0]), nullptr);
    EXPECT_EQ(content.activeList()->leavingFade(kIds[0]), nullptr);
    EXPECT_EQ(idsOf(*content.dismissedList()), std::vector<std::string>{kIds[0]});
}

TEST(InsightsScreen, DismissalsAreStoredSortedBesideOtherKeysAndSurviveARestart) {
    AnalysisHarness harness(false);
    InsightsScreen screen(*harness.model);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::insights));
    InsightsContent& content = *screen.content();
    // The last row goes first and the first row second, the reverse of the order expected in the
    // file. Removing row 3 leaves row 0 where it was.
    content.activeList()->rows()[3]->dismissalControl()->click();
    // A collapse flag written here and an alert switch written on another thread meanwhile.
    ViewPreferences::setBool(CollapsibleCard::preferenceKey(QStringLiteral("insights.dismissed")), true);
    std::thread other([] { UserDefaults::standard().setBool(QStringLiteral("quendarmeter.live.alertAt80"), true); });
    content.activeList()->rows()[0]->dismissalControl()->click();
    // The write on the other thread has to be complete before the file is read. A std::thread that
    // is destroyed while still joinable would also end the program.
    other.join();

    // Read from disk and not through the settings object, so all three keys must have reached the
    // file: neither writer may have dropped the other's key.
    const Json stored = storedDefaults();
    EXPECT_EQ(stored.at("quendarmeter.dismissedInsights"), Json({kIds[0], kIds[3]}));
    EXPECT_EQ(stored.at("card.insights.dismissed.collapsed"), true);
    EXPECT_EQ(stored.at("quendarmeter.live.alertAt80"), true);

    // Replaces the model as a restart would. The new one must find both ids in the stored
    // settings.
    harness.makeModel(false);
    EXPECT_EQ(harness.model->dismissedInsights().ids, (std::set<std::string>{kIds[0], kIds[3]}));
}

TEST(InsightsScreen, SnapshotModeStartsWithNoDismissalsAndWritesNone) {
    AnalysisHarness harness(false);
    // Dismissed directly on the model, without a screen, to leave one id in the settings. The
    // snapshot model created next has to ignore that id, and must not overwrite it either.
    harness.model->dismissInsight(kIds[2]);
    harness.makeModel(true);
    EXPECT_EQ(harness.model->dismissedInsights(), DismissedInsights::none());

    InsightsScreen screen(*harness.model);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::insights));
    screen.content()->activeList()->rows()[0]->dismissalControl()->click();
    EXPECT_EQ(idsOf(*screen.content()->dismissedList()), std::vector<std::string>{kIds[0]});
    // The click moved kIds[0] on screen, yet the file still holds just kIds[2] from before: the
    // dismissal lives in the snapshot model alone.
    EXPECT_EQ(storedDefaults().at("quendarmeter.dismissedInsights"), Json({kIds[2]}));
}
