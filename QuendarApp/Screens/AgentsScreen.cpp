/*
 * Shows subagent usage for a range as tiles, a chart and a table of runs. The load view passes
 * loaded data to AgentsContent::setData, which keeps a copy and fills all three parts. A search
 * change reruns only narrow(), which filters that copy again for the table and leaves tiles and
 * chart on the whole record.
 */
#include "Screens/AgentsScreen.h"

#include "Components/Card.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/TileGrid.h"
#include "Components/StatTile.h"
#include "Components/StateViews.h"
#include "Components/WhenShown.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/AgentRules.h"
#include "Screens/AgentRunTableCard.h"
#include "Screens/AgentTypeChartCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

const QString AgentsScreen::emptyTitle = QStringLiteral("No subagent runs in this range");
const QString AgentsScreen::emptyMessage = QStringLiteral("When a session delegates work to a subagent, its runs and their cost appear here.");

AgentsContent::AgentsContent(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), tileRow_(new TileGridLayout(12, 4)), chart_(new AgentTypeChartCard), runs_(new AgentRunTableCard(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    column->addLayout(tileRow_);
    column->addWidget(chart_);
    column->addWidget(runs_);
    connect(&model_, &AppModel::searchChanged, this, whenShown(this, [this] { narrow(); }));
}

void AgentsContent::setData(const AgentsData& data) {
    data_ = data;
    showTiles(*tileRow_, tiles_, AgentRules::tiles(data_));
    chart_->setTypes(data_.byType);
    narrow();
}

// Starts from the full list each time, so shortening the search text brings runs back.
void AgentsContent::narrow() { runs_->setRuns(AgentRules::narrowedRuns(data_.runs, model_.search())); }

// The content is created first because the update callback captures its pointer.
AgentsScreen::AgentsScreen(AppModel& model, QWidget* parent) : QWidget(parent), content_(new AgentsContent(model)) {
    ScreenLoadView::Parts<AgentsData> parts;
    parts.content = content_;
    parts.update = [content = content_](const AgentsData& data) { content->setData(data); };
    // Judged on the loaded runs, not the narrowed ones: a search without matches leaves an empty
    // table and not the empty state.
    parts.isEmpty = [](const AgentsData& data) { return data.runs.empty(); };
    parts.empty = new EmptyStateView(emptyTitle, emptyMessage, QStringLiteral("person.2"));
    loadView_ = new ScreenLoadView(model, Screen::agents, model.screens().agents(), std::move(parts));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ScreenPage(Screen::agents, loadView_));
}

}  // namespace quendar::app
