#pragma once
// The activity screen's "By hour of day" card: average turns per local hour (with the peak-demand
// hours shaded and a hover box per hour) over the average output tokens per hour, averaged over
// calendar days or over active days only.

#include "Components/CollapsibleCard.h"
#include "Data/ActivityRecords.h"
#include "Style/ChartScene.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quendar::app {

class ChartCanvas;
class SegmentedPicker;
class WrappingText;

namespace HourlyActivityChart {

inline const QString activeDaysOnlyKey = QStringLiteral("activity.hourly.activeDaysOnly");

// The day count averaged over, raised to 1.
int64_t divisor(const ActivityData& data, bool activeDaysOnly);
// "Average per calendar day · 30 days · UTC".
QString subtitle(const ActivityData& data, bool activeDaysOnly, const QString& zoneName);
// Runs of consecutive peak hours, never wrapping from 23 to 0.
std::vector<std::pair<int, int>> peakRuns(const std::set<int>& peakHours);
// "Busiest hour 09:00 with 2.5 turns per day"; empty without hours.
QString peakSummary(const std::vector<HourlyActivity>& hourly, int64_t divisor);
QString zoneNote(const QString& zoneName);
// "%02d:00".
QString hourText(int hour);
ChartTooltip tooltip(const HourlyActivity& hour, int64_t divisor);
QString turnsAxisLabel(double value);

struct SceneInput {
    const ActivityData* data = nullptr;
    int64_t divisor = 1;
    std::optional<int> selectedHour;
    double leadingInset = 0;
};
ValueAxis turnsAxis(const ActivityData& data, int64_t divisor);
ValueAxis outputAxis(const ActivityData& data, int64_t divisor);
// Hit regions carry the hour.
ChartScene turnsScene(const SceneInput& input, const QSizeF& size);
ChartScene outputScene(const SceneInput& input, const QSizeF& size);

}  // namespace HourlyActivityChart

class HourlyActivityCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit HourlyActivityCard(QWidget* parent = nullptr);

    void setData(ActivityData data, QString zoneName);
    bool activeDaysOnly() const;
    std::optional<int> selectedHour() const { return selectedHour_; }
    ChartCanvas* turnsChart() const { return turnsCanvas_; }
    ChartCanvas* outputChart() const { return outputCanvas_; }

private:
    void refresh();

    ActivityData data_;
    QString zoneName_;
    std::optional<int> selectedHour_;
    SegmentedPicker* picker_;
    WrappingText* note_;
    ChartCanvas* turnsCanvas_;
    ChartCanvas* outputCanvas_;
};

}  // namespace quendar::app
