/*
 * Checks how usage figures become tile texts, summary cards and a drawn overview screen, and how
 * little is redrawn when they change. The rule tests hand small metrics and records to
 * OverviewRules and OverviewSummary and compare exact texts, so the locale is set before texts are
 * built. The screen tests put a record into the harness's provider, run a load and read the
 * resulting widgets back. The redraw test adds an application-wide event filter that watches one
 * widget tree between two loads. Its results depend on order: earlier painting has to be finished
 * before the log is made.
 */
#include "Components/BudgetSummaryCard.h"
#include "Components/DailyUsageCard.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenHost.h"
#include "Components/ScreenLoadView.h"
#include "Components/ShareBars.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Components/TopInsightsCard.h"
#include "Demo/DemoProvider.h"
#include "Screens/OverviewScreen.h"
#include "Screens/OverviewSummaryCards.h"
#include "Screens/UsageScreens.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <gtest/gtest.h>

#include <QChildEvent>

#include <set>

using namespace quendar::app;
using namespace quendar::app::test;
namespace core = quendar::core;

namespace {

// The widgets under `root` that were painted, and whether a widget under it was added or laid out
// again, from the moment it is made.
class RedrawLog final : public QObject {
public:
    // Installed on the application, the filter sees the events of widgets at any depth, including
    // ones created later, without being attached to them one by one. The root is held by reference
    // and must outlive the log.
    explicit RedrawLog(QWidget& root) : root_(root) { qApp->installEventFilter(this); }
    // The members are destroyed before the QObject base detaches the filter, so it is removed
    // here, while the set can still take an event.
    ~RedrawLog() override { qApp->removeEventFilter(this); }

    // A widget counts as painted when it or a descendant received a paint event, so a tile
    // qualifies even if just a label inside it was redrawn. The ancestry test walks up from the
    // logged pointers, so the logged widgets must still exist when this is called.
    bool painted(const QWidget* widget) const {
        return std::any_of(painted_.begin(), painted_.end(),
                           [widget](const QWidget* one) { return one == widget || widget->isAncestorOf(one); });
    }
    bool paintedAny() const { return !painted_.empty(); }
    int childrenAdded = 0;
    int layoutRequests = 0;

protected:
    // Returns false on every path, so events are observed and still reach their receivers.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application filter also receives events of plain QObjects; the static_cast below is
        // valid only after this check.
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != &root_ && !root_.isAncestorOf(widget)) return false;
        if (event->type() == QEvent::Paint) painted_.insert(widget);
        // ChildAdded is sent for layouts and other non-widget children too, hence the type check.
        // The child may still be under construction at this point, so nothing but its widget flag
        // is read.
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType()) ++childrenAdded;
        // Counted for the root alone: a layout request that stays inside a nested widget does not
        // show up here.
        if (event->type() == QEvent::LayoutRequest && widget == &root_) ++layoutRequests;
        return false;
    }

private:
    QWidget& root_;
    std::set<const QWidget*> painted_;
};

// Lets the window draw what is due.
void drawn() {
    // Handling one event can post another, for example a layout request that resizes a widget,
    // which then needs a paint. Several passes let such chains run out.
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// A previous value of nullopt means there is no earlier figure, which the rules treat differently
// from an earlier figure of 0.
HeadlineMetric metric(HeadlineKind kind, double current, std::optional<double> previous) {
    return HeadlineMetric{kind, ComparedValue{current, previous}};
}

// The order is the short label, both date spans, then the range alone. unpricedOnly keeps its
// default, so a test that needs it assigns it to a copy.
OverviewRules::GridCaptions compared() {
    return {QStringLiteral("vs previous 7 days"), QStringLiteral("Jan 5 – Jan 11, 2026 compared with Dec 29, 2025 – Jan 4, 2026"),
            QStringLiteral("Jan 5 – Jan 11, 2026")};
}

}  // namespace

