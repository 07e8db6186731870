// The Budgets and About panes of the settings window.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Components/MoneyField.h"
#include "Components/PlanEditorFields.h"
#include "Components/TextLine.h"
#include "Settings/AboutSettingsPane.h"
#include "Settings/BudgetSettingsPane.h"
#include "Support/AppVersion.h"
#include "support/AppTestSupport.h"
#include "support/BudgetTestSupport.h"
#include "support/FakeNotificationBus.h"
#include "support/RenderToPng.h"

namespace quendar::app {
namespace {

using test::waitUntil;

// Runs the budget settings pane on a model whose store and notification bus are scripted, so each
// edit can be followed from the widget to what was stored. A test seeds or breaks the store and
// bus, opens the pane, acts on its widgets and waits until the pane or store shows the outcome,
// since loads, saves and test notifications end later than the call that starts them. Store, bus
// and clock are shared by all steps of a test, so counts of saves and loads add up within it. The
// last test stands apart and checks the version text of the About pane.
class BudgetPaneTest : public ::testing::Test {
protected:
    // Seeded before any pane exists, so the first load finds $10 a day, no monthly budget, the 80%
    // alert off and the 100% alert on. Later expectations count from these values.
    BudgetPaneTest() { store->store(BudgetSettings{10.0, std::nullopt, false, true}, PlanSettings{SubscriptionPlan::pro, 20, ""}); }
    // The pane holds a reference to the model, so it goes first. The wait then lets work still
    // running in the global thread pool end while the clock, store and bus members are alive;
    // member destruction alone would not wait.
    ~BudgetPaneTest() override {
        pane.reset();
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Returns once the first load has reached the pane. In snapshot mode the permission is never
    // read, so waiting for it would run into the timeout.
    BudgetSettingsPane& open(bool snapshot = false, AppModel::ProviderFactory factory = {}) {
        model = test::makeBudgetModel(store, clock, snapshot, std::move(factory));
        pane = std::make_unique<BudgetSettingsPane>(*model, std::make_shared<Notifications>(bus));
        pane->resize(520, 620);
        pane->show();
        EXPECT_TRUE(waitUntil([&] { return pane->settings().has_value() && (snapshot || pane->permission().has_value()); }));
        return *pane;
    }

    std::shared_ptr<test::BudgetStore> store = std::make_shared<test::BudgetStore>();
    std::shared_ptr<test::FakeNotificationBus> bus = std::make_shared<test::FakeNotificationBus>();
    test::ManualScheduler clock;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<BudgetSettingsPane> pane;
};

TEST_F(BudgetPaneTest, LoadsAndStoresEveryEditAtOnce) {
    BudgetSettingsPane& shown = open();
    EXPECT_EQ(shown.permission(), NotificationPermission::allowed());
    EXPECT_EQ(shown.dailyField()->text(), QStringLiteral("$10.00"));
    EXPECT_EQ(shown.monthlyField()->text(), QString());
    EXPECT_EQ(shown.monthlyField()->placeholderText(), QStringLiteral("No budget"));
    test::renderBoth(shown, QStringLiteral("budgets-pane"), QSize(520, 620));
    EXPECT_TRUE(test::standsAfterItsTitle(*shown.alertAt80Switch(), 520 * 3 / 4));
    EXPECT_TRUE(test::standsAfterItsTitle(*shown.alertAt100Switch(), 520 * 3 / 4));

    // 0 means no budget: the field shows its prompt again.
    shown.dailyField()->setFocus();
    // Selects the old text so that the typed 0 replaces "$10.00" instead of being added to it.
    shown.dailyField()->selectAll();
    QTest::keyClicks(shown.dailyField(), QStringLiteral("0"));
    QTest::keyClick(shown.dailyField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return store->savedSettings().size() == 1; }));
    EXPECT_EQ(store->storedSettings().dailyBudget, std::nullopt);
    EXPECT_EQ(shown.dailyField()->text(), QString());

    // An emptied field is no budget too; a switch stores the whole settings.
    shown.monthlyField()->setFocus();
    QTest::keyClicks(shown.monthlyField(), QStringLiteral("250"));
    // Emitting the signal commits the amount without depending on a real focus change.
    emit shown.monthlyField()->editingFinished();
    shown.alertAt80Switch()->click();
    ASSERT_TRUE(waitUntil([&] { return store->savedSettings().size() == 3; }));
    // One save came from the 0, one from the 250 and one from the switch, which makes three. The
    // last holds all edits together: no daily budget, 250 a month, the 80% alert turned on and the
    // 100% alert still on.
    EXPECT_EQ(store->storedSettings(), (BudgetSettings{std::nullopt, 250.0, true, true}));

