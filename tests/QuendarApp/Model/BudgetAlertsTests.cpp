// Due budget alerts becoming notifications or window texts, the alert switches, and what is marked
// delivered: every due alert, those a switch held back among them.

#include <gtest/gtest.h>

#include "support/FakeNotificationBus.h"
#include "Model/BudgetAlerts.h"
#include "support/StubProvider.h"
#include "Support/Fmt.h"
#include "support/TraceCapture.h"

namespace quendar::app {
namespace {

using Budget = BudgetAlertNotice::Budget;

// A notice that is not exceeded is the 80 % alert, and an exceeded one the 100 % alert. A daily
// period starts and ends on the same day. A monthly one ends on day 31, so the start must lie in a
// month that long.
BudgetAlertNotice notice(Budget budget, bool exceeded, CalendarDay start, double spent, double limit) {
    BudgetAlertNotice made;
    made.budget = budget;
    made.isExceeded = exceeded;
    made.period = ResolvedRange{start, budget == Budget::daily ? start : CalendarDay{start.year, start.month, 31}};
    made.spent = spent;
    made.limit = limit;
    return made;
}

// 8.40 of 10 is 84 %, past the first threshold but within the limit, while 205 of 200 is over it.
const BudgetAlertNotice dailyAt80 = notice(Budget::daily, false, {2026, 1, 5}, 8.4, 10);
const BudgetAlertNotice monthlyAt100 = notice(Budget::monthly, true, {2026, 3, 1}, 205, 200);

// Stands in for the database behind the alerts. The due list is returned whatever the time zone,
// and marking does not shorten it, so a second delivery sees the same alerts again.
class AlertProvider : public test::StubProvider {
public:
    std::vector<BudgetAlertNotice> due;
    BudgetSettings settings;
    bool settingsFail = false;
    int markFailures = 0;  // the first n markings fail
    int settingsReads = 0;
    std::vector<std::vector<BudgetAlertNotice>> marked;

    std::vector<BudgetAlertNotice> budgetAlertsToDeliver(TimeZoneChoice, std::stop_token) override { return due; }
    std::pair<BudgetSettings, PlanSettings> budgetSettings(std::stop_token) override {
        // Counted before the possible failure, so a read that throws counts too.
        ++settingsReads;
        if (settingsFail) throw ProviderError::storage("settings unreadable");
        return {settings, PlanSettings{}};
    }
    void markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>& notices, std::stop_token) override {
        // A failed marking throws before anything is recorded, so marked holds successful calls
        // only. With markFailures at 1 the first call throws and the second succeeds.
        if (markFailures > 0) {
            --markFailures;
            throw ProviderError::storage("database is locked");
        }
        marked.push_back(notices);
    }
};

class BudgetAlertsTest : public ::testing::Test {
protected:
    // The expected texts contain amounts such as $8.40, whose form depends on the locale.
    void SetUp() override { Fmt::setLocale("en_US"); }

    // The empty braces give a stop token without a stop state, so these deliveries are never
    // cancelled.
    std::vector<std::string> deliver() { return alerts.deliver(provider, TimeZoneChoice::local, {}); }
    // Lists what was asked of the bus, in order, including requests that it refused.
    std::vector<std::string> postedSummaries() const {
        std::vector<std::string> summaries;
        for (const auto& request : bus->requests()) summaries.push_back(request.summary.toStdString());
        return summaries;
    }

