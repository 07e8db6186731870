/*
 * Shows one of two states, chosen by whether PlanEditing::isPriced accepts the plan: figures with
 * a chart, or an invitation to choose a plan. setData stores the plan and months and passes the
 * plan to the editor, then refresh derives the texts, the visibility and the chart's scene builder
 * from those two fields. The text and scene functions keep no state and take what they need as
 * arguments. Edits travel the other way, from the editor's callback through save to the provider,
 * and the stored plan stays as it was until setData brings a new one.
 */
#include "Screens/PlanValueCard.h"

#include "Components/ChartCanvas.h"
#include "Components/PlanEditorFields.h"
#include "Components/ShownAnew.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Model/ProviderCall.h"
#include "Style/CalendarText.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/GuiTask.h"
#include "Support/SaveQueue.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace PlanValueText {

// Divides without a check of its own, so the price must not be zero; refresh calls it only for a
// priced plan. With 61.37 and 20 the quotient is 3.0685, shown as 3.1×.
QString multiple(double apiValue, double monthlyPrice) {
    return QString::fromStdString(Fmt::decimal(apiValue / monthlyPrice, 1, 1)) + QStringLiteral("\u00D7");
}

QString summary(const PlanMonth& month, const PlanSettings& plan) {
    return QStringLiteral("This month so far: ") + QString::fromStdString(Fmt::currency(month.apiValue)) +
           QStringLiteral(" of API-equivalent usage for ") + QString::fromStdString(Fmt::currency(plan.monthlyPrice)) +
           QStringLiteral(" on ") + QString::fromStdString(plan.displayName()) + QStringLiteral(".");
}

// The star goes to the same months whose bars the chart draws paler.
QString monthLabel(const PlanMonth& month) {
    return CalendarText::day(month.monthStart, "MMM") + (month.isPartial ? QStringLiteral("*") : QString());
}

}  // namespace PlanValueText

namespace PlanValueChart {

namespace {

QString compactMoney(double value) { return QString::fromStdString(Fmt::currencyCompact(value)); }

}  // namespace

ChartScene scene(const std::vector<PlanMonth>& months, double monthlyPrice, const QSizeF& size) {
    ChartScene scene;
    // The maximum starts from the price, so the price rule stays on the plot even when the months
    // are worth less: values of 5 and 12 against a price of 20 give 20. Non-finite values are
    // passed over, since a single infinity would leave no usable axis.
    double highest = std::isfinite(monthlyPrice) ? monthlyPrice : 0;
    for (const PlanMonth& month : months) {
        if (std::isfinite(month.apiValue)) highest = std::max(highest, month.apiValue);
    }
    const ValueAxis axis = ValueAxis::quiet(0, highest, ChartMath::AxisValue::currency);
    const QFontMetricsF caption(Typo::caption());
    const double labelsHeight = caption.height() + 6;
    const double top = caption.height() + 6;  // room for the value above the tallest bar
    const double leading = axis.labelWidth + ValueAxis::labelGap;
    // Room for one caption and its gap comes off at the top and at the bottom: with a caption 14
    // high and a size 180 high, the plot runs from 20 to 160. The clamps keep a very small size
    // from giving a negative width or height.
    const QRectF plot(leading, top, std::max(0.0, size.width() - leading - 1), std::max(0.0, size.height() - top - labelsHeight));
    axis.append(scene, plot);
    const LinearScale y = axis.scale(plot.bottom(), plot.top());

    const BandScale bands{static_cast<int>(months.size()), plot.left(), plot.right(), 0, 0};
    for (size_t index = 0; index < months.size(); ++index) {
        const PlanMonth& month = months[index];
        // A negative or non-finite value counts as 0, so its bar lies flat on the base line.
        const double value = std::isfinite(month.apiValue) ? std::max(0.0, month.apiValue) : 0;
        const double center = bands.center(static_cast<int>(index));
        const double width = bands.bandwidth() * 0.5;
        const double barTop = y.map(value);
        scene.add(SceneRect{QRectF(center - width / 2, barTop, width, plot.bottom() - barTop),
                            Ink(Palette::accent, month.isPartial ? 0.45 : 1.0), 3});
        scene.add(SceneText{compactMoney(month.apiValue), Typo::caption(), Ink(Palette::secondaryText),
                            QPointF(center, barTop - 4), Qt::AlignHCenter | Qt::AlignBottom});
        scene.add(SceneText{PlanValueText::monthLabel(month), Typo::caption(), Ink(Palette::secondaryText),
                            QPointF(center, plot.bottom() + 6), Qt::AlignHCenter | Qt::AlignTop, bands.step()});
    }

    // Added after the bars, so that the dashes stay visible across those that rise above the
    // price.
    const double rule = y.map(monthlyPrice);
    scene.add(SceneLine{QLineF(plot.left(), rule, plot.right(), rule), Ink(Palette::secondaryText), 1, {3, 3}});
    const QString paid = QStringLiteral("You pay ") + compactMoney(monthlyPrice);
    // A low price puts its note across the first bar: a chip of the card's fill keeps it readable.
    const QRectF note(plot.left(), rule - 2 - caption.height(), caption.horizontalAdvance(paid), caption.height());
    // For a rule at 100 and a caption 14 high, the note spans 84 to 98 and the chip 83 to 99, just
    // short of the rule. The chip has to be added before the text, or it would cover it.
    scene.add(SceneRect{note.adjusted(-3, -1, 3, 1), Ink(Palette::cardFill), 3});
    scene.add(SceneText{paid, Typo::caption(), Ink(Palette::secondaryText), QPointF(plot.left(), rule - 2),
                        Qt::AlignLeft | Qt::AlignBottom});
    return scene;
}

}  // namespace PlanValueChart

