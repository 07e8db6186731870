/*
 * Exercises a sortable table from its model up to a shown window. The model keeps the rows as
 * given and shows them in an order made of several sort keys; the view adds selection, column
 * order and visibility, keyboard handling and signals that name the rows to act on. Selection is
 * tied to row identities, so it survives sorting and reloading while row numbers change. The
 * arithmetic for heights, column widths and acted-on rows is checked apart from any widget. Tests
 * that depend on keyboard focus first wait until their window is active.
 */
#include "Components/RowMenu.h"
#include "Components/ShownAnew.h"
#include "Components/TableCells.h"
#include "Components/UsageTableModel.h"
#include "Components/UsageTableView.h"
#include "Support/Fmt.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

struct Item {
    std::string name;
    int64_t count = 0;
    double amount = 0;
};

// Keys are given most significant first, each with true for descending; an empty list leaves the
// rows in the order given.
SortOrder order(std::initializer_list<std::pair<const char*, bool>> keys) {
    SortOrder result;
    for (const auto& [column, descending] : keys) result.keys.push_back({QString::fromLatin1(column), descending});
    return result;
}

// The tests address these columns by position: 0 is name, 1 is count and 2 is amount. The last
// flag of amount makes it start hidden, and a NaN amount becomes a cost cell without a price.
std::vector<TableColumn<Item>> itemColumns() {
    TableColumn<Item> name;
    name.info = {QStringLiteral("name"), QStringLiteral("Name"), 120, 160, false};
    name.sortValue = [](const Item& item) { return SortValue(item.name); };
    name.cell = [](const Item& item) { return TableCell::plain(QString::fromStdString(item.name)); };
    TableColumn<Item> count;
    count.info = {QStringLiteral("count"), QStringLiteral("Count"), 0, 0, false, Qt::AlignRight | Qt::AlignVCenter};
    count.sortValue = [](const Item& item) { return SortValue(item.count); };
    count.cell = [](const Item& item) { return NumberCell{QString::number(item.count)}.cell(); };
    TableColumn<Item> amount;
    amount.info = {QStringLiteral("amount"), QStringLiteral("Amount"), 0, 0, true, Qt::AlignRight | Qt::AlignVCenter};
    amount.sortValue = [](const Item& item) { return SortValue(item.amount); };
    amount.cell = [](const Item& item) { return CostCell{std::isnan(item.amount) ? std::nullopt : std::optional(item.amount)}.cell(); };
    return {name, count, amount};
}

