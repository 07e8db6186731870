/*
 * Checks how a screen goes from loading to content, empty page or error, from the load view alone
 * up to the host that keeps several screens. Most tests share a fixture that builds a real
 * AppModel on a provider answered by hand and a clock moved by hand, so the delays can be tested
 * to the millisecond. A test asks the model or host for a screen, moves the clock, answers the
 * provider call by its number, counted from zero, and then reads the view's state. Loads are also
 * checked through trace lines. Screen factories are registered outside the fixture, so tests that
 * add them clear them again.
 */
#include "Components/LoadIndicators.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenHost.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/ShownAnew.h"
#include "Components/StateViews.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Style/Motion.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/AppTestSupport.h"
#include "support/HandFetches.h"
#include "support/ManualScheduler.h"
#include "support/RenderToPng.h"
#include "support/StubProvider.h"
#include "support/TraceCapture.h"

#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace quendar::app;
using quendar::app::test::HandFetches;
using quendar::app::test::ManualScheduler;
using quendar::app::test::StubProvider;
using quendar::app::test::TraceCapture;
using quendar::app::test::waitUntil;

namespace {

// Answers the overview by hand; every other screen fails as a stub does.
class OverviewByHand final : public StubProvider {
public:
    // fetch() yields the callable that does the waiting, and the stop token is passed on to it.
    // The test later picks the call to answer by its index.
    OverviewData overview(const UsageFilter&, std::stop_token stop) override { return answers.fetch()(stop); }
    HandFetches<OverviewData> answers;
};

// Only the number of days matters here: the days are value-initialised, and 0 gives the value that
// makeLoadView counts as empty.
OverviewData overviewWithDays(int days) {
    OverviewData data;
    data.days.resize(static_cast<size_t>(days));
    return data;
}

// Keeps the order of actionButtons(), so comparing with a list checks the order of the buttons as
// well as their names.
QStringList buttonTitles(const EmptyStateView* view) {
    QStringList titles;
    for (const QPushButton* button : view->actionButtons()) titles << button->text();
    return titles;
}

class ScreenLoadingViewsTest : public ::testing::Test {
protected:
    // The stored defaults are wiped before the model is built, so that settings left by an earlier
    // test cannot reach it. Locale and reduced motion are set first for the same reason: texts and
    // transitions then do not depend on the machine.
    ScreenLoadingViewsTest() {
        UserDefaults::standard().removePersistentDomain();
        Motion::setReduceMotionOverride(true);
        Fmt::setLocale("en_US");
        AppModel::Setup setup;
        setup.provider = provider;
        setup.defaults = &UserDefaults::standard();
        setup.scheduler = &clock;
        setup.trace = &trace.sink();
        // Fixes today for everything the model derives from the wall clock. It is separate from
        // the manual scheduler, so advancing the scheduler by a second does not move the date.
        setup.wallClock = [] { return int64_t {1767225600000}; };  // 2026-01-01T00:00:00Z
        model = std::make_unique<AppModel>(std::move(setup));
        // The screens get the same sink as the model, so one capture holds the lines in the order
        // they were written and loads() can read them from there.
        model->screens().setTraceSink(&trace.sink());
    }
    ~ScreenLoadingViewsTest() override {
        // The order matters: the model goes first, then the thread pool is drained, and only after
        // this body are the provider, trace and clock destroyed. Work still running in the pool
        // could otherwise touch members that are gone.
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        Motion::setReduceMotionOverride(std::nullopt);
    }

    ScreenLoader<OverviewData>& overview() { return model->screens().overview(); }
    // Delivers the value for one provider call and returns once it has landed. Calls count from 0,
    // so answer(1) waits until two calls have been made. The finish count is read before
    // succeed(), because a load that finished quickly would otherwise already be in it and the
    // wait for a higher count would time out. The last settle() lets the views catch up.
    void answer(int call, OverviewData data) {
        ASSERT_TRUE(provider->answers.waitForCalls(call + 1));
        const int64_t landed = overview().finishCount();
        provider->answers.succeed(call, std::move(data));
        ASSERT_TRUE(waitUntil([&] { return overview().finishCount() > landed; }));
        ManualScheduler::settle();
    }
    // Keeps only the lines for a load's start or a cache hit, in trace order, so that a test can
    // compare the whole list without naming other trace output.
    std::vector<std::string> loads() {
        std::vector<std::string> found;
        for (const std::string& line : trace.lines())
            if (line.find(" start ") != std::string::npos || line.find(" cache hit") != std::string::npos)
                found.push_back(line);
        return found;
    }

