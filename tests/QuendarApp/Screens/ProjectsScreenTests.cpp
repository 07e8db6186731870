/*
 * Checks the projects screen from its search and filter rules up to the tables, menus and export
 * keys that build on them. The rule tests use small records made by the helpers below, and the
 * table tests set rows on a card and read order, cell texts and height back. The menu and screen
 * tests install actions that note the keys they are given. Those actions are set through static
 * calls and capture locals, so they are cleared at the end. The screen test loads one record,
 * narrows it by search without asking the provider again, then loads an empty one.
 */
#include "Components/LoadIndicators.h"
#include "Components/NoUsageView.h"
#include "Components/RowMenu.h"
#include "Components/ScreenLoadView.h"
#include "Components/TopProjectsChartCard.h"
#include "Components/UsageTableView.h"
#include "Export/ExportMenu.h"
#include "Screens/ProjectRules.h"
#include "Screens/ProjectTables.h"
#include "Screens/ProjectsScreen.h"
#include "support/RenderToPng.h"
#include "support/ScreenHarness.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

using Names = std::vector<std::string>;

// Keeps the order of the rows, so a comparison checks sorting as well as membership. It takes both
// the vectors from ProjectRules and the rows a table model shows.
Names projectNames(const RowsInOrder<ProjectRow>& rows) {
    Names result;
    for (const ProjectRow& row : rows) result.push_back(row.name);
    return result;
}

// A row without a branch comes out with a trailing slash, such as "my-api-server/". Branch names
// may hold slashes themselves, so the text is for comparing, not for splitting.
Names branchNames(const RowsInOrder<BranchRow>& rows) {
    Names result;
    for (const BranchRow& row : rows) result.push_back(row.project + "/" + row.branch);
    return result;
}

BranchRow branchRow(std::string project, std::string branch) {
    BranchRow row;
    row.project = std::move(project);
    row.branch = std::move(branch);
    return row;
}

// Rows get their names alone and keep defaults for the rest. Projects and branches are filled
// independently; a branch belongs to a project just by carrying its name.
ProjectsData record(std::vector<std::string> projects, std::vector<std::pair<std::string, std::string>> branches) {
    ProjectsData data;
    for (std::string& name : projects) {
        ProjectRow row;
        row.name = std::move(name);
        data.projects.push_back(row);
    }
    for (auto& [project, branch] : branches) data.branches.push_back(branchRow(project, branch));
    return data;
}

// Separators become "|" and disabled entries end in " (off)", so one list comparison covers order,
// grouping and enabled state.
QStringList menuTitles(const QMenu& menu) {
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("|") : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return titles;
}

}  // namespace