TEST(OverviewRules, TilesSayWhatChangedOrWhyNothingIsCompared) {
    Fmt::setLocale("en_US");
    const OverviewRules::GridCaptions none{std::nullopt, std::nullopt, QStringLiteral("Jan 5 – Jan 11, 2026")};

    // Without a comparison: "No earlier period", no change, a tooltip with neither change nor dates.
    const StatTileContent alone = OverviewRules::tile(metric(HeadlineKind::turns, 120, std::nullopt), none);
    EXPECT_EQ(alone.value, QStringLiteral("120"));
    EXPECT_EQ(alone.footnote, QStringLiteral("No earlier period"));
    EXPECT_EQ(alone.comparisonLabel, QString());
    EXPECT_FALSE(alone.change.has_value());
    EXPECT_EQ(alone.tooltip(), QStringLiteral("Jan 5 – Jan 11, 2026"));

    // New this period: no change arrow, and the delta ends in "new".
    const StatTileContent fresh = OverviewRules::tile(metric(HeadlineKind::sessions, 4, 0.0), compared());
    EXPECT_EQ(fresh.footnote, QStringLiteral("New this period"));
    // Growth from 0 has no percentage, so the change stays empty while the tooltip still gives the
    // absolute step, 4 - 0 = +4.
    EXPECT_FALSE(fresh.change.has_value());
    EXPECT_EQ(fresh.tooltip().split(QLatin1Char('\n')).front(), QStringLiteral("Change: +4 · new"));

    // Previous absent although the period is compared: no footnote of its own, no change.
    const StatTileContent missing = OverviewRules::tile(metric(HeadlineKind::output, 2'000, std::nullopt), compared());
    // This metric lacks a previous value just like the first one, but here the captions carry a
    // comparison label. The tile shows that label and drops "No earlier period".
    EXPECT_FALSE(missing.footnote.has_value());
    EXPECT_FALSE(missing.change.has_value());
    EXPECT_EQ(missing.comparisonLabel, QStringLiteral("vs previous 7 days"));

    // Both zero: nothing to compare, so no "Change:" line.
    const StatTileContent zero = OverviewRules::tile(metric(HeadlineKind::cacheWrite, 0, 0.0), compared());
    EXPECT_FALSE(zero.delta.has_value());
    EXPECT_FALSE(zero.tooltip().contains(QStringLiteral("Change:")));

    // The cost tile: dollars, its price note as caption and the price-book explanation first in help.
    const StatTileContent cost = OverviewRules::tile(metric(HeadlineKind::cost, 12.5, 10.0), compared());
    EXPECT_EQ(cost.value, QStringLiteral("$12.50"));
    // The change is held as a fraction of the previous value: (12.5 - 10) / 10 = 0.25, which the
    // tooltip prints as +25% next to the difference of $2.50.
    EXPECT_DOUBLE_EQ(*cost.change, 0.25);
    EXPECT_EQ(cost.caption, QStringLiteral("Estimated at API rates · prices as of Nov 2026"));
    EXPECT_EQ(cost.tooltip(), QStringLiteral("Change: +$2.50 · +25%\nAn estimate at public API rates, from the price book in Settings.\n"
                                             "Jan 5 – Jan 11, 2026 compared with Dec 29, 2025 – Jan 4, 2026\n"
                                             "Estimated at API rates · prices as of Nov 2026"));

    // This tile's own caption takes the place of the date range that the input tile below shows.
    EXPECT_EQ(OverviewRules::tile(metric(HeadlineKind::subagentTokens, 1'500'000, 1'000'000.0), compared()).caption,
              QStringLiteral("Already included in the totals"));
    const StatTileContent input = OverviewRules::tile(metric(HeadlineKind::input, 1'840'000, 2'000'000.0), compared());
    EXPECT_EQ(input.value, QStringLiteral("1.84M"));
    EXPECT_EQ(input.caption, QStringLiteral("Jan 5 – Jan 11, 2026"));
    EXPECT_EQ(input.title, QStringLiteral("Input tokens"));

    // Only unpriced models in the period: the cost is unknown, not $0.00 nor a change.
    OverviewData unpriced;
    unpriced.days = {DailyUsage{{2026, 1, 5}, TokenCounts{10, 20, 0, 0, 0}, 0, 1}};
    // The day's tokens add up to 10 + 20 = 30, so 30 uncosted tokens mean that none of them had a
    // price. With 29, at the end of the test, one token was priced and unpricedOnly stays off.
    unpriced.uncostedTokens = 30;
    OverviewRules::GridCaptions unpricedCaptions = compared();
    unpricedCaptions.unpricedOnly = OverviewRules::captions(unpriced, core::ZoneClock()).unpricedOnly;
    // Taken as plain numbers, 0 against 2.0 would read as a fall of 100%. The unpricedOnly caption
    // overrides that with a dash and a footnote, and suppresses the change.
    const StatTileContent unknown = OverviewRules::tile(metric(HeadlineKind::cost, 0, 2.0), unpricedCaptions);
    EXPECT_EQ(unknown.value, QStringLiteral("\u2014"));
    EXPECT_FALSE(unknown.change.has_value());
    EXPECT_FALSE(unknown.tooltip().contains(QStringLiteral("Change:")));
    EXPECT_EQ(unknown.footnote, QStringLiteral("No price for these models"));
    unpriced.uncostedTokens = 29;  // some of it priced
    EXPECT_FALSE(OverviewRules::captions(unpriced, core::ZoneClock()).unpricedOnly);
}

TEST(OverviewRules, EmptinessAndCaptionsInTheFilterZone) {
    OverviewData data;
    EXPECT_TRUE(OverviewRules::isEmpty(data));
    data.days = {DailyUsage{CalendarDay{2026, 1, 5}, {}, 3.0, 0}, DailyUsage{CalendarDay{2026, 1, 6}, {}, 0, 0}};
    EXPECT_TRUE(OverviewRules::isEmpty(data));  // cost without a turn is still an empty period
    // One turn on one day is enough; the first day still has a cost and no turns.
    data.days[1].turns = 1;
    EXPECT_FALSE(OverviewRules::isEmpty(data));

    Fmt::setLocale("en_US");
    data.range = ResolvedRange{CalendarDay{2026, 1, 5}, CalendarDay{2026, 1, 11}};
    // Jan 5 to Jan 11 is 7 days with both ends counted, so the comparison is the 7 days right
    // before it, Dec 29 to Jan 4, across the turn of the year.
    data.comparison = data.range.comparison(CalendarDay{2026, 1, 11});
    const OverviewRules::GridCaptions captions = OverviewRules::captions(data, core::ZoneClock(core::TimeZone::utc()));
    EXPECT_EQ(captions.rangeLabel, QStringLiteral("Jan 5 – Jan 11, 2026"));
    EXPECT_EQ(captions.comparison, QStringLiteral("vs previous 7 days"));
    EXPECT_EQ(captions.comparisonDates, QStringLiteral("Jan 5 – Jan 11, 2026 compared with Dec 29, 2025 – Jan 4, 2026"));
}

TEST(OverviewSummaryCards, ColoursScalesAndLinks) {
    const std::vector<ModelShareSlice> slices = {{fixtureModel("a", "A"), 1, 0.5, 1.0},
                                                 {fixtureModel("x", "X", ModelProvider::other, false), 1, 0.3, std::nullopt},
                                                 {fixtureModel("b", "B"), 1, 0.2, 2.0}};
    // The middle slice gets the neutral colour and uses up no series index, so the third slice
    // takes series(1), not series(2).
    const std::vector<PaletteColor> colors = OverviewSummary::sliceColors(slices);
    EXPECT_EQ(colors, (std::vector<PaletteColor>{Palette::series(0), Palette::neutralSeries, Palette::series(1)}));

    EXPECT_EQ(OverviewSummary::costFractions({}), std::vector<double>{});
    // When the largest cost is 0 there is nothing to scale by, and the fractions are 0 rather than
    // the result of a division by zero.
    EXPECT_EQ(OverviewSummary::costFractions({{"a", 1, 1, 0}, {"b", 1, 1, 0}}), (std::vector<double>{0, 0}));
    // Costs are scaled to the largest one, not to their sum: 8 / 8 = 1 and 2 / 8 = 0.25.
    EXPECT_EQ(OverviewSummary::costFractions({{"a", 1, 1, 8}, {"b", 1, 1, 2}}), (std::vector<double>{1, 0.25}));

    ScreenHarness harness;
    ModelShareSummaryCard share(*harness.model);
    share.setSlices(slices);
    ASSERT_EQ(share.rows().size(), 3u);
    // Row 1 is the slice without a cost. Its descendants are searched because the explanation sits
    // on some widget inside the row, and the test does not depend on which.
    const QList<QWidget*> costs = share.rows()[1]->findChildren<QWidget*>();
    EXPECT_TRUE(std::any_of(costs.begin(), costs.end(),
                            [](QWidget* widget) { return widget->toolTip().contains(QStringLiteral("No price-book entry matches this model.")); }));
    TopProjectsCard projects(*harness.model);
    projects.setProjects({});
    EXPECT_TRUE(projects.entries().empty());

    // Kept to show that following either link switches the screen and leaves the filter as it was.
    const UsageFilter before = harness.model->filter();
    qobject_cast<CardLink*>(share.accessory())->click();
    EXPECT_EQ(harness.model->screen(), Screen::models);
    qobject_cast<CardLink*>(projects.accessory())->click();
    EXPECT_EQ(harness.model->screen(), Screen::projects);
    EXPECT_EQ(harness.model->filter(), before);
}

TEST(OverviewScreen, ShowsTheRecordOrTheNoUsageViewAndFollowsTheZone) {
    ScreenHarness harness;
    OverviewScreen screen(*harness.model);
    screen.resize(1200, 1500);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::overview));
    // Stops the test on failure, because the content is dereferenced right below.
    ASSERT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    OverviewContent& content = *screen.content();
    ASSERT_EQ(content.headlines()->tiles().size(), 8u);
    EXPECT_EQ(content.headlines()->tiles()[0]->content().title, QStringLiteral("Estimated cost"));
    EXPECT_EQ(content.headlines()->tiles()[1]->content().caption, QStringLiteral("Dec 3, 2025 – Jan 1, 2026"));
    EXPECT_EQ(content.insights()->rows().size(), 3u);
    EXPECT_TRUE(content.dailyUsage()->includesCacheReads());
    renderBoth(screen, "overview-loaded", QSize(1200, 1500));

    // A period without turns: the no-usage view, not zero tiles.
    OverviewData quiet = fixtureOverview();
    // Just the turns are cleared; the fixture's other figures stay, so the empty state below
    // follows from the turns alone.
    for (DailyUsage& day : quiet.days) day.turns = 0;
    harness.provider->setOverview(quiet);
    UsageFilter utc = harness.model->filter();
    utc.timeZone = TimeZoneChoice::utc;
    // The provider already holds the quiet record at this point, so the load after the zone change
    // picks it up. lastFilter() then shows that the new zone was passed on to the provider.
    harness.model->setFilter(utc);
    ASSERT_TRUE(harness.load(Screen::overview));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::empty);
    EXPECT_NE(qobject_cast<NoUsageView*>(screen.loadView()->emptyView()), nullptr);
    EXPECT_EQ(harness.provider->lastFilter().timeZone, TimeZoneChoice::utc);
    renderBoth(screen, "overview-empty", QSize(1000, 700));
}

