#include "Components/UsageTableView.h"

#include "Components/ShownAnew.h"
#include "Components/TextLine.h"
#include "Style/ControlStyle.h"
#include "Style/Typography.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {
constexpr int kIndicatorRoom = 14;
constexpr double kRowCorner = 5;
constexpr int kMeasuredRows = 400;
// Figures are of one form down a column, so fewer rows tell their width; a session table's cells
// cost microseconds each to make, and its rows come again with every change.
constexpr int kMeasuredFigureRows = 100;
QFont headerFont() { return Typo::weighted(Typo::caption(), QFont::Medium); }
}  // namespace

UsageTableHeader::UsageTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setFont(headerFont());
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedHeight(TableLayout::headerAllowance);
}

QSize UsageTableHeader::sizeHint() const { return {QHeaderView::sizeHint().width(), TableLayout::headerAllowance}; }

void UsageTableHeader::mousePressEvent(QMouseEvent* event) {
    if (event->position().y() >= titleHeight) {
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void UsageTableHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->position().y() >= titleHeight) {
        event->accept();
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

void UsageTableHeader::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), Palette::cardFill.resolve(palette()));
    }
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    // The line spans the rows' shapes, inset as they are.
    const auto* table = qobject_cast<const UsageTableView*>(parentWidget());
    const auto [left, right] = table != nullptr ? table->rowSpan() : std::pair<double, double>{0, viewport()->width()};
    painter.fillRect(QRectF(left, titleHeight - 1, std::max(0.0, right - left), 1), Palette::hairline.resolve(palette()));
}

void UsageTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid() || model() == nullptr) return;
    painter->save();
    const Appearance appearance = Palette::appearanceOf(palette());
    painter->fillRect(rect, Palette::cardFill.resolve(appearance));
    const QString title = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    const auto alignment = Qt::Alignment(model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    const auto* table = qobject_cast<const UsageTableView*>(parentWidget());
    const auto [leading, trailing] = table != nullptr ? table->cellGutters(logicalIndex) : std::pair<int, int>{0, 0};
    QRectF area = QRectF(rect.left(), rect.top(), rect.width(), titleHeight)
                      .adjusted(TableCellDelegate::horizontalPadding + leading, 0, -TableCellDelegate::horizontalPadding - trailing, -1);
    const QColor ink = (sorted ? Palette::primaryText : Palette::secondaryText).resolve(appearance);
    const QFontMetricsF metrics(font());
    if (sorted) {
        // The direction mark sits just before the title, whichever side the title keeps to.
        const bool trailingText = alignment & Qt::AlignRight;
        const double titleWidth = std::min(metrics.horizontalAdvance(title), std::max(0.0, area.width() - kIndicatorRoom));
        const double centerX = trailingText ? area.right() - titleWidth - kIndicatorRoom + 4 : area.left() + 4;
        const double centerY = area.center().y();
        QPainterPath chevron;
        const double dy = sortIndicatorOrder() == Qt::AscendingOrder ? -2 : 2;
        chevron.moveTo(centerX - 3.5, centerY - dy);
        chevron.lineTo(centerX, centerY + dy);
        chevron.lineTo(centerX + 3.5, centerY - dy);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(chevron);
        area = area.adjusted(kIndicatorRoom, 0, 0, 0);
    }
    painter->setFont(font());
    painter->setPen(ink);
    painter->drawText(area, static_cast<int>(alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(title, Qt::ElideRight, std::max(0.0, area.width())));
    painter->restore();
}

UsageTableView::UsageTableView(UsageTableModelBase* model, bool customisableColumns, QWidget* parent)
    : QTableView(parent), model_(model), customisable_(customisableColumns) {
    model_->setParent(this);
    setHorizontalHeader(new UsageTableHeader(this));
    setModel(model_);
    setItemDelegate(new TableCellDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    setAlternatingRowColors(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table: stepping through its cells would select row after row (and open each
    // row's panel) with no way out but the last cell. The arrows move within it.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    // The delegate paints the selection's wash; the style's row panel would fill it with the full
    // highlight under it.
    QPalette own = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setBrush(group, QPalette::Highlight, Qt::transparent);
    setPalette(own);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(TableLayout::rowHeight);
    verticalHeader()->setDefaultSectionSize(TableLayout::rowHeight);

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(customisable_);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(24);
    for (int column = 0; column < model_->columnCount(); ++column) {
        const bool hidden = model_->columns()[static_cast<size_t>(column)].hiddenByDefault;
        chosen_.push_back(!hidden);
        header->setSectionHidden(column, hidden);
    }
    if (customisable_) {
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& position) {
            QMenu* menu = makeColumnMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(horizontalHeader()->mapToGlobal(position));
        });
    }
    // Sorting is the model's own: Qt's sortByColumn would bypass the list of comparators.
    connect(header, &QHeaderView::sectionClicked, model_, &UsageTableModelBase::headerClicked);
    connect(model_, &UsageTableModelBase::sortOrderChanged, this, &UsageTableView::updateSortIndicator);
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, &UsageTableView::rememberSelection);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        restoreSelection();
        measureColumns();
        fitColumns();
    });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { scrollTo(currentIndex()); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = indexAt(position);
        requestMenu(index.isValid() ? std::optional<int>(index.row()) : std::nullopt, viewport()->mapToGlobal(position));
    });
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid()) requestPrimaryAction(index.row());
    });
    // The first and last shown columns carry the inset: a moved column may change which they are.
    connect(header, &QHeaderView::sectionMoved, this, [this] { fitColumns(); });
    // A vertical scroll bar that comes or goes changes the room the columns share.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitColumns(); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { applyFittedHeight(); });
    updateSortIndicator();
    measureColumns();
    ShownAnew::onShownAnew(this, [this] { startAfresh(); });
}

