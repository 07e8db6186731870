/*
 * Shows a list of agent runs as a sortable table and opens the session behind a run. Runs enter
 * through setRuns and go to the table model, whose columns turn each one into sort values and
 * cells. Rows acted on come back as shown positions; they are turned into run ids and looked up in
 * the given list, because sorting changes the positions. The time column reads the card's zone and
 * choice through pointers, so a filter change updates those two members and then has the cells
 * refreshed.
 */
#include "Screens/AgentRunTableCard.h"

#include "Components/CostNotes.h"
#include "Components/RowMenu.h"
#include "Components/TableCardMenus.h"
#include "Components/UsageTableView.h"
#include "Export/ExportMenu.h"
#include "Foundation/Formatting.h"
#include "Model/AppModel.h"
#include "Screens/AgentRules.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QHBoxLayout>
#include <QMenu>

#include <set>
#include <utility>

namespace quendar::app {

namespace {

using RunColumn = TableColumn<AgentRunRow>;

// Makes a right-aligned number column from one getter. The getter is a plain function pointer, so
// a lambda passed here can't capture anything. Sorting uses the exact number even where the cell
// shows the compact form, so runs whose shortened texts look alike still sort by their real
// figures.
RunColumn figureColumn(const char* id, const char* title, int minimum, int ideal, int64_t (*value)(const AgentRunRow&), bool compact) {
    RunColumn column;
    column.info = {QString::fromLatin1(id), QString::fromLatin1(title), minimum, ideal, false, kTrailingCell};
    column.sortValue = [value](const AgentRunRow& row) { return SortValue(value(row)); };
    column.cell = [value, compact](const AgentRunRow& row) {
        return NumberCell{qtText(compact ? Fmt::compact(value(row)) : Fmt::integer(value(row)))}.cell();
    };
    return column;
}

}  // namespace

namespace AgentRunTable {

// The header's extern declaration gives this const external linkage; without it the name would be
// private to this source file.
const QString unknownMessage = QStringLiteral(
    "A run is typed \u201Cunknown\u201D when nothing in the logs names its type: the parent session recorded no result for it, no "
    "launching call named a type, and its own turns carry no attribution. This happens when the parent session's log was deleted or "
    "not yet written, or with older versions of Claude Code. Its tokens and cost are still counted.");

// Both pointers are kept by the "started" column and read each time a cell is made, not here. What
// they point to must outlive the columns, and changing it shows only once the cells are made
// again.
std::vector<RunColumn> columns(const core::TimeZone* zone, const TimeZoneChoice* choice) {
    std::vector<RunColumn> list;
    RunColumn type;
    // The numbers are the minimum and ideal widths. The flag after them is true for "project"
    // alone, the column that starts hidden.
    type.info = {QStringLiteral("type"), QStringLiteral("Type"), 96, 120, false};
    type.sortValue = [](const AgentRunRow& row) { return SortValue(row.type); };
    type.cell = [](const AgentRunRow& row) { return TableCell::pill(qtText(row.type), Palette::accent, true); };
    list.push_back(type);

    RunColumn started;
    started.info = {QStringLiteral("started"), QStringLiteral("Started"), 104, 116, false};
    started.sortValue = [](const AgentRunRow& row) { return SortValue(row.startedAt); };
    started.cell = [zone, choice](const AgentRunRow& row) {
        // The text uses the zone and the help note uses the choice, so the two must be changed
        // together or the note would describe another zone than the time shown.
        TableCell cell = TableCell::dateTime(qtText(core::Formatting::dateTime(row.startedAt, *zone)));
        cell.help = qtText(Fmt::zoneNote(row.startedAt, *choice));
        return cell;
    };
    list.push_back(started);

    RunColumn project;
    project.info = {QStringLiteral("project"), QStringLiteral("Project"), 80, 120, true};
    project.sortValue = [](const AgentRunRow& row) { return SortValue(row.project); };
    project.cell = [](const AgentRunRow& row) { return TableCell::plain(qtText(row.project), Palette::secondaryText); };
    list.push_back(project);

    RunColumn model;
    model.info = {QStringLiteral("model"), QStringLiteral("Model"), 64, 84, false};
    model.sortValue = [](const AgentRunRow& row) { return SortValue(row.modelName()); };
    model.cell = [](const AgentRunRow& row) { return TableCell::plain(qtText(row.modelName())); };
    list.push_back(model);

    list.push_back(figureColumn("turns", "Turns", 40, 48, [](const AgentRunRow& r) { return r.turns; }, false));
    list.push_back(figureColumn("toolUses", "Tool uses", 52, 60, [](const AgentRunRow& r) { return r.toolUses; }, false));

    RunColumn duration;
    duration.info = {QStringLiteral("duration"), QStringLiteral("Duration"), 52, 60, false, kTrailingCell};
    duration.sortValue = [](const AgentRunRow& row) { return SortValue(row.duration); };
    duration.cell = [](const AgentRunRow& row) { return NumberCell{qtText(core::Formatting::duration(row.duration))}.cell(); };
    list.push_back(duration);

    list.push_back(figureColumn("input", "Input", 48, 56, [](const AgentRunRow& r) { return r.input(); }, true));
    list.push_back(figureColumn("output", "Output", 48, 56, [](const AgentRunRow& r) { return r.output(); }, true));
    list.push_back(figureColumn("cacheRead", "Cache read", 60, 68, [](const AgentRunRow& r) { return r.cacheRead(); }, true));
    list.push_back(figureColumn("total", "Total", 52, 60, [](const AgentRunRow& r) { return r.totalTokens(); }, true));

    RunColumn cost;
    cost.info = {QStringLiteral("cost"), QStringLiteral("Estimated cost"), 76, 92, false, kTrailingCell};
    // Sorts by the run's separate sort key, while the cell is drawn from the cost itself.
    cost.sortValue = [](const AgentRunRow& row) { return SortValue(row.costSortKey()); };
    cost.cell = [](const AgentRunRow& row) { return CostCell{row.cost}.cell(); };
    list.push_back(cost);
    return list;
}

// The name must match the id of the total column in columns(); true puts the largest first.
SortOrder defaultOrder() { return SortOrder{{{QStringLiteral("total"), true}}}; }

}  // namespace AgentRunTable

// Members are set up in the order the class declares them, so zone_ and choice_ hold their values
// before the model receives columns that point at them.
AgentRunTableCard::AgentRunTableCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Agent runs"), AgentRules::runsSubtitle(0), QStringLiteral("agents.runs"), parent),
      app_(model),
      zone_(timeZone(model.filter().timeZone)),
      choice_(model.filter().timeZone),
      model_(new UsageTableModel<AgentRunRow>(AgentRunTable::columns(&zone_, &choice_),
                                              [](const AgentRunRow& row) { return qtText(row.id); }, AgentRunTable::defaultOrder())),
      table_(new UsageTableView(model_, true)),
      export_(new ExportMenu(ExportKind::agentRuns, std::vector<std::string>{})) {
    auto* accessory = new QWidget;
    auto* row = new QHBoxLayout(accessory);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new InfoPopoverButton(AgentRunTable::unknownTitle, AgentRunTable::unknownMessage), 0, Qt::AlignVCenter);
    row->addWidget(export_, 0, Qt::AlignVCenter);
    setAccessory(accessory);

