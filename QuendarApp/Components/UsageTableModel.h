#pragma once
// The model under every usage table: rows of one record type, columns that each know their title,
// their cell and their sort value, and the table's sort order, a list of (column, direction) pairs
// most significant first. Rows are stable-sorted by that list (rows equal under every pair keep
// the order they were given in); a header click goes through `SortOrder::clicked`. Text values sort
// in the localized standard order, numbers by value with NaN after every number in both
// directions, so each comparison is a strict weak ordering.

#include "Components/TableCells.h"
#include "Foundation/IndexIterator.h"

#include <QAbstractTableModel>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quendar::app {

struct SortKey {
    QString column;  // the column's id
    bool descending = false;

    friend bool operator==(const SortKey&, const SortKey&) = default;
};

struct SortOrder {
    std::vector<SortKey> keys;

    // That column first: reversed when it is first already, else ascending ahead of the rest
    // (its older place in the list dropped).
    SortOrder clicked(const QString& column) const;
    // The most significant pair, if any.
    std::optional<SortKey> primary() const;

    friend bool operator==(const SortOrder&, const SortOrder&) = default;
};

// A value a column sorts by: a count, a real (dates as milliseconds) or a text.
// A text that sorts by its code points (case-sensitive, not localized), for tables whose keys
// are compared as the raw text.
struct CodePointText {
    std::string text;
    friend bool operator==(const CodePointText&, const CodePointText&) = default;
};
using SortValue = std::variant<int64_t, double, std::string, CodePointText>;

class LocalizedStandardOrder;

namespace TableSort {
// Ascending comparison of two values of one column; NaN greater than every number, texts in the
// given order. Values of different kinds order by kind (never happens within one column).
std::weak_ordering compare(const SortValue& a, const SortValue& b, const LocalizedStandardOrder& text);
// The row order for the sort values of each key (outer: one list per key, inner: one per row):
// indices of the rows, stable.
std::vector<size_t> order(const std::vector<std::vector<SortValue>>& values, const std::vector<bool>& descending,
                          size_t rowCount);
}  // namespace TableSort

// How wide a column is: at least `minimum`, `ideal` when there is room; a flexible column shares
// the room left over, up to its `maximum` (0: none). A table too narrow for every minimum scrolls
// sideways.
struct ColumnWidth {
    int minimum = 0;
    int ideal = 0;
    bool flexible = false;
    int maximum = 0;

    friend bool operator==(const ColumnWidth&, const ColumnWidth&) = default;
};

namespace TableLayout {
inline constexpr int rowHeight = 24;
// The header's height: its titles and line, and a gap under them, so the rest of a fixed height
// is whole rows.
inline constexpr int headerAllowance = 34;
// Fixed table height: 24 per row for the count held to 3 through `maximumRows`, plus the header.
int height(size_t rowCount, int maximumRows);
// Rows a menu or the primary action acts on, in on-screen order: the selection when the clicked
// row is in it, else the clicked row alone, else none (empty space).
std::vector<int> actedOn(const std::vector<int>& selectedRows, std::optional<int> clickedRow);
// Widths for the available space: ideals, extra shared among the flexible columns by their ideals
// (the last column still short of its maximum takes what rounding leaves; what no column may take
// is left over), or shrunk towards the minimums when short, never below them (the table then
// scrolls sideways).
std::vector<int> fitWidths(const std::vector<ColumnWidth>& columns, int available);
// A column's widths with room for its widest fixed-form figure (a date, time, duration, amount or
// count, measured in the font in use, padding included): the minimum grows to hold it, and the
// ideal and maximum to at least that minimum. The widths were set for another font; a figure cut
// short would read as another figure, where a name cut short still reads as itself.
ColumnWidth withRoomForFigures(ColumnWidth written, int widestFigure);
}  // namespace TableLayout

// Rows as a table shows them: the rows given, read through their positions in the shown order (or
// as given), so a sort never copies a row.
template <typename Row>
class RowsInOrder {
public:
    // As given. Implicit, so the rules over shown rows take a plain list too.
    RowsInOrder(const std::vector<Row>& rows) : rows_(&rows) {}  // NOLINT(google-explicit-constructor)
    RowsInOrder(const std::vector<Row>& rows, const std::vector<uint32_t>& positions)
        : rows_(&rows), positions_(&positions) {}

    size_t size() const { return positions_ ? positions_->size() : rows_->size(); }
    bool empty() const { return size() == 0; }
    const Row& operator[](size_t at) const { return (*rows_)[positions_ ? (*positions_)[at] : at]; }
    const Row& at(size_t at) const {
        if (at >= size()) throw std::out_of_range("no such shown row");
        return (*this)[at];
    }
    const Row& front() const { return at(0); }