void UsageTableView::startAfresh() {
    model_->setSortOrder(model_->initialSortOrder());
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < model_->columnCount(); ++column) {
        // Moved back to its own place: a section's visual index follows the moves before it.
        if (const int visual = header->visualIndex(column); visual != column) header->moveSection(visual, column);
        const bool shown = !model_->columns()[static_cast<size_t>(column)].hiddenByDefault;
        chosen_[static_cast<size_t>(column)] = shown;
        header->setSectionHidden(column, !shown);
    }
    fitColumns();
    if (!selectionHeldElsewhere_ && selectionModel() != nullptr) selectionModel()->clear();
    scrollToTop();
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

std::vector<int> UsageTableView::selectedRowNumbers() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void UsageTableView::selectRowNumbers(const std::vector<int>& rows) {
    QItemSelection selection;
    const int lastColumn = model_->columnCount() - 1;
    for (const int row : rows)
        if (row >= 0 && row < model_->rowCount()) selection.select(model_->index(row, 0), model_->index(row, lastColumn));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QStringList UsageTableView::selectedIdentities() const {
    QStringList identities;
    for (const int row : selectedRowNumbers()) identities.append(model_->rowIdentity(row));
    return identities;
}

void UsageTableView::rememberSelection() {
    keptSelection_ = selectedIdentities();
    const QModelIndex current = currentIndex();
    keptCurrent_ = current.isValid() ? model_->rowIdentity(current.row()) : QString();
}

void UsageTableView::restoreSelection() {
    std::vector<int> rows;
    for (const QString& identity : keptSelection_)
        if (const int row = model_->rowOf(identity); row >= 0) rows.push_back(row);
    if (!rows.empty()) selectRowNumbers(rows);
    if (!keptCurrent_.isNull())
        if (const int row = model_->rowOf(keptCurrent_); row >= 0)
            selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
    keptSelection_.clear();
    keptCurrent_.clear();
}

void UsageTableView::updateSortIndicator() {
    const std::optional<SortKey> primary = model_->sortOrder().primary();
    const int column = primary ? model_->columnIndex(primary->column) : -1;
    horizontalHeader()->setSortIndicator(column, primary && primary->descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QMenu* UsageTableView::makeColumnMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (int column = 0; column < model_->columnCount(); ++column) {
        QAction* action = menu->addAction(withoutMnemonics(model_->columns()[static_cast<size_t>(column)].title));
        action->setCheckable(true);
        action->setChecked(isColumnShown(column));
        int shown = 0;
        for (int other = 0; other < model_->columnCount(); ++other) shown += isColumnShown(other) ? 1 : 0;
        action->setEnabled(!(isColumnShown(column) && shown == 1));
        connect(action, &QAction::toggled, this, [this, column](bool on) { setColumnShown(column, on); });
    }
    return menu;
}

void UsageTableView::setColumnShown(int column, bool shown) {
    if (column < 0 || column >= model_->columnCount() || isColumnShown(column) == shown) return;
    if (!shown) {
        int visible = 0;
        for (int other = 0; other < model_->columnCount(); ++other) visible += isColumnShown(other) ? 1 : 0;
        if (visible <= 1) return;
    }
    chosen_[static_cast<size_t>(column)] = shown;
    horizontalHeader()->setSectionHidden(column, !shown);
    fitColumns();
}

bool UsageTableView::isColumnShown(int column) const {
    return column >= 0 && static_cast<size_t>(column) < chosen_.size() && chosen_[static_cast<size_t>(column)];
}

QStringList UsageTableView::shownColumnIds() const {
    QStringList ids;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (isColumnShown(logical)) ids.append(model_->columns()[static_cast<size_t>(logical)].id);
    }
    return ids;
}

void UsageTableView::fitHeight(size_t rowCount, int maximumRows) {
    fittedHeight_ = TableLayout::height(rowCount, maximumRows);
    applyFittedHeight();
}

void UsageTableView::applyFittedHeight() {
    if (fittedHeight_ < 0) return;
    // Only a table on screen has a width of its own to overflow. The bar takes the height its scroll
    // area gives it, which is its size hint's.
    const bool sideways = isVisible() && horizontalScrollBar()->maximum() > 0;
    setFixedHeight(fittedHeight_ + (sideways ? horizontalScrollBar()->sizeHint().height() : 0));
}

void UsageTableView::setRowInset(int points) {
    rowInset_ = std::max(0, points);
    fitColumns();
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

void UsageTableView::setStripedRows(bool striped) {
    striped_ = striped;
    viewport()->update();
}

// A vertical scroll bar at the trailing side stands in the inset, so the rows end as far from the
// table's side with it as without it.
int UsageTableView::trailingInset() const {
    const QScrollBar* bar = verticalScrollBar();
    return std::max(0, rowInset_ - (bar->isVisible() ? bar->width() : 0));
}

std::pair<int, int> UsageTableView::cellGutters(int column) const {
    if (rowInset_ == 0) return {0, 0};
    const QHeaderView* header = horizontalHeader();
    int first = -1;
    int last = -1;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!isColumnShown(logical)) continue;
        if (first < 0) first = logical;
        last = logical;
    }
    return {column == first ? rowInset_ : 0, column == last ? trailingInset() : 0};
}

