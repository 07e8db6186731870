#pragma once
// "Tokens by agent type": one horizontal bar per agent type, stacked by token kind, with the
// type's tokens, cost and runs after the bar and a hover box for the type under the pointer.

#include "Components/CollapsibleCard.h"
#include "Data/AgentRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace quendar::app {

class ChartCanvas;

class AgentTypeChartCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit AgentTypeChartCard(QWidget* parent = nullptr);

    void setTypes(std::vector<AgentTypeUsage> types);
    const std::optional<std::string>& selectedType() const { return selectedType_; }
    ChartCanvas* chart() const { return canvas_; }

private:
    void refresh();

    std::vector<AgentTypeUsage> types_;
    std::optional<std::string> selectedType_;
    ChartCanvas* canvas_;
};

}  // namespace quendar::app
