/*
 * Runs an AppModel against fake providers and checks which screens load, with which trigger and
 * key, and which provider's answer ends up on show. The fixture builds the model over cleared
 * defaults, a manual clock and a captured trace, and starts with the live overview held back. A
 * test that needs that overview must release it first. Requests are recorded under a lock, so
 * tests poll with waitUntil before they look at results.
 */
#include "Model/AppModel.h"

#include "Loading/ScreenStore.h"
#include "Support/UserDefaults.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"
#include "support/StubProvider.h"
#include "support/TraceCapture.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using quendar::app::AppModel;
using quendar::app::DashboardProviding;
using quendar::app::LoadTrigger;
using quendar::app::OverviewData;
using quendar::app::Screen;
using quendar::app::SessionRow;
using quendar::app::TimeZoneChoice;
using quendar::app::UsageFilter;
using quendar::app::UserDefaults;
using quendar::app::test::ManualScheduler;
using quendar::app::test::StubProvider;
using quendar::app::test::TraceCapture;
using quendar::app::test::waitUntil;

namespace {

// Answers the overview, activity and sessions screens, saying what it was asked. Its overview can
// be held back until released, and tells the providers apart by its uncosted tokens.
class AskedProvider final : public StubProvider {
public:
    explicit AskedProvider(int turns) : turns_(turns) {}

    // The request is noted before the wait, so a test can see that it arrived while its answer is
    // still held. A stop request does not notify the condition variable, so a waiting call notices
    // it only once something else wakes it, as release() does.
    OverviewData overview(const UsageFilter& filter, std::stop_token stop) override {
        note("overview", filter, "");
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !holdOverview_ || stop.stop_requested(); });
        OverviewData data;
        data.uncostedTokens = turns_;
        return data;
    }
    quendar::app::ActivityData activity(const UsageFilter& filter, std::stop_token) override {
        note("activity", filter, "");
        return {};
    }
    std::vector<SessionRow> sessions(const UsageFilter& filter, const std::string& search, std::stop_token) override {
        note("sessions", filter, search);
        return {};
    }

    // Takes no lock, so it must run before a load can be in progress. The fixture calls it before
    // the model exists.
    void holdOverview() { holdOverview_ = true; }
    void release() {
        {
            // The flag changes under the mutex so that a waiter which has just tested it cannot
            // miss the notification.
            std::lock_guard lock(mutex_);
            holdOverview_ = false;
        }
        released_.notify_all();
    }
    std::vector<std::string> asked() const {
        // The copy is made under the lock because a load may be appending at the same moment.
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    void note(const std::string& requirement, const UsageFilter& filter, const std::string& search) {
        std::lock_guard lock(mutex_);
        // A UTC sessions request searching for abc becomes: sessions utc "abc". Local time and an
        // empty search add nothing, which leaves the bare screen name.
        asked_.push_back(requirement + (filter.timeZone == TimeZoneChoice::utc ? " utc" : "") +
                         (search.empty() ? "" : " \"" + search + "\""));
    }

    int turns_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool holdOverview_ = false;
    std::vector<std::string> asked_;
};