TEST(ProjectRules, SearchFindsProjectsByNameOrThroughTheirBranches) {
    const ProjectsData data = record({"my-api-server", "web", "Café", "tools"},
                                     {{"my-api-server", "main"}, {"web", "feature/login"}, {"web", "main"}, {"tools", "API-v2"}});
    struct Case {
        const char* search;
        Names projects;
    };
    // Matches come back in the order of the record, however they were found: "Api" hits
    // my-api-server by name and tools through its branch, and the two keep their places.
    const Case cases[] = {
        {"", {"my-api-server", "web", "Café", "tools"}},
        {" \tApi ", {"my-api-server", "tools"}},       // trimmed, case ignored, branch "API-v2" brings its project
        {"login", {"web"}},                            // found through a branch
        {"cafe\u0301", {"Café"}},                      // canonically equivalent forms match
        {"caf", {"Café"}},
        {"api\n", {}},                                 // line breaks are not trimmed
        {"zzz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(projectNames(ProjectRules::narrowedProjects(data, c.search)), c.projects) << c.search;

    // A project found through one branch brings all of its branches.
    const std::vector<ProjectRow> web = ProjectRules::narrowedProjects(data, "login");
    // branchesOf selects by project and never sees the search text, which is why web/main is
    // listed although "login" does not occur in it.
    EXPECT_EQ(branchNames(ProjectRules::branchesOf(data, web)), (Names{"web/feature/login", "web/main"}));
}

TEST(ProjectRules, FilterEditsKeysAndTitles) {
    UsageFilter filter;
    filter.projects = {"A"};
    filter.branches = {"main"};
    filter.models = NameSet{"m"};
    filter.timeZone = TimeZoneChoice::utc;

    // Choosing the project set that is already in the filter counts as no change, so the branch
    // "main" survives.
    const UsageFilter same = ProjectRules::filteredByProjects(filter, {"A"});
    EXPECT_EQ(same.branches, NameSet{"main"});
    // Going from {A} to {A, B} is a new project set, so the branches are cleared, while models and
    // time zone carry over.
    const UsageFilter other = ProjectRules::filteredByProjects(filter, {"A", "B"});
    EXPECT_EQ(other.projects, (NameSet{"A", "B"}));
    EXPECT_TRUE(other.branches.empty());
    EXPECT_EQ(other.models, filter.models);
    EXPECT_EQ(other.timeZone, TimeZoneChoice::utc);

    // The filter holds projects and branches as two separate sets. A/main and B/dev become {A, B}
    // and {main, dev}, and the pairing is not kept.
    const UsageFilter byBranch = ProjectRules::filteredByBranches(filter, {branchRow("A", "main"), branchRow("B", "dev")});
    EXPECT_EQ(byBranch.projects, (NameSet{"A", "B"}));
    EXPECT_EQ(byBranch.branches, (NameSet{"main", "dev"}));
    EXPECT_EQ(byBranch.range, filter.range);

    // Names holding "|" stay apart: "a|b" + "c" is not "a" + "b|c".
    EXPECT_NE(ProjectRules::identity(branchRow("a|b", "c")), ProjectRules::identity(branchRow("a", "b|c")));
    // The separator byte of the export key may itself occur in a name. Simple joining would turn
    // both rows into the same bytes, so identity has to tell them apart in another way. The
    // literals are split after \x1F because a following "b" would be read as one more hex digit.
    EXPECT_NE(ProjectRules::identity(branchRow("a\x1F" "b", "c")), ProjectRules::identity(branchRow("a", "b\x1F" "c")));
    EXPECT_EQ(ProjectRules::exportKey(branchRow("app", "main")), "app\x1F" "main");
    // An empty branch keeps the separator, so the key still consists of a project part and a
    // branch part.
    EXPECT_EQ(ProjectRules::exportKey(branchRow("app", "")), "app\x1F");

    EXPECT_EQ(ProjectRules::projectFilterTitle(1), QStringLiteral("Filter by this project"));
    EXPECT_EQ(ProjectRules::projectFilterTitle(2), QStringLiteral("Filter by these projects"));
    EXPECT_EQ(ProjectRules::branchFilterTitle(1), QStringLiteral("Filter by this branch"));
    EXPECT_EQ(ProjectRules::branchFilterTitle(3), QStringLiteral("Filter by these branches"));
    // The subtitles stay plural for one.
    EXPECT_EQ(ProjectRules::projectsSubtitle(1), QStringLiteral("1 projects"));
    EXPECT_EQ(ProjectRules::projectsSubtitle(2), QStringLiteral("2 projects"));
    EXPECT_EQ(ProjectRules::branchesSubtitle(0), QStringLiteral("0 branches"));
    EXPECT_EQ(ProjectRules::branchesSubtitle(1), QStringLiteral("1 branches"));
}

TEST(ProjectTables, DefaultOrdersHeightsHiddenTotalAndTimesInTheFilterZone) {
    ScreenHarness harness;
    ProjectTableCard projects(*harness.model);
    // Attached before the first setRows, so the changes below run under its checks. In Fatal mode
    // the first broken model rule ends the run.
    QAbstractItemModelTester tester(projects.tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    projects.setRows(fixtureProjects().projects);
    EXPECT_EQ(projectNames(projects.tableModel()->shownRows()), (Names{"quendar-meter", "my-api-server", "Infra", "notes", "p10", "p2"}));
    // The heights in this test fit 34 plus 24 per row, with the row count held between 3 and 12.
    // Six rows give 34 + 6 * 24 = 178, the single row below is counted as 3 and gives 106, and ten
    // branches give 274.
    EXPECT_EQ(projects.table()->height(), 178);
    EXPECT_FALSE(projects.table()->shownColumnIds().contains(QStringLiteral("total")));
    const int lastActive = projects.tableModel()->columnIndex(QStringLiteral("lastActive"));
    EXPECT_EQ(projects.tableModel()->index(0, lastActive).data().toString(), QStringLiteral("2025-12-31 14:06"));
    EXPECT_EQ(projects.tableModel()->index(0, lastActive).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Times in local time (UTC), UTC+00:00"));
    UsageFilter utc = harness.model->filter();
    utc.timeZone = TimeZoneChoice::utc;
    harness.model->setFilter(utc);
    // No rows are set again after the filter change, so the tooltip has to follow the model's
    // filter. Local time is UTC here and the offset is the same in both texts, which leaves the
    // wording to tell them apart.
    EXPECT_EQ(projects.tableModel()->index(0, lastActive).data(Qt::ToolTipRole).toString(), QStringLiteral("Times in UTC, UTC+00:00"));
    projects.setRows({fixtureProjects().projects[0]});
    EXPECT_EQ(projects.table()->height(), 106);
    EXPECT_EQ(projects.headerButton()->header()->subtitle(), QStringLiteral("1 projects"));

    BranchTableCard branches(*harness.model);
    std::vector<BranchRow> rows = fixtureProjects().branches;
    rows.push_back(branchRow("a|b", "c"));
    rows.push_back(branchRow("a", "b|c"));
    branches.setBranches(rows);
    EXPECT_EQ(branchNames(branches.tableModel()->shownRows()),
              (Names{"quendar-meter/main", "my-api-server/main", "Infra/dev", "quendar-meter/feature/tables", "notes/main", "my-api-server/",
                     "a/b|c", "a|b/c", "p2/main", "p10/main"}));
    EXPECT_EQ(branches.table()->height(), 274);
    const int branchColumn = branches.tableModel()->columnIndex(QStringLiteral("branch"));
    // Row 5 is the my-api-server row with an empty branch name, shown as a dash and not as a blank
    // cell.
    EXPECT_EQ(branches.tableModel()->index(5, branchColumn).data().toString(), QStringLiteral("\u2014"));
    for (int extra = 0; extra < 5; ++extra) rows.push_back(branchRow("more", std::to_string(extra)));
    branches.setBranches(rows);
    // There are now 15 rows, but the height stops growing at 12: 34 + 12 * 24 = 322.
    EXPECT_EQ(branches.table()->height(), 322);

    // Two rows whose "project|branch" texts coincide are selected and acted on apart.
    branches.table()->selectRowNumbers({branches.tableModel()->rowOf(ProjectRules::identity(branchRow("a|b", "c")))});
    // The menu is made without a parent, so the unique_ptr is what deletes it.
    std::unique_ptr<QMenu> menu(branches.menuFor(branches.table()->selectedRowNumbers(), nullptr));
    EXPECT_EQ(menuTitles(*menu).back(), QStringLiteral("Filter by this branch"));
    menu->actions().back()->trigger();
    // The exact halves "a|b" and "c" must arrive; mixing up the two rows would give "a" and "b|c".
    EXPECT_EQ(harness.model->filter().projects, NameSet{"a|b"});
    EXPECT_EQ(harness.model->filter().branches, NameSet{"c"});

    // A project of unpriced turns alone has no known cost: a dash, sorted below a known $0.
    projects.setRows({ProjectRow{"unknown", 1, 1, {}, 0, 0, true}, ProjectRow{"free", 1, 1, {}, 0, 0}});
    // Both rows carry the same figures and differ, apart from the name, in the trailing flag of
    // "unknown". That row is passed first and shown last, so the order comes from sorting.
    EXPECT_EQ(projectNames(projects.tableModel()->shownRows()), (Names{"free", "unknown"}));
    const int cost = projects.tableModel()->columnIndex(QStringLiteral("cost"));
    EXPECT_EQ(projects.tableModel()->index(0, cost).data().toString(), QStringLiteral("$0.0000"));
    EXPECT_EQ(projects.tableModel()->index(1, cost).data().toString(), QStringLiteral("\u2014"));
}

TEST(ProjectTables, MenusActOnTheClickedRowOrTheSelectionAndDoubleClickFilters) {
    ScreenHarness harness;
    std::vector<std::string> copied;
    RowMenu::setActions({[&](ExportKind, const std::vector<std::string>& keys, AppModel&) { copied = keys; }, {}});
    ProjectTableCard card(*harness.model);
    card.resize(900, 400);
    card.setRows(fixtureProjects().projects);  // quendar-meter, my-api-server, Infra, notes, p10, p2
    // Rows 0 and 2 are quendar-meter and Infra; row 1 between them stays unselected for the menu
    // request below.
    card.table()->selectRowNumbers({0, 2});

    std::vector<std::vector<int>> asked;
    // Notes the rows that each request carries. The three lists are then passed to menuFor, so
    // signal and menu are checked on the same rows.
    QObject::connect(card.table(), &UsageTableView::menuRequested, [&](const std::vector<int>& rows, const QPoint&) { asked.push_back(rows); });
    card.table()->requestMenu(1, QPoint());        // an unselected row: that row alone
    card.table()->requestMenu(2, QPoint());        // a selected one: the selection
    card.table()->requestMenu(std::nullopt, QPoint());
    ASSERT_EQ(asked.size(), 3u);

    std::unique_ptr<QMenu> one(card.menuFor(asked[0], nullptr));
    EXPECT_EQ(menuTitles(*one), (QStringList{RowMenu::copyTitle, RowMenu::exportTitle, QStringLiteral("|"), QStringLiteral("Filter by this project")}));
    std::unique_ptr<QMenu> both(card.menuFor(asked[1], nullptr));
    both->actions()[0]->trigger();
    EXPECT_EQ(copied, (std::vector<std::string>{"quendar-meter", "Infra"}));  // in table order
    EXPECT_EQ(menuTitles(*both).back(), QStringLiteral("Filter by these projects"));
    std::unique_ptr<QMenu> none(card.menuFor(asked[2], nullptr));
    // With no row clicked, copy and export remain visible but disabled, and there is no filter
    // entry, even though rows 0 and 2 are still selected.
    EXPECT_EQ(menuTitles(*none), (QStringList{RowMenu::copyTitle + QStringLiteral(" (off)"), RowMenu::exportTitle + QStringLiteral(" (off)")}));

    UsageFilter narrowed = harness.model->filter();
    // Set so that the action has something to clear: it changes the project set, and the branches
    // must go with the old one.
    narrowed.branches = {"main"};
    harness.model->setFilter(narrowed);
    // Row 0 belongs to the selection, so the action covers both selected projects, not just the
    // row it was invoked on.
    card.table()->requestPrimaryAction(0);
    EXPECT_EQ(harness.model->filter().projects, (NameSet{"Infra", "quendar-meter"}));
    EXPECT_TRUE(harness.model->filter().branches.empty());
    // The copy action refers to the local `copied`, so it is replaced before that vector goes out
    // of scope.
    RowMenu::setActions({});
}

TEST(ProjectsScreen, SearchNarrowsTheHeldRecordWithoutALoad) {
    ScreenHarness harness;
    ProjectsScreen screen(*harness.model);
    screen.resize(1200, 1300);
    screen.show();
    ASSERT_TRUE(harness.load(Screen::projects));
    ASSERT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    ProjectsContent& content = *screen.content();
    std::vector<std::string> exported;
    // Keys can be absent, so they are tested before being read, and other export kinds are passed
    // over.
    ExportMenu::setActions({{}, [&](ExportKind kind, const ExportMenu::Keys& keys) {
                                if (kind == ExportKind::projects && keys) exported = *keys;
                            }});
    // Emits the header's own signal, which has the effect of a click on the first column without a
    // mouse event.
    content.projectTable()->table()->horizontalHeader()->sectionClicked(0);  // by name
    // p2 comes before p10, so digits are compared as numbers; plain text order would put p10
    // first. The export keys follow the new table order at once.
    EXPECT_EQ(exported, (std::vector<std::string>{"Infra", "my-api-server", "notes", "p2", "p10", "quendar-meter"}));
    renderBoth(screen, "projects-loaded", QSize(1200, 1300));

    // The count before the searches; it has to be the same after both of them.
    const int loads = harness.provider->calls("projects");
    harness.model->setSearch("  feature ");
    // Time on the harness's clock moves by hand, so scheduled work from the search runs here,
    // before the results are read.
    harness.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    EXPECT_EQ(projectNames(content.projectTable()->tableModel()->shownRows()), (Names{"quendar-meter"}));
    // "feature" occurs in one branch, feature/tables, which brings in its project quendar-meter
    // and with it that project's main branch: two branches, one project, one chart row.
    EXPECT_EQ(content.branchTable()->tableModel()->shownRows().size(), 2u);
    EXPECT_EQ(content.chart()->shownRows().size(), 1u);
    EXPECT_EQ(exported, (std::vector<std::string>{"quendar-meter"}));

    harness.model->setSearch("nothing like it");
    harness.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);  // empty cards, not the no-usage view
    EXPECT_EQ(content.projectTable()->headerButton()->header()->subtitle(), QStringLiteral("0 projects"));
    EXPECT_EQ(content.branchTable()->headerButton()->header()->subtitle(), QStringLiteral("0 branches"));
    EXPECT_EQ(harness.provider->calls("projects"), loads);
    renderBoth(screen, "projects-searched-empty", QSize(1200, 900));

    harness.provider->setProjects(ProjectsData{});
    // The search is cleared before the load, so the empty state below comes from a record without
    // projects and not from the narrowing. The changed range then calls for a new load.
    harness.model->setSearch("");
    UsageFilter week = harness.model->filter();
    week.range = DateRangeSelection::preset(RangePreset::last7);
    harness.model->setFilter(week);
    ASSERT_TRUE(harness.load(Screen::projects));
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::empty);
    EXPECT_NE(qobject_cast<NoUsageView*>(screen.loadView()->emptyView()), nullptr);
    // Drops the action that writes to the local `exported`.
    ExportMenu::setActions({});
}