    // A combo box emits activated for a user's choice, not for an index set by code, so the signal
    // is sent by hand here.
    emit shown.planEditor()->picker()->activated(3);
    ASSERT_TRUE(waitUntil([&] { return store->savedPlans().size() == 1; }));
    EXPECT_EQ(store->storedPlan(), (PlanSettings{SubscriptionPlan::max20, 200, ""}));
    EXPECT_EQ(shown.planEditor()->plan(), store->storedPlan()) << "the pane shows the plan at once";

    store->failSaves = true;
    shown.alertAt100Switch()->click();
    ASSERT_TRUE(waitUntil([&] { return shown.message().has_value(); }));
    EXPECT_EQ(test::shown(shown.message()), "Couldn't save budgets: The usage database could not be read. Disk full.");
    EXPECT_FALSE(shown.alertAt100Switch()->isChecked()) << "the switch keeps the edited value";
    store->failSaves = false;
    // The failed click left the switch off; this one turns it on again, and the save that succeeds
    // clears the message.
    shown.alertAt100Switch()->click();
    ASSERT_TRUE(waitUntil([&] { return !shown.message().has_value(); }));
}

// Each showing starts as a new pane would: empty under its spinner, with no message of an earlier
// showing, and it reads the budgets after the save its amount field made as it was left.
TEST_F(BudgetPaneTest, ShownAgainItStartsEmptyAndReadsAfterItsOwnSave) {
    BudgetSettingsPane& shown = open();
    store->failSaves = true;
    shown.alertAt100Switch()->click();
    ASSERT_TRUE(waitUntil([&] { return shown.message().has_value(); }));
    store->failSaves = false;

    // Holds the save back long enough that a load started by the next showing would overtake it,
    // and read the old $10, if the pane did not put the load after the save.
    store->saveDelay = [](int) { return std::chrono::milliseconds(150); };
    shown.dailyField()->setFocus();
    shown.dailyField()->selectAll();
    QTest::keyClicks(shown.dailyField(), QStringLiteral("25"));
    emit shown.dailyField()->editingFinished();  // the field left as the tab goes
    // Taken before the pane is hidden, so the wait below can tell the new showing's load from
    // earlier ones.
    const int loads = store->loads();
    shown.hide();
    shown.show();
    // Read before the event loop runs again: this is the state that showing itself leaves, not one
    // that a quick answer has already filled.
    EXPECT_EQ(shown.settings(), std::nullopt);
    EXPECT_EQ(shown.message(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return store->loads() > loads && shown.settings().has_value(); }));
    QTest::qWait(100);  // any other answer has come by now
    EXPECT_EQ(shown.settings()->dailyBudget, 25.0);
    EXPECT_EQ(shown.dailyField()->text(), QStringLiteral("$25.00"));
    EXPECT_EQ(shown.message(), std::nullopt);
}

TEST_F(BudgetPaneTest, TestNotificationWithoutAService) {
    // Must precede open(), which returns only after the permission has been read.
    bus->present = false;
    BudgetSettingsPane& shown = open();
    EXPECT_EQ(shown.permission(), NotificationPermission::unavailable());
    shown.testButton()->click();
    // Checked straight after the click, so the button has to be disabled by the click itself and
    // not by a later answer.
    EXPECT_FALSE(shown.testButton()->isEnabled()) << "disabled while the test runs";
    ASSERT_TRUE(waitUntil([&] { return shown.testResult().has_value(); }));
    EXPECT_EQ(shown.testResult()->message, "Not sent. Not available when no notification service is on the session bus.");
    EXPECT_TRUE(shown.testButton()->isEnabled());
    test::renderBoth(shown, QStringLiteral("budgets-pane-no-service"), QSize(520, 620));

    // The service appears: the test goes out and the permission row follows.
    bus->present = true;
    shown.testButton()->click();
    ASSERT_TRUE(waitUntil([&] { return shown.testResult()->sent; }));
    EXPECT_EQ(shown.permission(), NotificationPermission::allowed());
}

