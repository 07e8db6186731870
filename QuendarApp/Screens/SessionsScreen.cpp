/*
 * Shows the list of sessions in one of four forms: a failure page, a loading placeholder, an empty
 * state or the table with its summary bar. The loader's signals and changes of filter or search
 * lead to refresh(), which picks the form, and present() swaps the widget in. While rows keep
 * coming the same table stays and is only handed new ones, sorted beforehand if its preparation
 * fits. The selected session is held by the app model: the table writes a user's choice there and
 * mirrors it back, with a flag that keeps the two directions from feeding each other.
 */
#include "Screens/SessionsScreen.h"

#include "Components/CostNotes.h"
#include "Components/LoadIndicators.h"
#include "Components/NoUsageView.h"
#include "Components/RowMenu.h"
#include "Components/ScreenHost.h"
#include "Components/ScreenPage.h"
#include "Components/ScreenSkeleton.h"
#include "Components/SmallComponents.h"
#include "Components/StateViews.h"
#include "Components/TableCardMenus.h"
#include "Components/TableCells.h"
#include "Components/TextLine.h"
#include "Components/UsageTableModel.h"
#include "Components/UsageTableView.h"
#include "Components/WhenShown.h"
#include "Export/ExportMenu.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/SessionTableRules.h"
#include "Style/Typography.h"
#include "Support/QtText.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

using SessionTableRules::Column;

constexpr int kContentInset = 20;  // the summary bar's and the footnote's sides

// Builds one table column for each entry of kColumns. The cell functions keep a reference to the
// app model, which must therefore outlive the table model, and they read the time zone on each
// call, so redrawing the cells is enough after a zone change. Sorting goes by sortValue and not by
// the text shown.
std::vector<TableColumn<SessionRow>> sessionColumns(AppModel& model) {
    std::vector<TableColumn<SessionRow>> all;
    for (const Column column : SessionTableRules::kColumns) {
        const SessionTableRules::ColumnLayout& columnLayout = SessionTableRules::layout(column);
        TableColumn<SessionRow> entry;
        entry.info.id = QString::fromUtf8(columnLayout.identifier);
        entry.info.title = QString::fromUtf8(columnLayout.title);
        entry.info.minimumWidth = columnLayout.minimumWidth;
        entry.info.idealWidth = columnLayout.idealWidth;
        entry.info.maximumWidth = columnLayout.maximumWidth;
        entry.info.hiddenByDefault = columnLayout.hiddenByDefault;
        if (columnLayout.figure) entry.info.headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
        entry.sortValue = [column](const SessionRow& row) { return SessionTableRules::sortValue(row, column); };
        entry.cell = [column, &model](const SessionRow& row) -> TableCell {
            const TimeZoneChoice zone = model.filter().timeZone;
            const QString shown = qtText(SessionTableRules::cellText(row, column, zone));
            switch (column) {
            case Column::id: {
                TableCell cell = TableCell::plain(shown, Palette::secondaryText);
                cell.font = Typo::mono();
                return cell;
            }
            // A session without a title still has text to show here; the secondary colour sets it
            // apart from a real title.
            case Column::title: return TableCell::plain(shown, row.title ? Palette::primaryText : Palette::secondaryText);
            case Column::project: return TableCell::plain(shown, Palette::primaryText, Qt::ElideMiddle);
            case Column::lastActive: {
                TableCell cell = TableCell::dateTime(shown);
                cell.help = qtText(SessionTableRules::cellHelp(row, column, zone).value_or(std::string()));
                return cell;
            }
            case Column::model: return TableCell::plain(shown);
            case Column::cost: return CostCell{row.cost}.cell();
            // Columns without a case of their own are drawn as numbers, so a new column holding
            // text needs its own case above.
            default: return NumberCell{shown}.cell();
            }
        };
        all.push_back(std::move(entry));
    }
    return all;
}

// showSelection() looks rows up by this same qtText form of the id, so the two must stay alike or
// the selected session would not be found.
QString sessionIdentity(const SessionRow& row) { return qtText(row.id); }

}  // namespace

