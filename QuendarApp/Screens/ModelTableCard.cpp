/*
 * Shows usage for each model in a sortable table, with an export control and a row menu that can
 * narrow the app's filter to the chosen models. Rows enter through setRows, which updates the
 * subtitle and table height before passing them to the table model. The column definitions supply
 * a sort value and a cell for each row, and a delegate on the first column paints the tag for
 * models without a price. The row menu works on shown row positions, turns them into model ids,
 * and changes the filter through the app model.
 */
#include "Screens/ModelTableCard.h"

#include "Components/CostNotes.h"
#include "Components/RowMenu.h"
#include "Components/TableCardMenus.h"
#include "Components/TableCells.h"
#include "Components/UsageTableView.h"
#include "Export/ExportMenu.h"
#include "Model/AppModel.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quendar::app {

namespace {

// Builds a count column from a pointer to one of the row's member functions. Sorting uses the
// exact count and the cell its compact text, so two counts that shorten to the same text still
// sort correctly.
TableColumn<ModelUsageRow> modelCountColumn(const char* id, const char* title, int64_t (ModelUsageRow::*value)() const) {
    TableColumn<ModelUsageRow> column;
    column.info = {QString::fromLatin1(id), QString::fromLatin1(title), 0, 0, false, kTrailingCell};
    column.sortValue = [value](const ModelUsageRow& row) { return SortValue((row.*value)()); };
    column.cell = [value](const ModelUsageRow& row) { return NumberCell{qtText(Fmt::compact((row.*value)()))}.cell(); };
    return column;
}

// The "Model" column: the name, then an "Unpriced" tag at its own width for a model without a price.
class ModelNameDelegate : public TableCellDelegate {
public:
    // Keeps a reference to the table model, which must therefore outlive the delegate's painting.
    ModelNameDelegate(const UsageTableModel<ModelUsageRow>& rows, QObject* parent) : TableCellDelegate(parent), rows_(rows) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Validity and row bounds are checked before the row is looked up. The lookup goes by
        // shown position, so it follows the current sort; priced models get the ordinary cell.
        if (!index.isValid() || index.row() >= rows_.rowCount() || rows_.shownRow(index.row()).model.isCosted) {
            TableCellDelegate::paint(painter, option, index);
            return;
        }
        const Appearance appearance = Palette::appearanceOf(option.palette);
        const TableCell name = index.data(cellRole).value<TableCell>();
        const QFont tagFont = Typo::weighted(Typo::caption(), QFont::Medium);
        const QFontMetricsF tagMetrics(tagFont);
        const double tagWidth = tagMetrics.horizontalAdvance(ModelTable::unpricedTag) + 2 * kTagSidePadding;
        const double tagHeight = tagMetrics.height() + 4;

        // The painter is shared with other cells, so its font, pen and render hint are restored at
        // the end. The early return above comes before this save and needs no restore.
        painter->save();
        const QRectF area = contentArea(option, index);
        const QFontMetricsF nameMetrics(name.font);
        // The tag's width is set aside first, so a long name is shortened and the tag stays in
        // view. In an area 200 points wide with a 60 point tag, the name may take 132.
        const double nameRoom = std::max(0.0, area.width() - tagWidth - kSpacing);
        const QString shownName = nameMetrics.elidedText(name.text, name.elide, nameRoom);
        painter->setFont(name.font);
        painter->setPen(name.tone.resolve(appearance));
        painter->drawText(QRectF(area.left(), area.top(), nameRoom, area.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          shownName);

        // The tag follows the text as drawn, not the room reserved for it: a name 80 points wide
        // puts the tag 88 points from the left.
        const double tagLeft = area.left() + nameMetrics.horizontalAdvance(shownName) + kSpacing;
        // The tag is cut to the space that is left, and to zero rather than a negative width in a
        // very narrow column.
        const QRectF tag(tagLeft, area.center().y() - tagHeight / 2, std::min(tagWidth, std::max(0.0, area.right() - tagLeft)), tagHeight);
        QPainterPath shape;
        shape.addRoundedRect(tag, 5, 5);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(shape, Palette::track.resolve(appearance));
        painter->setFont(tagFont);
        painter->setPen(Palette::secondaryText.resolve(appearance));
        painter->drawText(tag, Qt::AlignCenter | Qt::TextSingleLine, ModelTable::unpricedTag);
        painter->restore();
    }

private:
    static constexpr double kSpacing = 8;
    static constexpr double kTagSidePadding = 6;
    const UsageTableModel<ModelUsageRow>& rows_;
};

}  // namespace

