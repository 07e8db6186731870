// Due budget alerts becoming notifications or window texts, the alert switches, and what is marked
// delivered: what was posted or shown, never what a switch held back.

#include <gtest/gtest.h>

#include "support/FakeNotificationBus.h"
#include "Model/BudgetAlerts.h"
#include "support/StubProvider.h"
#include "Support/Fmt.h"
#include "support/TraceCapture.h"

namespace quendar::app {
namespace {

using Budget = BudgetAlertNotice::Budget;

BudgetAlertNotice notice(Budget budget, bool exceeded, CalendarDay start, double spent, double limit,
                         bool warningDelivered = true) {
    BudgetAlertNotice made;
    made.budget = budget;
    made.isExceeded = exceeded;
    made.period = ResolvedRange{start, budget == Budget::daily ? start : CalendarDay{start.year, start.month, 31}};
    made.spent = spent;
    made.limit = limit;
    made.warningDelivered = warningDelivered;
    return made;
}

const BudgetAlertNotice dailyAt80 = notice(Budget::daily, false, {2026, 1, 5}, 8.4, 10);
const BudgetAlertNotice monthlyAt100 = notice(Budget::monthly, true, {2026, 3, 1}, 205, 200);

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
        ++settingsReads;
        if (settingsFail) throw ProviderError::storage("settings unreadable");
        return {settings, PlanSettings{}};
    }
    void markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>& notices, std::stop_token) override {
        if (markFailures > 0) {
            --markFailures;
            throw ProviderError::storage("database is locked");
        }
        marked.push_back(notices);
    }
};

class BudgetAlertsTest : public ::testing::Test {
protected:
    void SetUp() override { Fmt::setLocale("en_US"); }

    std::vector<std::string> deliver() { return alerts.deliver(provider, TimeZoneChoice::local, {}); }
    std::vector<std::string> postedSummaries() const {
        std::vector<std::string> summaries;
        for (const auto& request : bus->requests()) summaries.push_back(request.summary.toStdString());
        return summaries;
    }

    AlertProvider provider;
    std::shared_ptr<test::FakeNotificationBus> bus = std::make_shared<test::FakeNotificationBus>();
    test::TraceCapture trace;
    BudgetAlerts alerts{std::make_shared<Notifications>(bus), &trace.sink()};
};

TEST_F(BudgetAlertsTest, IdentifiersAndWindowTexts) {
    EXPECT_EQ(BudgetAlerts::identifier(dailyAt80), "budget.daily.2026-01-05.80");
    EXPECT_EQ(BudgetAlerts::identifier(monthlyAt100), "budget.monthly.2026-03-01.100");
    EXPECT_EQ(dailyAt80.title(), "Daily budget 80% used");
    EXPECT_EQ(dailyAt80.body(), "Today's estimated spend is $8.40 of $10.00.");
    EXPECT_EQ(BudgetAlerts::fallbackText(dailyAt80), "Daily budget 80% used. Today's estimated spend is $8.40 of $10.00.");
}

TEST_F(BudgetAlertsTest, NothingDueCallsNothingElse) {
    EXPECT_TRUE(deliver().empty());
    EXPECT_EQ(provider.settingsReads, 0);
    EXPECT_TRUE(provider.marked.empty());
    EXPECT_EQ(bus->serviceChecks(), 0);
}

TEST_F(BudgetAlertsTest, AlertsHeldBackBySwitchesStayDueUntilASwitchLetsThemThrough) {
    provider.due = {dailyAt80, monthlyAt100};
    EXPECT_TRUE(deliver().empty());
    EXPECT_EQ(bus->serviceChecks(), 0) << "the permission is not read when nothing is kept";
    EXPECT_TRUE(bus->requests().empty());
    EXPECT_TRUE(provider.marked.empty()) << "nothing reached the user, so nothing is delivered";

    // The budget was typed before its switches were on: turning them on still brings the alerts.
    provider.settings.alertAt80 = true;
    provider.settings.alertAt100 = true;
    EXPECT_TRUE(deliver().empty());
    EXPECT_EQ(postedSummaries(), (std::vector<std::string>{"Daily budget 80% used", "Monthly budget 100% used"}));
    ASSERT_EQ(provider.marked.size(), 1u);
    EXPECT_EQ(provider.marked[0], provider.due);
}