std::pair<double, double> UsageTableView::rowSpan() const {
    const QHeaderView* header = horizontalHeader();
    const double start = -header->offset();
    return {start + rowInset_, start + header->length() - (rowInset_ > 0 ? trailingInset() : 0)};
}

void UsageTableView::paintRows(const QRect& exposed) {
    const int first = rowAt(exposed.top());
    if (first < 0) return;
    const int last = rowAt(exposed.bottom()) < 0 ? model_->rowCount() - 1 : rowAt(exposed.bottom());
    const auto [left, right] = rowSpan();
    if (right <= left) return;
    const Appearance appearance = Palette::appearanceOf(palette());
    const QItemSelectionModel* selection = selectionModel();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    for (int row = first; row <= last; ++row) {
        const bool selected = selection != nullptr && selection->rowIntersectsSelection(row, QModelIndex());
        if (!selected && !(striped_ && row % 2 == 1)) continue;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(left, rowViewportPosition(row), right - left, rowHeight(row)), kRowCorner, kRowCorner);
        painter.fillPath(shape, selected ? Palette::accentSelection.resolve(appearance) : Ink(Palette::track, 0.6).resolve(appearance));
    }
}

void UsageTableView::requestMenu(std::optional<int> clickedRow, const QPoint& globalPosition) {
    emit menuRequested(TableLayout::actedOn(selectedRowNumbers(), clickedRow), globalPosition);
}

void UsageTableView::requestPrimaryAction(int row) {
    emit primaryActionRequested(TableLayout::actedOn(selectedRowNumbers(), row));
}

void UsageTableView::mousePressEvent(QMouseEvent* event) {
    // A right click leaves the selection as it is: its menu acts on the row clicked alone unless
    // that row is selected, and selecting it would also open its panel (a session's, say).
    if (keyboardFocus_) {
        keyboardFocus_ = false;
        viewport()->update();
    }
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void UsageTableView::keyPressEvent(QKeyEvent* event) {
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        viewport()->update();
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        openCurrentRow();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// What a click on the current row does: it becomes the selection (a table that opens its selected
// row, the sessions table, opens it so), unless the selection holds it already, and the primary
// action runs on the rows acted on.
void UsageTableView::openCurrentRow() {
    const int row = currentIndex().row();
    const std::vector<int> selected = selectedRowNumbers();
    if (!std::binary_search(selected.begin(), selected.end(), row)) selectRowNumbers({row});
    requestPrimaryAction(row);
}

// The keys act on the current row (the arrows from it, Return on it), which the cells do not show
// until it is selected: the row wears the focus ring while the keyboard has the table. A click
// focuses the table too; its row needs no ring until the keys are used.
void UsageTableView::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QTableView::focusInEvent(event);
}

void UsageTableView::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void UsageTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The ring spans the row; the view would repaint only the two cells.
    if (keyboardFocus_) viewport()->update();
}

