/*
 * Keeps a card's rows in step with its items, the ranking, the card's width and the model's
 * selected tool. setItems() stores its input and rebuild() turns it into rows, filling the vectors
 * of buttons and cells in the order of shown_, so one index means the same tool in all of them.
 * fitColumns() and markSelection() then adjust the existing rows when the body is resized or the
 * selection changes. A click only writes to the model; the highlight returns through
 * selectedToolChanged.
 */
#include "Screens/ToolUsageCard.h"

#include "Components/RowButton.h"
#include "Components/ShareBars.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Export/ExportMenu.h"
#include "Model/AppModel.h"
#include "Screens/ToolsTexts.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"
#include "Support/ToolName.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

// One cell of a column that every row of the card shares, asking for the column's width and giving
// way, when squeezed, down to the column's least: 24 points for a name, the card's widest text for a
// figure, so every row of the card gives way alike and no figure is cut.
class ColumnLine final : public TextLine {
public:
    ColumnLine(const QString& text, const QFont& font, Ink tone, int width, int least)
        : TextLine(text, font, tone), columnWidth_(width), leastWidth_(least) {}
    void setColumnWidth(int width, int least) {
        // fitColumns() runs on each resize of the body, so unchanged widths must not invalidate
        // the layout again.
        if (width == columnWidth_ && least == leastWidth_) return;
        columnWidth_ = width;
        leastWidth_ = least;
        updateGeometry();
    }
    // Rounds up, so a fraction of a point is not cut, and adds one: an advance of 41.2 gives 43.
    int textWidth() const { return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1; }
    QSize sizeHint() const override { return {columnWidth_, TextLine::sizeHint().height()}; }
    // The least width is capped by the column width, so the minimum cannot exceed the size hint: a
    // column of 20 with a least of 24 reports 20.
    QSize minimumSizeHint() const override { return {std::min(columnWidth_, leastWidth_), TextLine::sizeHint().height()}; }

private:
    int columnWidth_;
    int leastWidth_;
};

// The cast is unchecked, so the cells must all be ColumnLine objects, as rebuild() makes them. No
// cells give 0.
int widestText(const std::vector<QWidget*>& cells) {
    int widest = 0;
    for (QWidget* cell : cells) widest = std::max(widest, static_cast<ColumnLine*>(cell)->textWidth());
    return widest;
}

}  // namespace

// The base class is built before setup_ takes over the argument, so it still reads the title,
// subtitle and id intact. From then on only setup_ may be used.
ToolUsageCard::ToolUsageCard(AppModel& model, Setup setup, QWidget* parent)
    : CollapsibleCard(setup.title, setup.subtitle, setup.id, parent), model_(model), setup_(std::move(setup)), body_(new QWidget) {
    if (setup_.exportKind) {
        export_ = new ExportMenu(*setup_.exportKind);
        setAccessory(export_);
    }
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    setContent(body_);
    // The columns follow the body's width, which can differ from the card's, so it is the body
    // that is watched.
    body_->installEventFilter(this);
    connect(&model_, &AppModel::selectedToolChanged, this, &ToolUsageCard::markSelection);
    rebuild();
}

void ToolUsageCard::setTitle(const QString& title) { headerButton()->header()->setTitle(title); }

void ToolUsageCard::setItems(std::vector<ToolUsage> items, ToolRanking ranking,
                             std::optional<std::vector<std::string>> exportKeys) {
    // Done before the early return, because the export keys can change while the rows stay the
    // same, as when a search matches everything listed.
    if (export_) export_->setKeys(std::move(exportKeys));
    // A card without rows is rebuilt even for equal items, which costs a single label.
    if (items == items_ && ranking == ranking_ && !buttons_.empty()) return;
    items_ = std::move(items);
    ranking_ = ranking;
    rebuild();
}