    using iterator = core::IndexIterator<RowsInOrder, Row>;
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

private:
    const std::vector<Row>* rows_;
    const std::vector<uint32_t>* positions_ = nullptr;
};

// The shown row of each identity (the first that has it), as an open-addressed table of row
// numbers with their identities' hashes: a table of many rows would hold every identity's text
// again in a hash of texts. Identities are read back through `identityAt` to tell rows apart.
class RowIdentityIndex {
public:
    using IdentityAt = std::function<QString(int)>;

    RowIdentityIndex() = default;
    RowIdentityIndex(int rows, const IdentityAt& identityAt);

    // The first shown row with that identity; -1 when none has it.
    int find(const QString& identity, const IdentityAt& identityAt) const;

private:
    struct Slot {
        uint32_t hash = 0;
        int32_t row = -1;
    };
    std::vector<Slot> slots_;  // a power of two, at least twice the rows
};

// The part of the model that does not depend on the row type.
class UsageTableModelBase : public QAbstractTableModel {
    Q_OBJECT

public:
    struct ColumnInfo {
        QString id;
        QString title;
        // Points; 0 with ideal 0: as wide as the title and the widest cell. A cell wider than its
        // column is shortened with an ellipsis and shows in full on hover.
        int minimumWidth = 0;
        int idealWidth = 0;
        bool hiddenByDefault = false;
        Qt::Alignment headerAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        int maximumWidth = 0;  // 0: none
    };

    explicit UsageTableModelBase(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    const SortOrder& sortOrder() const { return sortOrder_; }
    void setSortOrder(const SortOrder& order);
    // The order the table was made with, which a table shown anew starts from again.
    const SortOrder& initialSortOrder() const { return initialOrder_; }
    // A click on a column's header.
    void headerClicked(int column);

    const std::vector<ColumnInfo>& columns() const { return columnInfo_; }
    int columnIndex(const QString& id) const;

    // A row's identity, stable across reloads (selections are kept by it).
    virtual QString rowIdentity(int row) const = 0;
    // What a shown row's cell in a column shows.
    virtual TableCell cellAt(int row, int column) const = 0;
    // The shown row of an identity; -1 when none has it.
    virtual int rowOf(const QString& identity) const = 0;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void sortOrderChanged();

protected:
    void setColumnInfo(std::vector<ColumnInfo> info) { columnInfo_ = std::move(info); }
    void setInitialSortOrder(const SortOrder& order) {
        initialOrder_ = order;
        setSortOrder(order);
    }
    // Puts the shown rows in sort order (inside a layout change).
    virtual void applySort() = 0;

private:
    SortOrder sortOrder_;
    SortOrder initialOrder_;
    std::vector<ColumnInfo> columnInfo_;
};

// Where the cells of figures sit.
inline constexpr Qt::Alignment kTrailingCell = Qt::AlignRight | Qt::AlignVCenter;

template <typename Row>
struct TableColumn {
    UsageTableModelBase::ColumnInfo info;
    std::function<SortValue(const Row&)> sortValue;
    std::function<TableCell(const Row&)> cell;
};

template <typename Row>
class UsageTableModel : public UsageTableModelBase {
public:
    using Rows = std::vector<Row>;

    // Rows in a sort order, with the shown row of each identity: what a sort makes. Worked out by
    // pure column rules only, so a pool thread may make it and the GUI thread only swap it in.
    struct Arrangement {
        std::shared_ptr<const Rows> given;
        SortOrder order;
        std::vector<uint32_t> shown;  // the given rows' positions, top to bottom
        RowIdentityIndex identities;
    };
    using Arranger = std::function<std::shared_ptr<const Arrangement>(const std::shared_ptr<const Rows>&)>;

    UsageTableModel(std::vector<TableColumn<Row>> columns, std::function<QString(const Row&)> identity,
                    SortOrder initialOrder, QObject* parent = nullptr)
        : UsageTableModelBase(parent), columns_(std::move(columns)), identity_(std::move(identity)) {
        std::vector<ColumnInfo> info;
        for (const TableColumn<Row>& column : columns_) info.push_back(column.info);
        setColumnInfo(std::move(info));
        setInitialSortOrder(initialOrder);
    }

