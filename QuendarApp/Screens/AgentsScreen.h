#pragma once
// The agents screen: what subagents used in the range. Four tiles, tokens by agent type and the
// table of runs; the window's search text narrows the table only, on the spot. A range without
// runs shows its own empty state.

#include "Data/AgentRecords.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace quendar::app {

class TileGridLayout;

class AgentRunTableCard;
class AgentTypeChartCard;
class AppModel;
class EmptyStateView;
class ScreenLoadView;
class StatTile;

class AgentsContent : public QWidget {
    Q_OBJECT

public:
    explicit AgentsContent(AppModel& model, QWidget* parent = nullptr);

    void setData(const AgentsData& data);

    const std::vector<StatTile*>& tiles() const { return tiles_; }
    AgentTypeChartCard* typeChart() const { return chart_; }
    AgentRunTableCard* runTable() const { return runs_; }

private:
    void narrow();

    AppModel& model_;
    AgentsData data_;
    TileGridLayout* tileRow_;
    std::vector<StatTile*> tiles_;
    AgentTypeChartCard* chart_;
    AgentRunTableCard* runs_;
};

class AgentsScreen : public QWidget {
    Q_OBJECT

public:
    static const QString emptyTitle;
    static const QString emptyMessage;

    explicit AgentsScreen(AppModel& model, QWidget* parent = nullptr);

    ScreenLoadView* loadView() const { return loadView_; }
    AgentsContent* content() const { return content_; }

private:
    ScreenLoadView* loadView_;
    AgentsContent* content_;
};

}  // namespace quendar::app
