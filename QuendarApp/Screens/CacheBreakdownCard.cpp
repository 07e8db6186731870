/*
 * Describes the cache table's columns and sets up the card that shows them. Each column carries
 * two functions over a row, one giving the value to sort by and one giving the cell to draw, so
 * sorting works on raw figures and not on formatted text. The card builds its model from these
 * columns and its table view from the model; new rows then go to the model, and the view is only
 * told how many to make room for.
 */
#include "Screens/CacheBreakdownCard.h"

#include "Components/CostNotes.h"
#include "Components/TableCells.h"
#include "Components/UsageTableView.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

using BreakdownColumn = TableColumn<CacheBreakdownRow>;

// The member pointer picks the field, so one function serves the three token columns. Both lambdas
// capture it by value because they are called long after this function has returned.
BreakdownColumn breakdownCountColumn(const char* id, const char* title, int minimum, int ideal, int64_t CacheBreakdownRow::*count) {
    BreakdownColumn column;
    column.info = {QString::fromLatin1(id), QString::fromLatin1(title), minimum, ideal, false, kTrailingCell};
    column.sortValue = [count](const CacheBreakdownRow& row) { return SortValue(row.*count); };
    column.cell = [count](const CacheBreakdownRow& row) { return NumberCell{qtText(Fmt::compact(row.*count))}.cell(); };
    return column;
}

// Sorting goes through a method of the row and not the amount itself, since a row without a cost
// draws no amount but still needs a place in the order.
BreakdownColumn moneyColumn(const char* id, const char* title, int minimum, int ideal, double CacheBreakdownRow::*amount,
                   double (CacheBreakdownRow::*sortKey)() const) {
    BreakdownColumn column;
    column.info = {QString::fromLatin1(id), QString::fromLatin1(title), minimum, ideal, false, kTrailingCell};
    column.sortValue = [sortKey](const CacheBreakdownRow& row) { return SortValue((row.*sortKey)()); };
    column.cell = [amount](const CacheBreakdownRow& row) {
        // An uncosted row passes no value instead of its stored number, which would otherwise read
        // as a real amount.
        return CostCell{row.isCosted ? std::optional<double>(row.*amount) : std::nullopt}.cell();
    };
    return column;
}

}  // namespace

namespace CacheBreakdown {

std::vector<BreakdownColumn> columns(const QString& nameTitle) {
    std::vector<BreakdownColumn> list;
    BreakdownColumn name;
    name.info = {QStringLiteral("name"), nameTitle, 140, 220, false};
    name.sortValue = [](const CacheBreakdownRow& row) { return SortValue(CodePointText{row.name}); };
    name.cell = [](const CacheBreakdownRow& row) {
        TableCell cell = TableCell::plain(qtText(row.name), Palette::primaryText, Qt::ElideMiddle);
        // The name may be cut in the middle to fit the column, so the help text carries it in
        // full.
        cell.help = cell.text;
        return cell;
    };
    list.push_back(name);
    BreakdownColumn rate;
    rate.info = {QStringLiteral("hitRate"), QStringLiteral("Hit rate"), 64, 72, false, kTrailingCell};
    rate.sortValue = [](const CacheBreakdownRow& row) { return SortValue(row.hitRate); };
    rate.cell = [](const CacheBreakdownRow& row) { return NumberCell{qtText(Fmt::percent(row.hitRate, 1))}.cell(); };
    list.push_back(rate);
    list.push_back(breakdownCountColumn("input", "Input", 60, 70, &CacheBreakdownRow::inputTokens));
    list.push_back(breakdownCountColumn("cacheRead", "Cache read", 72, 80, &CacheBreakdownRow::readTokens));
    list.push_back(breakdownCountColumn("cacheWrite", "Cache write", 72, 80, &CacheBreakdownRow::writeTokens));
    list.push_back(moneyColumn("saved", "Saved by reads", 90, 100, &CacheBreakdownRow::saved, &CacheBreakdownRow::savedSortKey));
    list.push_back(moneyColumn("writeSpend", "Cache-write spend", 100, 116, &CacheBreakdownRow::writeSpend,
                               &CacheBreakdownRow::writeSpendSortKey));
    return list;
}

// The key has to match the id given to the column in columns(), or the initial order refers to no
// column.
SortOrder initialOrder() { return SortOrder{{{QStringLiteral("cacheRead"), true}}}; }

}  // namespace CacheBreakdown

CacheBreakdownCard::CacheBreakdownCard(const QString& id, const QString& title, const QString& nameTitle, QWidget* parent)
    : CollapsibleCard(title, CacheBreakdown::subtitle, id, parent),
      model_(new UsageTableModel<CacheBreakdownRow>(CacheBreakdown::columns(nameTitle),
                                                    [](const CacheBreakdownRow& row) { return qtText(row.id); },
                                                    CacheBreakdown::initialOrder())),
      table_(new UsageTableView(model_, false)) {
    // The table goes into the card together with its cost footnote, not on its own.
    setContent(CostFootnote::below(table_));
    table_->fitHeight(0, CacheBreakdown::maximumRows);
}

void CacheBreakdownCard::setRows(std::vector<CacheBreakdownRow> rows) {
    // The size is read before the rows are moved into the model; after the move the vector can't
    // be relied on to hold them.
    table_->fitHeight(rows.size(), CacheBreakdown::maximumRows);
    model_->setRows(std::move(rows));
}

}  // namespace quendar::app