namespace ModelTable {

// The list order is the column order. The name has to stay first, because the card attaches the
// tag-painting delegate to column 0.
std::vector<TableColumn<ModelUsageRow>> columns() {
    std::vector<TableColumn<ModelUsageRow>> list;
    TableColumn<ModelUsageRow> name;
    name.info = {QStringLiteral("model"), QStringLiteral("Model"), 200, 260, false};
    name.sortValue = [](const ModelUsageRow& row) { return SortValue(CodePointText{row.displayName()}); };
    name.cell = [](const ModelUsageRow& row) { return TableCell::plain(qtText(row.displayName())); };
    list.push_back(name);
    TableColumn<ModelUsageRow> turns;
    turns.info = {QStringLiteral("turns"), QStringLiteral("Turns"), 0, 0, false, kTrailingCell};
    turns.sortValue = [](const ModelUsageRow& row) { return SortValue(row.turns); };
    turns.cell = [](const ModelUsageRow& row) { return NumberCell{qtText(Fmt::integer(row.turns))}.cell(); };
    list.push_back(turns);
    list.push_back(modelCountColumn("input", "Input", &ModelUsageRow::input));
    list.push_back(modelCountColumn("output", "Output", &ModelUsageRow::output));
    list.push_back(modelCountColumn("cacheRead", "Cache read", &ModelUsageRow::cacheRead));
    list.push_back(modelCountColumn("cacheWrite", "Cache write", &ModelUsageRow::cacheWrite));
    TableColumn<ModelUsageRow> cost;
    cost.info = {QStringLiteral("cost"), QStringLiteral("Estimated cost"), 0, 0, false, kTrailingCell};
    // Sorts by the row's own cost key rather than by the text that the cost cell shows.
    cost.sortValue = [](const ModelUsageRow& row) { return SortValue(row.costSortKey()); };
    cost.cell = [](const ModelUsageRow& row) { return CostCell{row.cost}.cell(); };
    list.push_back(cost);
    return list;
}

// The key has to match the id of the cost column above; renaming one means renaming the other.
SortOrder initialOrder() { return SortOrder{{{QStringLiteral("cost"), true}}}; }

QString subtitle(size_t rowCount) { return QString::number(static_cast<qulonglong>(rowCount)) + QStringLiteral(" models"); }

// Works on a copy and replaces the model selection instead of adding to it. If the filter holds
// models A and B and the ids name B alone, the result holds just B, with the other criteria
// unchanged.
UsageFilter filteredByModels(const UsageFilter& filter, const std::set<std::string>& modelIDs) {
    UsageFilter narrowed = filter;
    narrowed.models = modelIDs;
    return narrowed;
}

}  // namespace ModelTable

ModelTableCard::ModelTableCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Spend by model"), ModelTable::subtitle(0), QStringLiteral("models.table"), parent),
      app_(model),
      model_(new UsageTableModel<ModelUsageRow>(ModelTable::columns(), [](const ModelUsageRow& row) { return qtText(row.id()); },
                                                ModelTable::initialOrder())),
      table_(new UsageTableView(model_, false)),
      export_(new ExportMenu(ExportKind::models, std::vector<std::string>{})) {
    // Replaces the cell painter for the name column alone; the other columns keep the table's own.
    table_->setItemDelegateForColumn(0, new ModelNameDelegate(*model_, table_));
    setAccessory(export_);
    setContent(CostFootnote::below(table_));
    // Sizes the table for zero rows, matching the subtitle's initial count, until setRows brings
    // the real number.
    table_->fitHeight(0, ModelTable::maximumRows);
    // The id callback returns the same id that the table model uses as its row key. The menu
    // callback receives row positions, which menuFor resolves when the menu is built.
    TableCardMenus::connect(this, model_, table_, export_, [](const ModelUsageRow& row) { return row.id(); },
                            [this](const std::vector<int>& rows, QWidget* parent) { return menuFor(rows, parent); });
}

void ModelTableCard::setRows(std::vector<ModelUsageRow> rows) {
    // The subtitle and height both read the row count, so they must come before the move that
    // hands the rows over.
    setSubtitle(ModelTable::subtitle(rows.size()));
    table_->fitHeight(rows.size(), ModelTable::maximumRows);
    model_->setRows(std::move(rows));
}

// Builds a new menu on each call, owned by the given parent. The row positions must be valid in
// the current sort order, since they are looked up without a check.
QMenu* ModelTableCard::menuFor(const std::vector<int>& rows, QWidget* parent) {
    RowMenu menu;
    menu.kind = ExportKind::models;
    std::set<std::string> ids;
    for (const int row : rows) {
        menu.keys.push_back(model_->shownRow(row).id());
        // The keys keep the order of the given rows, while the set for the filter drops duplicates
        // and sorts the ids.
        ids.insert(model_->shownRow(row).id());
    }
    menu.filterTitle = ModelTable::filterTitle;
    // The ids are captured by value because the action can run after this method has returned. The
    // app's filter is read at that moment, so changes made in the meantime are kept. With no rows
    // the filter action stays unset.
    if (!ids.empty()) menu.filter = [this, ids] { app_.setFilter(ModelTable::filteredByModels(app_.filter(), ids)); };
    auto* qmenu = new QMenu(parent);
    menu.addTo(*qmenu, app_);
    return qmenu;
}

}  // namespace quendar::app
