#pragma once
// The activity screen: when and how regularly the user works. Four tiles (active days, current and
// longest streaks, busiest day), the hourly profile, a year of days as a heat map and the weekday
// by hour grid; a picker in the page header buckets days and hours in local time or in UTC.

#include "Data/ActivityRecords.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace quendar::app {

class TileGridLayout;

class AppModel;
class HourlyActivityCard;
class ScreenLoadView;
class SegmentedPicker;
class StatTile;
class WeekdayHourCard;
class YearHeatmapCard;

// Commits the filter with the chosen zone at once (not through the staged edit).
class TimeZonePicker : public QWidget {
    Q_OBJECT

public:
    explicit TimeZonePicker(AppModel& model, QWidget* parent = nullptr);

    SegmentedPicker* picker() const { return picker_; }

private:
    AppModel& model_;
    SegmentedPicker* picker_;
};

class StreakTiles : public QWidget {
    Q_OBJECT

public:
    explicit StreakTiles(QWidget* parent = nullptr);

    void setData(const ActivityData& data, const core::ZoneClock& clock);
    const std::vector<StatTile*>& tiles() const { return tiles_; }

private:
    TileGridLayout* row_;
    std::vector<StatTile*> tiles_;
};

class ActivityContent : public QWidget {
    Q_OBJECT

public:
    explicit ActivityContent(AppModel& model, QWidget* parent = nullptr);

    void setData(const ActivityData& data);

    StreakTiles* streaks() const { return streaks_; }
    HourlyActivityCard* hourly() const { return hourly_; }
    YearHeatmapCard* year() const { return year_; }
    WeekdayHourCard* weekdayHour() const { return grid_; }
    // What the hourly card was told about the zone.
    QString zoneName() const { return zoneName_; }

private:
    void redraw();

    AppModel& model_;
    ActivityData data_;
    bool hasData_ = false;
    QString zoneName_;
    StreakTiles* streaks_;
    HourlyActivityCard* hourly_;
    YearHeatmapCard* year_;
    WeekdayHourCard* grid_;
};

class ActivityScreen : public QWidget {
    Q_OBJECT

public:
    explicit ActivityScreen(AppModel& model, QWidget* parent = nullptr);

    ScreenLoadView* loadView() const { return loadView_; }
    ActivityContent* content() const { return content_; }
    TimeZonePicker* timeZonePicker() const { return picker_; }

private:
    ScreenLoadView* loadView_;
    ActivityContent* content_;
    TimeZonePicker* picker_;
};

}  // namespace quendar::app