// Builds the fixed frame of summary bar, table and footnote. The bar's layout is left empty here:
// updateSummary() places the texts and the export button, so setRows() has to follow before the
// table is of use.
SessionTable::SessionTable(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      tableModel_(new UsageTableModel<SessionRow>(sessionColumns(model), sessionIdentity, SessionTableRules::initialOrder())),
      view_(new UsageTableView(tableModel_, true)),
      count_(new TextLine(QString(), Typo::cardTitle(), Ink(Palette::primaryText))),
      tokens_(new TextLine(QString(), Typo::label(), Ink(Palette::secondaryText))),
      cost_(new TextLine(QString(), Typo::label(), Ink(Palette::secondaryText))),
      summary_(new QWidget),
      export_(new ExportMenu(ExportKind::sessions, std::vector<std::string>{})) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout(summary_);
    bar->setContentsMargins(kContentInset, 12, kContentInset, 12);
    bar->setSpacing(16);
    column->addWidget(summary_);

    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionHeldElsewhere(true);  // the model's selected session
    // The inset style: the rows' text lines up with the summary bar's and the footnote's.
    view_->setRowInset(kContentInset - TableCellDelegate::horizontalPadding);
    view_->setStripedRows(true);
    column->addWidget(view_, 1);

    auto* footnote = new QWidget;
    auto* footnoteLayout = new QHBoxLayout(footnote);
    footnoteLayout->setContentsMargins(kContentInset, 8, kContentInset, 8);
    footnoteLayout->addWidget(new CostFootnote);
    footnoteLayout->addStretch(1);
    column->addWidget(footnote);

    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SessionTable::selectionEdited);
    connect(&model_, &AppModel::selectedSessionIDChanged, this, &SessionTable::showSelection);
    // setRows() returns early when it is given the rows it already has, so a search change that
    // leaves them the same reaches the pill only through this connection.
    connect(&model_, &AppModel::searchChanged, this, whenShown(this, [this] { updateSummary(); }));
    // The time column follows the filter's zone.
    connect(&model_, &AppModel::filterChanged, tableModel_, whenShown(this, [this] { tableModel_->refreshCells(); }));
    TableCardMenus::connect(
        this, tableModel_, view_, export_, [](const SessionRow& row) { return row.id; },
        [this](const std::vector<int>& rows, QWidget* parent) {
            // Row numbers are turned into session ids at once, since a later sort or load can move
            // the rows while the menu is open.
            std::set<std::string> ids;
            for (const int row : rows) ids.insert(tableModel_->shownRow(row).id);
            return makeMenu(ids, parent);
        });
}

// Takes new rows, where null counts as none. `prepared` may be null, but otherwise must point to
// an Arrangement for SessionRow, as the cast from void checks nothing.
void SessionTable::setRows(std::shared_ptr<const std::vector<SessionRow>> rows, const std::shared_ptr<const void>& prepared) {
    if (!rows) rows = std::make_shared<const std::vector<SessionRow>>();
    // Compares the pointers and not the contents. A filter change, for example, runs refresh()
    // before new rows arrive and passes the same vector again, which ends here with nothing
    // rebuilt. Empty rows go on, so that the summary is still filled.
    if (rows == tableModel_->givenShared() && !rows->empty()) return;
    using Arrangement = UsageTableModel<SessionRow>::Arrangement;
    const auto arranged = std::static_pointer_cast<const Arrangement>(prepared);
    syncing_ = true;
    // A prepared order is used only if it was made from exactly these rows and the table model
    // accepts it; otherwise the rows are set, and put in order, on this thread. `rows` is moved
    // only in that second case, after the comparison has read it.
    tookArranged_ = arranged && arranged->given == rows && tableModel_->setArranged(arranged);
    if (!tookArranged_) tableModel_->setRows(std::move(rows));
    // The flag is a plain bool and showSelection() clears it at its end, so this span is closed
    // before that call.
    syncing_ = false;
    showSelection();
    updateSummary();
}

// Recomputes the three texts from the rows shown and lays the bar out anew, because the pill sits
// in the middle and exists only during a search.
void SessionTable::updateSummary() {
    const RowsInOrder<SessionRow> shown = tableModel_->shownRows();
    count_->setText(qtText(SessionTableRules::countText(shown)));
    tokens_->setText(qtText(SessionTableRules::tokensText(shown)));
    cost_->setText(qtText(SessionTableRules::costText(shown)));

    auto* bar = static_cast<QHBoxLayout*>(summary_->layout());
    while (QLayoutItem* item = bar->takeAt(0)) delete item;  // the widgets stay, only their places go
    if (pill_) {
        // deleteLater() waits for the event loop, so the old pill is hidden first; it would
        // otherwise still be seen beside the new one.
        pill_->hide();
        pill_->deleteLater();
        pill_ = nullptr;
    }
    bar->addWidget(count_, 0, Qt::AlignVCenter);
    bar->addWidget(tokens_, 0, Qt::AlignVCenter);
    bar->addWidget(cost_, 0, Qt::AlignVCenter);
    if (!model_.search().empty()) {
        pill_ = new Pill(qtText(SessionTableRules::matchingPill(model_.search())), Palette::accent, true);
        pill_->setMaximumWidth(280);
        bar->addWidget(pill_, 0, Qt::AlignVCenter);
    }
    bar->addStretch(1);
    bar->addWidget(export_, 0, Qt::AlignVCenter);
}

