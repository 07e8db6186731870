/*
 * Defines the columns of the project and branch tables and the two cards that hold them. Each card
 * builds a table model from its columns, places the view above a cost footnote, and connects the
 * view, the model and the export menu through TableCardMenus. New rows come in through setRows or
 * setBranches; choices go out as a changed filter set on the AppModel, with ProjectRules working
 * out the change. The project card also follows the filter's time zone, because its last-active
 * cells read zone fields that the card owns.
 */
#include "Screens/ProjectTables.h"

#include "Components/CostNotes.h"
#include "Components/RowMenu.h"
#include "Components/TableCardMenus.h"
#include "Components/UsageTableView.h"
#include "Export/ExportMenu.h"
#include "Foundation/Formatting.h"
#include "Model/AppModel.h"
#include "Screens/ProjectRules.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QMenu>

namespace quendar::app {

namespace {

// Sorting uses the exact count and the cell its formatted text, so two counts that shorten to the
// same text still sort correctly. The row type has to be named at each call: it can't be deduced
// from a lambda, which converts to the function pointer only once the type is known.
template <typename Row>
TableColumn<Row> countColumn(const char* id, const char* title, int64_t (*value)(const Row&), bool compact) {
    TableColumn<Row> column;
    column.info = {QString::fromLatin1(id), QString::fromLatin1(title), 0, 0, false, kTrailingCell};
    column.sortValue = [value](const Row& row) { return SortValue(value(row)); };
    column.cell = [value, compact](const Row& row) {
        return NumberCell{qtText(compact ? Fmt::compact(value(row)) : Fmt::integer(value(row)))}.cell();
    };
    return column;
}

template <typename Row>
TableColumn<Row> costColumn() {
    TableColumn<Row> column;
    column.info = {QStringLiteral("cost"), QStringLiteral("Estimated cost"), 0, 0, false, kTrailingCell};
    // Unknown costs sort below every known one, as in the other tables.
    column.sortValue = [](const Row& row) { return SortValue(row.knownCost().value_or(-1)); };
    // The cell gets the optional itself, so the -1 used for sorting is not what it displays.
    column.cell = [](const Row& row) { return CostCell{row.knownCost()}.cell(); };
    return column;
}

}  // namespace

namespace ProjectTables {

// Both pointers are kept by the last-active column and read again for each cell, so they must not
// be null and must outlive the columns. Changing the values they point to changes the text of
// cells made afterwards, without new columns.
std::vector<TableColumn<ProjectRow>> projectColumns(const core::TimeZone* zone, const TimeZoneChoice* choice) {
    std::vector<TableColumn<ProjectRow>> columns;
    TableColumn<ProjectRow> name;
    name.info = {QStringLiteral("project"), QStringLiteral("Project"), 180, 240, false};
    name.sortValue = [](const ProjectRow& row) { return SortValue(row.name); };
    name.cell = [](const ProjectRow& row) { return TableCell::plain(qtText(row.name), Palette::primaryText, Qt::ElideMiddle); };
    columns.push_back(name);
    columns.push_back(countColumn<ProjectRow>("sessions", "Sessions", [](const ProjectRow& r) { return r.sessions; }, false));
    columns.push_back(countColumn<ProjectRow>("turns", "Turns", [](const ProjectRow& r) { return r.turns; }, false));
    columns.push_back(countColumn<ProjectRow>("input", "Input", [](const ProjectRow& r) { return r.input(); }, true));
    columns.push_back(countColumn<ProjectRow>("output", "Output", [](const ProjectRow& r) { return r.output(); }, true));
    TableColumn<ProjectRow> total = countColumn<ProjectRow>("total", "Total tokens", [](const ProjectRow& r) { return r.totalTokens(); }, true);
    // Set on the finished column, since countColumn leaves its columns shown by default.
    total.info.hiddenByDefault = true;
    columns.push_back(total);
    TableColumn<ProjectRow> lastActive;
    lastActive.info = {QStringLiteral("lastActive"), QStringLiteral("Last active"), 0, 0, false};
    // Sorts by the moment itself, not by its text, so a change of time zone leaves the order as it
    // is.
    lastActive.sortValue = [](const ProjectRow& row) { return SortValue(row.lastActive); };
    lastActive.cell = [zone, choice](const ProjectRow& row) {
        TableCell cell = TableCell::dateTime(qtText(core::Formatting::dateTime(row.lastActive, *zone)), Palette::secondaryText);
        cell.help = qtText(Fmt::zoneNote(row.lastActive, *choice));
        return cell;
    };
    columns.push_back(lastActive);
    columns.push_back(costColumn<ProjectRow>());
    return columns;
}

std::vector<TableColumn<BranchRow>> branchColumns() {
    std::vector<TableColumn<BranchRow>> columns;
    TableColumn<BranchRow> project;
    project.info = {QStringLiteral("project"), QStringLiteral("Project"), 160, 220, false};
    project.sortValue = [](const BranchRow& row) { return SortValue(row.project); };
    project.cell = [](const BranchRow& row) { return TableCell::plain(qtText(row.project), Palette::primaryText, Qt::ElideMiddle); };
    columns.push_back(project);
    TableColumn<BranchRow> branch;
    branch.info = {QStringLiteral("branch"), QStringLiteral("Branch"), 140, 200, false};
    branch.sortValue = [](const BranchRow& row) { return SortValue(row.branch); };
    branch.cell = [](const BranchRow& row) {
        TableCell cell;
        cell.font = Typo::mono();
        cell.elide = Qt::ElideMiddle;
        // A row without a branch name shows the placeholder in the quieter tone, while its sort
        // value stays the empty string.
        if (row.branch.empty()) {
            cell.text = qtText(Fmt::noValue);
            cell.tone = Palette::secondaryText;
        } else {
            cell.text = qtText(row.branch);
        }
        return cell;
    };
    columns.push_back(branch);
    columns.push_back(countColumn<BranchRow>("sessions", "Sessions", [](const BranchRow& r) { return r.sessions; }, false));
    columns.push_back(countColumn<BranchRow>("turns", "Turns", [](const BranchRow& r) { return r.turns; }, false));
    columns.push_back(countColumn<BranchRow>("input", "Input", [](const BranchRow& r) { return r.input(); }, true));
    columns.push_back(countColumn<BranchRow>("output", "Output", [](const BranchRow& r) { return r.output(); }, true));
    columns.push_back(costColumn<BranchRow>());
    return columns;
}

// The ids in the default orders must match those given to the columns above.
SortOrder projectDefaultOrder() { return SortOrder{{{QStringLiteral("cost"), true}}}; }

// Rows of equal cost fall back to the project name. That includes the rows of unknown cost, which
// all share the sort value -1.
SortOrder branchDefaultOrder() { return SortOrder{{{QStringLiteral("cost"), true}, {QStringLiteral("project"), false}}}; }

}  // namespace ProjectTables

// The columns take the addresses of zone_ and choice_, so these two fields have to be set before a
// cell is drawn and stay in place as long as the model uses them. Rows are identified by project
// name, the same value that serves as their export key.
ProjectTableCard::ProjectTableCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Spend by project"), ProjectRules::projectsSubtitle(0), QStringLiteral("projects.table"), parent),
      app_(model),
      zone_(timeZone(model.filter().timeZone)),
      choice_(model.filter().timeZone),
      model_(new UsageTableModel<ProjectRow>(ProjectTables::projectColumns(&zone_, &choice_),
                                             [](const ProjectRow& row) { return qtText(row.name); },
                                             ProjectTables::projectDefaultOrder())),
      table_(new UsageTableView(model_, true)),
      export_(new ExportMenu(ExportKind::projects, std::vector<std::string>{})) {
    setAccessory(export_);
    setContent(CostFootnote::below(table_));
    table_->fitHeight(0, ProjectRules::projectTableRows);
    TableCardMenus::connect(this, model_, table_, export_, [](const ProjectRow& row) { return ProjectRules::exportKey(row); },
                            [this](const std::vector<int>& rows, QWidget* parent) { return menuFor(rows, parent); });
    // The view's primary action applies the project filter directly, with the same effect as the
    // menu's filter entry. The branch card makes no such connection.
    connect(table_, &UsageTableView::primaryActionRequested, this, &ProjectTableCard::filterBy);
    connect(&app_, &AppModel::filterChanged, this, [this] {
        // The signal also comes for changes to other parts of the filter, which need no new cell
        // texts.
        if (app_.filter().timeZone == choice_) return;
        // Both fields must hold the new zone before refreshCells, because the cells read them
        // through the columns' pointers.
        choice_ = app_.filter().timeZone;
        zone_ = timeZone(choice_);
        model_->refreshCells();
    });
}

void ProjectTableCard::setRows(std::vector<ProjectRow> rows) {
    // The subtitle and the height need the row count, so they come before the move that hands the
    // rows to the model.
    setSubtitle(ProjectRules::projectsSubtitle(rows.size()));
    table_->fitHeight(rows.size(), ProjectRules::projectTableRows);
    model_->setRows(std::move(rows));
}

// The row numbers are positions in the table as shown, so shownRow has to resolve them now, while
// they still fit.
QMenu* ProjectTableCard::menuFor(const std::vector<int>& rows, QWidget* parent) {
    RowMenu menu;
    menu.kind = ExportKind::projects;
    NameSet names;
    for (const int row : rows) {
        menu.keys.push_back(ProjectRules::exportKey(model_->shownRow(row)));
        names.insert(model_->shownRow(row).name);
    }
    menu.filterTitle = ProjectRules::projectFilterTitle(names.size());
    // The action captures the names, not the row numbers, which could point to other projects once
    // the table is sorted or filled again. It reads the current filter when it runs, so changes
    // made while the menu is open are kept. With no names there is no action.
    if (!names.empty()) menu.filter = [this, names] { app_.setFilter(ProjectRules::filteredByProjects(app_.filter(), names)); };
    auto* qmenu = new QMenu(parent);
    menu.addTo(*qmenu, app_);
    return qmenu;
}

void ProjectTableCard::filterBy(const std::vector<int>& rows) {
    NameSet names;
    for (const int row : rows) names.insert(model_->shownRow(row).name);
    // An empty set would otherwise replace the project filter and drop the chosen projects.
    if (names.empty()) return;
    app_.setFilter(ProjectRules::filteredByProjects(app_.filter(), names));
}

// No time zone fields are needed here, as no branch column shows a date. Rows are identified by
// project and branch together, because different projects can have branches of the same name.
BranchTableCard::BranchTableCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Spend by branch"), ProjectRules::branchesSubtitle(0), QStringLiteral("projects.branches"), parent),
      app_(model),
      model_(new UsageTableModel<BranchRow>(ProjectTables::branchColumns(), &ProjectRules::identity, ProjectTables::branchDefaultOrder())),
      table_(new UsageTableView(model_, false)),
      export_(new ExportMenu(ExportKind::branches, std::vector<std::string>{})) {
    setAccessory(export_);
    setContent(CostFootnote::below(table_));
    table_->fitHeight(0, ProjectRules::branchTableRows);
    TableCardMenus::connect(this, model_, table_, export_, [](const BranchRow& row) { return ProjectRules::exportKey(row); },
                            [this](const std::vector<int>& rows, QWidget* parent) { return menuFor(rows, parent); });
}

void BranchTableCard::setBranches(std::vector<BranchRow> branches) {
    // As with the projects, the count has to be read before the rows are moved away.
    setSubtitle(ProjectRules::branchesSubtitle(branches.size()));
    table_->fitHeight(branches.size(), ProjectRules::branchTableRows);
    model_->setRows(std::move(branches));
}

QMenu* BranchTableCard::menuFor(const std::vector<int>& rows, QWidget* parent) {
    RowMenu menu;
    menu.kind = ExportKind::branches;
    // Whole rows are copied, since the filter needs both the project and the branch of each one
    // and the model's rows may change before the action runs.
    std::vector<BranchRow> actedOn;
    for (const int row : rows) {
        actedOn.push_back(model_->shownRow(row));
        menu.keys.push_back(ProjectRules::exportKey(actedOn.back()));
    }
    // Counts rows, not distinct names: "main" in two projects gives the plural title.
    menu.filterTitle = ProjectRules::branchFilterTitle(actedOn.size());
    // Without rows no action is set; running it with an empty list would clear both the projects
    // and the branches of the filter.
    if (!actedOn.empty()) menu.filter = [this, actedOn] { app_.setFilter(ProjectRules::filteredByBranches(app_.filter(), actedOn)); };
    auto* qmenu = new QMenu(parent);
    menu.addTo(*qmenu, app_);
    return qmenu;
}

}  // namespace quendar::app
