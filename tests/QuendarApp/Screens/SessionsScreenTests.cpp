// The sessions screen over a provider of fixed rows: its four presentations, the table's summary,
// order and columns, the selection shared with the model, the row menu, and its pictures.
#include "Components/NoUsageView.h"
#include "Components/ScreenPage.h"
#include "Components/SmallComponents.h"
#include "Components/StateViews.h"
#include "Components/TableCells.h"
#include "Components/UsageTableModel.h"
#include "Components/UsageTableView.h"
#include "Loading/ScreenStore.h"
#include "Screens/ScreensFixture.h"
#include "Screens/SessionsScreen.h"
#include "Style/Typography.h"
#include "support/RenderToPng.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <array>
#include <map>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

SessionRow sessionRow(std::string id, std::string project, int64_t minutesAgo, std::optional<double> cost,
                      std::optional<std::string> title = std::nullopt) {
    SessionRow row;
    row.id = std::move(id);
    row.project = std::move(project);
    row.branch = "main";
    row.title = std::move(title);
    row.lastActive = kScreensNow - minutesAgo * 60'000;
    row.startedAt = row.lastActive - 47 * 60'000;
    row.model = ModelInfo{"claude-sonnet-4-5", "Sonnet 4.5", ModelProvider::anthropic, true};
    row.turns = 12 + minutesAgo % 40;
    row.tokens = TokenCounts{12'000 + minutesAgo * 10, 4'000, 800'000, 20'000, 0};
    row.cost = cost;
    return row;
}

std::vector<SessionRow> sampleRows() {
    return {sessionRow("0123abcd-aaaa", "api", 30, 1.25, "Fix the flaky retry test"),
            sessionRow("4567efgh-bbbb", "api", 5, std::nullopt),
            sessionRow("89abcdef-cccc", "R&D <b>lab</b>", 90, 0.0, "Sketch the <img src=x> importer"),
            sessionRow("fedcba98-dddd", "web", 240, 12.5, "Migrate the settings pane")};
}

class SessionsScreenTest : public ScreensTest {
protected:
    // Asks for the current key and waits until its rows (or its failure) are there.
    void load() {
        ScreenLoaderBase& loader = model->screens().sessions();
        model->show(Screen::sessions);
        ASSERT_TRUE(waitUntil([&] {
            return loader.shows(model->loadKey(Screen::sessions)) || (loader.failure() && !loader.isLoading());
        }));
        ManualScheduler::settle();
    }
    std::unique_ptr<SessionsScreen> screen() {
        auto made = std::make_unique<SessionsScreen>(*model);
        made->resize(1000, 640);
        made->show();
        return made;
    }
    static std::vector<std::string> shownIds(SessionTable* table) {
        std::vector<std::string> ids;
        for (const SessionRow& row : table->tableModel()->shownRows()) ids.push_back(row.id);
        return ids;
    }
    static QStringList actionTitles(QMenu* menu) {
        QStringList titles;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) titles << action->text();
        return titles;
    }
};

}  // namespace

TEST_F(SessionsScreenTest, EmptyResultsSayWhyAndOfferTheWayBack) {
    auto shown = screen();
    EXPECT_EQ(shown->presentation(), SessionsScreen::Presentation::placeholder);
    load();
    EXPECT_EQ(shown->presentation(), SessionsScreen::Presentation::empty);
    EXPECT_FALSE(shown->page()->findChildren<NoUsageView*>().isEmpty());

    provider->sessionRows = sampleRows();
    UsageFilter utc = model->filter();
    utc.timeZone = TimeZoneChoice::utc;
    model->setFilter(utc);
    load();
    EXPECT_EQ(shown->presentation(), SessionsScreen::Presentation::table);
    model->setSearch("abc");
    load();
    EXPECT_EQ(shown->presentation(), SessionsScreen::Presentation::empty);
    EXPECT_TRUE(shows(shown->page(), QString::fromUtf8("No sessions match \u201Cabc\u201D")));
    auto* empty = shown->page()->findChild<EmptyStateView*>();
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->actionButtons().size(), 1);
    EXPECT_EQ(empty->actionButtons().front()->text(), "Clear search");
    empty->actionButtons().front()->click();
    EXPECT_EQ(model->search(), "");
    load();
    EXPECT_EQ(shown->presentation(), SessionsScreen::Presentation::table);

    // A text of spaces is a search too.
    model->setSearch("  ");
    load();
    EXPECT_TRUE(shows(shown->page(), QString::fromUtf8("No sessions match \u201C  \u201D")));
}