// Pressed with the keyboard, the test button keeps the keys: they never pass to the plan picker, where
// the next Space would change the plan, and are the button's again once the test is done.
TEST_F(BudgetPaneTest, TheTestButtonKeepsTheKeysItWasPressedWith) {
    BudgetSettingsPane& shown = open();
    shown.activateWindow();
    // A widget has focus only in the active window, and no window manager may be there to activate
    // this one.
    QApplication::setActiveWindow(&shown);
    shown.testButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(shown.testButton()->hasFocus());
    QTest::keyClick(shown.testButton(), Qt::Key_Space);
    EXPECT_TRUE(shown.isTesting());
    // Qt moves the focus on when the focused widget is disabled, which is how the keys could reach
    // the picker. No focus widget at all passes too, as isAncestorOf(nullptr) is false.
    EXPECT_FALSE(shown.planEditor()->isAncestorOf(QApplication::focusWidget()));
    ASSERT_TRUE(waitUntil([&] { return shown.testResult().has_value() && !shown.isTesting(); }));
    EXPECT_TRUE(shown.testButton()->hasFocus());

    // Keys moved elsewhere during a test stay there.
    shown.testButton()->click();
    // Moves the focus while the test is under way, so handing it back to the button at the end
    // would show as a failure.
    shown.dailyField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return !shown.isTesting(); }));
    EXPECT_TRUE(shown.dailyField()->hasFocus());
}

TEST_F(BudgetPaneTest, SnapshotModeNeitherReadsThePermissionNorTests) {
    BudgetSettingsPane& shown = open(/*snapshot=*/true);
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
    // unwanted check time to show up in the count.
    QTest::qWait(20);
    EXPECT_EQ(shown.permission(), std::nullopt);
    EXPECT_EQ(bus->serviceChecks(), 0);
    EXPECT_FALSE(shown.testButton()->isEnabled());
}

TEST_F(BudgetPaneTest, LoadFailureKeepsTheSpinner) {
    store->failLoads = true;
    // Built by hand because open() expects settings to arrive, and here they never do.
    model = test::makeBudgetModel(store, clock);
    pane = std::make_unique<BudgetSettingsPane>(*model, std::make_shared<Notifications>(bus));
    pane->show();
    ASSERT_TRUE(waitUntil([&] { return pane->message().has_value(); }));
    EXPECT_EQ(test::shown(pane->message()), "Couldn't load budgets: The usage database could not be read. No budgets table.");
    EXPECT_EQ(pane->settings(), std::nullopt);
    // The plan editor does not exist while no settings have loaded, so callers must check for
    // null.
    EXPECT_EQ(pane->planEditor(), nullptr);
    test::renderBoth(*pane, QStringLiteral("budgets-pane-load-failed"), QSize(520, 400));
}

TEST_F(BudgetPaneTest, SwitchingDemoModeReloadsFromTheNewProvider) {
    auto demo = std::make_shared<test::BudgetStore>();
    // Amounts and plan differ from the seeded ones, so a match below can come from the demo store
    // alone.
    demo->store(BudgetSettings{3.0, 30.0, true, true}, PlanSettings{SubscriptionPlan::team, 150, ""});
    BudgetSettingsPane& shown = open(false, [&](bool on) -> std::shared_ptr<DashboardProviding> {
        return on ? std::static_pointer_cast<DashboardProviding>(demo) : store;
    });
    model->setDemoMode(true);
    // Waits for equality, not just for a value, because the pane already holds the first store's
    // settings.
    ASSERT_TRUE(waitUntil([&] { return shown.settings() == demo->storedSettings(); }));
    EXPECT_EQ(shown.planEditor()->plan(), demo->storedPlan());
    EXPECT_EQ(shown.dailyField()->text(), QStringLiteral("$3.00"));
}

TEST(AboutPaneTest, ShowsTheVersion) {
    AboutSettingsPane about;
    const auto [light, dark] = test::renderBoth(about, QStringLiteral("about-pane"), QSize(520, 0));
    EXPECT_TRUE(test::hasVisibleContent(light));
    bool versionShown = false;
    // Looks through all text lines, so the test does not depend on where the version stands; one
    // match is enough.
    for (const TextLine* line : about.findChildren<TextLine*>())
        versionShown |= line->text() == QStringLiteral("Version ") + QString::fromStdString(AppVersion::display());
    EXPECT_TRUE(versionShown);
}

}  // namespace
}  // namespace quendar::app