TEST_F(BudgetAlertsTest, SwitchesDecideWhatIsSent) {
    const BudgetAlertNotice jumped = notice(Budget::daily, true, {2026, 1, 5}, 12.5, 10, /*warningDelivered=*/false);
    struct Case {
        const char* name;
        bool at80;
        bool at100;
        BudgetAlertNotice due;
        std::vector<std::string> summaries;
        std::vector<std::string> identifiers;
    };
    const BudgetAlertNotice jumpedAsWarning = *BudgetAlerts::sendable(jumped, BudgetSettings{std::nullopt, std::nullopt, true, false});
    const Case cases[] = {
        {"80 % alert, 80 % switch", true, false, dailyAt80, {"Daily budget 80% used"}, {"budget.daily.2026-01-05.80"}},
        {"80 % alert, only the 100 % switch", false, true, dailyAt80, {}, {}},
        {"exceeded, 80 % already sent, only the 80 % switch", true, false, monthlyAt100, {}, {}},
        {"exceeded, both switches", true, true, monthlyAt100, {"Monthly budget 100% used"}, {"budget.monthly.2026-03-01.100"}},
        // Spend passed 100 % before any refresh saw 80 %: the 80 % alert still comes, with the real figures.
        {"exceeded, 80 % never sent, only the 80 % switch", true, false, jumped, {"Daily budget 80% used"},
         {"budget.daily.2026-01-05.80"}},
        {"exceeded, 80 % never sent, both switches", true, true, jumped, {"Daily budget 100% used"},
         {"budget.daily.2026-01-05.100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertProvider given;
        given.settings.alertAt80 = c.at80;
        given.settings.alertAt100 = c.at100;
        given.due = {c.due};
        auto fake = std::make_shared<test::FakeNotificationBus>();
        auto notifications = std::make_shared<Notifications>(fake);
        BudgetAlerts sender(notifications, &trace.sink());
        EXPECT_TRUE(sender.deliver(given, TimeZoneChoice::utc, {}).empty());
        std::vector<std::string> summaries;
        for (const auto& request : fake->requests()) summaries.push_back(request.summary.toStdString());
        EXPECT_EQ(summaries, c.summaries);
        if (c.summaries.empty()) {
            EXPECT_TRUE(given.marked.empty()) << "a held-back alert stays due";
        } else {
            ASSERT_EQ(given.marked.size(), 1u);
            // Marked as sent: the owed 80 % alert at 80 %, so the 100 % one still comes once its switch is on.
            const bool owedWarning = c.due.isExceeded && !c.at100;
            EXPECT_EQ(given.marked[0], std::vector<BudgetAlertNotice>{owedWarning ? jumpedAsWarning : c.due});
        }
        for (const std::string& identifier : c.identifiers) {
            // Posting the same identifier again replaces the notice: proof of the identifier used.
            notifications->post(identifier, "again", "again");
            EXPECT_NE(fake->requests().back().replacesId, 0u) << identifier;
        }
    }
    // The owed 80 % alert tells the real figures.
    EXPECT_EQ(BudgetAlerts::sendable(jumped, BudgetSettings{std::nullopt, std::nullopt, true, false})->body(),
              "Today's estimated spend is $12.50 of $10.00.");
}

TEST_F(BudgetAlertsTest, WithoutServiceEveryKeptAlertBecomesAText) {
    bus->present = false;
    provider.settings = BudgetSettings{10.0, 200.0, true, true};
    provider.due = {dailyAt80, monthlyAt100};
    EXPECT_EQ(deliver(), (std::vector<std::string>{
                             "Daily budget 80% used. Today's estimated spend is $8.40 of $10.00.",
                             "Monthly budget 100% used. This month's estimated spend is $205.00 of $200.00.",
                         }));
    EXPECT_TRUE(bus->requests().empty());
    EXPECT_EQ(bus->serviceChecks(), 1) << "read once, never asked for";
    ASSERT_EQ(provider.marked.size(), 1u);
    EXPECT_EQ(provider.marked[0].size(), 2u);
}

TEST_F(BudgetAlertsTest, RefusedNotificationBecomesATextAndIsStillMarked) {
    bus->refused = {2};
    provider.settings = BudgetSettings{10.0, 200.0, true, true};
    provider.due = {dailyAt80, monthlyAt100};
    EXPECT_EQ(deliver(), std::vector<std::string>{BudgetAlerts::fallbackText(monthlyAt100)});
    EXPECT_EQ(postedSummaries(), (std::vector<std::string>{"Daily budget 80% used", "Monthly budget 100% used"}));
    const auto first = bus->requests()[0];
    EXPECT_EQ(first.body.toStdString(), "Today's estimated spend is $8.40 of $10.00.");
    EXPECT_EQ(first.appName, QStringLiteral("QuendarMeter"));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.quendar.QuendarMeter"));
    ASSERT_EQ(provider.marked.size(), 1u);
    EXPECT_EQ(provider.marked[0].size(), 2u);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"budget alert posted",
                                                       "budget alert not posted: too many notifications"}));
}

TEST_F(BudgetAlertsTest, ProviderFailures) {
    provider.settings = BudgetSettings{10.0, std::nullopt, true, true};
    provider.due = {dailyAt80};

    provider.settingsFail = true;
    EXPECT_THROW(deliver(), ProviderError);
    EXPECT_TRUE(bus->requests().empty());
    EXPECT_TRUE(provider.marked.empty());

    // Marking fails: what was posted stays posted, the texts are not returned, and the next run's
    // repost replaces the notification instead of showing it twice.
    provider.settingsFail = false;
    provider.markFailures = 1;
    EXPECT_THROW(deliver(), ProviderError);
    ASSERT_EQ(bus->requests().size(), 1u);
    EXPECT_EQ(bus->requests()[0].replacesId, 0u);
    EXPECT_TRUE(deliver().empty());
    ASSERT_EQ(bus->requests().size(), 2u);
    EXPECT_EQ(bus->requests()[1].replacesId, 41u);
    EXPECT_EQ(provider.marked.size(), 1u);
}

}  // namespace
}  // namespace quendar::app