// Reads the rows in their sorted order, not in the order they were handed to the model.
std::vector<std::string> shownNames(const UsageTableModel<Item>& model) {
    std::vector<std::string> names;
    for (const Item& item : model.shownRows()) names.push_back(item.name);
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(UsageTable, AHeaderClickPutsItsColumnFirstOrReversesIt) {
    struct Case {
        SortOrder before;
        const char* clicked;
        SortOrder after;
    };
    // Clicking the column that is already first flips its direction. Clicking another one moves it
    // to the front, ascending in these cases, and the remaining keys keep their order behind it as
    // tie-breakers.
    const Case cases[] = {
        {order({}), "cost", order({{"cost", false}})},
        {order({{"cost", false}}), "cost", order({{"cost", true}})},
        {order({{"cost", true}, {"project", false}}), "turns", order({{"turns", false}, {"cost", true}, {"project", false}})},
        {order({{"turns", false}, {"cost", true}, {"project", false}}), "project", order({{"project", false}, {"turns", false}, {"cost", true}})},
        {order({{"cost", true}, {"project", false}}), "cost", order({{"cost", false}, {"project", false}})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.before.clicked(QString::fromLatin1(c.clicked)), c.after) << c.clicked;
}

TEST(UsageTable, SortsStablyByEveryKeyWithNamesInTheLocalizedOrderAndNaNLast) {
    Fmt::setLocale("en_US");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    UsageTableModel<Item> model(itemColumns(), [](const Item& item) { return QString::fromStdString(item.name); }, order({{"amount", true}}));
    // The tester watches the model's signals and indexes through the changes below and aborts the
    // run if the model breaks Qt's rules for item models.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({{"p10", 1, 2.0}, {"broken", 1, nan}, {"Beta", 2, 5.0}, {"p2", 1, 2.0}, {"alpha", 2, 0.5}});
    EXPECT_EQ(shownNames(model), (Names{"Beta", "p10", "p2", "alpha", "broken"}));  // ties keep the given order

    model.headerClicked(2);  // ascending: NaN still last
    EXPECT_EQ(shownNames(model), (Names{"alpha", "p10", "p2", "Beta", "broken"}));
    model.headerClicked(0);  // case ignored, digit runs by value
    EXPECT_EQ(shownNames(model), (Names{"alpha", "Beta", "broken", "p2", "p10"}));
    // Beta and alpha share the count 2 and the others have 1. Within each group the names run
    // backwards, so the result is Beta, alpha, p10, p2, broken, and p2 is found at row 3.
    model.setSortOrder(order({{"count", true}, {"name", true}}));
    EXPECT_EQ(shownNames(model), (Names{"Beta", "alpha", "p10", "p2", "broken"}));
    EXPECT_EQ(model.rowOf(QStringLiteral("p2")), 3);
    EXPECT_EQ(model.rowOf(QStringLiteral("missing")), -1);
}

// Rows are found by identity in every sort order, a repeated identity at its first shown row, in a
// table large enough that identities share hash slots; the rows as given stay as given.
TEST(UsageTable, FindsEachIdentityAtItsFirstShownRowInEveryOrder) {
    std::vector<Item> rows;
    for (int n = 0; n < 300; ++n) rows.push_back({std::string("n").append(std::to_string(n)), n % 7, static_cast<double>(n)});
    // The two n5 rows change places with the order. By falling count this one (6) comes before the
    // first (5), and by rising amount it is at row 0 with the other at row 6. By name they tie, so
    // the one given first stays ahead.
    rows.push_back({"n5", 6, -1.0});  // again, sorting apart from the first
    UsageTableModel<Item> model(itemColumns(), [](const Item& item) { return QString::fromStdString(item.name); }, order({}));
    model.setRows(rows);
    for (const SortOrder& sorted : {order({{"count", true}}), order({{"amount", false}}), order({{"name", true}})}) {
        model.setSortOrder(sorted);
        const std::vector<std::string> shown = shownNames(model);
        ASSERT_EQ(shown.size(), rows.size());
        for (size_t row = 0; row < shown.size(); ++row) {
            // A plain search from the top gives the answer that the model's lookup has to match.
            // For a repeated name it finds the upper row from both positions.
            const int first = static_cast<int>(std::find(shown.begin(), shown.end(), shown[row]) - shown.begin());
            EXPECT_EQ(model.rowOf(QString::fromStdString(shown[row])), first) << shown[row];
        }
        EXPECT_EQ(model.rowOf(QStringLiteral("n300")), -1);
        EXPECT_EQ(model.givenRows().back().amount, -1.0);
    }
}

TEST(UsageTable, HeightsMenusAndColumnShares) {
    struct HeightCase {
        size_t rows;
        int maximum;
        int height;
    };
    // The heights follow from 24 for a row and 34 on top of them, with the row count held between
    // 3 and the maximum. No rows give 3 * 24 + 34 = 106, 4 rows give 130, and 15 rows with a
    // maximum of 10 give 274.
    for (const HeightCase& c : {HeightCase{0, 10, 106}, {3, 10, 106}, {4, 10, 130}, {10, 10, 274}, {15, 10, 274}, {12, 12, 322},
                                {15, 12, 322}, {7, 14, 202}, {20, 14, 370}})
        EXPECT_EQ(TableLayout::height(c.rows, c.maximum), c.height) << c.rows;

    using Rows = std::vector<int>;
    // A click on a selected row acts on the whole selection, returned in ascending order. A click
    // outside the selection acts on that row alone, and a click on no row acts on nothing.
    EXPECT_EQ(TableLayout::actedOn({1, 3}, 3), (Rows{1, 3}));
    EXPECT_EQ(TableLayout::actedOn({3, 1}, 1), (Rows{1, 3}));
    EXPECT_EQ(TableLayout::actedOn({1, 3}, 2), (Rows{2}));
    EXPECT_EQ(TableLayout::actedOn({1, 3}, std::nullopt), (Rows{}));
    EXPECT_EQ(TableLayout::actedOn({}, 0), (Rows{0}));

    using Widths = std::vector<int>;
    // Room left over goes to the flexible columns by their ideals; the rest keep theirs.
    EXPECT_EQ(TableLayout::fitWidths({{180, 240, true}, {60, 60, false}, {60, 60, true}}, 660), (Widths{480, 60, 120}));
    // Short of room: down towards the minimums, never below them.
    EXPECT_EQ(TableLayout::fitWidths({{180, 240, true}, {40, 60, true}}, 250), (Widths{202, 48}));
    // The minimums alone need 220, so with room for 10 the columns stay at 180 and 40 and together
    // are wider than the table.
    EXPECT_EQ(TableLayout::fitWidths({{180, 240, true}, {40, 60, true}}, 10), (Widths{180, 40}));
    // A column that is not flexible keeps its 50 and leaves the other 350 empty.
    EXPECT_EQ(TableLayout::fitWidths({{50, 50, false}}, 400), (Widths{50}));
    // A column stops at its maximum; the others share what it leaves, and with all stopped the
    // rest stays empty.
    EXPECT_EQ(TableLayout::fitWidths({{70, 78, true, 90}, {160, 240, true}}, 1000), (Widths{90, 910}));
    // The ideals add up to 318, and the 2 left over are shared in the ratio 78 to 240. That is
    // about 0.5 and 1.5, which rounds to 78 and 242.
    EXPECT_EQ(TableLayout::fitWidths({{70, 78, true, 90}, {160, 240, true}}, 320), (Widths{78, 242}));
    EXPECT_EQ(TableLayout::fitWidths({{70, 78, true, 90}, {40, 40, false}}, 1000), (Widths{90, 40}));

    // A column of figures grows its minimum to its widest figure, its ideal and maximum with it
    // only where they fall short; no figure (a column of names) leaves the widths as written.
    struct FigureCase {
        ColumnWidth written;
        int widest;
        ColumnWidth widened;
    };
    // For a column written as 110 and 120, a figure of 116 raises only the minimum, while one of
    // 124 raises the ideal as well. A maximum of 90 stays for a figure of 86 and grows to 96 for
    // one of 96.
    for (const FigureCase& c : {FigureCase{{110, 120, true}, 116, {116, 120, true}},
                                {{110, 120, true}, 124, {124, 124, true}},
                                {{110, 120, true}, 100, {110, 120, true}},
                                {{110, 120, true}, 0, {110, 120, true}},
                                {{70, 78, true, 90}, 86, {86, 86, true, 90}},
                                {{70, 78, true, 90}, 96, {96, 96, true, 96}},
                                {{60, 60, false}, 64, {64, 64, false}}})
        EXPECT_EQ(TableLayout::withRoomForFigures(c.written, c.widest), c.widened) << c.widest;
}

// Only the cells that are figures widen a column with widths of its own: a long name is cut to
// its column as written.
TEST(UsageTable, AColumnOfFiguresMakesRoomForItsWidestFigureAndANameColumnDoesNot) {
    TableColumn<Item> name;
    name.info = {QStringLiteral("name"), QStringLiteral("Name"), 40, 40, false};
    name.cell = [](const Item& item) { return TableCell::plain(QString::fromStdString(item.name)); };
    TableColumn<Item> count;
    count.info = {QStringLiteral("count"), QStringLiteral("Count"), 30, 36, false, Qt::AlignRight | Qt::AlignVCenter};
    count.cell = [](const Item& item) { return NumberCell{Fmt::integer(item.count).c_str()}.cell(); };
    TableColumn<Item> day;
    // A date counts as a figure too: this column has to grow to the ideal width of its cell, just
    // as the count column does.
    day.info = {QStringLiteral("day"), QStringLiteral("Day"), 40, 44, false};
    day.cell = [](const Item&) { return TableCell::dateTime(QStringLiteral("2026-11-18 15:41")); };
    auto* model = new UsageTableModel<Item>({name, count, day}, [](const Item& item) { return QString::fromStdString(item.name); }, order({}));
    UsageTableView view(model, false);
    view.resize(60, 200);  // narrower than every minimum: each column at its own
    model->setRows({{"a name far longer than forty points", 12, 0}, {"b", 123'456'789, 0}});
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.columnWidth(0), 40);
    // The rows stay as given, so row 1 holds 123,456,789, the wider of the two counts. The column
    // must match that cell exactly and so exceed its written ideal of 36.
    const TableCell widest = model->index(1, 1).data(TableCellDelegate::cellRole).value<TableCell>();
    EXPECT_EQ(view.columnWidth(1), widest.idealWidth());
    EXPECT_GT(view.columnWidth(1), 36);
    EXPECT_EQ(view.columnWidth(2), model->index(0, 2).data(TableCellDelegate::cellRole).value<TableCell>().idealWidth());
}

TEST(UsageTable, CellsShowFiguresAtTheTrailingEdgeAndExplainAMissingPrice) {
    Fmt::setLocale("en_US");
    const TableCell figure = NumberCell{QStringLiteral("1.2K")}.cell();
    EXPECT_EQ(figure.alignment, Qt::AlignRight | Qt::AlignVCenter);
    const TableCell cost = CostCell{1.5}.cell();
    EXPECT_EQ(cost.text, QStringLiteral("$1.5000"));
    EXPECT_EQ(cost.tone, Palette::primaryText);
    EXPECT_TRUE(cost.help.isEmpty());
    // A missing price is not an error: the cell shows a dash in the quieter tone and explains
    // itself in its help text, which a known price leaves empty.
    const TableCell missing = CostCell{std::nullopt}.cell();
    EXPECT_EQ(missing.text, QStringLiteral("\u2014"));
    EXPECT_EQ(missing.tone, Palette::secondaryText);
    EXPECT_EQ(missing.help, QStringLiteral("No price-book entry matches this model, so its tokens are counted but not costed. Add a price in "
                                           "Settings \u2192 Pricing."));
    EXPECT_EQ(missing.alignment, Qt::AlignRight | Qt::AlignVCenter);
}

TEST(UsageTable, APillCutToItsColumnEndsWhereItsShortenedTextEnds) {
    const TableCell pill = TableCell::pill(QStringLiteral("code-reviewer-of-everything"), Palette::accent, true);
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QVariant::fromValue(pill), TableCellDelegate::cellRole);
    TableCellDelegate delegate;
    const QFontMetricsF metrics(pill.font);
    const int pad = TableCellDelegate::horizontalPadding;
    // The widths step through cuts at different letters, since the gap between the column's edge
    // and the end of the shortened text changes with the letter it stops at.
    for (int width = 60; width <= 120; width += 5) {
        QImage image(width, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, 24);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
        // The painter has to be finished before the image's pixels are read.
        painter.end();
        int right = -1;
        // Scans one line near the top of the cell for the last pixel that is not white, which is
        // where the pill ends.
        for (int x = 0; x < width; ++x) {
            if (image.pixelColor(x, 4) != QColor(Qt::white)) right = x;
        }
        // Repeats the shortening the pill should get: the column less the padding on both sides
        // and the 12 that the pill adds around its text. The comparison below allows one pixel
        // more for rounding.
        const QString shown = metrics.elidedText(pill.text, Qt::ElideRight, width - 2 * pad - 12);
        EXPECT_LE(right, pad + metrics.horizontalAdvance(shown) + 12 + 1) << width;
    }
}