class AppModelScreensTest : public ::testing::Test {
protected:
    AppModelScreensTest() {
        // The standard defaults are shared by the whole process, so state left by an earlier test
        // must go before the model is built.
        UserDefaults::standard().removePersistentDomain();
        live->holdOverview();
        AppModel::Setup setup;
        setup.provider = live;
        setup.defaults = &UserDefaults::standard();
        setup.scheduler = &clock;
        setup.trace = &trace.sink();
        setup.makeProvider = [this](bool demo) -> std::shared_ptr<DashboardProviding> {
            if (demo) return demoProvider;
            return live;
        };
        model = std::make_unique<AppModel>(std::move(setup));
        model->screens().setTraceSink(&trace.sink());
    }
    ~AppModelScreensTest() override {
        // The order matters: a load still held in overview() would keep waitForDone() waiting
        // forever. The pool must be idle before the clock and trace are destroyed.
        live->release();
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // The loader lines, without their timing.
    std::vector<std::string> starts() {
        std::vector<std::string> found;
        for (const std::string& line : trace.lines())
            if (line.find(" start gen=") != std::string::npos || line.find(" cache hit") != std::string::npos)
                found.push_back(line);
        return found;
    }

    // Declared before the model because the model's setup holds pointers to the clock and the
    // trace sink.
    ManualScheduler clock;
    TraceCapture trace;
    std::shared_ptr<AskedProvider> live = std::make_shared<AskedProvider>(1);
    std::shared_ptr<AskedProvider> demoProvider = std::make_shared<AskedProvider>(2);
    std::unique_ptr<AppModel> model;
};

}  // namespace

TEST_F(AppModelScreensTest, ShowChoosesNavigationForANewScreenAndFilterForTheSameOne) {
    live->release();
    model->show(Screen::overview);
    // The value must have arrived before the second show, which is then answered from the cache.
    ASSERT_TRUE(waitUntil([&] { return model->screens().overview().hasValue(); }));
    model->show(Screen::overview);
    model->show(Screen::activity);
    model->show(Screen::activity, LoadTrigger::dataChange);
    EXPECT_EQ(model->shownScreen(), Screen::activity);
    // The last show, with its explicit dataChange trigger, adds no line. Both starts carry gen=1,
    // so the two screens do not share one generation count.
    EXPECT_EQ(starts(), (std::vector<std::string> {"load overview start gen=1 trigger=navigation version=0 projects=0",
                                                   "load overview cache hit (filter)",
                                                   "load activity start gen=1 trigger=navigation version=0 projects=0"}));
}

TEST_F(AppModelScreensTest, OnlyTheSessionsKeyCarriesTheSearchText) {
    model->setSearch("abc");
    for (Screen screen : quendar::app::kAllScreens)
        EXPECT_EQ(model->loadKey(screen).search, screen == Screen::sessions ? "abc" : "") << toString(screen);

    UsageFilter utc = model->filter();
    utc.timeZone = TimeZoneChoice::utc;
    model->setFilter(utc);
    model->show(Screen::sessions);
    model->show(Screen::activity);
    ASSERT_TRUE(waitUntil([&] { return live->asked().size() == 2; }));
    std::vector<std::string> asked = live->asked();
    // The two loads may reach the provider in either order, so the list is sorted before it is
    // compared.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string> {"activity utc", "sessions utc \"abc\""}));
}

TEST_F(AppModelScreensTest, AfterADemoSwitchTheOldProvidersAnswerNeverShows) {
    model->setIsWindowShowingScreens(true);
    model->show(Screen::overview);
    // Without this wait the switch could come before the live provider was asked, and there would
    // be no old answer to arrive late.
    ASSERT_TRUE(waitUntil([&] { return live->asked().size() == 1; }));

    model->setDemoMode(true);
    EXPECT_EQ(model->dataVersion(), 1);
    // The demo provider is not held, so it can answer while the live one is still blocked.
    ASSERT_TRUE(waitUntil([&] { return model->screens().overview().hasValue(); }));
    EXPECT_EQ(model->screens().overview().value()->uncostedTokens, 2);

    // The live provider answers its old request late: the demo figures stay.
    live->release();
    // The second finish is the late live answer: it is counted although its figures are not shown.
    ASSERT_TRUE(waitUntil([&] { return model->screens().overview().finishCount() == 2; }));
    ManualScheduler::settle();
    EXPECT_EQ(model->screens().overview().value()->uncostedTokens, 2);
    EXPECT_EQ(model->screens().overview().valueVersion(), 1);
    // One key means that the late answer was not cached beside the demo one.
    EXPECT_EQ(model->screens().overview().cachedKeys().size(), 1U);
}