// Carries the app model's selection into the view. The flag makes selectionEdited() ignore the
// changes made here. Without it, clearing the view because the selected session is not among the
// rows would also set the model's selection to none.
void SessionTable::showSelection() {
    syncing_ = true;
    const std::optional<std::string>& selected = model_.selectedSessionID();
    const int row = selected ? tableModel_->rowOf(qtText(*selected)) : -1;
    if (row >= 0) {
        view_->selectRowNumbers({row});
        // Moves the keyboard's current row along, so arrow keys go on from the selected session;
        // NoUpdate leaves the selection itself alone.
        view_->selectionModel()->setCurrentIndex(tableModel_->index(row, 0), QItemSelectionModel::NoUpdate);
    } else {
        // A session the rows leave out stays open in the panel; only no row shows it.
        view_->selectionModel()->clearSelection();
    }
    syncing_ = false;
}

// Passes a user's selection on to the app model. The view allows a single row, so the first is the
// only one, and no row means no selected session.
void SessionTable::selectionEdited() {
    if (syncing_) return;
    const std::vector<int> rows = view_->selectedRowNumbers();
    if (rows.empty()) {
        model_.setSelectedSessionID(std::nullopt);
    } else {
        model_.setSelectedSessionID(tableModel_->shownRow(rows.front()).id);
    }
}

// Builds the row menu for the given sessions, looking up their projects and export keys among the
// rows shown now. The filter entry appears only if projectFilterTitle() gives a title for those
// projects.
QMenu* SessionTable::makeMenu(const std::set<std::string>& ids, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const std::set<std::string> projects = SessionTableRules::projects(tableModel_->shownRows(), ids);
    RowMenu rowMenu;
    rowMenu.kind = ExportKind::sessions;
    rowMenu.keys = SessionTableRules::keys(tableModel_->shownRows(), ids);
    if (const auto title = SessionTableRules::projectFilterTitle(projects)) {
        rowMenu.filterTitle = qtText(*title);
        // The projects are copied because the entry may be chosen after this function returns,
        // while the filter is read at that moment, so other filter changes made by then are kept.
        rowMenu.filter = [this, projects] { model_.setFilter(SessionTableRules::projectFilter(model_.filter(), projects)); };
    }
    rowMenu.addTo(*menu, model_);
    // Ids are a set, so this counts distinct sessions: one id adds the entry, two add none.
    if (ids.size() == 1) {
        const QString id = qtText(*ids.begin());
        // With the table as the context object the connection ends when the table is destroyed, so
        // the captured `this` is not used after that.
        menu->addAction(QStringLiteral("Copy session ID"), this, [this, id] {
            QGuiApplication::clipboard()->setText(id);
            model_.setNotice(std::string("Copied"));
        });
    }
    return menu;
}

SessionsScreen::SessionsScreen(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), loader_(model.screens().sessions()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    connect(&loader_, &ScreenLoaderBase::valueChanged, this, &SessionsScreen::refresh);
    connect(&loader_, &ScreenLoaderBase::valueKeyChanged, this, &SessionsScreen::refresh);
    connect(&loader_, &ScreenLoaderBase::failureChanged, this, &SessionsScreen::refresh);
    const auto followed = whenShown(this, [this] { refresh(); });
    connect(&model_, &AppModel::filterChanged, this, followed);
    connect(&model_, &AppModel::searchChanged, this, followed);
    // A scan's new rows are sorted on the loader's pool thread, in the order the table shows then,
    // so the GUI thread only swaps them in.
    loader_.setPreparation([this]() -> ScreenLoader<std::vector<SessionRow>>::Prepare {
        // Before there is a table, the same columns and initial order are used that a new
        // SessionTable starts with, so the first load's order suits the table refresh() then
        // makes. This part reads table_ and must run on the GUI thread.
        const UsageTableModel<SessionRow>::Arranger arrange =
            table_ ? table_->tableModel()->arranger()
                   : UsageTableModel<SessionRow>::arranger(sessionColumns(model_), sessionIdentity, SessionTableRules::initialOrder());
        // Holds its own copy of the arranger and no pointer to the screen or table, so it can run
        // on the pool thread even while the table is replaced.
        return [arrange](const std::shared_ptr<const std::vector<SessionRow>>& rows) -> std::shared_ptr<const void> {
            return arrange(rows);
        };
    });
    // The loader may already hold a value or a failure from before this screen was made, and no
    // signal would announce it.
    refresh();
}

