/*
 * Builds the budget page and fans each loaded record out to its cards. The load view hands a
 * BudgetData to setData, which stores it and calls redraw; redraw is also run by a filter change,
 * so both paths push the same stored record through the cards. Nothing is fetched here: a new time
 * zone redraws what is already held, with a clock made afresh from the current filter.
 */
#include "Screens/BudgetScreen.h"

#include "Components/Card.h"
#include "Components/ScreenHost.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/WhenShown.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/BudgetCards.h"
#include "Screens/BudgetScreenRules.h"
#include "Screens/BudgetSettingsCard.h"
#include "Screens/PlanValueCard.h"

#include <QVBoxLayout>

namespace quendar::app {

BudgetContent::BudgetContent(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      today_(new BudgetProgressCard(QStringLiteral("Today"), QStringLiteral("Resets at midnight"))),
      month_(new BudgetProgressCard(QStringLiteral("This month"), QString())),
      daily_(new MonthDailyCard),
      forecast_(new ForecastCard),
      plan_(new PlanValueCard(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* spend = new EqualHeightRow;
    spend->addItem(today_);
    spend->addItem(month_);
    // Starts from default settings because no record has arrived yet; redraw replaces them on the
    // first load.
    settings_ = new BudgetSettingsCard(model, BudgetSettings{});
    spend->addItem(settings_);
    column->addWidget(spend);

    auto* charts = new EqualHeightRow;
    charts->addItem(daily_);
    charts->addItem(forecast_);
    column->addWidget(charts);
    column->addWidget(plan_);
    column->addStretch(1);

    // The calendar follows the filter's time zone.
    connect(&model_, &AppModel::filterChanged, this, whenShown(this, [this] { redraw(); }));
}

void BudgetContent::setData(const BudgetData& data) {
    data_ = data;
    redraw();
}

// Pushes the whole stored record each time, since it can't tell whether the data or the zone
// changed. Repeating this doesn't cost the user an edit, as the settings card keeps showing its
// draft when setSettings is called again.
void BudgetContent::redraw() {
    // The filter can change before the first load, when there is no record to draw.
    if (!data_) return;
    const BudgetData& data = *data_;
    const core::ZoneClock clock = zoneClock(model_.filter().timeZone);
    today_->setFigures(data.snapshot.todaySpend, data.snapshot.dailyBudget, QStringLiteral("Resets at midnight"));
    month_->setFigures(data.snapshot.monthSpend, data.snapshot.monthlyBudget,
                       BudgetScreenRules::monthNote(data.forecast.daysElapsed, data.forecast.daysInMonth));
    settings_->setSettings(data.settings);
    // The bars and the forecast are measured against the budgets in the settings, the two progress
    // cards against those in the snapshot.
    daily_->setDays(data.monthDays, data.settings.dailyBudget, clock);
    forecast_->setForecast(data.forecast, data.settings.monthlyBudget, clock, model_.catalog().now);
    plan_->setData(data.plan, data.planMonths);
}

namespace BudgetScreen {

QWidget* make(AppModel& model, QWidget* parent) {
    auto* content = new BudgetContent(model);
    ScreenLoadView::Parts<BudgetData> parts;
    parts.content = content;
    // Captures a plain pointer, so the content has to live as long as this callback can be called.
    parts.update = [content](const BudgetData& data) { content->setData(data); };
    auto* load = new ScreenLoadView(model, Screen::budget, model.screens().budget(), std::move(parts));
    return new ScreenPage(Screen::budget, load, nullptr, parent);
}

void registerView() {
    ScreenViews::add(Screen::budget, [](AppModel& model, QWidget* parent) { return make(model, parent); });
}

}  // namespace BudgetScreen

}  // namespace quendar::app
