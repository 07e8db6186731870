#pragma once
// The models screen's "Spend by model" card: one row per model with its turns, token counts and
// estimated cost, sorted by cost until the user clicks a header, several rows selectable, every row
// exportable in the order shown, and a menu that copies or exports the chosen rows or narrows the
// filter to their models.

#include "Components/CollapsibleCard.h"
#include "Components/UsageTableModel.h"
#include "Data/ModelsRecords.h"
#include "Data/UsageFilter.h"

#include <set>
#include <string>
#include <vector>

class QMenu;

namespace quendar::app {

class AppModel;
class ExportMenu;
class UsageTableView;

namespace ModelTable {
inline constexpr int maximumRows = 12;
inline const QString unpricedTag = QStringLiteral("Unpriced");
inline const QString filterTitle = QStringLiteral("Show only these models");

std::vector<TableColumn<ModelUsageRow>> columns();
// Estimated cost, highest first (unpriced rows last).
SortOrder initialOrder();
// "<n> models", also for one and for none.
QString subtitle(size_t rowCount);
// The filter with exactly these models; range, projects, branches and zone kept.
UsageFilter filteredByModels(const UsageFilter& filter, const std::set<std::string>& modelIDs);
}  // namespace ModelTable

class ModelTableCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit ModelTableCard(AppModel& model, QWidget* parent = nullptr);

    // New rows keep the sort order and the selection (by model id).
    void setRows(std::vector<ModelUsageRow> rows);

    UsageTableView* table() const { return table_; }
    UsageTableModel<ModelUsageRow>* tableModel() const { return model_; }
    ExportMenu* exportMenu() const { return export_; }
    // The context menu for on-screen rows (empty: opened on empty space).
    QMenu* menuFor(const std::vector<int>& rows, QWidget* parent);

private:
    AppModel& app_;
    UsageTableModel<ModelUsageRow>* model_;
    UsageTableView* table_;
    ExportMenu* export_;
};

}  // namespace quendar::app