TEST_F(SessionsScreenTest, AFailedLoadShowsTheErrorWithARetry) {
    provider->failSessions = true;
    auto shown = screen();
    load();
    EXPECT_EQ(shown->presentation(), SessionsScreen::Presentation::failed);
    auto* error = shown->page()->findChild<ErrorStateView*>();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(shows(error, "The usage database could not be read. disk gone"));
    provider->failSessions = false;
    provider->sessionRows = sampleRows();
    const int calls = provider->sessionsCalls;
    error->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return shown->presentation() == SessionsScreen::Presentation::table; }));
    EXPECT_EQ(provider->sessionsCalls, calls + 1);
}

TEST_F(SessionsScreenTest, TheTableSumsAllRowsSortsByLastActivityAndHidesTotalTokens) {
    provider->sessionRows = sampleRows();
    provider->emptyWhenSearching = false;
    auto shown = screen();
    load();
    SessionTable* table = shown->table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->countLabel()->text(), "4 sessions");
    EXPECT_EQ(table->tokensLabel()->text(), "3.35M tokens");
    EXPECT_EQ(table->costLabel()->text(), "$13.75");  // the unpriced session adds nothing
    EXPECT_EQ(table->searchPill(), nullptr);
    EXPECT_EQ(shownIds(table), (std::vector<std::string>{"4567efgh-bbbb", "0123abcd-aaaa", "89abcdef-cccc", "fedcba98-dddd"}));
    UsageTableView* view = table->view();
    const int total = table->tableModel()->columnIndex("total");
    EXPECT_FALSE(view->isColumnShown(total));
    EXPECT_TRUE(view->isColumnShown(table->tableModel()->columnIndex("cost")));

    // Sorting by cost, highest first: the unpriced session falls below the free one.
    table->tableModel()->setSortOrder(SortOrder{{SortKey{"cost", true}}});
    EXPECT_EQ(shownIds(table), (std::vector<std::string>{"fedcba98-dddd", "0123abcd-aaaa", "89abcdef-cccc", "4567efgh-bbbb"}));

    // Sort and column choices survive new rows; the search shows as a pill.
    view->setColumnShown(total, true);
    model->setSearch("a");
    load();
    ASSERT_EQ(shown->table(), table);
    EXPECT_TRUE(view->isColumnShown(total));
    EXPECT_EQ(table->tableModel()->sortOrder(), (SortOrder{{SortKey{"cost", true}}}));
    ASSERT_NE(table->searchPill(), nullptr);
    EXPECT_EQ(table->searchPill()->text(), QString::fromUtf8("Matching \u201Ca\u201D"));
}

// New rows come sorted from the loader's pool thread in the order the table shows, so the GUI
// thread only swaps them in; rows arranged for an order the table has left are sorted again here.
TEST_F(SessionsScreenTest, NewRowsArriveSortedOnThePoolInTheTablesOrder) {
    provider->sessionRows = sampleRows();
    provider->emptyWhenSearching = false;
    auto shown = screen();
    load();
    SessionTable* table = shown->table();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->tookArrangedRows()) << "the first table takes rows arranged in its first order";
    EXPECT_EQ(shownIds(table), (std::vector<std::string>{"4567efgh-bbbb", "0123abcd-aaaa", "89abcdef-cccc", "fedcba98-dddd"}));

    table->tableModel()->setSortOrder(SortOrder{{SortKey{"cost", true}}});
    model->setSearch("a");
    load();
    EXPECT_TRUE(table->tookArrangedRows());
    EXPECT_EQ(shownIds(table), (std::vector<std::string>{"fedcba98-dddd", "0123abcd-aaaa", "89abcdef-cccc", "4567efgh-bbbb"}));
    EXPECT_EQ(table->tableModel()->rowOf("fedcba98-dddd"), 0);

    // The order changed while the rows were on their way: sorted again on arrival.
    auto arranged = table->tableModel()->arranger()(std::make_shared<const std::vector<SessionRow>>(sampleRows()));
    table->tableModel()->setSortOrder(SortOrder{{SortKey{"project", false}}});
    table->setRows(arranged->given, arranged);
    EXPECT_FALSE(table->tookArrangedRows());
    EXPECT_EQ(shownIds(table).front(), "89abcdef-cccc");  // by code points, "R" before "a"
}