// Takes out the old row widgets, then drops the pointers to them from the vectors before making
// new ones, so later calls cannot reach a row that waits for deletion.
void ToolUsageCard::rebuild() {
    QLayout* column = body_->layout();
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();  // a row's click may be what led here
        }
        delete item;
    }
    buttons_.clear();
    names_.clear();
    bars_.clear();
    calls_.clear();
    costs_.clear();
    // Ranking and the row limit are applied here; items_ keeps the full list, so a change of
    // ranking starts from all of it.
    shown_ = ToolsTexts::shownRows(items_, ranking_, setup_.limit);
    if (shown_.empty()) {
        column->addWidget(labelStyled(QStringLiteral("None in this range.")));
        return;
    }
    const std::vector<double> fractions = ToolsTexts::barFractions(shown_, ranking_);
    // Until the card knows its width (fitColumns), each column asks for its standard width.
    constexpr ToolsTexts::ToolRowWidths standard;
    for (size_t index = 0; index < shown_.size(); ++index) {
        const ToolUsage& tool = shown_[index];
        auto* row = new RowButton(Ink(Palette::accent, 0.12));
        row->row()->setContentsMargins(4, 4, 4, 4);
        row->row()->setSpacing(12);
        const QString name = qtText(ToolName::display(tool.name));
        auto* nameLine = new ColumnLine(name, Typo::body(), Ink(Palette::primaryText), standard.name, 24);
        nameLine->setElideMode(Qt::ElideMiddle);
        nameLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(nameLine, 0, Qt::AlignVCenter);
        names_.push_back(nameLine);
        // One name column for every row, so the bars start together; the bar has what is left.
        auto* bar = new ProportionBar(fractions[index], Palette::accent);
        bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(bar, 1, Qt::AlignVCenter);
        bars_.push_back(bar);
        auto* calls = new ColumnLine(qtText(Fmt::integer(tool.calls)), Typo::label(), Ink(Palette::primaryText),
                                     standard.calls, standard.calls);
        calls->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        calls->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(calls, 0, Qt::AlignVCenter);
        calls_.push_back(calls);
        auto* cost = new ColumnLine(qtText(Fmt::currency(tool.turnCost)), Typo::label(), Ink(Palette::secondaryText),
                                    standard.cost, standard.cost);
        cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cost->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(cost, 0, Qt::AlignVCenter);
        costs_.push_back(cost);
        row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 9, Ink(Palette::tertiaryText)), 0, Qt::AlignVCenter);
        setPlainToolTip(cost, qtText(ToolsTexts::costHelp(tool)));
        setPlainToolTip(nameLine, name);
        row->setAccessibleName(name + QStringLiteral(", ") + qtText(Fmt::integer(tool.calls)) + QStringLiteral(" calls, ") +
                               qtText(Fmt::currency(tool.turnCost)));
        row->setAccessibleDescription(QStringLiteral("Shows the projects and sessions that used it most"));
        // Captures the position, not the tool; pick() looks it up in shown_, which is replaced
        // together with the rows.
        connect(row, &QAbstractButton::clicked, this, [this, index] { pick(index); });
        buttons_.push_back(row);
        column->addWidget(row);
    }
    // Needs all rows to exist, since the widest text sets the figure columns. The constructor's
    // call comes before the body has its laid-out width; the resize event repeats the fit.
    fitColumns();
    markSelection();
}

void ToolUsageCard::fitColumns() {
    const ToolsTexts::ToolRowWidths widths = ToolsTexts::rowWidths(body_->width());
    const auto fit = [](const std::vector<QWidget*>& cells, int width, int least) {
        for (QWidget* cell : cells) static_cast<ColumnLine*>(cell)->setColumnWidth(width, least);
    };
    fit(names_, widths.name, 24);
    // A figure wider than its column (a cost of $100 or more in a narrow card) widens it for every
    // row of the card, so the figure shows whole; the bar, then the name, give way.
    const int widestCalls = widestText(calls_);
    const int widestCost = widestText(costs_);
    // With a standard width of 40, a widest text of 52 makes both the width and the least 52,
    // while a widest text of 30 keeps the width at 40 and lets the column shrink to 30.
    fit(calls_, std::max(widths.calls, widestCalls), widestCalls);
    fit(costs_, std::max(widths.cost, widestCost), widestCost);
    // A hidden bar takes no part in the layout, so the text columns get its room.
    for (QWidget* bar : bars_) bar->setVisible(widths.bar);
}

bool ToolUsageCard::eventFilter(QObject* watched, QEvent* event) {
    // A resize event arrives once the new size is set, so width() is current here. The event is
    // still passed on to the base class.
    if (watched == body_ && event->type() == QEvent::Resize) fitColumns();
    return CollapsibleCard::eventFilter(watched, event);
}

void ToolUsageCard::pick(size_t row) {
    // The method is public and takes a plain index, so one past the end does nothing.
    if (row >= shown_.size()) return;
    const ToolUsage& tool = shown_[row];
    const std::optional<ToolUsage>& selected = model_.selectedTool();
    // Compared by id and not by the whole record, so a tool whose figures changed in a reload
    // still counts as the selected one.
    if (selected && selected->id() == tool.id()) {
        model_.setSelectedTool(std::nullopt);
    } else {
        model_.setSelectedTool(tool);
    }
}

// Without a selection, or when the selected tool is not among the rows shown, no row stays marked.
void ToolUsageCard::markSelection() {
    const std::optional<ToolUsage>& selected = model_.selectedTool();
    for (size_t index = 0; index < buttons_.size(); ++index)
        buttons_[index]->setSelected(selected && selected->id() == shown_[index].id());
}

}  // namespace quendar::app