TEST(OverviewScreen, TheHostBuildsTheRegisteredScreensOnDemoData) {
    ScreenHarness harness;
    // The demo data and the model's wall clock share kFixtureNow, so both agree on the current
    // day.
    auto demo = std::make_shared<DemoProvider>(kFixtureNow, true);
    AppModel::Setup setup;
    setup.provider = demo;
    setup.isDemo = true;
    setup.isSnapshot = true;
    setup.defaults = &UserDefaults::standard();
    // The model borrows the harness's clock by pointer. The harness is declared first and
    // therefore destroyed last, which keeps the pointer valid.
    setup.scheduler = &harness.clock;
    setup.wallClock = [] { return kFixtureNow; };
    AppModel model(std::move(setup));
    // Registration has to come before the loop, which looks the screens up and builds hosts for
    // them.
    UsageScreens::registerViews();
    for (const Screen screen : {Screen::overview, Screen::activity, Screen::projects, Screen::agents}) {
        ASSERT_TRUE(ScreenViews::has(screen));
        // The host lives for one pass, while the model and its loaders carry on to the next
        // screen.
        ScreenHost host(model, screen);
        host.resize(1200, 1400);
        host.show();
        ScreenLoaderBase& loader = model.screens().status(screen);
        ASSERT_TRUE(waitUntil([&] { return loader.hasValue(); }, 20000)) << toString(screen);
        ManualScheduler::settle();
        const auto* view = host.screenView()->findChild<ScreenLoadView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->state(), ScreenLoadView::State::content) << toString(screen);
        const std::string name = "demo-" + std::string(toString(screen));
        renderBoth(host, QString::fromStdString(name), QSize(1200, 1400));
    }
    // Tasks still running in the global pool are waited for before the model and the provider go
    // out of scope.
    QThreadPool::globalInstance()->waitForDone();
}

