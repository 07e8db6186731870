#pragma once
// The overview's insights card: the top insights of the range that the user has not dismissed,
// as compact rows, or "Nothing stands out in this range." when none is left. It shows no more than
// it is given: a dismissed one leaves a gap rather than pulling in a fourth.

#include "Components/CollapsibleCard.h"
#include "Data/InsightRecords.h"

#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace quendar::app {

class AppModel;
class InsightRow;

namespace TopInsights {
inline const QString emptyText = QStringLiteral("Nothing stands out in this range.");
// The insights whose ids are not dismissed, in the given order.
std::vector<Insight> active(const std::vector<Insight>& insights, const std::set<std::string>& dismissedIds);
}  // namespace TopInsights

class TopInsightsCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit TopInsightsCard(AppModel& model, QWidget* parent = nullptr);

    void setInsights(std::vector<Insight> insights);
    const std::vector<InsightRow*>& rows() const { return rows_; }
    // Whether the "nothing stands out" text is what the card shows.
    bool showsNothingText() const;

private:
    void rebuild();

    AppModel& model_;
    std::vector<Insight> insights_;
    QWidget* body_;
    QVBoxLayout* list_;
    QWidget* nothing_;
    std::vector<InsightRow*> rows_;
};

}  // namespace quendar::app
