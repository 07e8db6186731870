// The budget screen: the progress cards' lines and rings, the daily chart against the daily budget,
// the forecast's verdict, and the whole screen loaded from a provider.

#include <QApplication>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "Components/ChartCanvas.h"
#include "Components/ScreenHost.h"
#include "Components/ScreenLoadView.h"
#include "Components/SmallGraphics.h"
#include "Components/TextLine.h"
#include "Demo/DemoProvider.h"
#include "Screens/BudgetCards.h"
#include "Screens/BudgetScreen.h"
#include "Screens/BudgetScreenRules.h"
#include "Screens/BudgetSettingsCard.h"
#include "Screens/PlanValueCard.h"
#include "support/AppTestSupport.h"
#include "support/BudgetTestSupport.h"
#include "support/RenderToPng.h"

namespace quendar::app {
namespace {

using namespace BudgetScreenRules;
using test::waitUntil;

// Gives consecutive days starting at `first`, one for each amount, so an amount's place in the
// list decides its date: costs({4, 5, 6}) puts 4 on March 1, 5 on March 2 and 6 on March 3. Only
// the day and the cost are set; the other fields keep their defaults.
std::vector<DailyUsage> costs(const std::vector<double>& amounts, CalendarDay first = {2026, 3, 1}) {
    std::vector<DailyUsage> days;
    for (size_t index = 0; index < amounts.size(); ++index) {
        DailyUsage day;
        day.day = first.adding(static_cast<int64_t>(index), core::ZoneClock());
        day.cost = amounts[index];
        days.push_back(day);
    }
    return days;
}

// The range is always 20% either side of the projection, so forecast(100) runs from 80 to 120. The
// expected texts "likely $80.00 – $120.00" and "Day 12 of 30" rest on these factors and day
// counts, so changing them here means changing those texts too.
MonthForecast forecast(double projected, bool reliable = true) {
    MonthForecast made;
    made.projected = projected;
    made.low = projected * 0.8;
    made.high = projected * 1.2;
    made.daysElapsed = 12;
    made.daysInMonth = 30;
    made.isReliable = reliable;
    return made;
}

class BudgetRulesTest : public ::testing::Test {
protected:
    // The expected strings are written with a leading dollar sign and a decimal point, so the
    // locale is pinned before each test instead of being taken from the machine.
    void SetUp() override { Fmt::setLocale("en_US"); }
};

TEST_F(BudgetRulesTest, ProgressLines) {
    struct Case {
        double spent;
        std::optional<double> budget;
        bool ring;
        QString budgetLine;
        std::optional<Remaining> remaining;
    };
    // Spending exactly the budget leaves $0.00 and is not over. A budget of zero is still a
    // budget: it gets its line and 3 spent is over by $3.00, but it has no ring, as there is no
    // share of zero to draw. Without a budget there is no remaining figure at all.
    const Case cases[] = {
        {10, 10.0, true, QStringLiteral("of $10.00"), Remaining{QStringLiteral("$0.00 left"), false}},
        {12.5, 10.0, true, QStringLiteral("of $10.00"), Remaining{QStringLiteral("Over by $2.50"), true}},
        {3, 10.0, true, QStringLiteral("of $10.00"), Remaining{QStringLiteral("$7.00 left"), false}},
        {3, std::nullopt, false, QStringLiteral("No budget set"), std::nullopt},
        {3, 0.0, false, QStringLiteral("of $0.00"), Remaining{QStringLiteral("Over by $3.00"), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spent);
        EXPECT_EQ(showsRing(c.budget), c.ring);
        EXPECT_EQ(budgetLine(c.budget), c.budgetLine);
        EXPECT_EQ(remaining(c.spent, c.budget), c.remaining);
    }
    EXPECT_EQ(monthNote(12, 30), QStringLiteral("Day 12 of 30"));
}

TEST_F(BudgetRulesTest, DailyChartAgainstTheDailyBudget) {
    const std::vector<DailyUsage> days = costs({4, 5, 6});
    // A day has to be strictly above the budget to count: of 4, 5 and 6 against 5.0 only the 6
    // does.
    EXPECT_EQ(overBudgetDays(days, 5.0), 1);
    EXPECT_EQ(overBudgetDays(days, std::nullopt), 0);
    EXPECT_EQ(dailyAccessibilityValue(1), QStringLiteral("1 days over the daily budget"));
    EXPECT_EQ(dailySubtitle(std::nullopt), QStringLiteral("No daily budget set"));
    EXPECT_EQ(dailySubtitle(5.0), QStringLiteral("Dashed line: the $5.00 daily budget \u00B7 days above it in amber"));

    // Collects the fill of each rectangle in scene order. The comparisons below therefore depend
    // on the order of the days, and on the scene holding no rectangles other than the bars.
    const auto bars = [](const ChartScene& scene) {
        std::vector<Ink> inks;
        for (const SceneItem& item : scene.items) {
            if (const auto* bar = std::get_if<SceneRect>(&item)) inks.push_back(bar->fill);
        }
        return inks;
    };
    // A solid line has no dash length, so axis or grid lines do not count and only the budget rule
    // is found.
    const auto dashedRules = [](const ChartScene& scene) {
        return std::count_if(scene.items.begin(), scene.items.end(), [](const SceneItem& item) {
            const auto* line = std::get_if<SceneLine>(&item);
            return line && line->dash.on > 0;
        });
    };
    const core::ZoneClock clock;
    const ChartScene withBudget = MonthDailyChart::scene(days, 5.0, clock, QSizeF(500, 200));
    // The bar for 5 keeps the accent colour because it only equals the budget; the bar for 6 takes
    // the warning colour at full strength.
    EXPECT_EQ(bars(withBudget), (std::vector<Ink>{Ink(Palette::accent, 0.75), Ink(Palette::accent, 0.75), Ink(Palette::warning)}));
    EXPECT_EQ(dashedRules(withBudget), 1);
    const ChartScene without = MonthDailyChart::scene(days, std::nullopt, clock, QSizeF(500, 200));
    EXPECT_EQ(bars(without), std::vector<Ink>(3, Ink(Palette::accent, 0.75)));
    EXPECT_EQ(dashedRules(without), 0);
    // With no days there are no bars, yet the budget line is still drawn because it depends on the
    // budget alone.
    const ChartScene empty = MonthDailyChart::scene({}, 5.0, clock, QSizeF(500, 200));
    EXPECT_TRUE(bars(empty).empty());
    EXPECT_EQ(dashedRules(empty), 1);
}

TEST_F(BudgetRulesTest, ForecastVerdict) {
    // A projection equal to the budget is within it, and one cent more is above. An unreliable
    // forecast gets no verdict even at 500 against 100, so reliability outranks the amounts.
    EXPECT_EQ(verdict(forecast(100), 100.0), ForecastVerdict::withinBudget);
    EXPECT_EQ(verdict(forecast(100.01), 100.0), ForecastVerdict::aboveBudget);
    EXPECT_EQ(verdict(forecast(100), std::nullopt), ForecastVerdict::none);
    EXPECT_EQ(verdict(forecast(500, false), 100.0), ForecastVerdict::none);
    EXPECT_EQ(likelyRange(forecast(100)), QStringLiteral("likely $80.00 \u2013 $120.00"));
}

TEST_F(BudgetRulesTest, ProgressCardAtAndOverItsBudget) {
    BudgetProgressCard card(QStringLiteral("Today"), QStringLiteral("Resets at midnight"));
    card.setFigures(10, 10.0, QStringLiteral("Resets at midnight"));
    // The card has not been shown, so isVisible() would be false for the ring whatever the card
    // decided. isHidden() tells whether the ring itself was hidden, which is what setFigures
    // controls.
    EXPECT_FALSE(card.ring()->isHidden());
    // The ring turns critical at a share of exactly 1.0, while the text beside it still says
    // "$0.00 left" and not "Over by".
    EXPECT_EQ(ProgressRing::arcColor(10.0 / 10.0), Palette::critical);
    EXPECT_EQ(card.remainingText(), QStringLiteral("$0.00 left"));
    card.setFigures(12.5, 10.0, QStringLiteral("Resets at midnight"));
    EXPECT_EQ(card.remainingText(), QStringLiteral("Over by $2.50"));
    test::renderBoth(card, QStringLiteral("budget-progress-over"), QSize(360, 0));
    card.setFigures(3, std::nullopt, QStringLiteral("Resets at midnight"));
    EXPECT_TRUE(card.ring()->isHidden());
    EXPECT_EQ(card.budgetText(), QStringLiteral("No budget set"));
    EXPECT_EQ(card.remainingText(), std::nullopt);
}

class BudgetScreenTest : public ::testing::Test {
protected:
    // The order matters. The page was built on a reference to the model, so it goes first; then
    // the registered budget view is replaced by an empty one, and the model is released. Waiting
    // for the global thread pool last keeps background work from running on into the next test.
    ~BudgetScreenTest() override {
        page.reset();
        ScreenViews::add(Screen::budget, {});
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Builds the model, registers the view, shows the host and waits until the load view reports
    // content, since the data does not arrive at once. The returned pointer belongs to the page
    // and is valid only while the page lives. It is null if no BudgetContent was found, so callers
    // assert on it before use; the ASSERT macros cannot be used here because the function returns
    // a value.
    BudgetContent* showScreen(std::shared_ptr<DashboardProviding> provider, const QString& name) {
        model = test::makeBudgetModel(std::move(provider), clock);
        BudgetScreen::registerView();
        page = std::make_unique<ScreenHost>(*model, Screen::budget);
        page->resize(1180, 900);
        page->show();
        auto* load = page->findChild<ScreenLoadView*>();
        EXPECT_TRUE(waitUntil([&] { return load->state() == ScreenLoadView::State::content; }));
        auto* content = page->findChild<BudgetContent*>();
        test::renderBoth(*page, name, QSize(1180, 1180));
        return content;
    }

    // Members are destroyed in reverse order, so the scheduler, declared first, outlives the model
    // that was made with it.
    test::ManualScheduler clock;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ScreenHost> page;
};

TEST_F(BudgetScreenTest, ShowsTheLoadedRecord) {
    auto store = std::make_shared<test::BudgetStore>();
    store->store(BudgetSettings{5.0, 100.0, true, true}, PlanSettings{SubscriptionPlan::pro, 20, ""});
    // The budgets 5.0 and 100.0 appear both in the stored settings and in the snapshot; keep the
    // two in step when changing either.
    store->data.snapshot = BudgetSnapshot{5, 5.0, 61.37, 100.0};
    store->data.forecast = forecast(100);
    // These days add up to 40.60, not to the snapshot's 61.37, so the "$61.37" expected below
    // shows that the month card takes its figure from the snapshot and does not sum the days. Two
    // of them, 6 and 5.5, lie above the daily budget of 5; the day at exactly 5 does not.
    store->data.monthDays = costs({4, 5, 6, 0.5, 3.2, 4.1, 2.3, 5.5, 1.0, 0, 4.4, 4.6});
    double total = 0;
    for (const DailyUsage& day : store->data.monthDays) {
        // Each cumulative point holds the total up to and including its day: 4, 9, 15, 15.5 and so
        // on up to 40.6.
        total += day.cost;
        store->data.forecast.cumulative.push_back({day.day, total});
    }
    store->data.planMonths = {{{2026, 1, 1}, 48, 20, false}, {{2026, 2, 1}, 35, 20, false}, {{2026, 3, 1}, 61.37, 20, true}};
    BudgetContent* content = showScreen(store, QStringLiteral("budget-screen"));
    ASSERT_NE(content, nullptr);

    EXPECT_EQ(content->todayCard()->remainingText(), QStringLiteral("$0.00 left"));
    EXPECT_EQ(content->monthCard()->header()->subtitle(), QStringLiteral("Day 12 of 30"));
    EXPECT_EQ(content->monthCard()->spentText(), QStringLiteral("$61.37"));
    // The forecast of 100 meets the monthly budget of 100 exactly, which still counts as within
    // it.
    EXPECT_EQ(content->forecastCard()->verdictText(), QStringLiteral("Expected within budget"));
    EXPECT_EQ(content->dailyCard()->chart()->accessibleDescription(), QStringLiteral("2 days over the daily budget"));
    EXPECT_TRUE(content->planCard()->showsChart());
    EXPECT_EQ(content->settingsCard()->current(), store->storedSettings());
}

TEST_F(BudgetScreenTest, WithoutBudgetsOrEnoughDataNothingIsJudged) {
    auto store = std::make_shared<test::BudgetStore>();
    store->data.snapshot = BudgetSnapshot{1.25, std::nullopt, 2.5, std::nullopt};
    // The projection of 3 is there but marked unreliable, so the headline must show a dash in
    // place of the amount. The verdict is missing for two reasons, as there is no monthly budget
    // either.
    store->data.forecast = forecast(3, /*reliable=*/false);
    store->data.monthDays = costs({1.25, 1.25});
    BudgetContent* content = showScreen(store, QStringLiteral("budget-screen-no-budgets"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->todayCard()->budgetText(), QStringLiteral("No budget set"));
    EXPECT_TRUE(content->todayCard()->ring()->isHidden());
    EXPECT_EQ(content->forecastCard()->headline(), QStringLiteral("\u2014"));
    EXPECT_EQ(content->forecastCard()->verdictText(), std::nullopt);
    EXPECT_EQ(content->dailyCard()->chart()->accessibleDescription(), QStringLiteral("0 days over the daily budget"));
    EXPECT_FALSE(content->planCard()->showsChart());
}

TEST_F(BudgetScreenTest, RendersTheDemoData) {
    // Milliseconds since the Unix epoch, falling exactly on midnight UTC. The fixed instant keeps
    // the provider's notion of now independent of the day the test runs.
    const int64_t now = 1773532800000;  // 2026-03-15
    auto demo = std::make_shared<DemoProvider>(now, true);
    // Both settings are updated before the screen is shown, so that its first load can already
    // find them.
    demo->updateBudgetSettings(BudgetSettings{12.0, 250.0, true, true}, {});
    demo->updatePlanSettings(PlanSettings{SubscriptionPlan::max5, 100, ""}, {});
    BudgetContent* content = showScreen(demo, QStringLiteral("budget-screen-demo"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->planCard()->showsChart());
}

// Where a line's text baseline lies in `frame`'s coordinates.
double baselineIn(const TextLine* line, const QWidget* frame) {
    const QFontMetricsF metrics(line->font());
    // Assumes the label centres its text vertically: half of the height beyond one line of the
    // font lies above the text, and the ascent leads from there to the baseline. A label 30 high
    // with a line height of 20 and an ascent of 16 has its baseline 5 + 16 = 21 below its top.
    return line->mapTo(frame, QPoint(0, 0)).y() + (line->height() - metrics.height()) / 2 + metrics.ascent();
}

// geometry() is relative to the direct parent, so widgets nested at different depths can only be
// compared after mapping them to one common frame. `frame` must be an ancestor of `widget`, as
// mapTo requires.
QRect frameIn(const QWidget* widget, const QWidget* frame) { return {widget->mapTo(frame, QPoint(0, 0)), widget->size()}; }

// However narrow, the figure and its likely range keep one row on the figure's first baseline;
// short of room the range takes more lines, whole, and nothing shrinks.
TEST_F(BudgetRulesTest, TheForecastHeadlineKeepsItsRowAndWrapsWhatDoesNotFit) {
    ForecastCard card;
    card.show();
    struct Case {
        int width;
        std::optional<double> budget;
        bool rangeWrapped;
    };
    // One card goes through all the widths in turn, from wide to narrow and back, so the last case
    // also checks that a wrapped range returns to a single line.
    const Case cases[] = {
        {1100, 2000.0, false},
        {330, 2000.0, true},
        {300, std::nullopt, true},
        {1100, std::nullopt, false},
    };
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.width);
        card.setForecast(forecast(2496.17), shape.budget, core::ZoneClock(), 1773532800000);
        TextLine* figure = nullptr;
        TextLine* range = nullptr;
        // The labels are found by their text, so the search has to follow setForecast. The range
        // is recognised by the "likely " that likelyRange puts in front.
        for (TextLine* line : card.findChildren<TextLine*>()) {
            if (line->text() == card.headline()) figure = line;
            if (line->text().startsWith(QStringLiteral("likely "))) range = line;
        }
        ASSERT_TRUE(figure != nullptr && range != nullptr);
        card.resize(shape.width, 400);
        // Layout work is posted as events; without handling them here the positions read next
        // could be those of the previous width.
        QApplication::processEvents();
        const QRect shownFigure = frameIn(figure, &card);
        const QRect shownRange = frameIn(range, &card);
        EXPECT_GE(shownRange.left(), shownFigure.right()) << "the range follows the figure";
        // baselineIn centres a single line, which is wrong for a wrapped label, so half of the
        // height beyond one line is taken off again. For a range 40 high with a one-line height of
        // 20 and an ascent of 16, the centred baseline is 10 + 16 = 26; minus 10 it is 16, the
        // baseline of the first line. One pixel of tolerance covers rounding.
        EXPECT_NEAR(baselineIn(range, &card) - (range->height() - range->sizeHint().height()) / 2.0,
                    baselineIn(figure, &card) - (figure->height() - figure->sizeHint().height()) / 2.0, 1.0)
            << "first baselines aligned";
        EXPECT_LE(shownFigure.right(), card.contentsRect().right());
        EXPECT_LE(shownRange.right(), card.contentsRect().right());
        EXPECT_EQ(figure->displayedText(), figure->text());
        EXPECT_EQ(range->displayedText(), range->text()) << "nothing cut";
        // sizeHint() serves as the one-line height, so a taller label has wrapped. Comparing with
        // the flag checks both directions: wrapping when narrow and no wrapping when there is
        // room.
        EXPECT_EQ(range->height() > range->sizeHint().height(), shape.rangeWrapped);
        EXPECT_EQ(range->displayedFont(), range->font()) << "the label style does not shrink";
        EXPECT_EQ(figure->displayedFont(), figure->font()) << "nor does the figure style";
    }
}

// The progress card keeps its figures beside the ring at every width; short of room they take more
// lines, whole, inside the card.
TEST_F(BudgetRulesTest, TheProgressCardKeepsTheFiguresBesideTheRing) {
    BudgetProgressCard card(QStringLiteral("This month"), QStringLiteral("Day 12 of 30"));
    card.setFigures(12345.67, 100000.0, QStringLiteral("Day 12 of 30"));
    card.show();
    TextLine* spent = nullptr;
    for (TextLine* line : card.findChildren<TextLine*>())
        if (line->text() == card.spentText()) spent = line;
    ASSERT_NE(spent, nullptr);
    // The check on wrapping below names 230 directly, so a change to the widths here has to be
    // made there as well.
    for (const int width : {230, 900}) {
        card.resize(width, 300);
        QApplication::processEvents();
        SCOPED_TRACE(width);
        const QRect ring = frameIn(card.ring(), &card);
        const QRect figure = frameIn(spent, &card);
        // QRect::right() is the last column inside the rectangle, so a ring covering columns 0 to
        // 59 requires the figure to start at 79 or later, which leaves 19 free columns.
        EXPECT_GE(figure.left(), ring.right() + 20) << "the figures stand beside the ring";
        // The figure has to start above the ring's lower edge; a layout that dropped it below the
        // ring would fail here.
        EXPECT_LT(figure.top(), ring.bottom());
        EXPECT_EQ(spent->displayedText(), spent->text()) << "nothing cut";
        EXPECT_EQ(spent->height() > spent->sizeHint().height(), width == 230) << "more lines only when narrow";
        // geometry() is in the parent's coordinates, so this checks that the figure's own
        // container does not cut it off; the checks that follow do the same against the card.
        EXPECT_LE(spent->geometry().bottom(), spent->parentWidget()->height());
        EXPECT_LE(frameIn(spent, &card).right(), card.contentsRect().right());
        EXPECT_LE(frameIn(spent, &card).bottom(), card.height());
        EXPECT_EQ(spent->displayedFont(), spent->font());
    }
}

}  // namespace
}  // namespace quendar::app
