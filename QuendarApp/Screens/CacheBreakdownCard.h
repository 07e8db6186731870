#pragma once
// A sortable table of cache figures, one row per model or per project: hit rate, input, cache-read
// and cache-write tokens, what reads saved and what writes cost (a dash for a model without a
// price). Rows are selectable only to highlight them; there is no menu and no export.

#include "Components/CollapsibleCard.h"
#include "Components/UsageTableModel.h"
#include "Data/CacheRecords.h"

#include <vector>

namespace quendar::app {

class UsageTableView;

namespace CacheBreakdown {
inline constexpr int maximumRows = 8;
inline const QString subtitle = QStringLiteral("Hit rate = cache reads \u00F7 (cache reads + input)");

// `nameTitle` heads the first column as given.
std::vector<TableColumn<CacheBreakdownRow>> columns(const QString& nameTitle);
// Cache-read tokens, most first.
SortOrder initialOrder();
}  // namespace CacheBreakdown

class CacheBreakdownCard : public CollapsibleCard {
    Q_OBJECT

public:
    // `id` names the collapse state ("card.<id>.collapsed").
    CacheBreakdownCard(const QString& id, const QString& title, const QString& nameTitle, QWidget* parent = nullptr);

    // New rows keep the sort order and the selection.
    void setRows(std::vector<CacheBreakdownRow> rows);

    UsageTableView* table() const { return table_; }
    UsageTableModel<CacheBreakdownRow>* tableModel() const { return model_; }

private:
    UsageTableModel<CacheBreakdownRow>* model_;
    UsageTableView* table_;
};

}  // namespace quendar::app