    // The overview's content: a label that says how many days it was given.
    ScreenLoadView* makeLoadView(QWidget* parent = nullptr) {
        // The update function keeps this raw pointer, so the label has to live as long as the load
        // view may call update. Tests also cast contentView() back to QLabel, which holds only
        // while the content is made here.
        auto* content = new QLabel;
        ScreenLoadView::Parts<OverviewData> parts;
        parts.content = content;
        parts.update = [content](const OverviewData& data) { content->setText(QString::number(data.days.size()) + " days"); };
        // This decides between the content and the empty page: a successful answer with 0 days
        // ends in State::empty, one with 3 days in State::content.
        parts.isEmpty = [](const OverviewData& data) { return data.days.empty(); };
        parts.empty = new NoUsageView(*model);
        return new ScreenLoadView(*model, Screen::overview, overview(), parts, parent);
    }

    // The model's setup takes the addresses of clock and trace, so both are declared before the
    // model: members are destroyed in reverse order, which leaves them alive longer than it.
    ManualScheduler clock;
    TraceCapture trace;
    std::shared_ptr<OverviewByHand> provider = std::make_shared<OverviewByHand>();
    // Held by pointer so that the constructor can set up the defaults first and the destructor can
    // end the model before it waits for the pool.
    std::unique_ptr<AppModel> model;
};

}  // namespace

// The delay is 150 ms. The first load is answered after 100 ms and must not draw the skeleton,
// even later; the second is still open at 150 ms and must draw it.
TEST_F(ScreenLoadingViewsTest, AQuickLoadNeverDrawsTheSkeletonAndASlowOneDrawsItAfterTheDelay) {
    std::unique_ptr<ScreenLoadView> view(makeLoadView());
    view->resize(900, 700);
    view->show();
    ManualScheduler::settle();
    // The placeholder is the state before any load has been asked for. Whether its skeleton is
    // drawn is a separate question, answered by isContentVisible().
    ASSERT_EQ(view->state(), ScreenLoadView::State::placeholder);

    model->show(Screen::overview);
    clock.advance(100ms);
    answer(0, overviewWithDays(3));
    EXPECT_EQ(view->state(), ScreenLoadView::State::content);
    EXPECT_EQ(static_cast<QLabel*>(view->contentView())->text(), "3 days");
    // Runs well past the 150 ms, so a delay still pending from the answered load would show itself
    // here.
    clock.advance(1s);
    EXPECT_FALSE(view->placeholderView()->isContentVisible());

    // Another view of the same screen, whose load takes longer.
    overview().reset();
    // The loader was reset, so this second view starts without the three days that the first one
    // got. Both views are bound to the same loader.
    std::unique_ptr<ScreenLoadView> slow(makeLoadView());
    slow->resize(900, 700);
    slow->show();
    // This is the provider's second call, which is why it is answered below with index 1.
    model->show(Screen::overview, LoadTrigger::retry);
    // 149 ms and then 1 ms pin the limit from both sides: hidden just before 150 ms, drawn exactly
    // at it.
    clock.advance(149ms);
    EXPECT_FALSE(slow->placeholderView()->isContentVisible());
    clock.advance(1ms);
    EXPECT_TRUE(slow->placeholderView()->isContentVisible());
    quendar::app::test::renderBoth(*slow, "screen-load-skeleton");
    answer(1, overviewWithDays(0));
    EXPECT_EQ(slow->state(), ScreenLoadView::State::empty);
    EXPECT_TRUE(slow->emptyView()->isVisible());
    // Asks about the placeholder widget as a whole, not only its skeleton: the empty page must
    // replace it, not lie over it.
    EXPECT_FALSE(slow->placeholderView()->isVisible());
}

