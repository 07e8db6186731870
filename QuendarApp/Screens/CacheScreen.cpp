/*
 * Lays out the cache page and keeps its cards in step with the loaded record and the filter's
 * calendar. A load passes its record to setData, which fills the split and the two tables directly
 * and leaves the trend and the tiles to redraw, because those two also depend on the calendar. A
 * filter change runs redraw alone, over the record already held. CacheScreen wires this content to
 * the model's cache loader and supplies the view for a record judged empty.
 */
#include "Screens/CacheScreen.h"

#include "Components/Card.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/TileGrid.h"
#include "Components/TextLine.h"
#include "Components/WhenShown.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/CacheBreakdownCard.h"
#include "Screens/CacheScreenRules.h"
#include "Screens/CacheSplitCard.h"
#include "Screens/CacheTrendCard.h"
#include "Style/Typography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

CacheContent::CacheContent(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      tileRow_(new TileGridLayout(12, 4)),
      trend_(new CacheTrendCard),
      split_(new CacheSplitCard),
      byModel_(new CacheBreakdownCard(QStringLiteral("cache.models"), QStringLiteral("Hit rate by model"), QStringLiteral("Model"))),
      byProject_(new CacheBreakdownCard(QStringLiteral("cache.projects"), QStringLiteral("Hit rate by project"), QStringLiteral("Project"))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    column->addLayout(tileRow_);
    column->addWidget(trend_);
    column->addWidget(split_);
    column->addWidget(byModel_);
    column->addWidget(byProject_);
    auto* note = new WrappingText(footnote, Typo::caption(), Ink(Palette::secondaryText));
    column->addWidget(note);
    // The calendar follows the filter's zone at once; the record for it follows with the load.
    connect(&model_, &AppModel::filterChanged, this, whenShown(this, [this] { redraw(); }));
}

void CacheContent::setData(const CacheData& data) {
    data_ = data;
    // Has to be set before redraw is called below, which returns early without it.
    hasData_ = true;
    split_->setData(data_);
    byModel_->setRows(data_.byModel);
    byProject_->setRows(data_.byProject);
    redraw();
}

// Recomputes just the parts that depend on the calendar, so a filter change leaves the tables and
// the split as they are.
void CacheContent::redraw() {
    if (!hasData_) return;
    const core::ZoneClock calendar = model_.filter().clock();
    trend_->setPoints(data_.trend, calendar);
    const std::vector<StatTileContent> contents = CacheScreenRules::tiles(data_, model_.today(), calendar);
    // Unchanged figures keep the existing tiles. The size check covers the case where the contents
    // match but the tiles for them haven't been made, as the two lists are kept separately.
    if (contents == shownTiles_ && tiles_.size() == contents.size()) return;
    shownTiles_ = contents;
    // Takes the tile list along with the layout, so later calls work from the tiles shown last.
    showTiles(*tileRow_, tiles_, contents);
}

CacheScreen::CacheScreen(AppModel& model, QWidget* parent) : QWidget(parent), content_(new CacheContent(model)) {
    ScreenLoadView::Parts<CacheData> parts;
    parts.content = content_;
    parts.update = [content = content_](const CacheData& data) { content->setData(data); };
    // Decides from the loaded record, not from the filter, whether the no-usage view applies.
    parts.isEmpty = [](const CacheData& data) { return CacheScreenRules::isEmpty(data); };
    parts.empty = new NoUsageView(model);
    loadView_ = new ScreenLoadView(model, Screen::cache, model.screens().cache(), std::move(parts));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ScreenPage(Screen::cache, loadView_));
}

}  // namespace quendar::app
