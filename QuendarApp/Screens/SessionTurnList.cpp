/*
 * Shows a session's turns as a list of one- or two-line rows under a painted header and a title
 * row. The widget keeps the full list of turns; setting a scope filters it into the list model,
 * fits the list's height to the rows and rebuilds the title. The model holds prepared texts beside
 * the turns, and the delegate reads both to measure and paint. Header and rows take their column
 * positions from one shared function, so titles stay above their figures. Leaving a scope goes
 * through a callback: the list itself changes only when its scope is set again.
 */
#include "Screens/SessionTurnList.h"

#include "Components/LimitedText.h"
#include "Components/PlainControls.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Screens/SessionDetailTexts.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QEvent>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

// A text button in the accent colour, no frame.
class LinkButton : public QAbstractButton {
public:
    LinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(title);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(title);
    }
    // Rounds up and adds 2 points so that fractional text widths are not cut off; the fixed size
    // policy holds the button to this size.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2, static_cast<int>(std::ceil(metrics.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Ink(Palette::accent, isDown() ? 0.6 : 1.0).resolve(palette()));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

// Measuring and painting both use this font; a different one in either place would make row
// heights and column widths disagree with the text.
QFont rowFont() { return Typo::caption(); }

// 2026-01-01 00:58 UTC: the times of a day from here are measured for the time column.
constexpr int64_t kTimeSample = 1767229080000;

}  // namespace

// Builds the tool and model texts once per turn, so painting while scrolling only looks them up.
// Both lists run parallel to the turns and are indexed by the same row. A turn without tools gets
// an empty string, which the delegate and the list take as the sign of a one-line row.
void TurnListModel::setTurns(std::vector<TurnPoint> turns, const Catalog& catalog) {
    beginResetModel();
    turns_ = std::move(turns);
    tools_.clear();
    for (const TurnPoint& turn : turns_) tools_.push_back(qtText(SessionDetailTexts::toolsText(turn).value_or(std::string())));
    modelNames_.clear();
    for (const TurnPoint& turn : turns_) modelNames_.push_back(qtText(SessionDetailTexts::modelName(turn.modelID, catalog)));
    endResetModel();
}

// Only model names depend on the catalog, so they are replaced in place without a reset, which
// leaves the rows and the scroll position alone.
void TurnListModel::setCatalog(const Catalog& catalog) {
    for (size_t row = 0; row < turns_.size(); ++row)
        modelNames_[row] = qtText(SessionDetailTexts::modelName(turns_[row].modelID, catalog));
    // An empty list has no first or last row to name in the signal.
    if (!turns_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

// The list is flat: a valid parent is itself a row, and rows have no children.
int TurnListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(turns_.size());
}

QVariant TurnListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const size_t row = static_cast<size_t>(index.row());
    switch (role) {
    // This is the position in the shown list, while the display text uses the turn's own number.
    // In a narrowed list row 0 may well be "Turn 7".
    case turnRole: return index.row();
    case modelNameRole: return modelNames_[row];
    case toolsRole: return tools_[row];
    case Qt::AccessibleTextRole:
    case Qt::DisplayRole: return QStringLiteral("Turn ") + QString::number(turns_[row].index);
    default: return {};
    }
}

int TurnRowDelegate::rowHeight(bool withTools) {
    const QFontMetricsF metrics(rowFont());
    return static_cast<int>(std::ceil(4 + metrics.height() + (withTools ? 2 + metrics.height() : 0) + 4));
}

// Stops adding as soon as the maximum is reached, so a long session costs no more than the rows
// that fit. With a maximum of 100, three rows of 36 make 108 and give 100; two give 72.
int TurnRowDelegate::listHeight(const std::vector<bool>& withTools, int maximumHeight) {
    int64_t total = 0;
    for (const bool tools : withTools) {
        total += rowHeight(tools);
        if (total >= maximumHeight) return maximumHeight;
    }
    return static_cast<int>(total);
}

