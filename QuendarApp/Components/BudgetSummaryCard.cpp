#include "Components/BudgetSummaryCard.h"

#include "Components/ForecastChart.h"
#include "Components/SmallComponents.h"
#include "Components/SmallGraphics.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

namespace {
}  // namespace

namespace BudgetSummary {

std::optional<double> ringFraction(const BudgetSnapshot& budget) {
    if (!budget.monthlyBudget || !(*budget.monthlyBudget > 0)) return std::nullopt;
    return budget.monthSpend / *budget.monthlyBudget;
}

QString likelyRange(const MonthForecast& forecast) {
    return QStringLiteral("Likely ") + qtText(Fmt::currency(forecast.low)) + QString::fromUtf8(Fmt::rangeDash.data(), Fmt::rangeDash.size()) +
           qtText(Fmt::currency(forecast.high));
}

}  // namespace BudgetSummary

BudgetSummaryCard::BudgetSummaryCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("This month"), QStringLiteral("Budget and forecast"), QStringLiteral("overview.budget"), parent),
      model_(model),
      figures_(new QWidget),
      rows_(new QVBoxLayout),
      chart_(new ForecastChart) {
    setAccessory(new CardLink(QStringLiteral("Budget"), [this] { model_.setScreen(Screen::budget); }));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    auto* top = new QHBoxLayout(figures_);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(20);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    top->addLayout(rows_, 1);
    column->addWidget(figures_);
    column->addWidget(chart_);
    column->addStretch(1);
    setContent(body);
}

void BudgetSummaryCard::setData(const BudgetSnapshot& budget, const MonthForecast& forecast, const core::ZoneClock& clock,
                                int64_t nowMillis) {
    // The figures are few: they are laid out afresh for each record.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (ring_ != nullptr) {
        ring_->deleteLater();
        ring_ = nullptr;
    }
    rowTexts_.clear();
    const auto addRow = [this](const QString& label, const QString& value, bool emphasised) {
        rows_->addWidget(new KeyValueRow(label, value, emphasised));
        rowTexts_ << label + QStringLiteral(": ") + value;
    };
    const auto addNote = [this](const QString& note, const QString& help) {
        auto* line = new WrappingText(note, Typo::caption(), Ink(Palette::secondaryText));
        if (!help.isEmpty()) setPlainToolTip(line, help);
        rows_->addWidget(line);
        rowTexts_ << note;
    };

    if (const std::optional<double> fraction = BudgetSummary::ringFraction(budget)) {
        ring_ = new ProgressRing(*fraction, 112, 10, QStringLiteral("of budget"));
        static_cast<QHBoxLayout*>(figures_->layout())->insertWidget(0, ring_, 0, Qt::AlignVCenter);
    }
    addRow(QStringLiteral("Spent so far"), qtText(Fmt::currency(budget.monthSpend)), true);
    if (budget.monthlyBudget) addRow(QStringLiteral("Monthly budget"), qtText(Fmt::currency(*budget.monthlyBudget)), false);
    if (forecast.isReliable) {
        addRow(QStringLiteral("Month-end forecast"), qtText(Fmt::currency(forecast.projected)), false);
        addNote(BudgetSummary::likelyRange(forecast), qtText(MonthForecast::method()));
    } else {
        addRow(QStringLiteral("Month-end forecast"), qtText(Fmt::noValue), false);
        addNote(qtText(MonthForecast::notEnoughData()), QString());
    }
    rows_->addStretch(1);
    chart_->setForecast(forecast, budget.monthlyBudget, clock, nowMillis);
}

}  // namespace quendar::app