// The preparation captures `this`, and unlike the signal connections it does not end with the
// screen, so it is taken out of the loader here.
SessionsScreen::~SessionsScreen() { loader_.setPreparation({}); }

void SessionsScreen::registerView() {
    ScreenViews::add(Screen::sessions,
                     [](AppModel& model, QWidget* parent) -> QWidget* { return new SessionsScreen(model, parent); });
}

// Brings the view in line with the loader's state for the current load key. Each early return
// keeps a view that would come out the same; shownOnce_ makes the first call build one whatever
// presentation_ starts as.
void SessionsScreen::refresh() {
    const LoadDisplay<std::vector<SessionRow>> display = loader_.display(model_.loadKey(Screen::sessions));
    switch (display.kind) {
    case LoadDisplayKind::failed:
        // The failure is compared too, so a second, different failure replaces the page while a
        // repeat of the same one leaves it.
        if (shownOnce_ && presentation_ == Presentation::failed && shownFailure_ == display.failure) return;
        presentation_ = Presentation::failed;
        shownFailure_ = display.failure;
        present(new ScreenPage(Screen::sessions, new ErrorStateView(display.failure, [this] {
                                model_.show(Screen::sessions, LoadTrigger::retry);
                            })));
        break;
    case LoadDisplayKind::placeholder:
        // Building the placeholder again on each signal would start its appearance delay over.
        if (shownOnce_ && presentation_ == Presentation::placeholder) return;
        presentation_ = Presentation::placeholder;
        present(new ScreenPage(Screen::sessions, new DelayedAppearance(model_.scheduler(), kLoadIndicatorDelay,
                                                                    new ScreenSkeleton(QStringLiteral("sessions")))));
        break;
    case LoadDisplayKind::loaded:
        if (!display.value->empty()) {
            if (!shownOnce_ || presentation_ != Presentation::table) {
                presentation_ = Presentation::table;
                // table_ is set before present(), which clears it for any view that is not table_.
                // A table already on show is kept for new rows, and with it the order the user
                // chose.
                table_ = new SessionTable(model_);
                present(table_);
            }
            table_->setRows(display.value, display.prepared);
        } else {
            // The empty state names the search, so it is rebuilt when that changes: with no rows
            // for "ab" and then none for "abc", the second call makes a new page.
            if (shownOnce_ && presentation_ == Presentation::empty && shownSearch_ == model_.search()) return;
            presentation_ = Presentation::empty;
            shownSearch_ = model_.search();
            present(new ScreenPage(Screen::sessions, makeEmptyState()));
        }
        break;
    }
    shownOnce_ = true;
}

// No rows without a search means there is no usage to show; with one, the page offers to clear it.
// That button changes the app model's search, and the signal brings refresh() back to replace this
// very page.
QWidget* SessionsScreen::makeEmptyState() const {
    const std::string& search = model_.search();
    if (search.empty()) return new NoUsageView(model_);
    return new EmptyStateView(qtText(SessionTableRules::noMatchTitle(search)), QString::fromUtf8(SessionTableRules::kNoMatchMessage),
                              QStringLiteral("magnifyingglass"), QStringLiteral("Clear search"),
                              [&model = model_] { model.setSearch(std::string()); });
}

// Replaces the current view and takes over the new one, which the layout gives to this screen as
// its parent.
void SessionsScreen::present(QWidget* view) {
    if (current_) {
        layout()->removeWidget(current_);
        current_->hide();
        current_->deleteLater();  // a button of the old view may be what led here
    }
    // Leaving the table drops the pointer, so the next rows get a new table and the preparation
    // does not ask one about to be deleted. page_ becomes null in turn while the table is shown,
    // as the cast fails for it.
    if (view != table_) table_ = nullptr;
    page_ = qobject_cast<ScreenPage*>(view);
    current_ = view;
    layout()->addWidget(current_);
}

}  // namespace quendar::app
