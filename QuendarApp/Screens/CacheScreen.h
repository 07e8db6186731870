#pragma once
// The cache screen: how well prompt caching worked in the filtered range and what it was worth. The
// hit rate and the money tiles, the daily trend, the split of cache writes by lifetime, and the hit
// rate by model and by project; a range without a day of cache use shows the no-usage view.

#include "Components/StatTile.h"
#include "Data/CacheRecords.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace quendar::app {

class TileGridLayout;

class AppModel;
class CacheBreakdownCard;
class CacheSplitCard;
class CacheTrendCard;
class ScreenLoadView;

class CacheContent : public QWidget {
    Q_OBJECT

public:
    static inline const QString footnote =
        QStringLiteral("Models without a price count toward tokens and hit rates; their money columns show \u201C\u2014\u201D.");

    explicit CacheContent(AppModel& model, QWidget* parent = nullptr);

    void setData(const CacheData& data);

    const std::vector<StatTile*>& tiles() const { return tiles_; }
    CacheTrendCard* trend() const { return trend_; }
    CacheSplitCard* split() const { return split_; }
    CacheBreakdownCard* byModel() const { return byModel_; }
    CacheBreakdownCard* byProject() const { return byProject_; }

private:
    void redraw();

    AppModel& model_;
    CacheData data_;
    bool hasData_ = false;
    TileGridLayout* tileRow_;
    std::vector<StatTile*> tiles_;
    std::vector<StatTileContent> shownTiles_;
    CacheTrendCard* trend_;
    CacheSplitCard* split_;
    CacheBreakdownCard* byModel_;
    CacheBreakdownCard* byProject_;
};

class CacheScreen : public QWidget {
    Q_OBJECT

public:
    explicit CacheScreen(AppModel& model, QWidget* parent = nullptr);

    ScreenLoadView* loadView() const { return loadView_; }
    CacheContent* content() const { return content_; }

private:
    ScreenLoadView* loadView_;
    CacheContent* content_;
};

}  // namespace quendar::app
