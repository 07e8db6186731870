#include "Screens/BudgetSettingsCard.h"

#include "Components/MoneyField.h"
#include "Components/ShownAnew.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Model/ProviderCall.h"
#include "Style/Typography.h"
#include "Support/GuiTask.h"
#include "Support/SaveQueue.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QVBoxLayout>

namespace quendar::app {

namespace {

constexpr int amountWidth = 120;

MoneyField* amountField(const QString& label) {
    auto* field = new MoneyField(amountWidth, QStringLiteral("None"), MoneyField::EmptyText::unreadable);
    field->setAccessibleName(label);
    return field;
}

QCheckBox* alertSwitch(const QString& title) {
    auto* box = new QCheckBox(title);
    box->setFont(Typo::label());
    return box;
}

}  // namespace

BudgetSettingsCard::BudgetSettingsCard(AppModel& model, const BudgetSettings& settings, QWidget* parent)
    : Card(QStringLiteral("Budgets"), QStringLiteral("Alerts are local notifications"), parent),
      model_(model),
      settings_(settings),
      daily_(amountField(QStringLiteral("Daily budget"))),
      monthly_(amountField(QStringLiteral("Monthly budget"))),
      at80_(alertSwitch(QStringLiteral("Notify at 80 %"))),
      at100_(alertSwitch(QStringLiteral("Notify at 100 %"))),
      error_(new WrappingText(QString(), Typo::caption(), Ink(Palette::critical))) {
    setFixedWidth(width);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->addWidget(labelStyled(QStringLiteral("Daily")), 0, 0);
    grid->addWidget(daily_, 0, 1, Qt::AlignLeft);
    grid->addWidget(labelStyled(QStringLiteral("Monthly")), 1, 0);
    grid->addWidget(monthly_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);
    auto* switches = new QVBoxLayout;
    switches->setSpacing(4);
    switches->addWidget(at80_);
    switches->addWidget(at100_);
    column->addLayout(switches);
    column->addWidget(error_);
    column->addStretch(1);
    setContent(body);
    error_->hide();

    // An amount is stored once read, on Return or on leaving the field, as the settings pane does:
    // one typed and left behind would show beside "No budget set" and be gone at the next launch.
    connect(daily_, &MoneyField::committed, this, [this](std::optional<double> typed) {
        setAmount(&BudgetSettings::dailyBudget, typed);
        save();
    });
    connect(monthly_, &MoneyField::committed, this, [this](std::optional<double> typed) {
        setAmount(&BudgetSettings::monthlyBudget, typed);
        save();
    });
    connect(at80_, &QCheckBox::clicked, this, [this](bool on) { setSwitch(&BudgetSettings::alertAt80, on); });
    connect(at100_, &QCheckBox::clicked, this, [this](bool on) { setSwitch(&BudgetSettings::alertAt100, on); });
    // Another provider (demo mode switched, or the database opened again after it went) has settings
    // of its own: an edit of the old one's is no longer what is stored, and the card starts afresh
    // from what the screen loads next.
    connect(&model_, &AppModel::providerChanged, this, &BudgetSettingsCard::startAfresh);
    display(current());
    // A card shown anew starts without a draft or an error, from the loaded settings.
    ShownAnew::onShownAnew(this, [this] { startAfresh(); });
}

void BudgetSettingsCard::startAfresh() {
    draft_.reset();
    error_->hide();
    display(settings_);
}

void BudgetSettingsCard::setSettings(const BudgetSettings& settings) {
    settings_ = settings;
    if (!draft_) display(settings_);
}

std::optional<QString> BudgetSettingsCard::error() const {
    if (error_->isHidden()) return std::nullopt;
    return error_->text();
}

void BudgetSettingsCard::display(const BudgetSettings& settings) {
    // An absent budget shows as a zero amount.
    daily_->setAmount(settings.dailyBudget.value_or(0));
    monthly_->setAmount(settings.monthlyBudget.value_or(0));
    at80_->setChecked(settings.alertAt80);
    at100_->setChecked(settings.alertAt100);
}

void BudgetSettingsCard::setAmount(std::optional<double> BudgetSettings::*field, std::optional<double> typed) {
    BudgetSettings edited = current();
    edited.*field = MoneyField::budgetAmount(typed);
    draft_ = edited;
    display(edited);
}

void BudgetSettingsCard::setSwitch(bool BudgetSettings::*field, bool on) {
    BudgetSettings edited = current();
    edited.*field = on;
    draft_ = edited;
    display(edited);
    save();
}

void BudgetSettingsCard::save() {
    if (!draft_) return;
    const BudgetSettings saved = *draft_;
    std::shared_ptr<DashboardProviding> provider = model_.provider();
    deliver(
        SaveQueue::of(&model_).run([provider, saved](std::stop_token stop) { provider->updateBudgetSettings(saved, stop); }), this,
        [this] { error_->hide(); },
        [this](const std::exception_ptr& failure) {
            error_->setText(QStringLiteral("Couldn't save budgets: ") + QString::fromStdString(failureMessage(failure)));
            error_->show();
        });
}

}  // namespace quendar::app