// The order is fixed: paint() puts the first four into the figure columns and the fifth into the
// cost column, and the header's titles follow the same order.
QStringList TurnRowDelegate::figureTexts(const TurnPoint& turn) {
    return {qtText(Fmt::compact(turn.tokens.input)), qtText(Fmt::compact(turn.tokens.output)),
            qtText(Fmt::compact(turn.tokens.cacheRead)), qtText(Fmt::compact(turn.tokens.cacheWrite())),
            qtText(turn.cost ? Fmt::currencyPrecise(*turn.cost) : std::string(Fmt::noValue))};
}

QSize TurnRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width(), rowHeight(!index.data(TurnListModel::toolsRole).toString().isEmpty())};
}

int TurnRowDelegate::timeColumnWidth() {
    // Measured on the first call and kept for the life of the program, so header, rows and tooltip
    // agree on one width. The standard time width is the lower bound; a longer clock format widens
    // the column.
    static const int width = [] {
        const QFontMetricsF metrics(rowFont());
        double widest = timeWidth;
        // Every hour of a day, so the widest time text of the locale's clock is measured.
        for (int hour = 0; hour < 24; ++hour)
            widest = std::max(widest, metrics.horizontalAdvance(qtText(Fmt::time(kTimeSample + hour * 3'600'000LL))));
        return static_cast<int>(std::ceil(widest));
    }();
    return width;
}

// Time is placed from the left, cost and the four figures from the right, and the model gets what
// remains between them. The rectangles carry only left and width; the callers supply their own top
// and height.
TurnRowDelegate::Columns TurnRowDelegate::columns(double left, double width) {
    Columns placed;
    const double time = timeColumnWidth();
    placed.time = QRectF(left, 0, time, 0);
    double right = left + width;
    placed.cost = QRectF(right - costWidth, 0, costWidth, 0);
    right -= costWidth + spacing;
    // Runs backwards because the columns are placed from right to left: cache write lands beside
    // the cost and input comes last.
    for (int kind = 3; kind >= 0; --kind) {
        placed.figures[kind] = QRectF(right - figureWidth, 0, figureWidth, 0);
        right -= figureWidth + spacing;
    }
    const double modelLeft = left + time + spacing;
    // The remainder is held between 24 points and the model column's full width. If 200 points
    // remain and the full width is less, the surplus stays empty before the figures.
    placed.model = QRectF(modelLeft, 0, std::clamp(right - modelLeft, 24.0, static_cast<double>(modelWidth)), 0);
    return placed;
}

void TurnRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const TurnListModel*>(index.model());
    // The turn itself comes from the concrete model class, not through a role, so an index of
    // another model, a proxy for example, paints nothing.
    if (!model) return;
    const TurnPoint& turn = model->shownTurns().at(static_cast<size_t>(index.row()));
    const QFont font = rowFont();
    const QFontMetricsF metrics(font);
    const QPalette& palette = option.widget ? option.widget->palette() : option.palette;
    const QColor tone = (turn.agentType ? Palette::secondaryText : Palette::primaryText).resolve(palette);
    const QRectF box = QRectF(option.rect);
    const double lineHeight = metrics.height();
    const double top = box.top() + 4;
    const Columns placed = columns(box.left(), box.width());

    painter->save();
    painter->setFont(font);
    painter->setPen(tone);
    const auto draw = [&](const QRectF& column, const QString& value, Qt::Alignment alignment) {
        // Text that fits is drawn as it is; only wider text is shortened with an ellipsis.
        const QString shown = metrics.horizontalAdvance(value) <= column.width() ? value
                                                                                 : metrics.elidedText(value, Qt::ElideRight, column.width());
        painter->drawText(QRectF(column.left(), top, column.width(), lineHeight),
                          static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    };
    draw(placed.time, qtText(Fmt::time(turn.timestamp)), Qt::AlignLeft);
    draw(placed.model, index.data(TurnListModel::modelNameRole).toString(), Qt::AlignLeft);
    const QStringList figures = figureTexts(turn);
    for (int kind = 0; kind < 4; ++kind) draw(placed.figures[kind], figures[kind], Qt::AlignRight);
    draw(placed.cost, figures[4], Qt::AlignRight);
    const QString tools = index.data(TurnListModel::toolsRole).toString();
    if (!tools.isEmpty()) {
        painter->setPen(Palette::secondaryText.resolve(palette));
        // The tools line starts under the model name and may use the whole width to the row's
        // right edge, beneath the figures.
        const double left = placed.model.left();
        const double width = std::max(0.0, box.right() - left);
        painter->drawText(QRectF(left, top + lineHeight + 2, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(tools, Qt::ElideRight, width));
    }
    // The view uses one painter for many rows, so font and pen have to be put back.
    painter->restore();
}

const QStringList& TurnListHeader::titles() {
    static const QStringList all = {QStringLiteral("Time"),       QStringLiteral("Model"),       QStringLiteral("Input"),
                                    QStringLiteral("Output"),     QStringLiteral("Cache read"), QStringLiteral("Cache write"),
                                    QStringLiteral("Cost")};
    return all;
}

TurnListHeader::TurnListHeader(QListView* rows, QWidget* parent) : QWidget(parent), rows_(rows) {
    setFont(Typo::weighted(Typo::caption(), QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A scroll bar that comes or goes narrows or widens the rows.
    rows_->viewport()->installEventFilter(this);
}

// Rows are as wide as the viewport, which a scroll bar makes narrower than the header. Until the
// list is visible and has a width, the header's own width is used.
int TurnListHeader::rowWidth() const {
    const QWidget* viewport = rows_->viewport();
    return viewport->width() > 0 && rows_->isVisible() ? std::min(width(), viewport->width()) : width();
}

// The resize is only observed: the header repaints with the new row width and the event goes on to
// the viewport.
bool TurnListHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rows_->viewport() && event->type() == QEvent::Resize) update();
    return QWidget::eventFilter(watched, event);
}

QSize TurnListHeader::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Leaves room for two lines, since a title such as "Cache write" may wrap in its narrow
    // column. Titles of one line are aligned to the bottom, next to the rows.
    return {SessionTurnList::minimumRowWidth, static_cast<int>(std::ceil(metrics.lineSpacing() + metrics.height()))};
}

void TurnListHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Palette::secondaryText.resolve(palette()));
    const TurnRowDelegate::Columns placed = TurnRowDelegate::columns(0, rowWidth());
    const QStringList& names = titles();
    const auto draw = [&](const QRectF& column, const QString& title, Qt::Alignment alignment) {
        painter.drawText(QRectF(column.left(), 0, column.width(), height()),
                         static_cast<int>(alignment | Qt::AlignBottom) | Qt::TextWordWrap, title);
    };
    draw(placed.time, names[0], Qt::AlignLeft);
    draw(placed.model, names[1], Qt::AlignLeft);
    for (int kind = 0; kind < 4; ++kind) draw(placed.figures[kind], names[2 + kind], Qt::AlignRight);
    draw(placed.cost, names[6], Qt::AlignRight);
}

bool TurnRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    const auto* model = qobject_cast<const TurnListModel*>(index.model());
    if (!model || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Both positions are in the viewport's coordinates, so the difference is the distance from the
    // row's left edge. Only the time column has a tip, giving the zone note of that turn;
    // elsewhere a tip still showing is hidden.
    if (event->pos().x() - option.rect.left() <= timeColumnWidth()) {
        const TurnPoint& turn = model->shownTurns().at(static_cast<size_t>(index.row()));
        QToolTip::showText(event->globalPos(), plainToolTip(qtText(Fmt::zoneNote(turn.timestamp, TimeZoneChoice::local))),
                           view);
        return true;
    }
    QToolTip::hideText();
    return true;
}