// Names and titles keep their columns' own widths, whatever they need; a column of figures (dates,
// durations, counts, amounts) grows to its widest figure in the font used here, so no figure is cut.
TEST_F(SessionsScreenTest, ColumnsKeepTheirOwnWidthsFiguresStayWholeAndANarrowTableScrollsSideways) {
    std::vector<SessionRow> rows = sampleRows();
    rows[0].cost = 1234.5678;  // a wide figure
    rows[0].lastActive = rows[0].startedAt + 3 * 3'600'000 + 25 * 60'000;
    rows[1].model = ModelInfo{"claude-experimental-long-context-preview-2026-01-15", "claude-experimental-long-context-preview-2026-01-15",
                              ModelProvider::anthropic, false};
    provider->sessionRows = rows;
    auto shown = screen();
    load();
    UsageTableView* view = shown->table()->view();
    UsageTableModelBase* table = view->usageModel();
    const QStringList chosen = {"id", "title", "project", "lastActive", "duration", "model", "turns", "input", "output", "cost"};
    const QStringList figures = {"lastActive", "duration", "turns", "input", "output", "cost"};
    // Minimum, ideal and maximum (0: none) of each shown column as written.
    const std::map<QString, std::array<int, 3>> widths = {
        {"id", {70, 78, 90}},   {"title", {160, 240, 0}}, {"project", {110, 150, 0}}, {"lastActive", {110, 120, 0}},
        {"duration", {60, 70, 0}}, {"model", {80, 96, 0}},  {"turns", {44, 54, 0}},     {"input", {52, 62, 0}},
        {"output", {52, 62, 0}},  {"cost", {76, 92, 0}}};
    const auto widestCell = [&](int column) {
        int widest = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            widest = std::max(widest, table->index(row, column).data(TableCellDelegate::cellRole).value<TableCell>().idealWidth());
        return widest;
    };
    // The date and time as this font draws it, beyond the 110 points the column was given.
    const int lastActive = table->columnIndex("lastActive");
    const QString newest = table->index(0, lastActive).data(Qt::DisplayRole).toString();
    const double dateWidth = QFontMetricsF(Typo::tableFigure()).horizontalAdvance(newest) + 2 * TableCellDelegate::horizontalPadding;
    // The whole table, the room beside a panel, and the least a screen keeps beside one.
    for (const int width : {1400, 700, 400}) {
        shown->resize(width, 640);
        QApplication::processEvents();
        EXPECT_EQ(view->shownColumnIds(), chosen) << width;
        const int room = view->viewport()->width();
        int minimums = 0, ideals = 0, used = 0;
        std::map<QString, int> minimumOf;
        for (const QString& id : chosen) {
            const int column = table->columnIndex(id);
            minimumOf[id] = figures.contains(id) ? std::max(widths.at(id)[0], widestCell(column)) : widths.at(id)[0];
            minimums += minimumOf[id];
            ideals += std::max(widths.at(id)[1], minimumOf[id]);
        }
        for (int column = 0; column < table->columnCount(); ++column) {
            const QString id = table->columns()[column].id;
            EXPECT_EQ(view->isColumnHidden(column), id == "total") << width;
            if (view->isColumnHidden(column)) continue;
            // The first and last columns also carry the rows' inset.
            const auto [leading, trailing] = view->cellGutters(column);
            const int shownWidth = view->columnWidth(column) - leading - trailing;
            used += view->columnWidth(column);
            const auto [written, ideal, maximum] = widths.at(id);
            if (minimums >= room) EXPECT_EQ(shownWidth, minimumOf[id]) << width << " " << id.toStdString();
            if (ideals <= room) EXPECT_GE(shownWidth, ideal) << width << " " << id.toStdString();
            EXPECT_GE(shownWidth, written) << width << " " << id.toStdString();
            if (figures.contains(id)) EXPECT_GE(shownWidth, widestCell(column)) << width << " " << id.toStdString();
            if (maximum > 0) EXPECT_LE(shownWidth, maximum) << width << " " << id.toStdString();
        }
        EXPECT_GE(view->columnWidth(lastActive), dateWidth) << width;
        if (ideals <= room) EXPECT_EQ(used, room) << width;
        EXPECT_EQ(view->horizontalScrollBar()->maximum() > 0, minimums > room) << width;
    }
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

// The inset style: the rows' texts start where the summary's does and end where its export menu
// does, with or without a scroll bar beside them, and a selected row is a shape inside the inset.
TEST_F(SessionsScreenTest, TheTableLinesUpWithItsSummaryBarAndItsSelectionIsInset) {
    for (const int count : {4, 60}) {
        std::vector<SessionRow> rows;
        for (int index = 0; index < count; ++index)
            rows.push_back(sessionRow("row" + std::to_string(index) + "-ffff", "api", 5 + index, 0.5, "Session"));
        provider->sessionRows = rows;
        provider->emptyWhenSearching = false;
        model->setSearch(count == 4 ? "" : "row");  // another key: the rows are asked for again
        auto shown = screen();
        load();
        SessionTable* table = shown->table();
        UsageTableView* view = table->view();
        QApplication::processEvents();
        EXPECT_EQ(view->verticalScrollBar()->isVisible(), count == 60);
        const QHeaderView* header = view->horizontalHeader();
        const int first = header->logicalIndex(0);
        const int last = header->logicalIndex(header->count() - 1);
        const int pad = TableCellDelegate::horizontalPadding;
        const auto textStart = view->viewport()->mapTo(table, QPoint(view->columnViewportPosition(first) + view->cellGutters(first).first + pad, 0));
        const auto textEnd = view->viewport()->mapTo(
            table, QPoint(view->columnViewportPosition(last) + view->columnWidth(last) - view->cellGutters(last).second - pad, 0));
        EXPECT_EQ(textStart.x(), table->countLabel()->mapTo(table, QPoint(0, 0)).x()) << count;
        EXPECT_EQ(textEnd.x(), table->exportMenu()->mapTo(table, QPoint(table->exportMenu()->width(), 0)).x()) << count;

        // The selected row's wash stands inside the inset, its ends rounded.
        model->setSelectedSessionID(rows[0].id);
        const QImage picture = view->viewport()->grab().toImage();
        const double scale = picture.devicePixelRatio();
        const auto [left, right] = view->rowSpan();
        const int middle = view->rowViewportPosition(0) + TableLayout::rowHeight / 2;
        const auto at = [&](double x, double y) { return picture.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale)); };
        const QColor wash = at(left + 2, middle);  // before the text
        EXPECT_NE(wash, at(left / 2, middle)) << count;
        EXPECT_NE(wash, at(left + 0.5, view->rowViewportPosition(0) + 0.5)) << count;  // a rounded corner
        EXPECT_EQ(wash, at(right - 2, middle)) << count;
        if (right + 2 < view->viewport()->width()) EXPECT_NE(wash, at(right + 2, middle)) << count;
        EXPECT_NE(wash, at(left + 2, middle + TableLayout::rowHeight)) << count;  // the next row
        model->setSelectedSessionID(std::nullopt);
    }
}

