#pragma once
// The insights screen: everything that stands out in the filtered range, the active findings with
// a dismiss control each and, when some are dismissed, a "Dismissed" card to restore them from.
// Dismissing and restoring move rows between the two at once, without a reload: the moving row
// fades out where it was and in where it goes, with the quick motion (at once when motion is reduced).

#include "Components/InsightRow.h"
#include "Data/InsightRecords.h"
#include "Model/DismissedInsights.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QVariantAnimation;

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

    // `moves`: rows changing list by a dismissal or restore (none for a new load); those arriving
    // here fade in, those leaving fade out as a picture where they were.
    void setInsights(const std::vector<Insight>& insights, const DismissedInsights::Moves& moves = {});
    const std::vector<InsightRow*>& rows() const { return rows_; }
    int dividerCount() const { return static_cast<int>(dividers_.size()); }

    // The running fade of a row arriving here, or of the picture of one that left; null when none.
    const QVariantAnimation* arrivingFade(const std::string& id) const;
    const QVariantAnimation* leavingFade(const std::string& id) const;

private:
    void fadeIn(QWidget* holder, const std::string& id, int durationMs);
    void fadeOut(QWidget* holder, const std::string& id, int durationMs);

    AppModel& model_;
    InsightRow::Dismissal dismissal_;
    QVBoxLayout* layout_;
    std::vector<InsightRow*> rows_;
    std::vector<QWidget*> dividers_;
    std::map<std::string, QPointer<QVariantAnimation>> arriving_;
    std::map<std::string, QPointer<QVariantAnimation>> leaving_;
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
    void redraw(const DismissedInsights::Moves& moves = {});
    void dismissalsChanged();

    AppModel& model_;
    std::vector<Insight> insights_;
    DismissedInsights shownDismissals_;  // the set the lists were last split by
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
