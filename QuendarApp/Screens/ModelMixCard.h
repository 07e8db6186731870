#pragma once
// The models screen's "Mix over time" card: each shown model's share of the input and output
// tokens of every day or week bucket, as smoothed bands stacked to the full height, with a legend
// that hides models (under "models.mix", apart from the donut) and, under the pointer, a rule on the
// bucket it falls in with that bucket's shares.

#include "Components/CollapsibleCard.h"
#include "Components/ToggleLegend.h"
#include "Data/ModelsRecords.h"
#include "Screens/ModelsScreenRules.h"
#include "Style/ChartScene.h"

#include <optional>
#include <vector>

namespace quendar::app {

class ChartCanvas;

namespace ModelMix {
inline constexpr int chartHeight = 300;

struct SceneInput {
    const ModelsData* data = nullptr;
    std::vector<ModelShareSlice> shown;
    ModelsScreenRules::ColorMap colors;
    core::ZoneClock calendar;
    std::optional<int64_t> selectedDate;  // epoch milliseconds under the pointer
};

// Hit regions are one point wide across the plot; a region's id is the whole seconds from the
// start of the x domain to its middle.
ChartScene scene(const SceneInput& input, const QSizeF& size);
// The instant a region id stands for.
int64_t instantOfRegion(const ModelsData& data, const core::ZoneClock& calendar, int region);
}  // namespace ModelMix

class ModelMixCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit ModelMixCard(SeriesVisibilityBinding legendBinding, QWidget* parent = nullptr);

    void setData(const ModelsData& data, ModelsScreenRules::ColorMap colors, core::ZoneClock calendar);
    // The stored legend state changed: draw it again.
    void legendVisibilityChanged();

    std::vector<ModelShareSlice> shownModels() const;
    const std::optional<int64_t>& selectedDate() const { return selectedDate_; }
    void setSelectedDate(std::optional<int64_t> instant);

    ChartCanvas* chart() const { return canvas_; }
    ToggleLegend* legend() const { return legend_; }

private:
    void refresh();

    SeriesVisibilityBinding binding_;
    ModelsData data_;
    ModelsScreenRules::ColorMap colors_;
    core::ZoneClock calendar_;
    std::optional<int64_t> selectedDate_;
    ToggleLegend* legend_;
    ChartCanvas* canvas_;
};

}  // namespace quendar::app
