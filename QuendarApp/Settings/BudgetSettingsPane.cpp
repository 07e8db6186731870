/*
 * Lets the user edit budgets, alerts and the plan, and stores each edit as it is made. The state
 * lives in optionals, where empty means not known yet; the methods change that state and call
 * refresh, which brings the widgets in line with it. Loads and saves share the model's save queue,
 * while notification work runs apart from it. Answers arrive later and first compare a counter:
 * generation_ for a load and its permission read, showing_ for a save, a test or a permission
 * request. Showing the pane clears the state and loads again.
 */
#include "Settings/BudgetSettingsPane.h"

#include "Components/Card.h"
#include "Components/MoneyField.h"
#include "Components/PlanEditorFields.h"
#include "Components/ProgressSpinner.h"
#include "Components/SmallComponents.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Model/ProviderCall.h"
#include "Settings/SettingsForm.h"
#include "Style/Typography.h"
#include "Support/GuiTask.h"
#include "Support/QtText.h"
#include "Support/SaveQueue.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quendar::app {

namespace {

// Wrapped text keeps to the top of the height it is given.
WrappingText* topAligned(WrappingText* text) {
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return text;
}

// A titled group of rows on the card surface, with an optional footer under it.
QWidget* section(const QString& title, QWidget* rows, const std::optional<QString>& footer = std::nullopt) {
    // Made without a parent: the caller has to put the group in a layout, which then takes it
    // over. The rows widget passes to the card surface in the same way.
    auto* group = new QWidget;
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new SectionHeader(title));
    auto* surface = new CardSurface(12);
    surface->contentLayout()->setSpacing(10);
    surface->contentLayout()->addWidget(rows);
    column->addWidget(surface);
    if (footer) column->addWidget(topAligned(new WrappingText(*footer, Typo::caption(), Ink(Palette::secondaryText))));
    return group;
}