PlanValueCard::PlanValueCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Plan value"), QStringLiteral("API-equivalent value of your usage versus what you pay"),
                      QStringLiteral("budget.plan"), parent),
      model_(model),
      editor_(new PlanEditorFields(PlanSettings{}, [this](const PlanSettings& plan) { save(plan); })),
      summary_(new QWidget),
      multiple_(figureStyled(QString(), Typo::figureLarge())),
      sentence_(new WrappingText(QString(), Typo::caption(), Ink(Palette::secondaryText))),
      error_(new WrappingText(QString(), Typo::caption(), Ink(Palette::critical))),
      chart_(new ChartCanvas),
      prompt_(new QWidget) {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);

    auto* left = new QWidget;
    left->setFixedWidth(280);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(12);
    leftColumn->addWidget(editor_);
    auto* summaryColumn = new QVBoxLayout(summary_);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(4);
    summaryColumn->addWidget(multiple_);
    summaryColumn->addWidget(sentence_);
    leftColumn->addWidget(summary_);
    leftColumn->addWidget(error_);
    leftColumn->addStretch(1);
    row->addWidget(left, 0, Qt::AlignTop);

    chart_->setChartHeight(chartHeight);
    chart_->setAccessibleName(QStringLiteral("API-equivalent value per month"));
    row->addWidget(chart_, 1, Qt::AlignTop);

    auto* promptColumn = new QVBoxLayout(prompt_);
    promptColumn->setContentsMargins(0, 0, 0, 0);
    promptColumn->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new SymbolView(QStringLiteral("creditcard"), 15, Ink(Palette::primaryText)));
    heading->addWidget(new TextLine(QStringLiteral("Choose your plan"), Typo::cardTitle()));
    heading->addStretch(1);
    promptColumn->addLayout(heading);
    auto* invitation = new WrappingText(
        QStringLiteral("Pick the subscription you pay for, or enter a custom plan and its monthly price, to compare it with "
                       "the API-equivalent value of your usage each month."),
        Typo::label(), Ink(Palette::secondaryText));
    invitation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    promptColumn->addWidget(invitation);
    promptColumn->addStretch(1);
    // The chart and the prompt share this place in the row; refresh shows exactly one of them.
    row->addWidget(prompt_, 1, Qt::AlignTop);

    setContent(body);
    // Without an explicit hide the empty label would appear together with its parent.
    error_->hide();
    ShownAnew::onShownAnew(this, [this] { error_->hide(); });
    // Comes after the layouts and setContent because it sets visibility: a widget shown while it
    // has no parent opens as a window of its own.
    refresh();
}

void PlanValueCard::setData(const PlanSettings& plan, std::vector<PlanMonth> months) {
    plan_ = plan;
    months_ = std::move(months);
    editor_->setPlan(plan_);
    refresh();
}

std::optional<QString> PlanValueCard::error() const {
    // isHidden reads the label's own flag, so a failure still counts while the card or its screen
    // is out of view, when isVisible would be false.
    if (error_->isHidden()) return std::nullopt;
    return error_->text();
}

bool PlanValueCard::showsChart() const { return PlanEditing::isPriced(plan_); }

void PlanValueCard::refresh() {
    const bool priced = PlanEditing::isPriced(plan_);
    // A priced plan without months gets the chart's axis and price rule but no summary, as back()
    // needs a non-empty vector. The current month must come last, since the sentence calls it
    // "this month".
    summary_->setVisible(priced && !months_.empty());
    if (priced && !months_.empty()) {
        multiple_->setText(PlanValueText::multiple(months_.back().apiValue, plan_.monthlyPrice));
        sentence_->setText(PlanValueText::summary(months_.back(), plan_));
    }
    chart_->setVisible(priced);
    prompt_->setVisible(!priced);
    // The builder holds copies instead of reading the card's fields, so a redraw at another size
    // uses the data it was made for. Each change of data therefore needs a new builder.
    const std::vector<PlanMonth> months = months_;
    const double price = plan_.monthlyPrice;
    chart_->setSceneBuilder([months, price](const QSizeF& size) { return PlanValueChart::scene(months, price, size); });
}

void PlanValueCard::save(const PlanSettings& plan) {
    // The task holds its own reference to the provider and its own copy of the plan, so both
    // outlive this call.
    std::shared_ptr<DashboardProviding> provider = model_.provider();
    QFuture<void> saved = SaveQueue::of(&model_).run([provider, plan](std::stop_token stop) { provider->updatePlanSettings(plan, stop); });
    // Success only clears an earlier failure; the figures are not redrawn from here.
    deliver(
        saved, this, [this] { error_->hide(); },
        [this](const std::exception_ptr& failure) {
            error_->setText(QStringLiteral("Couldn't save the plan: ") + QString::fromStdString(failureMessage(failure)));
            error_->show();
        });
}

}  // namespace quendar::app