TEST(UsageTable, ViewKeepsSelectionSortAndColumnsAcrossNewRows) {
    Fmt::setLocale("en_US");
    auto* model = new UsageTableModel<Item>(itemColumns(), [](const Item& item) { return QString::fromStdString(item.name); },
                                            order({{"count", true}}));
    UsageTableView view(model, true);
    view.resize(600, 200);
    EXPECT_FALSE(view.isColumnShown(2));  // hidden until the user shows it
    // By falling count the rows are shown as b, c, a, which is why rows 0 and 2 below are b and a.
    model->setRows({{"a", 1, 1}, {"b", 3, 1}, {"c", 2, 1}});
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    view.selectRowNumbers({0, 2});  // b and a
    // Only the place on screen changes. Column numbers passed to the view still mean the model's
    // columns, while shownColumnIds() lists them as they appear, so count comes before name
    // afterwards.
    view.horizontalHeader()->moveSection(0, 1);
    // The menu is made without a parent, so the test has to own it.
    std::unique_ptr<QMenu> menu(view.makeColumnMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_FALSE(menu->actions()[2]->isChecked());
    menu->actions()[2]->trigger();
    EXPECT_TRUE(view.isColumnShown(2));

    // c is gone and d has the highest count, so b and a move to rows 1 and 2. The selection must
    // follow them there and not stay on rows 0 and 2.
    model->setRows({{"d", 9, 1}, {"a", 1, 1}, {"b", 3, 1}});  // a reload with a new row on top
    EXPECT_EQ(shownNames(*model), (Names{"d", "b", "a"}));
    EXPECT_EQ(view.selectedIdentities(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(view.shownColumnIds(), (QStringList{QStringLiteral("count"), QStringLiteral("name"), QStringLiteral("amount")}));

    // A sort keeps the same rows selected; the last shown column cannot be hidden.
    view.horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(shownNames(*model), (Names{"a", "b", "d"}));
    EXPECT_EQ(view.selectedIdentities(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Name and amount can be hidden, but hiding count would leave no column, so the third call
    // must have no effect.
    view.setColumnShown(0, false);
    view.setColumnShown(2, false);
    view.setColumnShown(1, false);
    EXPECT_EQ(view.shownColumnIds(), (QStringList{QStringLiteral("count")}));

    // The rows a right-click or a double-click act on.
    std::vector<std::vector<int>> asked;
    // Both signals write to one list, so their order is checked along with their rows.
    QObject::connect(&view, &UsageTableView::menuRequested, [&](const std::vector<int>& rows, const QPoint&) { asked.push_back(rows); });
    QObject::connect(&view, &UsageTableView::primaryActionRequested, [&](const std::vector<int>& rows) { asked.push_back(rows); });
    // Rows 0 and 1 are selected here. Asking at row 1 therefore names both, row 2 names itself
    // alone, no row names none, and the primary action on row 0 names both again.
    view.requestMenu(1, QPoint());
    view.requestMenu(2, QPoint());
    view.requestMenu(std::nullopt, QPoint());
    view.requestPrimaryAction(0);
    EXPECT_EQ(asked, (std::vector<std::vector<int>>{{0, 1}, {2}, {}, {0, 1}}));

    // Pressing the right button on an unselected row selects nothing; the left button selects it.
    view.show();
    const QPoint third = view.visualRect(model->index(2, 1)).center();  // "count", the one column shown
    // Mouse events go to the viewport, because visualRect() answers in its coordinates.
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, third);
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, third);
    EXPECT_EQ(view.selectedRowNumbers(), (std::vector<int>{0, 1}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, third);
    EXPECT_EQ(view.selectedRowNumbers(), (std::vector<int>{2}));
}

TEST(UsageTable, ATableShownAnewStartsFromItsInitialSortColumnsAndSelection) {
    Fmt::setLocale("en_US");
    // The second round tells the view that its selection is held elsewhere, which is the one thing
    // that must then survive being shown anew.
    for (const bool heldElsewhere : {false, true}) {
        QWidget screen;
        auto* model = new UsageTableModel<Item>(itemColumns(), [](const Item& item) { return QString::fromStdString(item.name); },
                                                order({{"count", true}}));
        auto* view = new UsageTableView(model, true, &screen);
        view->setSelectionHeldElsewhere(heldElsewhere);
        view->resize(600, 200);
        model->setRows({{"a", 1, 1}, {"b", 3, 1}, {"c", 2, 1}});
        // Row 2 is a while the rows are sorted by falling count. The steps after it change the
        // sort, the column order and the shown columns, so that each has something to return from.
        view->selectRowNumbers({2});
        view->horizontalHeader()->sectionClicked(0);
        view->horizontalHeader()->moveSection(0, 2);
        view->setColumnShown(2, true);
        view->setColumnShown(1, false);
        ASSERT_EQ(shownNames(*model), (Names{"a", "b", "c"}));

        // The announcement is made on the parent, and the table inside it has to react.
        ShownAnew::announce(&screen);
        EXPECT_EQ(model->sortOrder(), order({{"count", true}}));
        EXPECT_EQ(shownNames(*model), (Names{"b", "c", "a"}));
        EXPECT_EQ(view->shownColumnIds(), (QStringList{QStringLiteral("name"), QStringLiteral("count")}));
        EXPECT_EQ(view->horizontalHeader()->sortIndicatorSection(), 1);
        // A selection held elsewhere stays on a, although the returned sort moves a from row 0 to
        // row 2.
        EXPECT_EQ(view->selectedIdentities(), heldElsewhere ? QStringList{QStringLiteral("a")} : QStringList{});
    }
}

TEST(UsageTable, RowMenuOffersCopyAndExportForItsRowsAndItsFilterOnlyWhenComplete) {
    ScreenHarness harness;
    std::vector<std::string> copied;
    // Starts as a kind that the copied menu does not use, so the later check cannot pass unless
    // the action ran.
    ExportKind copiedKind = ExportKind::models;
    // The actions are set for all row menus at once. Only copying is installed; the empty second
    // entry leaves exporting without a handler.
    RowMenu::setActions({[&](ExportKind kind, const std::vector<std::string>& keys, AppModel&) {
                             copiedKind = kind;
                             copied = keys;
                         },
                         {}});
    const auto titles = [](const QMenu& menu) {
        QStringList found;
        for (const QAction* action : menu.actions()) found << (action->isSeparator() ? QStringLiteral("|") : action->text());
        return found;
    };

    QMenu empty;
    // Without keys both entries remain but are disabled. The filter entry needs a function as well
    // as a title, and here it has only the title.
    RowMenu{ExportKind::projects, {}, QStringLiteral("Filter"), {}}.addTo(empty, *harness.model);
    EXPECT_EQ(titles(empty), (QStringList{RowMenu::copyTitle, RowMenu::exportTitle}));
    EXPECT_FALSE(empty.actions()[0]->isEnabled());
    EXPECT_FALSE(empty.actions()[1]->isEnabled());

    bool filtered = false;
    QMenu full;
    // The literals are split because a hex escape takes in all hex digits that follow it:
    // "\x1Fdev" would swallow the d and the e. The ampersand in the title comes out doubled, since
    // Qt reads a single one in a menu text as the mark of a shortcut letter.
    RowMenu{ExportKind::branches, {"a\x1F" "main", "b\x1F" "dev"}, QStringLiteral("Filter by R&D"), [&] { filtered = true; }}.addTo(
        full, *harness.model);
    EXPECT_EQ(titles(full), (QStringList{RowMenu::copyTitle, RowMenu::exportTitle, QStringLiteral("|"), QStringLiteral("Filter by R&&D")}));
    full.actions()[0]->trigger();
    EXPECT_EQ(copiedKind, ExportKind::branches);
    EXPECT_EQ(copied, (std::vector<std::string>{"a\x1F" "main", "b\x1F" "dev"}));
    full.actions()[1]->trigger();  // no exporter installed: nothing happens
    full.actions()[3]->trigger();
    EXPECT_TRUE(filtered);

    QMenu noTitle;
    // The reverse of the first menu: a function without a title also adds no filter entry, and no
    // separator either.
    RowMenu{ExportKind::models, {"x"}, std::nullopt, [] {}}.addTo(noTitle, *harness.model);
    EXPECT_EQ(titles(noTitle), (QStringList{RowMenu::copyTitle, RowMenu::exportTitle}));
    // The installed action refers to this test's local variables, so it must be removed before
    // they go out of scope.
    RowMenu::setActions({});
}

TEST(UsageTable, TabLeavesTheTableAndTheArrowsMoveFromTheRingedCurrentRow) {
    auto* model = new UsageTableModel<Item>(itemColumns(), [](const Item& item) { return QString::fromStdString(item.name); },
                                            order({{"name", false}}));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new UsageTableView(model, false);
    auto* after = new QPushButton(QStringLiteral("After"));
    layout->addWidget(view);
    layout->addWidget(after);
    model->setRows({{"a", 1, 1}, {"b", 2, 1}, {"c", 3, 1}});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The current row the keys start from wears the ring before anything is selected.
    const QImage plain = view->viewport()->grab().toImage();
    after->setFocus(Qt::TabFocusReason);
    // Going back from the button lands on the table by keyboard. That must show the ring without
    // selecting anything.
    QTest::keyClick(after, Qt::Key_Backtab);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_TRUE(view->selectedIdentities().isEmpty());
    EXPECT_NE(view->viewport()->grab().toImage(), plain);

    QTest::keyClick(view, Qt::Key_Down);
    // Remembers the row reached by the first press, so that a second press down and one up can be
    // checked by returning to it.
    const QStringList chosen = view->selectedIdentities();
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_EQ(view->selectedIdentities().size(), 1);
    EXPECT_NE(view->selectedIdentities(), chosen);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(view->selectedIdentities(), chosen);
    // Tab goes on to the next control and back, the selection (and the panel it opens) untouched.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_EQ(view->selectedIdentities(), chosen);
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->selectedIdentities(), chosen);
}

// Return acts on the current row the ring shows, as a click does: it selects it (unless the
// selection holds it already) and asks for the primary action on the rows acted on.
TEST(UsageTable, ReturnOpensTheRingedCurrentRowAsAClickDoes) {
    // Runs with the view's own selection mode and with single selection, since Return has to
    // select the current row in both.
    for (const bool single : {false, true}) {
        auto* model = new UsageTableModel<Item>(itemColumns(), [](const Item& item) { return QString::fromStdString(item.name); },
                                                order({{"name", false}}));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Before"));
        auto* view = new UsageTableView(model, false);
        if (single) view->setSelectionMode(QAbstractItemView::SingleSelection);
        layout->addWidget(before);
        layout->addWidget(view);
        model->setRows({{"a", 1, 1}, {"b", 2, 1}, {"c", 3, 1}});
        std::vector<std::vector<int>> asked;
        QObject::connect(view, &UsageTableView::primaryActionRequested, [&](const std::vector<int>& rows) { asked.push_back(rows); });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(view->hasFocus());
        // Arriving by Tab makes row 0 current without a click, and that is the row Return must act
        // on.
        ASSERT_EQ(view->currentIndex().row(), 0);
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_EQ(view->selectedIdentities(), QStringList{QStringLiteral("a")}) << single;
        EXPECT_EQ(asked, (std::vector<std::vector<int>>{{0}})) << single;

        // The arrows move on from it; Enter opens the row they reached.
        QTest::keyClick(view, Qt::Key_Down);
        EXPECT_EQ(view->selectedIdentities(), QStringList{QStringLiteral("b")}) << single;
        // The Enter key of the number pad is a key of its own in Qt, so it is checked apart from
        // Return.
        QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(asked.back(), (std::vector<int>{1})) << single;
        // Extending with Shift needs a mode that allows several rows, so the single round ends
        // here.
        if (single) continue;
        // Several rows selected with the current one among them: Return acts on all of them.
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_EQ(view->selectedIdentities(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
        EXPECT_EQ(asked.back(), (std::vector<int>{1, 2}));
    }
}

// A fixed-height table shows whole rows: its rows' area holds exactly the rows its height is for,
// also while a sideways scroll bar takes room under them.
TEST(UsageTable, AFixedHeightTableShowsWholeRowsOnly) {
    // The counts cover both limits of the height: 0 and 2 lie below the least of three rows, 7
    // lies between, 14 is the maximum and 40 goes beyond it.
    for (const size_t rows : {size_t{0}, size_t{2}, size_t{7}, size_t{14}, size_t{40}}) {
        auto* model = new UsageTableModel<Item>(itemColumns(), [](const Item& item) { return QString::fromStdString(item.name); },
                                                order({{"name", false}}));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new UsageTableView(model, false);
        layout->addWidget(view);
        layout->addStretch(1);
        std::vector<Item> items;
        for (size_t n = 0; n < rows; ++n) items.push_back({"row " + std::to_string(n), static_cast<int64_t>(n), 1});
        model->setRows(items);
        view->fitHeight(rows, 14);
        // This is the number of rows the height is made for: 0 and 2 give 3, 7 stays 7, and 40
        // gives 14.
        const int shownRows = static_cast<int>(std::clamp<size_t>(rows, 3, 14));
        // The wide window has room for the columns, while the narrow one cannot hold their
        // minimums and forces the sideways scroll bar.
        for (const int width : {900, 150}) {
            window.resize(width, 800);
            window.show();
            QApplication::processEvents();
            const bool sideways = view->horizontalScrollBar()->isVisible();
            EXPECT_EQ(sideways, width == 150) << rows;
            // The scroll bar's height is added to the table and not taken from the rows, so the
            // viewport keeps the same height at both widths.
            EXPECT_EQ(view->height(), TableLayout::height(rows, 14) + (sideways ? view->horizontalScrollBar()->height() : 0)) << rows;
            EXPECT_EQ(view->viewport()->height(), shownRows * TableLayout::rowHeight) << rows << " " << width;
            // The lowest pixel must belong to the last row the height allows, for example row 13
            // of 40. With fewer than three rows that spot lies below the data, so there is no row
            // to find.
            if (rows >= 3) EXPECT_EQ(view->rowAt(view->viewport()->height() - 1), shownRows - 1) << rows;
        }
    }
}
