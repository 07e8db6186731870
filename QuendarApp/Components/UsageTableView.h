#pragma once
// The table of every usage table card: fixed 24-point rows over a `UsageTableModelBase`, several
// rows selectable, the sort order edited by header clicks, and (when the card allows it) columns
// the user can move, hide and show through the header's menu. Selection, sort and column choices
// belong to the view and survive new rows; they are never stored. A right-click asks the card for
// its menu with the rows acted on; a double-click asks for the primary action, and so does Return
// on the current row, which it selects first as a click would.

#include "Components/UsageTableModel.h"

#include <QHeaderView>
#include <QTableView>

#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace quendar::app {

class UsageTableModelBase;

// A quiet header: titles in the caption font over a hairline, the sort column's direction as a
// small chevron, and under the line a gap before the first row, so the header takes all of a
// table's height that its rows do not.
class UsageTableHeader : public QHeaderView {
    Q_OBJECT

public:
    static constexpr int titleHeight = 28;  // the titles and their line; the gap is the rest

    explicit UsageTableHeader(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
    // The gap is no part of a title: a click there sorts nothing.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class UsageTableView : public QTableView {
    Q_OBJECT

public:
    // `customisableColumns`: sections move, and the header's menu hides and shows columns.
    UsageTableView(UsageTableModelBase* model, bool customisableColumns, QWidget* parent = nullptr);

    UsageTableModelBase* usageModel() const { return model_; }
    // Shown rows that are selected, top to bottom.
    std::vector<int> selectedRowNumbers() const;
    // Selects these shown rows (replacing the selection).
    void selectRowNumbers(const std::vector<int>& rows);
    // Identities of the selected rows.
    QStringList selectedIdentities() const;

    // The header menu: one checkable item per column, by title; the last shown one cannot be hidden.
    QMenu* makeColumnMenu(QWidget* parent);
    void setColumnShown(int column, bool shown);
    bool isColumnShown(int column) const;
    // Column ids in the order the user sees them, hidden ones left out.
    QStringList shownColumnIds() const;

    // As a table built anew: the initial sort, the default columns in their own order, scrolled to
    // the top, and no selection unless the selection is held elsewhere. Runs by itself each time
    // the table is shown anew.
    void startAfresh();
    // The selection mirrors a choice kept elsewhere (the model's selected session): a table shown
    // anew leaves it.
    void setSelectionHeldElsewhere(bool held) { selectionHeldElsewhere_ = held; }

    // Sets the fixed height for the number of rows given, held to 3 through `maximumRows`, plus the
    // sideways scroll bar while it shows, so it never covers a row.
    void fitHeight(size_t rowCount, int maximumRows);

    // The inset style: rows stand `points` in from the table's sides (the first and last shown
    // columns carry the inset as room before and after their cells), and a selected row is a
    // rounded shape inside it. A trailing scroll bar stands in the inset as far as it reaches.
    void setRowInset(int points);
    int rowInset() const { return rowInset_; }
    // Odd rows on a faint band of the rows' shape.
    void setStripedRows(bool striped);
    // The room a column's cells keep before and after the cell padding: the inset, for the first and
    // last shown columns; none for the others.
    std::pair<int, int> cellGutters(int column) const;
    // Where the rows' shapes start and end across the viewport: between the insets, as far as the
    // columns reach, scrolled sideways with them.
    std::pair<double, double> rowSpan() const;

    // What the user's pointer or keys ask for (also called by tests).
    void requestMenu(std::optional<int> clickedRow, const QPoint& globalPosition);
    void requestPrimaryAction(int row);
    // Return on the current row.
    void openCurrentRow();

signals:
    // The rows a context menu acts on, in on-screen order (empty: empty space).
    void menuRequested(const std::vector<int>& rows, const QPoint& globalPosition);
    void primaryActionRequested(const std::vector<int>& rows);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void rememberSelection();
    void restoreSelection();
    void updateSortIndicator();
    void measureColumns();
    // The width the widest of the first rows' fixed-form figures in a column needs; 0 for a column
    // of names or titles.
    int widestFigure(int column, int rows) const;
    void fitColumns();
    void applyFittedHeight();
    int trailingInset() const;
    void paintRows(const QRect& exposed);

    UsageTableModelBase* model_;
    bool customisable_;
    bool keyboardFocus_ = false;  // the focus came from the keys: the current row wears the ring
    bool selectionHeldElsewhere_ = false;
    QStringList keptSelection_;
    QString keptCurrent_;
    std::vector<ColumnWidth> widths_;
    int fittedHeight_ = -1;  // the rows' fixed height; -1: the table's height is its layout's
    int rowInset_ = 0;
    bool striped_ = false;
    std::vector<bool> chosen_;  // the columns the user shows
};

}  // namespace quendar::app
