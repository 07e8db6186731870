/*
 * Lists the insights it is given, minus the dismissed ones, and falls back to a short text when
 * none remain. New insights and changes to the model's dismissed set both lead to `rebuild`, which
 * replaces every row and decides whether the text shows. The card never stores the filtered list,
 * so an insight that is no longer dismissed comes back at the next rebuild.
 */
#include "Components/TopInsightsCard.h"

#include "Components/InsightRow.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Style/Typography.h"

#include <QVBoxLayout>

namespace quendar::app {

namespace TopInsights {

std::vector<Insight> active(const std::vector<Insight>& insights, const std::set<std::string>& dismissedIds) {
    std::vector<Insight> shown;
    for (const Insight& insight : insights)
        if (!dismissedIds.contains(insight.id)) shown.push_back(insight);
    return shown;
}

}  // namespace TopInsights

TopInsightsCard::TopInsightsCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Insights"), QStringLiteral("Computed on this computer"), QStringLiteral("overview.insights"), parent),
      model_(model),
      body_(new QWidget),
      list_(new QVBoxLayout),
      nothing_(new WrappingText(TopInsights::emptyText, Typo::body(), Ink(Palette::secondaryText))) {
    setAccessory(new CardLink(QStringLiteral("See all"), [this] { model_.setScreen(Screen::insights); }));
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(16);
    column->addLayout(list_);
    column->addWidget(nothing_);
    // Takes up spare height so that the rows stay at the top.
    column->addStretch(1);
    setContent(body_);
    connect(&model_, &AppModel::dismissedInsightsChanged, this, &TopInsightsCard::rebuild);
    rebuild();
}

void TopInsightsCard::setInsights(std::vector<Insight> insights) {
    // Equal insights keep their rows, so a repeated update does not replace widgets in use.
    if (insights == insights_) return;
    insights_ = std::move(insights);
    rebuild();
}

// `isHidden` reads the text's own flag; `isVisible` would also be false whenever the card or a
// parent is not on screen.
bool TopInsightsCard::showsNothingText() const { return !nothing_->isHidden(); }

void TopInsightsCard::rebuild() {
    // Rows go later: the one whose control was pressed may still be handling it.
    for (InsightRow* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const Insight& insight : TopInsights::active(insights_, model_.dismissedInsights().ids)) {
        auto* row = new InsightRow(model_, insight, true, std::nullopt);
        list_->addWidget(row);
        rows_.push_back(row);
    }
    nothing_->setVisible(rows_.empty());
}

}  // namespace quendar::app