TEST_F(SessionsScreenTest, TheSelectionIsTheModelsSelectedSessionBothWays) {
    provider->sessionRows = sampleRows();
    auto shown = screen();
    load();
    SessionTable* table = shown->table();
    UsageTableView* view = table->view();
    view->selectRowNumbers({2});
    EXPECT_EQ(model->selectedSessionID(), "89abcdef-cccc");

    model->setSelectedSessionID(std::string("fedcba98-dddd"));
    EXPECT_EQ(view->selectedIdentities(), QStringList{"fedcba98-dddd"});

    // A selection the rows leave out stays in the model; no row shows it.
    model->setSelectedSessionID(std::string("gone-session"));
    EXPECT_TRUE(view->selectedIdentities().isEmpty());
    provider->sessionRows.pop_back();
    model->setSearch("x");
    provider->emptyWhenSearching = false;
    load();
    EXPECT_EQ(model->selectedSessionID(), "gone-session");
}

// A keyboard user opens a session as a pointer does: Tab rings the first row, Return opens it, and
// the arrows open the rows they reach.
TEST_F(SessionsScreenTest, ReturnOpensTheRingedRowAndTheArrowsMoveFromIt) {
    provider->sessionRows = sampleRows();
    auto shown = screen();
    load();
    UsageTableView* view = shown->table()->view();
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.get()));
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(model->selectedSessionID(), std::nullopt);

    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(model->selectedSessionID(), "4567efgh-bbbb");  // the newest, on top
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(model->selectedSessionID(), "0123abcd-aaaa");
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(model->selectedSessionID(), "4567efgh-bbbb");
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(model->selectedSessionID(), "4567efgh-bbbb");
}