TEST_F(ScreenLoadingViewsTest, AFailureShowsItsMessageAndTryAgainRetriesThatScreen) {
    std::unique_ptr<ScreenLoadView> view(makeLoadView());
    view->resize(900, 700);
    view->show();
    model->show(Screen::overview);
    // The call must have reached the provider before it can be failed by index.
    ASSERT_TRUE(provider->answers.waitForCalls(1));
    provider->answers.fail(0, ProviderError::storage("The disk is full."));
    // answer() handles successes only, so this test waits for the view's own state to change
    // instead of the finish count.
    ASSERT_TRUE(waitUntil([&] { return view->state() == ScreenLoadView::State::failed; }));
    // The text joins a fixed sentence for storage errors with the detail given to the error above.
    EXPECT_EQ(view->errorView()->accessibleDescription(), "The usage database could not be read. The disk is full.");
    quendar::app::test::renderBoth(*view, "screen-load-failed");

    // No settle() follows the click: the view has to leave the error for the placeholder within
    // the click itself.
    view->errorView()->retryButton()->click();
    EXPECT_EQ(view->state(), ScreenLoadView::State::placeholder);
    answer(1, overviewWithDays(2));
    EXPECT_EQ(view->state(), ScreenLoadView::State::content);
    // Generation 2 is the overview's second load, and trigger=retry shows that it came from the
    // button and not from another navigation.
    EXPECT_EQ(loads().back(), "load overview start gen=2 trigger=retry version=0 projects=0");
}

// Uses the same 150 ms limit as the skeleton. It runs without the fixture, so it sets the motion
// override itself and clears it at the end.
TEST(RefreshBar, AppearsOnlyAfterARefreshHasLastedTheDelayAndLeavesAtOnce) {
    Motion::setReduceMotionOverride(true);
    ManualScheduler clock;
    RefreshBar bar(clock);
    // The bar lies over content, so with this attribute clicks go to what is beneath it.
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(bar.findChild<QWidget*>()->accessibleName(), "Updating");

    bar.setActive(true);
    clock.advance(100ms);
    bar.setActive(false);
    clock.advance(1s);
    EXPECT_FALSE(bar.isShown());  // a short refresh shows nothing

    // A refresh that ends early must not lend its time to the next. The first 100 ms are dropped
    // when the bar is set inactive, so after the restart it stays hidden at 149 ms, though 249 ms
    // have passed in all, and shows at 150 ms.
    bar.setActive(true);
    clock.advance(100ms);
    bar.setActive(false);
    bar.setActive(true);
    clock.advance(149ms);
    EXPECT_FALSE(bar.isShown());
    clock.advance(1ms);
    EXPECT_TRUE(bar.isShown());
    // The clock is not advanced before the check, so hiding has no delay of its own.
    bar.setActive(false);
    EXPECT_FALSE(bar.isShown());
    Motion::setReduceMotionOverride(std::nullopt);
}

TEST_F(ScreenLoadingViewsTest, TheHostLoadsOnAppearingAndOncePerChangeOfScreenOrKey) {
    // The factory captures this fixture, and the registration lasts beyond the host, so it is
    // replaced by an empty one at the end of the test.
    ScreenViews::add(Screen::overview, [this](AppModel& shownModel, QWidget* parent) -> QWidget* {
        return new ScreenPage(Screen::overview, makeLoadView(), nullptr, parent);
        (void)shownModel;
    });
    ScreenHost host(*model, Screen::overview);
    host.resize(900, 600);
    // Building the host is not enough; the model counts the window as showing screens only between
    // show() and hide().
    EXPECT_FALSE(model->isWindowShowingScreens());
    host.show();
    ManualScheduler::settle();
    EXPECT_TRUE(model->isWindowShowingScreens());

    // The first load: no bar, the skeleton instead.
    clock.advance(1s);
    EXPECT_FALSE(host.refreshBar()->isShown());
    answer(0, overviewWithDays(5));

    // Another committed filter: one load, and the value on screen gets the bar after the delay.
    UsageFilter inUtc = model->filter();
    inUtc.timeZone = TimeZoneChoice::utc;
    model->setFilter(inUtc);
    // Changed together with the filter, before one settle(). The list at the end has a single
    // trigger=filter line, so the search text started no load.
    model->setSearch("ignored here");
    ManualScheduler::settle();
    // The same limit again, now with five days already on screen: the refresh bar takes the
    // skeleton's place as the sign of loading.
    clock.advance(149ms);
    EXPECT_FALSE(host.refreshBar()->isShown());
    clock.advance(1ms);
    EXPECT_TRUE(host.refreshBar()->isShown());
    quendar::app::test::renderBoth(host, "screen-host-refreshing", QSize(900, 300));
    answer(1, overviewWithDays(6));
    EXPECT_FALSE(host.refreshBar()->isShown());

    // The provider does not answer this screen by hand. Only the start of its load matters, and
    // its generation is 1 because each screen counts its own.
    host.setScreen(Screen::activity);
    ManualScheduler::settle();
    EXPECT_TRUE(model->isWindowShowingScreens());
    host.hide();
    EXPECT_FALSE(model->isWindowShowingScreens());
    // The screen is changed while the host is hidden and the host is shown afterwards. Together
    // they may add only one trace line, the overview's cache hit.
    host.setScreen(Screen::overview);
    ManualScheduler::settle();
    host.show();
    ManualScheduler::settle();
    // Compares the complete list, so a second load for the same change of screen or filter would
    // fail here.
    EXPECT_EQ(loads(), (std::vector<std::string> {"load overview start gen=1 trigger=navigation version=0 projects=0",
                                                  "load overview start gen=2 trigger=filter version=0 projects=0",
                                                  "load activity start gen=1 trigger=navigation version=0 projects=0",
                                                  "load overview cache hit (navigation)"}));
    ScreenViews::add(Screen::overview, {});
}

