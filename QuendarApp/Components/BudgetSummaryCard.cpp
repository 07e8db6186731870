/*
 * Turns a budget snapshot and a month forecast into the card's body: a ring and labelled rows
 * above, the forecast chart below. setData gathers the figures into one value, and showFigures
 * compares it with the one shown last, then either updates the existing widgets or rebuilds them.
 * shown_ and the widget pointers must therefore change together, since the quick path relies on
 * them matching.
 */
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
    // Written as a negated comparison so that a NaN budget gives no ring either. Spending 150 of a
    // budget of 100 gives 1.5.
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
    Figures figures;
    figures.ring = BudgetSummary::ringFraction(budget);
    const auto addRow = [&figures](const QString& label, const QString& value, bool emphasised) {
        figures.rows.push_back({label, value, emphasised});
    };
    addRow(QStringLiteral("Spent so far"), qtText(Fmt::currency(budget.monthSpend)), true);
    // A budget of zero still gets its row here, although ringFraction gives no ring for it.
    if (budget.monthlyBudget) addRow(QStringLiteral("Monthly budget"), qtText(Fmt::currency(*budget.monthlyBudget)), false);
    if (forecast.isReliable) {
        addRow(QStringLiteral("Month-end forecast"), qtText(Fmt::currency(forecast.projected)), false);
        figures.note = BudgetSummary::likelyRange(forecast);
        figures.noteHelp = qtText(MonthForecast::method());
    } else {
        // The row keeps its label and emphasis without a reliable forecast, so a forecast that
        // becomes reliable changes only texts and showFigures can keep its widgets.
        addRow(QStringLiteral("Month-end forecast"), qtText(Fmt::noValue), false);
        figures.note = qtText(MonthForecast::notEnoughData());
    }
    showFigures(figures);
    chart_->setForecast(forecast, budget.monthlyBudget, clock, nowMillis);
}

// Compares just what the quick path cannot change in place: the ring's presence, the number of
// rows, and each row's label and emphasis. Values and the note may differ.
bool BudgetSummaryCard::Figures::sameShape(const Figures& other) const {
    if (ring.has_value() != other.ring.has_value() || rows.size() != other.rows.size()) return false;
    for (size_t index = 0; index < rows.size(); ++index)
        if (rows[index].label != other.rows[index].label || rows[index].emphasised != other.rows[index].emphasised)
            return false;
    return true;
}

QStringList BudgetSummaryCard::rowTexts() const {
    QStringList texts;
    // Empty until the first setData; after that the note comes last, without a label.
    if (!shown_) return texts;
    for (const Row& row : shown_->rows) texts << row.label + QStringLiteral(": ") + row.value;
    texts << shown_->note;
    return texts;
}

void BudgetSummaryCard::showFigures(const Figures& figures) {
    // The same rows with other figures: only the figures that changed are drawn again.
    if (shown_ && shown_->sameShape(figures)) {
        // Equal shapes have equally many rows, and rowViews_ holds one view for each row shown, so
        // the index stays in range.
        for (size_t index = 0; index < figures.rows.size(); ++index) rowViews_[index]->setValue(figures.rows[index].value);
        note_->setText(figures.note);
        setPlainToolTip(note_, figures.noteHelp);
        if (ring_ != nullptr && figures.ring) ring_->setFraction(*figures.ring);
        shown_ = figures;
        return;
    }
    // Taking an item out of the layout does not delete its widget, so the two are disposed of
    // separately. The trailing stretch has no widget, and only its item goes.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (ring_ != nullptr) {
        ring_->deleteLater();
        // Cleared at once because the widget itself goes later: a rebuild without a ring would
        // otherwise leave ring() pointing at a widget about to be deleted.
        ring_ = nullptr;
    }
    rowViews_.clear();
    if (figures.ring) {
        ring_ = new ProgressRing(*figures.ring, 112, 10, QStringLiteral("of budget"));
        // Index 0 puts the ring to the left of the rows. The cast holds because the constructor
        // gives figures_ a QHBoxLayout.
        static_cast<QHBoxLayout*>(figures_->layout())->insertWidget(0, ring_, 0, Qt::AlignVCenter);
    }
    for (const Row& row : figures.rows) {
        rowViews_.push_back(new KeyValueRow(row.label, row.value, row.emphasised));
        rows_->addWidget(rowViews_.back());
    }
    note_ = new WrappingText(figures.note, Typo::caption(), Ink(Palette::secondaryText));
    setPlainToolTip(note_, figures.noteHelp);
    rows_->addWidget(note_);
    rows_->addStretch(1);
    shown_ = figures;
}

}  // namespace quendar::app
