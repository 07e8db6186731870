/*
 * Builds the values that describe table cells, then paints, measures and explains them. The
 * factories and the figure cells fill in a TableCell, which the delegate reads back from the model
 * under `cellRole`; an index without one is left to the standard delegate. Painting and hover help
 * both take their room from `contentArea`, so a text is judged shortened by the same width it was
 * drawn in.
 */
#include "Components/TableCells.h"

#include "Components/TextLine.h"
#include "Components/UsageTableView.h"
#include "Style/LineText.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace quendar::app {

namespace {
constexpr double kPillHeightPadding = 4;
constexpr double kPillSidePadding = 6;
}  // namespace

TableCell TableCell::plain(const QString& text, PaletteColor tone, Qt::TextElideMode elide) {
    TableCell cell;
    cell.text = text;
    cell.font = Typo::body();
    cell.tone = tone;
    cell.elide = elide;
    return cell;
}

TableCell TableCell::pill(const QString& text, PaletteColor tint, bool filled) {
    TableCell cell;
    cell.kind = Kind::pill;
    cell.text = text;
    cell.font = Typo::weighted(Typo::caption(), QFont::Medium);
    cell.tint = tint;
    cell.filled = filled;
    return cell;
}

TableCell TableCell::dateTime(const QString& text, PaletteColor tone) {
    TableCell cell;
    cell.text = text;
    cell.font = Typo::tableFigure();
    cell.tone = tone;
    cell.fixedForm = true;
    return cell;
}

// Rounds the text's width up before adding the cell padding. A text 40.3 wide needs 41 + 8 = 49;
// as a pill it first gains 6 on each side, 52.3, and needs 53 + 8 = 61.
int TableCell::idealWidth() const {
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const double content = kind == Kind::pill ? textWidth + 2 * kPillSidePadding : textWidth;
    return static_cast<int>(std::ceil(content)) + 2 * TableCellDelegate::horizontalPadding;
}

TableCell NumberCell::cell() const {
    TableCell cell;
    cell.text = text;
    cell.font = Typo::tableFigure();
    cell.alignment = Qt::AlignRight | Qt::AlignVCenter;
    cell.fixedForm = true;
    return cell;
}

const QString CostCell::unpricedHelp = QStringLiteral(
    "No price-book entry matches this model, so its tokens are counted but not costed. Add a price in Settings \u2192 Pricing.");

TableCell CostCell::cell() const {
    TableCell cell;
    cell.font = Typo::tableFigure();
    cell.alignment = Qt::AlignRight | Qt::AlignVCenter;
    cell.fixedForm = true;
    // Tests whether there is a cost, not its value: a cost of 0 is still shown as an amount, and
    // only an absent one gets the dash and its help.
    if (cost) {
        cell.text = QString::fromStdString(Fmt::currencyPrecise(*cost));
    } else {
        cell.text = qtText(Fmt::noValue);
        cell.tone = Palette::secondaryText;
        cell.help = unpricedHelp;
    }
    return cell;
}

void TableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant value = index.data(cellRole);
    if (!value.canConvert<TableCell>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const TableCell cell = value.value<TableCell>();
    const Appearance appearance = Palette::appearanceOf(option.palette);
    // The view hands the same painter to cell after cell, so font, pen and render hint must not
    // leak into the next one.
    painter->save();
    const QRectF area = contentArea(option, index);
    painter->setFont(cell.font);
    const QFontMetricsF metrics(cell.font);
    if (cell.kind == TableCell::Kind::pill) {
        // A pill cut to its column hugs its shortened text, as an uncut one does.
        const QString shown = metrics.elidedText(cell.text, Qt::ElideRight, area.width() - 2 * kPillSidePadding);
        // The pill starts at the left of its area and is as wide as its text: 30 of text in an
        // area of 50 gives a box of 42. In a very narrow column the area's width can fall below
        // zero, which the box's own width is kept from.
        const double width = std::min(area.width(), metrics.horizontalAdvance(shown) + 2 * kPillSidePadding);
        const double height = metrics.height() + kPillHeightPadding;
        const QRectF box(area.left(), area.center().y() - height / 2, std::max(0.0, width), height);
        QPainterPath shape;
        shape.addRoundedRect(box, 5, 5);
        painter->setRenderHint(QPainter::Antialiasing);
        // An unfilled pill ignores its tint: it takes the track colour behind secondary text.
        painter->fillPath(shape, cell.filled ? Ink(cell.tint, 0.12).resolve(appearance) : Palette::track.resolve(appearance));
        painter->setPen(cell.filled ? cell.tint.resolve(appearance) : Palette::secondaryText.resolve(appearance));
        LineText::draw(*painter, box.adjusted(kPillSidePadding, 0, -kPillSidePadding, 0), Qt::AlignCenter | Qt::TextSingleLine,
                       shown);
    } else {
        painter->setPen(cell.tone.resolve(appearance));
        LineText::draw(*painter, area, static_cast<int>(cell.alignment) | Qt::TextSingleLine,
                       metrics.elidedText(cell.text, cell.elide, area.width()));
    }
    painter->restore();
}

// The gutters count only when the option's widget is a UsageTableView; elsewhere they are zero. A
// cell 100 wide with a leading gutter of 10 keeps 100 - 4 - 10 - 4 = 82 for its content.
QRectF TableCellDelegate::contentArea(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* table = qobject_cast<const UsageTableView*>(option.widget);
    const auto [leading, trailing] = table != nullptr ? table->cellGutters(index.column()) : std::pair<int, int>{0, 0};
    return QRectF(option.rect).adjusted(horizontalPadding + leading, 0, -horizontalPadding - trailing, 0);
}

QSize TableCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant value = index.data(cellRole);
    if (!value.canConvert<TableCell>()) return QStyledItemDelegate::sizeHint(option, index);
    // The width covers text and padding but not the table's gutters, which `contentArea` takes off
    // separately.
    return {value.value<TableCell>().idealWidth(), 24};
}

bool TableCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    const QVariant value = index.data(cellRole);
    if (event == nullptr || view == nullptr || !value.canConvert<TableCell>())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TableCell cell = value.value<TableCell>();
    QString help = cell.help;
    // A shortened text or tag shows in full on hover.
    if (help.isEmpty() && cell.idealWidth() > contentArea(option, index).width() + 2 * horizontalPadding) help = cell.text;
    if (help.isEmpty()) {
        // Clears a tooltip still up from a neighbouring cell; returning true marks the event as
        // handled.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), plainToolTip(help), view->viewport(), option.rect);
    return true;
}

}  // namespace quendar::app
