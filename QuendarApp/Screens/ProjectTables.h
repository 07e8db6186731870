#pragma once
// The projects screen's two tables: "Spend by project" (one row per project; a double-click
// narrows the filter to the rows acted on; "Total tokens" hidden until the user shows it) and
// "Spend by branch" (one row per project and branch). Both sort, select several rows, copy or
// export the rows acted on and narrow the filter from their menus, and export every row in the
// order shown.

#include "Components/CollapsibleCard.h"
#include "Components/UsageTableModel.h"
#include "Data/ProjectsRecords.h"
#include "Data/TimeZoneChoice.h"
#include "Foundation/ZoneClock.h"

#include <vector>

class QMenu;

namespace quendar::app {

class AppModel;
class ExportMenu;
class UsageTableView;

namespace ProjectTables {
// Columns with their ids, sort values and cells; times in the zone `zone` points at.
std::vector<TableColumn<ProjectRow>> projectColumns(const core::TimeZone* zone, const TimeZoneChoice* choice);
std::vector<TableColumn<BranchRow>> branchColumns();
SortOrder projectDefaultOrder();
SortOrder branchDefaultOrder();
}  // namespace ProjectTables

class ProjectTableCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit ProjectTableCard(AppModel& model, QWidget* parent = nullptr);

    void setRows(std::vector<ProjectRow> rows);

    UsageTableView* table() const { return table_; }
    UsageTableModel<ProjectRow>* tableModel() const { return model_; }
    ExportMenu* exportMenu() const { return export_; }
    // The context menu for rows (on-screen row numbers; empty: empty space).
    QMenu* menuFor(const std::vector<int>& rows, QWidget* parent);
    // The double-click action.
    void filterBy(const std::vector<int>& rows);

private:
    AppModel& app_;
    core::TimeZone zone_;
    TimeZoneChoice choice_;
    UsageTableModel<ProjectRow>* model_;
    UsageTableView* table_;
    ExportMenu* export_;
};

class BranchTableCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit BranchTableCard(AppModel& model, QWidget* parent = nullptr);

    void setBranches(std::vector<BranchRow> branches);

    UsageTableView* table() const { return table_; }
    UsageTableModel<BranchRow>* tableModel() const { return model_; }
    ExportMenu* exportMenu() const { return export_; }
    QMenu* menuFor(const std::vector<int>& rows, QWidget* parent);

private:
    AppModel& app_;
    UsageTableModel<BranchRow>* model_;
    UsageTableView* table_;
    ExportMenu* export_;
};

}  // namespace quendar::app
