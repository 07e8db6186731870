#pragma once
// The budget screen's own cards: spend against a budget with its ring, the month's daily spend
// against the daily budget, and the month-end forecast.

#include "Components/Card.h"
#include "Components/CollapsibleCard.h"
#include "Data/OverviewRecords.h"
#include "Foundation/ZoneClock.h"
#include "Style/ChartScene.h"

#include <optional>
#include <vector>

namespace quendar::app {

class ChartCanvas;
class ForecastChart;
class ProgressRing;
class TextLine;
class SymbolView;
class WrappingText;

class BudgetProgressCard final : public Card {
    Q_OBJECT

public:
    static constexpr int ringDiameter = 96;

    BudgetProgressCard(const QString& title, const QString& note, QWidget* parent = nullptr);

    void setFigures(double spent, std::optional<double> budget, const QString& note);

    ProgressRing* ring() const { return ring_; }
    QString spentText() const;
    QString budgetText() const;
    // The third line, while there is one.
    std::optional<QString> remainingText() const;

private:
    ProgressRing* ring_;
    TextLine* spent_;
    TextLine* budget_;
    QWidget* remaining_;
    SymbolView* overSymbol_;
    TextLine* remainingText_;
};

namespace MonthDailyChart {

// A bar per day at its place in the month (amber above the daily budget), the budget as a
// dashed rule, the quiet value axis and the day axis.
ChartScene scene(const std::vector<DailyUsage>& days, std::optional<double> dailyBudget, const core::ZoneClock& clock,
                 const QSizeF& size);

}  // namespace MonthDailyChart

class MonthDailyCard final : public CollapsibleCard {
    Q_OBJECT

public:
    static constexpr int chartHeight = 200;

    explicit MonthDailyCard(QWidget* parent = nullptr);

    void setDays(std::vector<DailyUsage> days, std::optional<double> dailyBudget, core::ZoneClock clock);
    ChartCanvas* chart() const { return chart_; }

private:
    ChartCanvas* chart_;
};

class ForecastCard final : public CollapsibleCard {
    Q_OBJECT

public:
    static constexpr int chartHeight = 164;

    explicit ForecastCard(QWidget* parent = nullptr);

    // `nowMillis` places a month without points on the chart.
    void setForecast(const MonthForecast& forecast, std::optional<double> budget, const core::ZoneClock& clock, int64_t nowMillis);
    ForecastChart* chart() const { return chart_; }

    QString headline() const;
    // "Expected within budget", "Expected above budget", or none.
    std::optional<QString> verdictText() const;

private:
    QWidget* reliable_;
    TextLine* projected_;
    TextLine* likely_;
    QWidget* above_;
    TextLine* within_;
    QWidget* unreliable_;
    ForecastChart* chart_;
};

}  // namespace quendar::app