// Expected padding is 28 at the sides and 20 at the top, and the column stops growing at 1180.
TEST(ScreenPage, PadsTheColumnAndCentresItUpToItsWidth) {
    auto* content = new QLabel("content");
    content->setFixedHeight(200);
    auto* accessory = new QPushButton("Ranking");
    ScreenPage plain(Screen::overview, content);
    plain.resize(800, 600);
    plain.show();
    // Lets the pending layout run; positions read before it would be those from before the resize.
    QCoreApplication::processEvents();
    EXPECT_EQ(content->mapTo(plain.viewport(), QPoint(0, 0)), QPoint(28, 20));
    EXPECT_EQ(plain.column()->width(), 800);

    plain.resize(1600, 600);
    QCoreApplication::processEvents();
    // The column is centred in what is left over: (1600 - 1180) / 2 = 210 on each side.
    EXPECT_EQ(plain.column()->geometry(), QRect(210, 0, 1180, plain.viewport()->height()));

    auto* body = new QLabel("body");
    ScreenPage withAccessory(Screen::tools, body, accessory);
    withAccessory.resize(800, 600);
    withAccessory.show();
    QCoreApplication::processEvents();
    // Maps the accessory's right edge, not its left, so this checks that it ends 28 before the
    // page's edge: 772 of 800.
    EXPECT_EQ(accessory->mapTo(withAccessory.viewport(), QPoint(accessory->width(), 0)).x(), 800 - 28);
    // The body starts below the accessory's row: 20 at the top, the accessory's height, then a gap
    // of 16.
    EXPECT_EQ(body->mapTo(withAccessory.viewport(), QPoint(0, 0)).y(), 20 + accessory->height() + 16);
    quendar::app::test::renderBoth(withAccessory, "screen-page-accessory", QSize(1500, 200));
}

TEST(NoUsageText, ListsTheFoldersFromTheHomeFolder) {
    Fmt::setLocale("en_US");
    // With no folders given, the message names the two default ones.
    EXPECT_EQ(NoUsageText::message({}, false, "/home/al"),
              "QuendarMeter found no Claude Code usage. Searched ~/.claude/projects and "
              "~/Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects. If your logs are somewhere "
              "else, add the folder in Settings \u203A Data.");
    EXPECT_EQ(NoUsageText::message({"/home/al/logs", "/srv/claude", "/home/alice/x"}, false, "/home/al"),
              "QuendarMeter found no Claude Code usage. Searched ~/logs, /srv/claude, and /home/alice/x. If your "
              "logs are somewhere else, add the folder in Settings \u203A Data.");
    // While a scan runs, the folders are left out, even when some are given.
    EXPECT_EQ(NoUsageText::message({"/home/al/logs"}, true, "/home/al"), "Reading your Claude Code logs\u2026");

    // The home folder becomes ~ only as a whole leading part of the path: /home/al matches neither
    // /home/alice/x nor the middle of /data/home/al/x. A slash at the end of the home folder
    // changes nothing, and a home of "/" or an empty one shortens no path.
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } homes[] = {
        {"/home/al/x", "/home/al", "~/x"},          {"/home/al", "/home/al", "~"},
        {"/home/alice/x", "/home/al", "/home/alice/x"}, {"/data/home/al/x", "/home/al", "/data/home/al/x"},
        {"/home/al/x", "/home/al/", "~/x"},         {"/home/al/x", "/", "/home/al/x"},
        {"/home/al/x", "", "/home/al/x"},
    };
    for (const auto& row : homes) EXPECT_EQ(NoUsageText::abbreviatingHome(row.path, row.home), row.shown) << row.path << " in " << row.home;
}

