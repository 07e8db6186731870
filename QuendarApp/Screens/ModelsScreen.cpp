/*
 * Builds the models screen and keeps its two charts, table and what-if card in step with the
 * loaded record, the filter and the legends. The load view passes a loaded record to setData,
 * which stores it, hands the table its rows and the what-if card its models, then calls redraw for
 * the parts that also depend on the filter. A filter change runs redraw alone on the stored
 * record. Legend state lives in AppModel under a chart key, so the charts read and write it
 * through bindings.
 */
#include "Screens/ModelsScreen.h"

#include "Components/Card.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/WhatIfCard.h"
#include "Components/WhenShown.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/ModelDonutCard.h"
#include "Screens/ModelMixCard.h"
#include "Screens/ModelTableCard.h"
#include "Screens/ModelsScreenRules.h"

#include <QPromise>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace quendar::app {

namespace {

// Both lambdas hold a reference to the model, which must therefore outlive the binding; the key is
// converted once and copied into them.
SeriesVisibilityBinding legendBinding(AppModel& model, const QString& chartKey) {
    const std::string key = chartKey.toStdString();
    return {[&model, key] { return model.visibility(key); },
            [&model, key](const SeriesVisibility& visibility) { model.setVisibility(key, visibility); }};
}

// Asks the current provider on the global pool; its failure or cancellation ends the future.
WhatIfCard::Request whatIfRequest(AppModel& model) {
    return [&model](const UsageFilter& filter, const WhatIfScenario& scenario, std::stop_token stop) {
        // The provider is looked up per request, and the task's shared_ptr copy keeps it alive
        // until the simulation ends, even if the model changes provider meanwhile. Filter and
        // scenario are copied too, because the references are not valid on the worker thread after
        // this call returns.
        std::shared_ptr<DashboardProviding> provider = model.provider();
        return QtConcurrent::run([provider, filter, scenario, stop](QPromise<WhatIfResult>& promise) {
            try {
                promise.addResult(provider->whatIf(filter, scenario, stop));
            } catch (...) {
                promise.setException(std::current_exception());
            }
        });
    };
}

}  // namespace

ModelsContent::ModelsContent(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      donut_(new ModelDonutCard(legendBinding(model, ModelsScreenRules::shareChartKey))),
      mix_(new ModelMixCard(legendBinding(model, ModelsScreenRules::mixChartKey))),
      table_(new ModelTableCard(model)),
      whatIf_(new WhatIfCard(whatIfRequest(model))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    auto* charts = new EqualHeightRow;
    charts->addItem(donut_);
    charts->addItem(mix_);
    column->addWidget(charts);
    column->addWidget(table_);
    column->addWidget(whatIf_);

    connect(&model_, &AppModel::legendVisibilityChanged, donut_, &ModelDonutCard::legendVisibilityChanged);
    connect(&model_, &AppModel::legendVisibilityChanged, mix_, &ModelMixCard::legendVisibilityChanged);
    // The calendar follows the filter's zone at once; the record for it follows with the load.
    connect(&model_, &AppModel::filterChanged, this, whenShown(this, [this] { redraw(); }));
    // Each change asks for the simulation again: not while the card is off screen.
    connect(&model_, &AppModel::dataVersionChanged, this,
            whenShown(whatIf_, [this] { whatIf_->setContext(model_.filter(), model_.dataVersion()); }));
}

void ModelsContent::setData(const ModelsData& data) {
    // The record is kept because a later filter change redraws from it without a new load. The
    // flag must be set before redraw, which returns at once without it.
    data_ = data;
    hasData_ = true;
    table_->setRows(data_.rows);
    // The what-if card gets its models before redraw passes it the filter and data version.
    std::vector<ModelInfo> models;
    for (const ModelUsageRow& row : data_.rows) models.push_back(row.model);
    whatIf_->setModels(std::move(models));
    redraw();
}

void ModelsContent::redraw() {
    // A filter change can arrive before the first record, when there is nothing to draw.
    if (!hasData_) return;
    // One map serves both charts, so a model has the same colour in the donut and the mix.
    const ModelsScreenRules::ColorMap colors = ModelsScreenRules::colors(data_.share);
    donut_->setSlices(data_.share, colors);
    mix_->setData(data_, colors, model_.filter().clock());
    whatIf_->setContext(model_.filter(), model_.dataVersion());
}

ModelsScreen::ModelsScreen(AppModel& model, QWidget* parent) : QWidget(parent), content_(new ModelsContent(model)) {
    ScreenLoadView::Parts<ModelsData> parts;
    parts.content = content_;
    parts.update = [content = content_](const ModelsData& data) { content->setData(data); };
    parts.isEmpty = [](const ModelsData& data) { return data.rows.empty(); };
    parts.empty = new NoUsageView(model);
    loadView_ = new ScreenLoadView(model, Screen::models, model.screens().models(), std::move(parts));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ScreenPage(Screen::models, loadView_));
}

}  // namespace quendar::app
