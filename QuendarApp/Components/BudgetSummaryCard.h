#pragma once
// The overview's "This month" card: what the month has cost so far, the monthly budget and how
// much of it is used (a ring, only with a budget above zero), the likely month-end total, and the
// forecast chart.

#include "Components/CollapsibleCard.h"
#include "Data/OverviewRecords.h"

#include <optional>
#include <vector>

class QVBoxLayout;

namespace quendar::app {

class AppModel;
class ForecastChart;
class KeyValueRow;
class ProgressRing;
class WrappingText;

namespace BudgetSummary {
// The ring's fraction: month spend over the monthly budget (not capped); none without a budget
// above zero.
std::optional<double> ringFraction(const BudgetSnapshot& budget);
// "Likely $low – $high".
QString likelyRange(const MonthForecast& forecast);
}  // namespace BudgetSummary

class BudgetSummaryCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit BudgetSummaryCard(AppModel& model, QWidget* parent = nullptr);

    // `nowMillis` places an empty month's chart.
    void setData(const BudgetSnapshot& budget, const MonthForecast& forecast, const core::ZoneClock& clock, int64_t nowMillis);

    ProgressRing* ring() const { return ring_; }
    ForecastChart* chart() const { return chart_; }
    // The label and value texts of the figure rows, top to bottom (tests, accessibility).
    QStringList rowTexts() const;

private:
    struct Row {
        QString label;
        QString value;
        bool emphasised = false;
    };
    // The figures beside the chart, as the widgets show them.
    struct Figures {
        std::optional<double> ring;
        std::vector<Row> rows;
        QString note;
        QString noteHelp;
        // The same rows, by label, and a ring or none alike: shown in the same widgets.
        bool sameShape(const Figures& other) const;
    };
    void showFigures(const Figures& figures);

    AppModel& model_;
    QWidget* figures_;
    QVBoxLayout* rows_;
    ProgressRing* ring_ = nullptr;
    ForecastChart* chart_;
    std::optional<Figures> shown_;
    std::vector<KeyValueRow*> rowViews_;
    WrappingText* note_ = nullptr;
};

}  // namespace quendar::app
