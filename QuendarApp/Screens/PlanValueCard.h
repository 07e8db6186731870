#pragma once
// The budget screen's last card: whether the subscription is worth its price. One bar per month of
// the API-equivalent value of the usage against the monthly price as a dashed line, the last
// month's multiple, and the plan editor beside them.

#include "Components/CollapsibleCard.h"
#include "Data/BudgetRecords.h"
#include "Style/ChartScene.h"

#include <optional>
#include <vector>

namespace quendar::app {

class AppModel;
class ChartCanvas;
class PlanEditorFields;
class TextLine;
class WrappingText;

namespace PlanValueText {

// The last month's value as a multiple of the full monthly price: "3.1×".
QString multiple(double apiValue, double monthlyPrice);
// "This month so far: $61.37 of API-equivalent usage for $20.00 on Pro."
QString summary(const PlanMonth& month, const PlanSettings& plan);
// The month's axis label: "Nov", "Nov*" for a month the data holds only part of.
QString monthLabel(const PlanMonth& month);

}  // namespace PlanValueText

namespace PlanValueChart {

// Bars in month order with their value above them, and the price as a dashed rule.
ChartScene scene(const std::vector<PlanMonth>& months, double monthlyPrice, const QSizeF& size);

}  // namespace PlanValueChart

class PlanValueCard final : public CollapsibleCard {
    Q_OBJECT

public:
    static constexpr int chartHeight = 180;

    PlanValueCard(AppModel& model, QWidget* parent = nullptr);

    // The loaded plan and months: the editor follows the plan, the figures are drawn again.
    void setData(const PlanSettings& plan, std::vector<PlanMonth> months);

    PlanEditorFields* editor() const { return editor_; }
    // The failure of the last save, while one is shown.
    std::optional<QString> error() const;
    bool showsChart() const;

private:
    void save(const PlanSettings& plan);
    void refresh();

    AppModel& model_;
    PlanSettings plan_;
    std::vector<PlanMonth> months_;
    PlanEditorFields* editor_;
    QWidget* summary_;
    TextLine* multiple_;
    WrappingText* sentence_;
    WrappingText* error_;
    ChartCanvas* chart_;
    QWidget* prompt_;
};

}  // namespace quendar::app