    // New rows, in the order the screen gives them; shown in the current sort order.
    void setRows(Rows rows) { setRows(std::make_shared<const Rows>(std::move(rows))); }
    void setRows(std::shared_ptr<const Rows> rows) { adopt(arrange(columns_, identity_, sortOrder(), std::move(rows))); }
    // Rows arranged elsewhere: taken as they are when arranged in the sort order in force, else
    // sorted here. Returns whether they were taken as they are.
    bool setArranged(const std::shared_ptr<const Arrangement>& arranged) {
        if (!arranged || !arranged->given || !(arranged->order == sortOrder())) return false;
        adopt(arranged);
        return true;
    }
    // A job that arranges rows in the sort order in force now, on any thread: it holds copies of
    // the column rules and never the model.
    Arranger arranger() const { return arranger(columns_, identity_, sortOrder()); }
    // The same for a table not made yet.
    static Arranger arranger(std::vector<TableColumn<Row>> columns, std::function<QString(const Row&)> identity,
                             SortOrder order) {
        return [columns = std::move(columns), identity = std::move(identity), order = std::move(order)](
                   const std::shared_ptr<const Rows>& rows) { return arrange(columns, identity, order, rows); };
    }

    const Rows& givenRows() const { return arranged_ ? *arranged_->given : empty(); }
    const std::shared_ptr<const Rows>& givenShared() const { return arranged_ ? arranged_->given : noRows(); }
    // The rows as shown, top to bottom.
    RowsInOrder<Row> shownRows() const {
        return arranged_ ? RowsInOrder<Row>(*arranged_->given, arranged_->shown) : RowsInOrder<Row>(empty());
    }
    const Row& shownRow(int row) const { return shownRows().at(static_cast<size_t>(row)); }

    // The cells of every shown row, for the visible text of a whole table.
    void refreshCells() {
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    QString rowIdentity(int row) const override { return identity_(shownRow(row)); }
    int rowOf(const QString& identity) const override {
        if (!arranged_) return -1;
        return arranged_->identities.find(identity, [this](int row) { return identity_(shownRow(row)); });
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(shownRows().size());
    }

    TableCell cellAt(int row, int column) const override { return columns_.at(static_cast<size_t>(column)).cell(shownRow(row)); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
        const TableCell cell = cellAt(index.row(), index.column());
        switch (role) {
            case TableCellDelegate::cellRole:
                return QVariant::fromValue(cell);
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return cell.text;
            case Qt::ToolTipRole:
                return cell.help.isEmpty() ? QVariant() : QVariant(cell.help);
            case Qt::TextAlignmentRole:
                return QVariant(static_cast<int>(cell.alignment));
            case Qt::FontRole:
                return cell.font;
            default:
                return {};
        }
    }

protected:
    void applySort() override {
        emit layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        std::vector<QString> identities;
        for (const QModelIndex& index : before) identities.push_back(index.isValid() ? rowIdentity(index.row()) : QString());
        // Rows that share an identity cannot be told apart: they keep their own positions.
        arranged_ = arrange(columns_, identity_, sortOrder(), arranged_ ? arranged_->given : nullptr);
        QModelIndexList after;
        for (size_t i = 0; i < identities.size(); ++i) {
            const int row = identities[i].isNull() ? -1 : rowOf(identities[i]);
            after.append(row < 0 ? QModelIndex() : index(row, before[static_cast<int>(i)].column()));
        }
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

private:
    static const Rows& empty() {
        static const Rows none;
        return none;
    }
    static const std::shared_ptr<const Rows>& noRows() {
        static const std::shared_ptr<const Rows> none;
        return none;
    }

    static std::shared_ptr<const Arrangement> arrange(const std::vector<TableColumn<Row>>& columns,
                                                      const std::function<QString(const Row&)>& identity,
                                                      const SortOrder& order, std::shared_ptr<const Rows> rows) {
        auto arranged = std::make_shared<Arrangement>();
        arranged->order = order;
        arranged->given = rows ? std::move(rows) : std::make_shared<const Rows>();
        const Rows& given = *arranged->given;
        std::vector<std::vector<SortValue>> values;
        std::vector<bool> descending;
        for (const SortKey& key : order.keys) {
            const auto column = std::find_if(columns.begin(), columns.end(),
                                             [&](const TableColumn<Row>& c) { return c.info.id == key.column; });
            if (column == columns.end() || !column->sortValue) continue;
            std::vector<SortValue> keyValues;
            keyValues.reserve(given.size());
            for (const Row& row : given) keyValues.push_back(column->sortValue(row));
            values.push_back(std::move(keyValues));
            descending.push_back(key.descending);
        }
        const std::vector<size_t> sorted = TableSort::order(values, descending, given.size());
        arranged->shown.assign(sorted.begin(), sorted.end());
        arranged->identities = RowIdentityIndex(static_cast<int>(sorted.size()), [&](int row) {
            return identity(given[sorted[static_cast<size_t>(row)]]);
        });
        return arranged;
    }

    void adopt(const std::shared_ptr<const Arrangement>& arranged) {
        beginResetModel();
        arranged_ = arranged;
        endResetModel();
    }

    std::vector<TableColumn<Row>> columns_;
    std::function<QString(const Row&)> identity_;
    std::shared_ptr<const Arrangement> arranged_;
};

}  // namespace quendar::app
