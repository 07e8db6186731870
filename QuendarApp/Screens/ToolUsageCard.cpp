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

// A tool's name, asking for the card's shared column width; it may still give way when squeezed.
class NameColumnLine final : public TextLine {
public:
    using TextLine::TextLine;
    void setColumnWidth(int width) {
        if (width == columnWidth_) return;
        columnWidth_ = width;
        updateGeometry();
    }
    QSize sizeHint() const override { return {columnWidth_, TextLine::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {std::min(columnWidth_, 24), TextLine::sizeHint().height()}; }

private:
    int columnWidth_ = 72;
};

}  // namespace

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
    body_->installEventFilter(this);
    connect(&model_, &AppModel::selectedToolChanged, this, &ToolUsageCard::markSelection);
    rebuild();
}

void ToolUsageCard::setTitle(const QString& title) { headerButton()->header()->setTitle(title); }

void ToolUsageCard::setItems(std::vector<ToolUsage> items, ToolRanking ranking,
                             std::optional<std::vector<std::string>> exportKeys) {
    if (export_) export_->setKeys(std::move(exportKeys));
    if (items == items_ && ranking == ranking_ && !buttons_.empty()) return;
    items_ = std::move(items);
    ranking_ = ranking;
    rebuild();
}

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
    shown_ = ToolsTexts::shownRows(items_, ranking_, setup_.limit);
    if (shown_.empty()) {
        column->addWidget(labelStyled(QStringLiteral("None in this range.")));
        return;
    }
    const std::vector<double> fractions = ToolsTexts::barFractions(shown_, ranking_);
    for (size_t index = 0; index < shown_.size(); ++index) {
        const ToolUsage& tool = shown_[index];
        auto* row = new RowButton(Ink(Palette::accent, 0.12));
        row->row()->setContentsMargins(4, 4, 4, 4);
        row->row()->setSpacing(12);
        const QString name = qtText(ToolName::display(tool.name));
        auto* nameLine = new NameColumnLine(name, Typo::body(), Ink(Palette::primaryText));
        nameLine->setElideMode(Qt::ElideMiddle);
        nameLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(nameLine, 0, Qt::AlignVCenter);
        names_.push_back(nameLine);
        // One name column for every row, so the bars start together; the bar has what is left.
        auto* bar = new ProportionBar(fractions[index], Palette::accent);
        bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(bar, 1, Qt::AlignVCenter);
        auto* calls = new TextLine(qtText(Fmt::integer(tool.calls)), Typo::label(), Ink(Palette::primaryText));
        calls->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        calls->setFixedWidth(52);
        row->addWidget(calls, 0, Qt::AlignVCenter);
        auto* cost = new TextLine(qtText(Fmt::currency(tool.turnCost)), Typo::label(), Ink(Palette::secondaryText));
        cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cost->setFixedWidth(76);
        row->addWidget(cost, 0, Qt::AlignVCenter);
        row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 9, Ink(Palette::tertiaryText)), 0, Qt::AlignVCenter);
        setPlainToolTip(cost, qtText(ToolsTexts::costHelp(tool)));
        setPlainToolTip(nameLine, name);
        row->setAccessibleName(name + QStringLiteral(", ") + qtText(Fmt::integer(tool.calls)) + QStringLiteral(" calls, ") +
                               qtText(Fmt::currency(tool.turnCost)));
        row->setAccessibleDescription(QStringLiteral("Shows the projects and sessions that used it most"));
        connect(row, &QAbstractButton::clicked, this, [this, index] { pick(index); });
        buttons_.push_back(row);
        column->addWidget(row);
    }
    fitNames();
    markSelection();
}

void ToolUsageCard::fitNames() {
    int widest = 0;
    for (QWidget* name : names_) {
        const auto* line = static_cast<NameColumnLine*>(name);
        widest = std::max(widest, static_cast<int>(std::ceil(QFontMetricsF(line->font()).horizontalAdvance(line->text()))) + 1);
    }
    const int width = ToolsTexts::nameColumnWidth(body_->width(), widest);
    for (QWidget* name : names_) static_cast<NameColumnLine*>(name)->setColumnWidth(width);
}

bool ToolUsageCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) fitNames();
    return CollapsibleCard::eventFilter(watched, event);
}

void ToolUsageCard::pick(size_t row) {
    if (row >= shown_.size()) return;
    const ToolUsage& tool = shown_[row];
    const std::optional<ToolUsage>& selected = model_.selectedTool();
    if (selected && selected->id() == tool.id()) {
        model_.setSelectedTool(std::nullopt);
    } else {
        model_.setSelectedTool(tool);
    }
}

void ToolUsageCard::markSelection() {
    const std::optional<ToolUsage>& selected = model_.selectedTool();
    for (size_t index = 0; index < buttons_.size(); ++index)
        buttons_[index]->setSelected(selected && selected->id() == shown_[index].id());
}

}  // namespace quendar::app
