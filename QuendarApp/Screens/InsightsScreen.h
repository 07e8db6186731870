#pragma once
// The insights screen: everything that stands out in the filtered range, the active findings with
// a dismiss control each and, when some are dismissed, a "Dismissed" card to restore them from.
// Dismissing and restoring move rows between the two at once, without a reload.

#include "Components/InsightRow.h"
#include "Data/InsightRecords.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace quendar::app {

class AppModel;
class CardSurface;
class CollapsibleCard;
class ScreenLoadView;
class WrappingText;

namespace InsightsTexts {
inline const QString note = QStringLiteral("Computed on this computer from your logs. Figures are estimates at public API rates.");
inline const QString allDismissed =
    QStringLiteral("Every finding in this range is dismissed. Restore one below to see it here again.");
inline const QString emptyTitle = QStringLiteral("Nothing stands out");
inline const QString emptyMessage = QStringLiteral(
    "Findings appear here when something in this range is worth a look: spikes, expensive sessions, model shifts and cache "
    "changes.");
// "<n> hidden from this list and from Overview".
QString dismissedSubtitle(size_t count);
}  // namespace InsightsTexts

// Full-form rows of one list, a hairline between neighbours.
class InsightList : public QWidget {
    Q_OBJECT

public:
    InsightList(AppModel& model, InsightRow::Dismissal dismissal, QWidget* parent = nullptr);

    void setInsights(const std::vector<Insight>& insights);
    const std::vector<InsightRow*>& rows() const { return rows_; }
    int dividerCount() const { return static_cast<int>(dividers_.size()); }

private:
    AppModel& model_;
    InsightRow::Dismissal dismissal_;
    QVBoxLayout* layout_;
    std::vector<InsightRow*> rows_;
    std::vector<QWidget*> dividers_;
};

class InsightsContent : public QWidget {
    Q_OBJECT

public:
    explicit InsightsContent(AppModel& model, QWidget* parent = nullptr);

    void setInsights(std::vector<Insight> insights);

    InsightList* activeList() const { return active_; }
    InsightList* dismissedList() const { return dismissed_; }
    // Whether the all-dismissed text stands where the active list would.
    bool showsAllDismissed() const;
    // Shown only while some insight is dismissed.
    CollapsibleCard* dismissedCard() const { return dismissedCard_; }

private:
    void redraw();

    AppModel& model_;
    std::vector<Insight> insights_;
    CardSurface* activeSurface_;
    InsightList* active_;
    CardSurface* allDismissedSurface_;
    CollapsibleCard* dismissedCard_;
    InsightList* dismissed_;
};

class InsightsScreen : public QWidget {
    Q_OBJECT

public:
    explicit InsightsScreen(AppModel& model, QWidget* parent = nullptr);

    ScreenLoadView* loadView() const { return loadView_; }
    InsightsContent* content() const { return content_; }

private:
    ScreenLoadView* loadView_;
    InsightsContent* content_;
};

}  // namespace quendar::app