// Takes one view through three situations: no usage known, a scan running, and usage that lies
// outside the current filter.
TEST_F(ScreenLoadingViewsTest, NoUsageOffersAScanOrAWiderFilter) {
    NoUsageView view(*model);
    view.resize(800, 420);
    EXPECT_EQ(buttonTitles(view.stateView()), (QStringList {"Scan now", "Open Settings\u2026"}));
    quendar::app::test::renderBoth(view, "no-usage-yet");

    model->setScan(ScanState::running());
    ManualScheduler::settle();
    EXPECT_EQ(view.stateView()->accessibleDescription(), "Reading your Claude Code logs\u2026");
    // The actions go away during a scan, so a second one cannot be started from here.
    EXPECT_TRUE(buttonTitles(view.stateView()).isEmpty());
    quendar::app::test::renderBoth(view, "no-usage-scanning");
    model->setScan(ScanState::idle());

    // A catalog with days in it is what turns the message from no usage at all into no usage in
    // this range.
    Catalog catalog;
    catalog.earliestDay = CalendarDay {2025, 6, 1};
    catalog.latestDay = CalendarDay {2025, 6, 30};
    catalog.now = 1767225600000;  // 2026-01-01
    model->setCatalog(catalog);
    UsageFilter narrowed;
    // Seven days count today: from December 26 to January 1, as the description below spells out.
    narrowed.range = DateRangeSelection::preset(RangePreset::last7);
    // Models and projects are narrowed too, so that the button has something to clear besides the
    // range.
    narrowed.models = NameSet {"claude-x"};
    narrowed.projects = {"alpha"};
    narrowed.timeZone = TimeZoneChoice::utc;
    model->setFilter(narrowed);
    ManualScheduler::settle();
    EXPECT_EQ(view.stateView()->accessibleName(), "No usage in this range");
    EXPECT_EQ(view.stateView()->accessibleDescription(),
              "Nothing matches Dec 26, 2025 \u2013 Jan 1, 2026 with the current filters. Try a longer range or "
              "include more models.");
    quendar::app::test::renderBoth(view, "no-usage-in-range");

    // All usage is older than the last 30 days: only all time leads to it.
    EXPECT_EQ(view.stateView()->actionButtons().at(0)->text(), "Show all time");
    view.stateView()->actionButtons().at(0)->click();
    // The expected filter keeps the time zone but has neither models nor projects: widening the
    // range alone would not pass.
    UsageFilter widened;
    widened.range = DateRangeSelection::preset(RangePreset::allTime);
    widened.timeZone = TimeZoneChoice::utc;
    EXPECT_EQ(model->filter(), widened);
}

TEST(NoUsageText, TheWiderFilterAlwaysLeadsToTheData) {
    // With January 1 as today, the last 30 days begin on December 3: 29 days in December and this
    // one. The cases ending on December 2 and 3 lie on either side of that limit.
    const CalendarDay today {2026, 1, 1};
    // A new UsageFilter already covers the last 30 days, so only the time zone is set; it must
    // survive in each expected result.
    UsageFilter last30;
    last30.timeZone = TimeZoneChoice::utc;
    UsageFilter allTime = last30;
    allTime.range = DateRangeSelection::preset(RangePreset::allTime);
    UsageFilter narrowed = last30;
    narrowed.range = DateRangeSelection::preset(RangePreset::last7);
    narrowed.projects = {"alpha"};
    UsageFilter modelsOnly = last30;
    modelsOnly.models = NameSet {"claude-x"};
    // The last 30 days are offered if the latest usage falls in them and the current filter is not
    // already exactly that. With only models narrowed, the range stays and the models are dropped;
    // with nothing narrowed, all time is the next step.
    const struct {
        const char* name;
        UsageFilter current;
        std::optional<CalendarDay> latest;
        const char* title;
        UsageFilter widened;
    } cases[] = {
        {"narrowed, recent usage", narrowed, CalendarDay {2025, 12, 20}, "Show last 30 days", last30},
        {"models only, recent usage", modelsOnly, CalendarDay {2025, 12, 20}, "Show last 30 days", last30},
        {"the last 30 days already", last30, CalendarDay {2025, 12, 20}, "Show all time", allTime},
        {"usage ends the day before the last 30 days", narrowed, CalendarDay {2025, 12, 2}, "Show all time", allTime},
        {"usage ends on their first day", narrowed, CalendarDay {2025, 12, 3}, "Show last 30 days", last30},
    };
    for (const auto& c : cases) {
        const NoUsageText::Widening widening = NoUsageText::widening(c.current, today, c.latest);
        EXPECT_EQ(widening.title, c.title) << c.name;
        EXPECT_EQ(widening.filter, c.widened) << c.name;
    }
}