TEST_F(SessionsScreenTest, TheRowMenuNamesTheProjectsAndCopiesOneSessionId) {
    provider->sessionRows = sampleRows();
    auto shown = screen();
    load();
    SessionTable* table = shown->table();

    std::unique_ptr<QMenu> one(table->makeMenu({"0123abcd-aaaa", "4567efgh-bbbb"}, nullptr));
    EXPECT_EQ(actionTitles(one.get()), (QStringList{"Copy", QString::fromUtf8("Export selection as CSV\u2026"),
                                                    QString::fromUtf8("Filter by project \u201Capi\u201D")}));
    std::unique_ptr<QMenu> two(table->makeMenu({"0123abcd-aaaa", "89abcdef-cccc"}, nullptr));
    EXPECT_TRUE(actionTitles(two.get()).contains("Filter by these projects"));
    EXPECT_FALSE(actionTitles(two.get()).contains("Copy session ID"));

    // An "&" in a project name stays a character, not a shortcut mark.
    std::unique_ptr<QMenu> lab(table->makeMenu({"89abcdef-cccc"}, nullptr));
    EXPECT_TRUE(actionTitles(lab.get()).contains(QString::fromUtf8("Filter by project \u201CR&&D <b>lab</b>\u201D")));
    QAction* copyId = lab->actions().back();
    EXPECT_EQ(copyId->text(), "Copy session ID");
    copyId->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "89abcdef-cccc");
    EXPECT_EQ(model->notice(), "Copied");

    // The filter item narrows the committed filter; branches stay only when the projects do.
    UsageFilter filter = model->filter();
    filter.projects = {"api"};
    filter.branches = {"main"};
    model->setFilter(filter);
    load();
    std::unique_ptr<QMenu> same(shown->table()->makeMenu({"0123abcd-aaaa"}, nullptr));
    same->actions().at(3)->trigger();
    EXPECT_EQ(model->filter().branches, NameSet{"main"});
}

TEST_F(SessionsScreenTest, Pictures) {
    std::vector<SessionRow> rows = sampleRows();
    for (int index = 0; index < 30; ++index)
        rows.push_back(sessionRow("row" + std::to_string(index) + "-ffff", index % 3 ? "quendar-meter" : "docs",
                                  300 + index * 37, index % 5 ? std::optional<double>(index * 0.37) : std::nullopt,
                                  index % 4 ? std::optional<std::string>("Session number " + std::to_string(index)) : std::nullopt));
    provider->sessionRows = rows;
    provider->emptyWhenSearching = false;
    auto shown = screen();
    load();
    model->setSelectedSessionID(std::string("0123abcd-aaaa"));
    const auto [light, dark] = renderBoth(*shown, "sessions-table", QSize(1000, 640));
    EXPECT_TRUE(hasVisibleContent(light));
    model->setSearch("quendar");
    load();
    renderBoth(*shown, "sessions-table-search", QSize(1000, 400));

    provider->emptyWhenSearching = true;
    model->setSearch("abc");
    load();
    renderBoth(*shown, "sessions-no-match", QSize(1000, 520));
    provider->failSessions = true;
    model->setSearch("abd");
    load();
    renderBoth(*shown, "sessions-failed", QSize(1000, 520));
}
