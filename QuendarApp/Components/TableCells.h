#pragma once
// What one cell of a usage table shows, as a value the table model hands its view: a line of text
// (font, tone, alignment, how it shortens, help) or a tinted tag. `NumberCell` and `CostCell` are
// the figure cells the usage tables share; `TableCellDelegate` paints any cell in the table's
// own light or dark palette.

#include "Style/Palette.h"

#include <QFont>
#include <QMetaType>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

namespace quendar::app {

struct TableCell {
    enum class Kind { text, pill };

    Kind kind = Kind::text;
    QString text;
    QFont font;
    PaletteColor tone = Palette::primaryText;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode elide = Qt::ElideRight;
    QString help;  // plain text; empty: none
    // A figure in a fixed form (a date, time, duration, amount or count): its column makes room for
    // it whole, where a name or title is shortened to its column.
    bool fixedForm = false;
    // A pill's tint and whether it is filled (else a quiet outline tag).
    PaletteColor tint = Palette::accent;
    bool filled = true;

    // One line of plain text in the body font.
    static TableCell plain(const QString& text, PaletteColor tone = Palette::primaryText,
                           Qt::TextElideMode elide = Qt::ElideRight);
    static TableCell pill(const QString& text, PaletteColor tint, bool filled);
    // A date and time at the leading edge, in the table figure font.
    static TableCell dateTime(const QString& text, PaletteColor tone = Palette::primaryText);

    // The width the cell's content needs, padding included.
    int idealWidth() const;

    friend bool operator==(const TableCell&, const TableCell&) = default;
};

// A figure already formatted by the caller, in the table figure font, at the trailing edge.
struct NumberCell {
    QString text;
    TableCell cell() const;
};

// An estimated cost with four decimals, or a dash that explains why there is none.
struct CostCell {
    std::optional<double> cost;

    static const QString unpricedHelp;
    TableCell cell() const;
};

// Paints TableCell values (the model's `TableCellRole`); the table paints the rows' shapes under
// them.
class TableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int cellRole = Qt::UserRole + 40;
    // Each side of a cell: narrow, so a figure keeps the most of its column's own width.
    static constexpr int horizontalPadding = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a cell's content goes: inside its padding, and inside the table's inset for the first
    // and last columns.
    static QRectF contentArea(const QStyleOptionViewItem& option, const QModelIndex& index);
};

}  // namespace quendar::app

Q_DECLARE_METATYPE(quendar::app::TableCell)