// The layout is installed on the owner, so what is added through the returned pointer becomes the
// owner's child.
QVBoxLayout* rowsOf(QWidget* owner) {
    auto* rows = new QVBoxLayout(owner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    return rows;
}

// A form row: the title at the leading edge, the control at the trailing edge.
QHBoxLayout* labelledRow(const QString& title, QWidget* control) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new TextLine(title, Typo::body()), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

// The controls start without a parent and are adopted as the layouts below place them. Nothing is
// read from the provider here; loading waits for showEvent or a change of provider.
BudgetSettingsPane::BudgetSettingsPane(AppModel& model, std::shared_ptr<Notifications> notifications, QWidget* parent)
    : QWidget(parent),
      model_(model),
      notifications_(std::move(notifications)),
      spinner_(new ProgressSpinner(20)),
      budgetSections_(new QWidget),
      daily_(new MoneyField(140, QStringLiteral("No budget"), MoneyField::EmptyText::noAmount)),
      monthly_(new MoneyField(140, QStringLiteral("No budget"), MoneyField::EmptyText::noAmount)),
      at80_(formSwitch(QStringLiteral("Notify at 80 % of a budget"))),
      at100_(formSwitch(QStringLiteral("Notify at 100 % of a budget"))),
      permissionRow_(new QWidget),
      permissionSymbol_(new SymbolView(QStringLiteral("bell.slash"), 13)),
      permissionText_(topAligned(new WrappingText(QString(), Typo::caption(), Ink(Palette::secondaryText)))),
      testSymbol_(new SymbolView(QStringLiteral("checkmark.circle"), 13)),
      testText_(topAligned(new WrappingText(QString(), Typo::caption(), Ink(Palette::secondaryText)))),
      testButton_(new QPushButton(QStringLiteral("Send test notification"))),
      messageText_(new WrappingText(QString(), Typo::caption(), Ink(Palette::primaryText))) {
    setMinimumHeight(minimumPaneHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);

    // Budgets and alerts.
    auto* sections = new QVBoxLayout(budgetSections_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(18);
    auto* budgetRows = new QWidget;
    QVBoxLayout* budgets = rowsOf(budgetRows);
    daily_->setAccessibleName(QStringLiteral("Daily budget"));
    monthly_->setAccessibleName(QStringLiteral("Monthly budget"));
    budgets->addLayout(labelledRow(QStringLiteral("Daily budget"), daily_));
    budgets->addLayout(labelledRow(QStringLiteral("Monthly budget"), monthly_));
    sections->addWidget(section(QStringLiteral("Budgets"), budgetRows));

    auto* alertRows = new QWidget;
    QVBoxLayout* alerts = rowsOf(alertRows);
    alerts->addLayout(switchLine(QStringLiteral("Notify at 80 % of a budget"), at80_));
    alerts->addLayout(switchLine(QStringLiteral("Notify at 100 % of a budget"), at100_));
    auto* permission = new QHBoxLayout(permissionRow_);
    permission->setContentsMargins(0, 0, 0, 0);
    permission->setSpacing(8);
    permission->addWidget(permissionSymbol_, 0, Qt::AlignTop);
    permission->addWidget(permissionText_, 1);
    alerts->addWidget(permissionRow_);
    auto* test = new QHBoxLayout;
    test->setSpacing(8);
    test->addWidget(testSymbol_, 0, Qt::AlignTop);
    test->addWidget(testText_, 1);
    test->addStretch(0);
    testButton_->setFont(Typo::label());
    test->addWidget(testButton_, 0, Qt::AlignTop);
    alerts->addLayout(test);
    sections->addWidget(section(QStringLiteral("Alerts"), alertRows,
                                QStringLiteral("Alerts are local notifications, sent at most once per day or month for each "
                                               "threshold. If notifications are off, the alert appears in the QuendarMeter "
                                               "window instead.")));
    column->addWidget(budgetSections_);

    auto* planRows = new QWidget;
    // Stays empty for now. The plan editor needs a plan to be constructed, so refresh adds it here
    // once one is known.
    planBox_ = rowsOf(planRows);
    planSection_ = section(QStringLiteral("Plan"), planRows);
    column->addWidget(planSection_);

    column->addWidget(messageText_);
    column->addStretch(1);

    // The pointer to member tells amount which budget to change, so both fields share one path.
    // The switches below do the same through flag.
    connect(daily_, &MoneyField::committed, this,
            [this](std::optional<double> typed) { amount(&BudgetSettings::dailyBudget, typed); });
    connect(monthly_, &MoneyField::committed, this,
            [this](std::optional<double> typed) { amount(&BudgetSettings::monthlyBudget, typed); });
    // Uses clicked rather than toggled: Qt emits clicked for the user's action but not for
    // setChecked, so when refresh sets a switch, that doesn't come back as an edit and start
    // another save.
    connect(at80_, &QCheckBox::clicked, this, [this](bool on) { flag(&BudgetSettings::alertAt80, on); });
    connect(at100_, &QCheckBox::clicked, this, [this](bool on) { flag(&BudgetSettings::alertAt100, on); });
    connect(testButton_, &QPushButton::clicked, this, &BudgetSettingsPane::sendTest);
    // Demo mode switched: the budgets come from the new provider.
    connect(&model_, &AppModel::providerChanged, this, &BudgetSettingsPane::load);
    // Has to come last. refresh uses planSection_, which is null until built above, and it makes
    // widgets visible, which would open them as windows of their own if they had no parent yet.
    // With no state loaded, it leaves the spinner showing and hides the sections.
    refresh();
}

void BudgetSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window back from the task bar shows the pane as it was.
    if (!event->spontaneous()) startAnew();
}

void BudgetSettingsPane::startAnew() {
    // Each showing starts as a new pane would: empty, under its spinner, until the load answers;
    // nothing of an earlier showing stays, and no late answer to it lands here.
    ++showing_;
    settings_.reset();
    // Forgetting what the fields show makes refresh set them again when the load answers, even if
    // the stored values equal those of the earlier showing.
    shownSettings_.reset();
    plan_.reset();
    permission_.reset();
    message_.reset();
    testResult_.reset();
    // Must be cleared here: the answer to a test still running is dropped because showing_ has
    // moved on, so it would never enable the button again.
    isTesting_ = false;
    refresh();
    load();
}

void BudgetSettingsPane::load() {
    // Each load takes the next number and its answer counts only while that number is the latest.
    // If demo mode switches while load 4 is on its way, load 5 starts, and the answer to 4 finds 5
    // and returns without touching the pane.
    const uint64_t generation = ++generation_;
    // A shared copy keeps this provider alive until the task is done, even if the model changes to
    // another one meanwhile.
    std::shared_ptr<DashboardProviding> provider = model_.provider();
    // Behind the saves already asked for (an amount stored as its field was left among them), so
    // what is read holds them.
    auto loaded = std::make_shared<std::pair<BudgetSettings, PlanSettings>>();
    // The task writes into the shared pair and captures nothing of the pane; the members are set
    // only in the callback, after the generation check.
    deliver(
        SaveQueue::of(&model_).run([provider, loaded](std::stop_token stop) { *loaded = provider->budgetSettings(stop); }),
        this,
        [this, generation, loaded] {
            if (generation != generation_) return;
            settings_ = loaded->first;
            plan_ = loaded->second;
            // Shows the budgets and the plan at once, without waiting for the permission, which is
            // read separately.
            refresh();
            // In snapshot mode the notification system isn't asked, and an empty permission hides
            // its row.
            if (model_.isSnapshot()) {
                permission_.reset();
                refresh();
            } else {
                readPermission(generation);
            }
        },
        [this, generation](const std::exception_ptr& failure) {
            if (generation != generation_) return;
            message_ = QStringLiteral("Couldn't load budgets: ") + qtText(failureMessage(failure));
            refresh();
        });
}

// Takes the number of the load it belongs to instead of a new one, so a newer load makes this
// answer stale too. A failed read is silent and leaves permission_ as it was.
void BudgetSettingsPane::readPermission(uint64_t generation) {
    std::shared_ptr<Notifications> notifications = notifications_;
    runAndDeliver(
        this, {}, [notifications](std::stop_token) { return notifications->permission(); },
        [this, generation](NotificationPermission permission) {
            if (generation != generation_) return;
            permission_ = permission;
            refresh();
        },
        [](const std::exception_ptr&) {});
}

// Before the settings have loaded there is no record to edit, so the commit is dropped. Otherwise
// one member is replaced in a copy and the whole record is saved, which carries the other settings
// along unchanged.
void BudgetSettingsPane::amount(std::optional<double> BudgetSettings::*field, std::optional<double> typed) {
    if (!settings_) return;
    BudgetSettings edited = *settings_;
    edited.*field = MoneyField::budgetAmount(typed);
    shownSettings_.reset();  // the field shows what was stored of its text, even when nothing changed
    save(edited);
}

void BudgetSettingsPane::flag(bool BudgetSettings::*field, bool on) {
    if (!settings_) return;
    BudgetSettings edited = *settings_;
    edited.*field = on;
    save(edited);
    // Asks for permission only when an alert is switched on and the user was never asked. An empty
    // permission, as in snapshot mode or before the read answers, asks nothing. The save has
    // already been queued, so the switch is stored whatever the user decides.
    if (on && permission_ && permission_->status == NotificationPermission::Status::notRequested) {
        std::shared_ptr<Notifications> notifications = notifications_;
        runAndDeliver(
            this, {}, [notifications](std::stop_token) { return notifications->requestPermission(); },
            [this, showing = showing_](NotificationPermission permission) {
                // Compared with showing_ and not generation_, so a reload within the same showing
                // doesn't throw away the user's answer.
                if (showing != showing_) return;
                permission_ = permission;
                refresh();
            },
            [](const std::exception_ptr&) {});
    }
}

// The pane takes on the edit before it is stored, so a following edit builds on it: a daily budget
// of 20 and then the 80 % switch, clicked while the first save is still running, make a second
// record that holds both.
void BudgetSettingsPane::save(const BudgetSettings& settings) {
    settings_ = settings;
    refresh();
    std::shared_ptr<DashboardProviding> provider = model_.provider();
    deliver(
        SaveQueue::of(&model_).run([provider, settings](std::stop_token stop) { provider->updateBudgetSettings(settings, stop); }), this,
        [this, showing = showing_] {
            if (showing != showing_) return;
            // A save that succeeds also removes the message an earlier failure left.
            message_.reset();
            refresh();
        },
        [this, showing = showing_](const std::exception_ptr& failure) {
            if (showing != showing_) return;
            message_ = QStringLiteral("Couldn't save budgets: ") + qtText(failureMessage(failure));
            refresh();
        });
}

// Works like save, but for the plan. The plan editor's callback leads here, and refresh then hands
// the same plan back to the editor.
void BudgetSettingsPane::savePlan(const PlanSettings& plan) {
    plan_ = plan;
    refresh();
    std::shared_ptr<DashboardProviding> provider = model_.provider();
    deliver(
        SaveQueue::of(&model_).run([provider, plan](std::stop_token stop) { provider->updatePlanSettings(plan, stop); }), this,
        [this, showing = showing_] {
            if (showing != showing_) return;
            message_.reset();
            refresh();
        },
        [this, showing = showing_](const std::exception_ptr& failure) {
            if (showing != showing_) return;
            message_ = QStringLiteral("Couldn't save the plan: ") + qtText(failureMessage(failure));
            refresh();
        });
}

void BudgetSettingsPane::sendTest() {
    // Set before the task starts, so refresh disables the button and a second click can't start
    // another test meanwhile.
    isTesting_ = true;
    refresh();
    std::shared_ptr<Notifications> notifications = notifications_;
    // The test may have asked for permission: read it again afterwards.
    runAndDeliver(
        this, {},
        [notifications](std::stop_token) {
            // The two calls run one after the other in the same task, so the permission is the one
            // that holds after the test.
            NotificationTestResult result = notifications->sendTest();
            return std::make_pair(result, notifications->permission());
        },
        [this, showing = showing_](std::pair<NotificationTestResult, NotificationPermission> outcome) {
            if (showing != showing_) return;
            testResult_ = outcome.first;
            permission_ = outcome.second;
            isTesting_ = false;
            refresh();
        },
        [this, showing = showing_](const std::exception_ptr&) {
            if (showing != showing_) return;
            // The failure path must clear this as well, or the button would stay disabled for the
            // rest of the showing.
            isTesting_ = false;
            refresh();
        });
}

// Makes the widgets match the state and stores nothing itself, so it can be called after any
// change, also several times in a row. Its steps don't depend on which part of the state changed.
void BudgetSettingsPane::refresh() {
    spinner_->setVisible(!settings_);
    budgetSections_->setVisible(settings_.has_value());
    // Fields change only with the settings, so typing in one is not undone by another's save.
    if (settings_ && settings_ != shownSettings_) {
        // Recording the settings makes later calls skip this block until they differ. A test
        // result that arrives while an amount is being typed therefore leaves the field alone.
        shownSettings_ = settings_;
        daily_->setAmount(settings_->dailyBudget);
        monthly_->setAmount(settings_->monthlyBudget);
        at80_->setChecked(settings_->alertAt80);
        at100_->setChecked(settings_->alertAt100);
    }

    permissionRow_->setVisible(permission_.has_value());
    if (permission_) {
        // Only the allowed status gets the check mark and accent colour; the others share the
        // crossed-out bell and differ by their title.
        const bool allowed = permission_->status == NotificationPermission::Status::allowed;
        permissionSymbol_->setName(allowed ? QStringLiteral("checkmark.circle") : QStringLiteral("bell.slash"));
        permissionSymbol_->setTone(Ink(allowed ? Palette::accent : Palette::secondaryText));
        permissionText_->setText(qtText(permission_->title()));
    }

    testSymbol_->setVisible(testResult_.has_value());
    testText_->setVisible(testResult_.has_value());
    if (testResult_) {
        testSymbol_->setName(testResult_->sent ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle"));
        testSymbol_->setTone(Ink(testResult_->sent ? Palette::accent : Palette::secondaryText));
        testText_->setText(qtText(testResult_->message));
    }
    // A button disabled while it has the keys hands them on to the next control, the plan picker,
    // where the next Space would change the plan: the pane holds them while the test runs and hands
    // them back to the button, unless they went elsewhere meanwhile.
    const bool testable = !isTesting_ && !model_.isSnapshot();
    // The window is asked for its focus widget because that answer also holds while the window
    // isn't the active one. The move must come before setEnabled, since Qt passes the focus on as
    // soon as a focused widget is disabled.
    if (!testable && window()->focusWidget() == testButton_) {
        setFocus(Qt::OtherFocusReason);
        keysHeldForTest_ = true;
    }
    testButton_->setEnabled(testable);
    // Comes after setEnabled, as a disabled button can't take the focus. The flag is cleared even
    // when the user has moved elsewhere, so a later refresh doesn't pull the focus back.
    if (testable && keysHeldForTest_) {
        keysHeldForTest_ = false;
        if (window()->focusWidget() == this) testButton_->setFocus(Qt::OtherFocusReason);
    }

    planSection_->setVisible(plan_.has_value());
    if (plan_) {
        // The editor is created once, with the first plan, and only updated from then on.
        // startAnew empties plan_, which hides the section but keeps the editor for the next plan.
        if (planEditor_ == nullptr) {
            planEditor_ = new PlanEditorFields(*plan_, [this](const PlanSettings& plan) { savePlan(plan); });
            planBox_->addWidget(planEditor_);
        } else {
            planEditor_->setPlan(*plan_);
        }
    }

    messageText_->setVisible(message_.has_value());
    messageText_->setText(message_.value_or(QString()));
}

}  // namespace quendar::app
