#pragma once
// The budget screen: today's and this month's spend against the budgets, the budget editor, the
// month's daily spend, the month-end forecast and the plan's value, from the model's budget loader.
// A month without usage shows the cards with zero figures: the screen has no empty state.

#include "Data/BudgetRecords.h"

#include <QWidget>

#include <optional>

namespace quendar::app {

class AppModel;
class BudgetProgressCard;
class BudgetSettingsCard;
class ForecastCard;
class MonthDailyCard;
class PlanValueCard;

// The loaded screen. Its editors keep their state across reloads for as long as it lives.
class BudgetContent final : public QWidget {
    Q_OBJECT

public:
    explicit BudgetContent(AppModel& model, QWidget* parent = nullptr);

    void setData(const BudgetData& data);

    BudgetProgressCard* todayCard() const { return today_; }
    BudgetProgressCard* monthCard() const { return month_; }
    BudgetSettingsCard* settingsCard() const { return settings_; }
    MonthDailyCard* dailyCard() const { return daily_; }
    ForecastCard* forecastCard() const { return forecast_; }
    PlanValueCard* planCard() const { return plan_; }

private:
    void redraw();

    AppModel& model_;
    std::optional<BudgetData> data_;
    BudgetProgressCard* today_;
    BudgetProgressCard* month_;
    BudgetSettingsCard* settings_ = nullptr;
    MonthDailyCard* daily_;
    ForecastCard* forecast_;
    PlanValueCard* plan_;
};

namespace BudgetScreen {

// The screen's page over the model's budget loader.
QWidget* make(AppModel& model, QWidget* parent = nullptr);
// Registers the screen with the screen host; the shell calls it once before the window shows.
void registerView();

}  // namespace BudgetScreen

}  // namespace quendar::app
