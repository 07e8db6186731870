#pragma once
// The models screen's "Share" card: a donut of each shown model's input and output tokens with
// their total in the middle, over a legend of every model (its toggle, an "Unpriced" tag for a
// model without a price, and its share of the period). Hiding a model here leaves the mix chart
// alone; the legend's state lives in the app model under "models.share".

#include "Components/CollapsibleCard.h"
#include "Components/ToggleLegend.h"
#include "Data/OverviewRecords.h"
#include "Screens/ModelsScreenRules.h"
#include "Style/ChartScene.h"

#include <vector>

class QVBoxLayout;

namespace quendar::app {

class ChartCanvas;
class LegendToggle;

namespace ModelDonut {
inline constexpr int chartHeight = 190;
inline constexpr double innerRadiusRatio = 0.64;
inline constexpr double angularInset = 1.2;
inline constexpr double cornerRadius = 2;

// Sectors clockwise from twelve o'clock in slice order, the total of the shown tokens in the middle.
ChartScene scene(const std::vector<ModelShareSlice>& shown, const ModelsScreenRules::ColorMap& colors, const QSizeF& size);
}  // namespace ModelDonut

class ModelDonutCard : public CollapsibleCard {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 380;

    explicit ModelDonutCard(SeriesVisibilityBinding legendBinding, QWidget* parent = nullptr);

    void setSlices(std::vector<ModelShareSlice> slices, ModelsScreenRules::ColorMap colors);
    // The stored legend state changed: draw it again.
    void legendVisibilityChanged();

    std::vector<ModelShareSlice> shown() const;
    ChartCanvas* chart() const { return canvas_; }
    const std::vector<LegendToggle*>& toggles() const { return toggles_; }
    // One widget per slice, in slice order.
    const std::vector<QWidget*>& legendRows() const { return rows_; }

private:
    void rebuildLegend();
    void refresh();
    void toggle(const QString& id);

    SeriesVisibilityBinding binding_;
    std::vector<ModelShareSlice> slices_;
    ModelsScreenRules::ColorMap colors_;
    ChartCanvas* canvas_;
    QVBoxLayout* legend_;
    std::vector<QWidget*> rows_;
    std::vector<LegendToggle*> toggles_;
};

}  // namespace quendar::app