    AlertProvider provider;
    std::shared_ptr<test::FakeNotificationBus> bus = std::make_shared<test::FakeNotificationBus>();
    test::TraceCapture trace;
    // Must come after bus and trace, since members are initialised in the order of their
    // declaration and this one uses both.
    BudgetAlerts alerts{std::make_shared<Notifications>(bus), &trace.sink()};
};

TEST_F(BudgetAlertsTest, IdentifiersAndWindowTexts) {
    // The identifier joins the budget, the first day of its period and the threshold. The amounts
    // are not part of it, so a higher spend in the same period gives the same identifier.
    EXPECT_EQ(BudgetAlerts::identifier(dailyAt80), "budget.daily.2026-01-05.80");
    EXPECT_EQ(BudgetAlerts::identifier(monthlyAt100), "budget.monthly.2026-03-01.100");
    EXPECT_EQ(dailyAt80.title(), "Daily budget 80% used");
    EXPECT_EQ(dailyAt80.body(), "Today's estimated spend is $8.40 of $10.00.");
    EXPECT_EQ(BudgetAlerts::fallbackText(dailyAt80), "Daily budget 80% used. Today's estimated spend is $8.40 of $10.00.");
}

TEST_F(BudgetAlertsTest, NothingDueCallsNothingElse) {
    // An empty due list ends the delivery before the settings are read or the notification service
    // is looked up.
    EXPECT_TRUE(deliver().empty());
    EXPECT_EQ(provider.settingsReads, 0);
    EXPECT_TRUE(provider.marked.empty());
    EXPECT_EQ(bus->serviceChecks(), 0);
}

TEST_F(BudgetAlertsTest, WithBothSwitchesOffEveryDueAlertIsMarkedAndNothingElseHappens) {
    // The settings are left at their defaults, in which both alert switches are off.
    provider.due = {dailyAt80, monthlyAt100};
    EXPECT_TRUE(deliver().empty());
    EXPECT_EQ(bus->serviceChecks(), 0) << "the permission is not read when nothing is sent";
    EXPECT_TRUE(bus->requests().empty());
    ASSERT_EQ(provider.marked.size(), 1u);
    EXPECT_EQ(provider.marked[0], provider.due) << "turning a switch on later brings no burst of old alerts";
}

TEST_F(BudgetAlertsTest, EachAlertGoesOutOnlyUnderItsOwnSwitchAndIsMarkedEitherWay) {
    // 12.50 of 10 is past both thresholds, yet the notice belongs to the 100 % switch alone.
    const BudgetAlertNotice dailyAt100 = notice(Budget::daily, true, {2026, 1, 5}, 12.5, 10);
    struct Case {
        const char* name;
        bool at80;
        bool at100;
        std::vector<BudgetAlertNotice> due;
        std::vector<std::string> summaries;
    };
    const Case cases[] = {
        {"80 % alert, 80 % switch", true, false, {dailyAt80}, {"Daily budget 80% used"}},
        {"80 % alert, only the 100 % switch", false, true, {dailyAt80}, {}},
        // Never an "80% used" notice over a spend past the limit.
        {"exceeded, only the 80 % switch", true, false, {dailyAt100}, {}},
        {"exceeded, only the 100 % switch", false, true, {dailyAt100}, {"Daily budget 100% used"}},
        {"both kinds, only the 80 % switch", true, false, {dailyAt80, monthlyAt100}, {"Daily budget 80% used"}},
        {"both kinds, both switches", true, true, {dailyAt80, monthlyAt100},
         {"Daily budget 80% used", "Monthly budget 100% used"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Provider, bus and sender are new for each case, so requests and markings from an earlier
        // row cannot count in a later one.
        AlertProvider given;
        given.settings.alertAt80 = c.at80;
        given.settings.alertAt100 = c.at100;
        given.due = c.due;
        auto fake = std::make_shared<test::FakeNotificationBus>();
        BudgetAlerts sender(std::make_shared<Notifications>(fake), &trace.sink());
        // No text comes back in any row: an alert that passes its switch is posted, and one held
        // back is not turned into a window text.
        EXPECT_TRUE(sender.deliver(given, TimeZoneChoice::utc, {}).empty());
        std::vector<std::string> summaries;
        for (const auto& request : fake->requests()) summaries.push_back(request.summary.toStdString());
        EXPECT_EQ(summaries, c.summaries);
        ASSERT_EQ(given.marked.size(), 1u);
        // The whole due list is marked in one call, whatever the switches let through.
        EXPECT_EQ(given.marked[0], c.due);
    }
}

TEST_F(BudgetAlertsTest, WithoutServiceEveryKeptAlertBecomesAText) {
    // With no service on the bus, the alerts that pass their switches have to be returned as texts
    // for the window.
    bus->present = false;
    provider.settings = BudgetSettings{10.0, 200.0, true, true};
    provider.due = {dailyAt80, monthlyAt100};
    EXPECT_EQ(deliver(), (std::vector<std::string>{
                             "Daily budget 80% used. Today's estimated spend is $8.40 of $10.00.",
                             "Monthly budget 100% used. This month's estimated spend is $205.00 of $200.00.",
                         }));
    EXPECT_TRUE(bus->requests().empty());
    // One check serves both alerts.
    EXPECT_EQ(bus->serviceChecks(), 1) << "read once, never asked for";
    ASSERT_EQ(provider.marked.size(), 1u);
    EXPECT_EQ(provider.marked[0].size(), 2u);
}

TEST_F(BudgetAlertsTest, RefusedNotificationBecomesATextAndIsStillMarked) {
    // Requests are counted from one, so the second, the monthly alert, is refused while the daily
    // one is posted.
    bus->refused = {2};
    provider.settings = BudgetSettings{10.0, 200.0, true, true};
    provider.due = {dailyAt80, monthlyAt100};
    EXPECT_EQ(deliver(), std::vector<std::string>{BudgetAlerts::fallbackText(monthlyAt100)});
    // The fake records a refused request as well, so both summaries appear.
    EXPECT_EQ(postedSummaries(), (std::vector<std::string>{"Daily budget 80% used", "Monthly budget 100% used"}));
    const auto first = bus->requests()[0];
    EXPECT_EQ(first.body.toStdString(), "Today's estimated spend is $8.40 of $10.00.");
    EXPECT_EQ(first.appName, QStringLiteral("QuendarMeter"));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.quendar.QuendarMeter"));
    ASSERT_EQ(provider.marked.size(), 1u);
    EXPECT_EQ(provider.marked[0].size(), 2u);
    // Each alert leaves its own line, in sending order, and a refusal carries its reason.
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"budget alert posted",
                                                       "budget alert not posted: too many notifications"}));
}

TEST_F(BudgetAlertsTest, ProviderFailures) {
    provider.settings = BudgetSettings{10.0, std::nullopt, true, true};
    provider.due = {dailyAt80};

    // The settings are read before anything is sent or marked, so a failure here leaves the alert
    // due for the next run.
    provider.settingsFail = true;
    EXPECT_THROW(deliver(), ProviderError);
    EXPECT_TRUE(bus->requests().empty());
    EXPECT_TRUE(provider.marked.empty());

    // Marking fails: what was posted stays posted, the texts are not returned, and the next run's
    // repost replaces the notification instead of showing it twice.
    provider.settingsFail = false;
    provider.markFailures = 1;
    // Posting comes before marking, so the notification is already out when this throws.
    EXPECT_THROW(deliver(), ProviderError);
    ASSERT_EQ(bus->requests().size(), 1u);
    // In the desktop notification protocol, zero asks for a new notification, and another value
    // names the one to replace.
    EXPECT_EQ(bus->requests()[0].replacesId, 0u);
    EXPECT_TRUE(deliver().empty());
    ASSERT_EQ(bus->requests().size(), 2u);
    EXPECT_EQ(bus->requests()[1].replacesId, 41u);
    // Only the second run's marking succeeded, so there is one entry after two runs.
    EXPECT_EQ(provider.marked.size(), 1u);
}

}  // namespace
}  // namespace quendar::app