TEST(OverviewScreen, ANewRecordRedrawsOnlyTheFiguresItChangedAndTheSameRecordNothing) {
    ScreenHarness harness;
    OverviewScreen screen(*harness.model);
    screen.resize(1200, 1500);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::overview));
    // Paints left over from the first load must be done before the log starts, or they would be
    // counted against the reload.
    drawn();
    OverviewContent& content = *screen.content();
    // These pointers are compared after the reload. Equal lists mean that the widgets were updated
    // in place and not rebuilt.
    const std::vector<StatTile*> tiles = content.headlines()->tiles();
    const std::vector<QWidget*> shares = content.modelShare()->rows();
    const std::vector<QWidget*> projects = content.topProjects()->entries();
    ASSERT_EQ(tiles.size(), 8u);

    // An appended line: the cost and its model's and project's costs move, the days stay.
    OverviewData next = fixtureOverview();
    // A step of eight cents is sure to alter a text with two decimals. The same amount goes into
    // the model, project and budget figures, so the record stays consistent.
    next.headlines[0].value.current += 0.08;
    // The cost is optional, so the first slice has to be a priced one.
    next.modelShare[0].cost = *next.modelShare[0].cost + 0.08;
    next.topProjects[0].cost += 0.08;
    next.budget.monthSpend += 0.08;
    harness.provider->setOverview(next);
    {
        RedrawLog log(content);
        // The filter is unchanged, so the raised data version is what announces that there is a
        // new record to load.
        harness.model->raiseDataVersion();
        ASSERT_TRUE(harness.load(Screen::overview));
        drawn();
        EXPECT_EQ(content.headlines()->tiles(), tiles);
        EXPECT_EQ(content.modelShare()->rows(), shares);
        EXPECT_EQ(content.topProjects()->entries(), projects);
        EXPECT_EQ(log.childrenAdded, 0);
        // The new figures must fit into the existing layout; a request reaching the content would
        // mean that it was arranged again.
        EXPECT_EQ(log.layoutRequests, 0);
        EXPECT_TRUE(log.painted(tiles[0]));
        EXPECT_EQ(tiles[0]->content().value, QStringLiteral("$412.45"));
        // Starts at 1 because tile 0 is the cost tile, the one headline that moved.
        for (size_t index = 1; index < tiles.size(); ++index) EXPECT_FALSE(log.painted(tiles[index])) << index;
        EXPECT_TRUE(log.painted(shares[0]));
        EXPECT_FALSE(log.painted(shares[1]));
        EXPECT_TRUE(log.painted(projects[0]));
        // The other projects' bars follow the largest cost; their names and figures stay as drawn.
        for (const TextLine* line : projects[1]->findChildren<TextLine*>()) EXPECT_FALSE(log.painted(line)) << line->text().toStdString();
        EXPECT_FALSE(log.painted(content.dailyUsage()));
        EXPECT_FALSE(log.painted(content.insights()));
    }

    // The same figures again, as after a line that changed nothing shown: nothing is drawn.
    harness.provider->setOverview(next);
    RedrawLog log(content);
    harness.model->raiseDataVersion();
    ASSERT_TRUE(harness.load(Screen::overview));
    drawn();
    // Stricter than the first reload: an equal record may not repaint even the cost tile.
    EXPECT_FALSE(log.paintedAny());
    EXPECT_EQ(log.childrenAdded, 0);
}
