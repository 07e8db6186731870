/*
 * Lays out the overview and feeds its cards from one stored record. The load view passes a loaded
 * record to OverviewContent::setData, which keeps it and calls redraw; a filter change calls
 * redraw again on the same record, so dates follow the new zone before the next load is done.
 * HeadlineGrid turns the metrics into tile contents and touches its tiles only when those contents
 * differ. OverviewRules decides the texts and whether the period is empty.
 */
#include "Screens/OverviewScreen.h"

#include "Components/BudgetSummaryCard.h"
#include "Components/Card.h"
#include "Components/DailyUsageCard.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Components/TileGrid.h"
#include "Components/TopInsightsCard.h"
#include "Components/WhenShown.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/OverviewSummaryCards.h"
#include "Style/Typography.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

HeadlineGrid::HeadlineGrid(QWidget* parent) : QWidget(parent), grid_(new TileGridLayout(spacing, columns, this)) {}

void HeadlineGrid::setMetrics(const std::vector<HeadlineMetric>& metrics, const OverviewRules::GridCaptions& captions) {
    std::vector<StatTileContent> contents;
    for (const HeadlineMetric& metric : metrics) contents.push_back(OverviewRules::tile(metric, captions));
    // Comparing finished contents, not metrics, also catches a change in the captions alone, such
    // as another date range. When nothing differs the tiles are left untouched.
    if (contents == shown_ && tiles_.size() == contents.size()) return;
    shown_ = contents;
    showTiles(*grid_, tiles_, contents);
    // Tiles are named after the metric at the same index, so showTiles must leave them in the
    // order of the contents and no more of them than there are metrics.
    for (size_t index = 0; index < tiles_.size(); ++index) tiles_[index]->setObjectName(QString::fromUtf8(toString(metrics[index].kind).data()));
}

OverviewContent::OverviewContent(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      headlines_(new HeadlineGrid),
      daily_(new DailyUsageCard(SeriesVisibilityBinding{
          [&model] { return model.visibility(DailyUsageChart::chartKey.toStdString()); },
          [&model](const SeriesVisibility& visibility) { model.setVisibility(DailyUsageChart::chartKey.toStdString(), visibility); }})),
      budget_(new BudgetSummaryCard(model)),
      insights_(new TopInsightsCard(model)),
      modelShare_(new ModelShareSummaryCard(model)),
      topProjects_(new TopProjectsCard(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    column->addWidget(headlines_);

    // The icon and the text share one container so that the help set on it covers both. The text
    // takes the remaining width and is cut at its right end when the window is narrow.
    auto* note = new QWidget;
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(4);
    noteRow->addWidget(new SymbolView(QStringLiteral("info.circle"), 11, Ink(Palette::secondaryText)), 0, Qt::AlignVCenter);
    auto* noteText = new TextLine(OverviewRules::estimateNote(), Typo::caption(), Ink(Palette::secondaryText));
    noteText->setElideMode(Qt::ElideRight);
    noteRow->addWidget(noteText, 1);
    setPlainToolTip(note, OverviewRules::estimateHelp());
    column->addWidget(note);

    column->addWidget(daily_);
    // The row gives both cards one height, and the cards in the row below it are paired the same
    // way.
    auto* middle = new EqualHeightRow;
    middle->addItem(budget_);
    middle->addItem(insights_);
    column->addWidget(middle);
    auto* bottom = new EqualHeightRow;
    bottom->addItem(modelShare_);
    bottom->addItem(topProjects_);
    column->addWidget(bottom);

    connect(&model_, &AppModel::legendVisibilityChanged, daily_, &DailyUsageCard::legendVisibilityChanged);
    // The calendar follows the filter's zone at once; the record for it follows with the load.
    connect(&model_, &AppModel::filterChanged, this, whenShown(this, [this] { redraw(); }));
}

void OverviewContent::setData(const OverviewData& data) {
    data_ = data;
    // Set before redraw, which does nothing until a record has arrived.
    hasData_ = true;
    redraw();
}

void OverviewContent::redraw() {
    if (!hasData_) return;
    // One clock, taken from the current filter, serves the captions, the daily chart and the
    // budget, so their days are cut in the same zone.
    const core::ZoneClock clock = model_.filter().clock();
    headlines_->setMetrics(data_.headlines, OverviewRules::captions(data_, clock));
    daily_->setDays(data_.days, clock, data_.uncostedTokens);
    budget_->setData(data_.budget, data_.forecast, clock, model_.catalog().now);
    insights_->setInsights(data_.topInsights);
    modelShare_->setSlices(data_.modelShare);
    topProjects_->setProjects(data_.topProjects);
}

OverviewScreen::OverviewScreen(AppModel& model, QWidget* parent) : QWidget(parent), content_(new OverviewContent(model)) {
    ScreenLoadView::Parts<OverviewData> parts;
    parts.content = content_;
    parts.update = [content = content_](const OverviewData& data) { content->setData(data); };
    // Emptiness is judged by turns, so a record that lists days without a turn still brings up the
    // no-usage view.
    parts.isEmpty = [](const OverviewData& data) { return OverviewRules::isEmpty(data); };
    parts.empty = new NoUsageView(model);
    // Built in the body because the parts it takes need content_, which the initializer list
    // creates first.
    loadView_ = new ScreenLoadView(model, Screen::overview, model.screens().overview(), std::move(parts));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ScreenPage(Screen::overview, loadView_));
}

}  // namespace quendar::app