SessionTurnList::SessionTurnList(AppModel& model, std::vector<TurnPoint> turns, std::function<void()> onClearScope,
                                 QWidget* parent)
    : QWidget(parent),
      model_(model),
      turns_(std::move(turns)),
      onClearScope_(std::move(onClearScope)),
      titleRow_(new QWidget),
      listModel_(new TurnListModel(this)),
      list_(new QListView) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The title row needs its layout before the first setScope, because rebuildTitle fetches it
    // from the widget and fills it.
    auto* titleLayout = new QHBoxLayout(titleRow_);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    column->addWidget(titleRow_);

    column->addWidget(new TurnListHeader(list_));
    column->addWidget(new HairlineDivider);

    list_->setModel(listModel_);
    list_->setItemDelegate(new TurnRowDelegate(list_));
    // Rows without tools are one line high, so heights differ.
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setMouseTracking(true);
    column->addWidget(list_);

    auto* footnote = new LimitedText(QStringLiteral("Times in local time. Subagent turns are shown in grey."), Typo::caption(),
                                     Ink(Palette::secondaryText), 2, Qt::ElideRight);
    column->addWidget(footnote);

    // Row heights depend on the tools alone, so new model names need no new list height.
    connect(&model_, &AppModel::catalogChanged, this, [this] { listModel_->setCatalog(model_.catalog()); });
    // Comes last because it fills the model, sizes the list and builds the title, all of which
    // must exist by then.
    setScope(TurnListScope::all(), std::nullopt);
}

// Counts from the full list and the current scope, so the scope must be stored before the title is
// rebuilt.
QString SessionTurnList::detailText() const { return qtText(SessionDetailTexts::turnsDetail(turns_, scope_)); }

void SessionTurnList::setScope(const TurnListScope& scope, const std::optional<std::string>& scopeTitle) {
    scope_ = scope;
    // The scope is applied to the full list every time, so moving from one sub-agent run to
    // another does not filter what was already filtered.
    listModel_->setTurns(scope_.apply(turns_), model_.catalog());
    std::vector<bool> withTools;
    for (int row = 0; row < listModel_->rowCount(); ++row)
        withTools.push_back(!listModel_->index(row).data(TurnListModel::toolsRole).toString().isEmpty());
    // The list is exactly as high as its rows up to the maximum, and scrolls beyond that. The
    // heights come from the model's tool texts, so the model has to be filled first.
    list_->setFixedHeight(TurnRowDelegate::listHeight(withTools, maximumListHeight));
    list_->scrollToTop();
    rebuildTitle(scopeTitle);
}

void SessionTurnList::rebuildTitle(const std::optional<std::string>& scopeTitle) {
    auto* layout = static_cast<QHBoxLayout*>(titleRow_->layout());
    // Later: the "Show all" button that asked for this may still be running its click.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Taking an item out of the layout passes its ownership here but does not delete its
        // widget; the item can go at once while the widget waits for the event loop.
        delete item;
    }
    // The old pill and button are on their way out, so their pointers are cleared; without a scope
    // title both stay null.
    pill_ = nullptr;
    showAll_ = nullptr;
    header_ = new SectionHeader(QStringLiteral("Turns"), detailText());
    header_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(header_, 0, Qt::AlignVCenter);
    if (scopeTitle) {
        pill_ = new Pill(qtText(*scopeTitle), Palette::accent, true);
        pill_->setMaximumWidth(160);
        layout->addWidget(pill_, 0, Qt::AlignVCenter);
        auto* button = new LinkButton(QStringLiteral("Show all"), Typo::caption());
        // The click changes nothing here by itself. It asks the owner, if a callback was given,
        // and the title row is rebuilt when the owner sets the new scope.
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (onClearScope_) onClearScope_();
        });
        showAll_ = button;
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
}

}  // namespace quendar::app
