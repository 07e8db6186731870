#pragma once
// The overview: the headline figures with their change against the previous period, the estimate
// note, daily usage, this month's budget beside the top insights, and the model share beside the
// top projects, for the committed filter. An empty period shows the no-usage view.

#include "Components/StatTile.h"
#include "Data/OverviewRecords.h"
#include "Screens/OverviewRules.h"

#include <QWidget>

#include <vector>

class QGridLayout;

namespace quendar::app {

class TileGridLayout;

class AppModel;
class BudgetSummaryCard;
class DailyUsageCard;
class ModelShareSummaryCard;
class ScreenLoadView;
class TopInsightsCard;
class TopProjectsCard;

// The headline tiles in four equal columns at every width (a narrow window shrinks the figures
// and shortens the texts), further tiles on further rows of four.
class HeadlineGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int columns = 4;
    static constexpr int spacing = 12;

    explicit HeadlineGrid(QWidget* parent = nullptr);

    void setMetrics(const std::vector<HeadlineMetric>& metrics, const OverviewRules::GridCaptions& captions);
    const std::vector<StatTile*>& tiles() const { return tiles_; }
    TileGridLayout* grid() const { return grid_; }

private:
    TileGridLayout* grid_;
    std::vector<StatTile*> tiles_;
    std::vector<StatTileContent> shown_;
};

class OverviewContent : public QWidget {
    Q_OBJECT

public:
    explicit OverviewContent(AppModel& model, QWidget* parent = nullptr);

    void setData(const OverviewData& data);

    HeadlineGrid* headlines() const { return headlines_; }
    DailyUsageCard* dailyUsage() const { return daily_; }
    BudgetSummaryCard* budget() const { return budget_; }
    TopInsightsCard* insights() const { return insights_; }
    ModelShareSummaryCard* modelShare() const { return modelShare_; }
    TopProjectsCard* topProjects() const { return topProjects_; }

private:
    void redraw();

    AppModel& model_;
    OverviewData data_;
    bool hasData_ = false;
    HeadlineGrid* headlines_;
    DailyUsageCard* daily_;
    BudgetSummaryCard* budget_;
    TopInsightsCard* insights_;
    ModelShareSummaryCard* modelShare_;
    TopProjectsCard* topProjects_;
};

class OverviewScreen : public QWidget {
    Q_OBJECT

public:
    explicit OverviewScreen(AppModel& model, QWidget* parent = nullptr);

    ScreenLoadView* loadView() const { return loadView_; }
    OverviewContent* content() const { return content_; }

private:
    ScreenLoadView* loadView_;
    OverviewContent* content_;
};

}  // namespace quendar::app
