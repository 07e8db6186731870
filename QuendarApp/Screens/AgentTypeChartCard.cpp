/*
 * Draws token totals per agent type on a canvas and tracks the type under the pointer. New types
 * and hover changes both end in refresh(), which hands the canvas a new scene builder, so the
 * drawing follows the current members.
 */
#include "Screens/AgentTypeChartCard.h"

#include "Components/ChartCanvas.h"
#include "Components/SmallComponents.h"
#include "Export/ExportMenu.h"
#include "Screens/AgentRules.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

AgentTypeChartCard::AgentTypeChartCard(QWidget* parent)
    : CollapsibleCard(QStringLiteral("Tokens by agent type"), QStringLiteral("Stacked by token kind"), QStringLiteral("agents.types"), parent),
      canvas_(new ChartCanvas) {
    auto* accessory = new QWidget;
    auto* row = new QHBoxLayout(accessory);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new TokenLegend({TokenKind::input, TokenKind::output, TokenKind::cacheRead, TokenKind::cacheWrite}));
    row->addWidget(new ExportMenu(ExportKind::agentTypes));
    setAccessory(accessory);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(canvas_);
    setContent(body);
    canvas_->setTooltipHost(this);
    canvas_->setAccessibleName(QStringLiteral("Tokens by agent type"));
    // The index is a position in types_, checked before use. The type's name is stored instead, so
    // a selection still means the same type after setTypes brings another order.
    connect(canvas_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> index) {
        if (index && *index >= 0 && *index < static_cast<int>(types_.size())) {
            selectedType_ = types_[static_cast<size_t>(*index)].type;
        } else {
            selectedType_.reset();
        }
        refresh();
    });
    refresh();
}

void AgentTypeChartCard::setTypes(std::vector<AgentTypeUsage> types) {
    types_ = std::move(types);
    refresh();
}

void AgentTypeChartCard::refresh() {
    canvas_->setChartHeight(AgentTypeChart::height(types_.size()));
    canvas_->setAccessibleDescription(AgentTypeChart::accessibilityValue(types_));
    // The types go in by pointer to the member, which stays valid when setTypes replaces its
    // contents, but the selected type is copied. A hover change therefore needs a new builder.
    const AgentTypeChart::SceneInput input{&types_, selectedType_};
    canvas_->setSceneBuilder([input](const QSizeF& size) { return AgentTypeChart::scene(input, size); });
}

}  // namespace quendar::app