// Views are kept, so the host and the load view say when one is shown anew: entered from another
// screen, the window opened again, or content back after another page. Not on first showing, nor
// for a refresh of content on screen.
TEST_F(ScreenLoadingViewsTest, AKeptViewIsToldWhenItIsShownAnew) {
    // Looking up a screen that was never announced creates a 0, so the checks below need no entry
    // to exist.
    std::map<Screen, int> hostAnnounced;
    int contentAnnounced = 0;
    for (const Screen screen : {Screen::overview, Screen::activity}) {
        // Two counters by reference: one for the page, told by the host, and one for the content
        // inside it, told by the load view. As both are locals, these factories must be cleared
        // before the test ends.
        ScreenViews::add(screen, [this, screen, &hostAnnounced, &contentAnnounced](AppModel&, QWidget* parent) -> QWidget* {
            auto* page = new QWidget(parent);
            auto* layout = new QVBoxLayout(page);
            ShownAnew::onShownAnew(page, [&hostAnnounced, screen] { ++hostAnnounced[screen]; });
            if (screen == Screen::overview) {
                ScreenLoadView* loadView = makeLoadView(page);
                ShownAnew::onShownAnew(loadView->contentView(), [&contentAnnounced] { ++contentAnnounced; });
                layout->addWidget(loadView);
            }
            return page;
        });
    }
    ScreenHost host(*model, Screen::overview);
    host.resize(900, 600);
    host.show();
    ManualScheduler::settle();
    answer(0, overviewWithDays(5));
    EXPECT_EQ(hostAnnounced[Screen::overview], 0);
    EXPECT_EQ(contentAnnounced, 0);

    host.setScreen(Screen::activity);
    ManualScheduler::settle();
    EXPECT_EQ(hostAnnounced[Screen::activity], 0);  // built now
    host.setScreen(Screen::overview);
    ManualScheduler::settle();
    // Coming back shows the page that was kept, not a new one, so page and content are each told
    // once.
    EXPECT_EQ(hostAnnounced[Screen::overview], 1);
    EXPECT_EQ(contentAnnounced, 1);

    // Opening the window again counts as showing the page anew, though the screen did not change.
    host.hide();
    host.show();
    ManualScheduler::settle();
    EXPECT_EQ(hostAnnounced[Screen::overview], 2);

    // Content kept on screen while another key loads is the same content; back after the empty
    // page it is built anew.
    const int before = contentAnnounced;
    UsageFilter filter = model->filter();
    // Kept so that the first key can be restored exactly; flipping to the other zone gives a
    // different key whichever one the default is.
    const TimeZoneChoice zone = filter.timeZone;
    filter.timeZone = zone == TimeZoneChoice::utc ? TimeZoneChoice::local : TimeZoneChoice::utc;
    model->setFilter(filter);
    ManualScheduler::settle();
    EXPECT_EQ(contentAnnounced, before);
    // Zero days bring up the empty page in place of the content, so the content is not told of
    // anything.
    answer(1, overviewWithDays(0));
    EXPECT_EQ(contentAnnounced, before);
    filter.timeZone = zone;
    model->setFilter(filter);  // the first key's value, cached: shown at once
    ManualScheduler::settle();
    // Only the load view announces this return: the page itself stayed on screen, so the host's
    // count remains 2.
    EXPECT_EQ(contentAnnounced, before + 1);
    EXPECT_EQ(hostAnnounced[Screen::overview], 2);
    ScreenViews::add(Screen::overview, {});
    ScreenViews::add(Screen::activity, {});
}