void UsageTableView::paintEvent(QPaintEvent* event) {
    // The rows' shapes under their cells: a selected row's wash, and the bands of a striped table.
    paintRows(event->rect());
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!keyboardFocus_ || !hasFocus() || !current.isValid()) return;
    const auto [left, right] = rowSpan();
    const QRectF row(left, rowViewportPosition(current.row()), std::max(0.0, right - left), rowHeight(current.row()));
    QPainter painter(viewport());
    paintFocusRing(painter, *this, row, kRowCorner);
}

void UsageTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

void UsageTableView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    applyFittedHeight();
}

int UsageTableView::widestFigure(int column, int rows) const {
    double widest = 0;
    std::optional<QFont> font;
    std::optional<QFontMetricsF> metrics;  // a column's figures share one font: made once
    for (int row = 0; row < rows; ++row) {
        const TableCell cell = model_->cellAt(row, column);
        if (!cell.fixedForm || cell.kind != TableCell::Kind::text) break;  // a column of names or titles
        if (!font || !(*font == cell.font)) {
            font = cell.font;
            metrics.emplace(cell.font);
        }
        widest = std::max(widest, metrics->horizontalAdvance(cell.text));
    }
    return widest > 0 ? static_cast<int>(std::ceil(widest)) + 2 * TableCellDelegate::horizontalPadding : 0;
}

void UsageTableView::measureColumns() {
    // Columns with widths of their own keep them, whatever their titles and names need: a longer
    // one is shortened with an ellipsis (a cell shows in full on hover). Only a column of figures
    // grows to its widest figure in the font in use. Columns without widths are as wide as their
    // title and widest cell. No column is dropped: a table too narrow for every minimum scrolls
    // sideways.
    widths_.clear();
    const QFontMetricsF headerMetrics(headerFont());
    const int measured = std::min(model_->rowCount(), kMeasuredRows);
    for (int column = 0; column < model_->columnCount(); ++column) {
        const UsageTableModelBase::ColumnInfo& info = model_->columns()[static_cast<size_t>(column)];
        if (info.idealWidth > 0 || info.minimumWidth > 0) {
            const ColumnWidth written{info.minimumWidth, std::max(info.idealWidth, info.minimumWidth), true, info.maximumWidth};
            widths_.push_back(TableLayout::withRoomForFigures(written, widestFigure(column, std::min(measured, kMeasuredFigureRows))));
            continue;
        }
        int width = static_cast<int>(std::ceil(headerMetrics.horizontalAdvance(info.title))) +
                    2 * TableCellDelegate::horizontalPadding + kIndicatorRoom;
        // The first rows set the width; a wider cell further down shortens and shows in full on hover.
        for (int row = 0; row < measured; ++row) {
            const QVariant value = model_->index(row, column).data(TableCellDelegate::cellRole);
            if (value.canConvert<TableCell>()) width = std::max(width, value.value<TableCell>().idealWidth());
        }
        widths_.push_back({width, width, false});
    }
}

void UsageTableView::fitColumns() {
    std::vector<ColumnWidth> shown;
    std::vector<int> columns;
    for (int column = 0; column < static_cast<int>(widths_.size()); ++column) {
        if (!isColumnShown(column)) continue;
        shown.push_back(widths_[static_cast<size_t>(column)]);
        columns.push_back(column);
    }
    // The insets are the first and last columns' room beyond their widths.
    const int room = viewport()->width() > 0 ? viewport()->width() : width();
    const int available = room - (rowInset_ > 0 ? rowInset_ + trailingInset() : 0);
    const std::vector<int> fitted = TableLayout::fitWidths(shown, available);
    QHeaderView* header = horizontalHeader();
    for (size_t index = 0; index < columns.size(); ++index) {
        const auto [leading, trailing] = cellGutters(columns[index]);
        header->resizeSection(columns[index], fitted[index] + leading + trailing);
    }
}

}  // namespace quendar::app