    setContent(CostFootnote::below(table_));
    table_->fitHeight(0, AgentRules::runTableRows);

    // Run ids serve as the row keys here, the same ids that menuFor puts into the menu's keys.
    TableCardMenus::connect(this, model_, table_, export_, [](const AgentRunRow& row) { return row.id; },
                            [this](const std::vector<int>& rows, QWidget* parent) { return menuFor(rows, parent); });
    connect(table_, &UsageTableView::primaryActionRequested, this, &AgentRunTableCard::openSessionOf);
    connect(&app_, &AppModel::filterChanged, this, [this] {
        // Of the whole filter only the time zone affects these cells, so other filter changes end
        // here.
        if (app_.filter().timeZone == choice_) return;
        choice_ = app_.filter().timeZone;
        // Assigned in place because the columns hold this member's address. Cells already made
        // keep their old text until the refresh below.
        zone_ = timeZone(choice_);
        model_->refreshCells();
    });
}

// The subtitle and the height both need the number of runs, so they are set before the list is
// moved into the model; after the move its size could not be relied on.
void AgentRunTableCard::setRuns(std::vector<AgentRunRow> runs) {
    setSubtitle(AgentRules::runsSubtitle(runs.size()));
    table_->fitHeight(runs.size(), AgentRules::runTableRows);
    model_->setRows(std::move(runs));
}

// Takes shown positions. The keys keep one entry per row in the order passed in, while the set
// drops repeats, so "Open session" is offered when exactly one distinct run is meant.
QMenu* AgentRunTableCard::menuFor(const std::vector<int>& rows, QWidget* parent) {
    RowMenu menu;
    menu.kind = ExportKind::agentRuns;
    std::set<std::string> ids;
    for (const int row : rows) {
        menu.keys.push_back(model_->shownRow(row).id);
        ids.insert(model_->shownRow(row).id);
    }
    auto* qmenu = new QMenu(parent);
    menu.addTo(*qmenu, app_);
    if (ids.size() == 1)
        if (const std::optional<AgentRunRow> run = AgentRules::runToOpen(model_->givenRows(), ids)) {
            qmenu->addSeparator();
            // The run is captured by value: the local optional is gone by the time the action
            // fires, and the table may have been given other runs while the menu was open.
            qmenu->addAction(QStringLiteral("Open session"), this, [this, run = *run] { openSession(run); });
        }
    return qmenu;
}

// With several rows the given order decides, not the shown one. If a, b, c were given and the
// table shows c, b, a, then acting on rows 0 and 1 yields the ids b and c, and b opens. With no
// rows the id set is empty, no run matches and nothing happens.
void AgentRunTableCard::openSessionOf(const std::vector<int>& rows) {
    std::set<std::string> ids;
    for (const int row : rows) ids.insert(model_->shownRow(row).id);
    if (const std::optional<AgentRunRow> run = AgentRules::runToOpen(model_->givenRows(), ids)) openSession(*run);
}

// Selects by the id of the parent session, not by the run's own id.
void AgentRunTableCard::openSession(const AgentRunRow& run) {
    app_.setScreen(Screen::sessions);
    app_.setSelectedSessionID(run.sessionID);
}

}  // namespace quendar::app
