// The tools screen, its tool cards and the tool inspector over a provider of fixed records: search
// narrowing and export keys, ranking, the compact layout, picking tools, the API errors' links,
// the inspector's loads and links, and pictures of all of it.
#include "Components/CollapsibleCard.h"
#include "Components/NoUsageView.h"
#include "Components/RowButton.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/SegmentedPicker.h"
#include "Components/ShareBars.h"
#include "Components/StateViews.h"
#include "Components/StatTile.h"
#include "Components/SymbolButton.h"
#include "Components/TextLine.h"
#include "Export/ExportMenu.h"
#include "Loading/ScreenStore.h"
#include "Screens/ScreensFixture.h"
#include "Screens/ToolDetailView.h"
#include "Screens/ToolUsageCard.h"
#include "Screens/ToolsTexts.h"
#include "Screens/ToolsScreen.h"
#include "support/RenderToPng.h"

#include <QApplication>
#include <QPushButton>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Turns are kept apart from calls, at about three quarters of them, so a mix-up of the two would
// show. The division is whole: 120 calls give 90 turns, while 3 calls give 3.
ToolUsage screenTool(std::string name, int64_t calls, double cost, ToolKind kind = ToolKind::builtIn,
               std::optional<std::string> exportName = std::nullopt) {
    ToolUsage usage;
    usage.name = std::move(name);
    usage.kind = kind;
    usage.calls = calls;
    usage.turns = calls - calls / 4;
    usage.turnCost = cost;
    usage.exportName = std::move(exportName);
    return usage;
}

// The record is built anew on each call, so a test can change its copy freely. Several tests lean
// on exact values here, such as the two "Read" rows, the 11 errors and the error times.
ToolsData sampleTools() {
    ToolsData data;
    const char* names[] = {"Read", "Edit", "Bash", "Grep", "Glob", "Write", "TodoWrite", "WebFetch", "WebSearch",
                           "Task", "MultiEdit", "NotebookEdit", "LS", "ExitPlanMode", "KillShell", "BashOutput",
                           "SlashCommand", "ReadMcpResource", "ListMcpResources", "AskUserQuestion"};
    // Calls fall from 900 to 121 and costs from 180 to 37.50, both in the order of the names.
    // "Read" therefore leads by calls and by cost alike.
    for (int index = 0; index < 20; ++index)
        data.tools.push_back(screenTool(names[index], 900 - index * 41, 180.0 - index * 7.5));
    // This tool's shown name differs from the name it is exported and asked for by, so tests can
    // tell which of the two was used.
    data.tools[2].name = "Bash (git)";
    data.tools[2].exportName = "Bash";
    data.tools[2].detail = "git";
    // The third server has the same name as a built-in tool, which lets a test check that the kind
    // takes part in a tool's identity.
    data.mcpServers = {screenTool("github", 120, 14.2, ToolKind::mcp), screenTool("linear", 44, 3.9, ToolKind::mcp),
                       screenTool("Read", 3, 0.2, ToolKind::mcp)};
    data.skills = {screenTool("pdf-tools", 12, 1.5, ToolKind::skill)};
    data.webSearches = 37;
    data.webFetches = 0;
    data.thinkingTokens = 1'250'000;
    data.outputTokens = 4'800'000;
    data.effort = {{"High", 620, 0.62}, {"Medium", 300, 0.30}, {"Not recorded", 80, 0.08}};
    data.entryPoints = {{"Terminal", 900, 0.9}, {"VS Code", 100, 0.1}};
    data.apiErrors = {{"overloaded_error", 9, kScreensNow - 2 * 3'600'000}, {"rate_limit", 2, std::nullopt}};
    data.recentErrors = {{"0123abcd-aaaa", kScreensNow - 2 * 3'600'000, "overloaded_error"},
                         {"4567efgh-bbbb", kScreensNow - 26 * 3'600'000, "rate_limit"}};
    data.totalTurns = 1000;
    return data;
}

std::vector<std::string> namesOf(const std::vector<ToolUsage>& rows) {
    std::vector<std::string> found;
    for (const ToolUsage& row : rows) found.push_back(row.name);
    return found;
}

// Tests work at three levels: the content filled directly with data, the whole screen loaded
// through the provider, and the inspector, which starts its own loads. The base fixture supplies
// the model and the provider.
class ToolsScreenTest : public ScreensTest {
protected:
    ToolsScreenTest() {
        // The ranking choice is stored outside the model and one test changes it, so every test
        // starts again from the ranking by calls.
        ViewPreferences_reset();
        Catalog catalog;
        catalog.now = kScreensNow;
        model->setCatalog(catalog);
    }
    static void ViewPreferences_reset() { ToolRankingPreference::set(ToolRanking::calls); }

    // The provider's record must be set before this is called, since showing the screen asks for
    // it. The wait ends once the loader shows the result for the current key, and settling then
    // lets follow-up work reach the widgets.
    void load() {
        ScreenLoaderBase& loader = model->screens().tools();
        model->show(Screen::tools);
        ASSERT_TRUE(waitUntil([&] { return loader.shows(model->loadKey(Screen::tools)); }));
        ManualScheduler::settle();
    }
    // The data goes straight into the content, without a loader or provider. The widget is sized
    // but not shown, so checks on it cannot rely on its being visible on screen.
    std::unique_ptr<ToolsContent> content(const ToolsData& data) {
        auto made = std::make_unique<ToolsContent>(*model);
        made->setData(data);
        made->resize(1000, 1400);
        return made;
    }
    std::unique_ptr<ToolDetailView> toolDetail(const ToolUsage& shown) {
        auto made = std::make_unique<ToolDetailView>(*model, shown);
        made->resize(380, 800);
        made->show();
        return made;
    }
    // True once a load has succeeded, whether it found users or none. A failed load satisfies
    // neither half, so a wait on this runs out instead of taking an error for an answer.
    static bool listed(ToolDetailView& view) { return !view.lists().empty() || shows(view.phaseView(), kUnused); }
    static inline const QString kUnused = QStringLiteral("No project or session used it in this range.");
};

}  // namespace

TEST_F(ToolsScreenTest, TheSearchNarrowsOnlyTheToolCardsAndGivesTheExportItsKeys) {
    auto shown = content(sampleTools());
    ASSERT_EQ(shown->builtInCard()->shownRows().size(), 12u);  // 20 tools, at most 12 rows
    EXPECT_FALSE(shown->builtInCard()->exportMenu()->keys());

    model->setSearch(" READ ");
    // The search runs over all 20 tools before the limit of 12 rows applies: "ReadMcpResource" is
    // 18th by calls and absent from the unsearched card, yet it appears here.
    EXPECT_EQ(namesOf(shown->builtInCard()->shownRows()), (std::vector<std::string>{"Read", "ReadMcpResource"}));
    EXPECT_EQ(shown->builtInCard()->exportMenu()->keys(), (std::vector<std::string>{"Read", "ReadMcpResource"}));
    EXPECT_EQ(namesOf(shown->mcpCard()->shownRows()), (std::vector<std::string>{"Read"}));
    EXPECT_TRUE(shown->skillsCard()->shownRows().empty());
    EXPECT_TRUE(shows(shown->skillsCard(), "None in this range."));
    EXPECT_TRUE(shows(shown->effortCard(), "Not recorded"));  // breakdowns are never narrowed

    model->setSearch("bash");
    // The first match is shown as "Bash (git)", but the export gets "Bash". A search of spaces
    // alone then counts as none: the card has its 12 rows again and the export has no keys.
    EXPECT_EQ(shown->builtInCard()->exportMenu()->keys(), (std::vector<std::string>{"Bash", "BashOutput"}));
    model->setSearch("   ");
    EXPECT_EQ(shown->builtInCard()->shownRows().size(), 12u);
    EXPECT_FALSE(shown->builtInCard()->exportMenu()->keys());
}

TEST_F(ToolsScreenTest, TilesAndTheRankingChoice) {
    ToolsData data = sampleTools();
    // These values make a share with nothing to divide by, which must read "0%" on the tile
    // itself.
    data.thinkingTokens = 500;
    data.outputTokens = 0;
    auto shown = content(data);
    ASSERT_EQ(shown->tiles().size(), 4u);
    EXPECT_EQ(shown->tiles()[2]->content().value, "0%");
    EXPECT_EQ(shown->tiles()[2]->content().footnote, "500 of 0 output");
    // The sample's two kinds of error, 9 and 2, are added up.
    EXPECT_EQ(shown->tiles()[3]->content().value, "11");

    EXPECT_EQ(shown->builtInCard()->headerButton()->header()->title(), "Most-used tools");
    shown->setRanking(ToolRanking::cost);
    EXPECT_EQ(shown->builtInCard()->headerButton()->header()->title(), "Costliest tools");
    EXPECT_EQ(shown->builtInCard()->shownRows().front().name, "Read");

    // The screen keeps the choice in the defaults and hands it to the content.
    ToolsScreen screen(*model);
    // The record is put in place before the load, because the screen, unlike the content above,
    // gets its data from the provider.
    provider->toolsRecord = sampleTools();
    screen.resize(1000, 900);
    screen.show();
    load();
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::content);
    // The second segment is the ranking by cost. One click must both store the choice and reach
    // the content that is already showing.
    screen.rankingPicker()->segment(1)->click();
    EXPECT_EQ(ToolRankingPreference::value(), ToolRanking::cost);
    EXPECT_EQ(screen.content()->builtInCard()->headerButton()->header()->title(), "Costliest tools");
}

TEST_F(ToolsScreenTest, NoTurnsShowsTheNoUsageView) {
    ToolsScreen screen(*model);
    ToolsData data = sampleTools();
    // The number of turns alone is changed. The record still holds tools, servers and errors, so
    // this shows that the empty state follows from the turns and not from empty lists.
    data.totalTurns = 0;
    provider->toolsRecord = data;
    screen.resize(1000, 700);
    screen.show();
    load();
    EXPECT_EQ(screen.loadView()->state(), ScreenLoadView::State::empty);
    EXPECT_NE(qobject_cast<NoUsageView*>(screen.loadView()->emptyView()), nullptr);
}

TEST_F(ToolsScreenTest, PickingARowSelectsItEverywhereAndPickingItAgainClears) {
    auto shown = content(sampleTools());
    // The search also brings the shared name to the first row of both cards, so index 0 means
    // "Read" in each.
    model->setSearch("read");  // the built-in and the MCP "Read" share a name
    ToolUsageCard* builtIn = shown->builtInCard();
    ToolUsageCard* servers = shown->mcpCard();
    EXPECT_FALSE(shown->isCompact());
    builtIn->rowButtons()[0]->click();
    ASSERT_TRUE(model->selectedTool());
    // The id joins the kind and the name. Were the name used alone, a click on one card would mark
    // the row in the other too.
    EXPECT_EQ(model->selectedTool()->id(), "builtIn|Read");
    EXPECT_TRUE(builtIn->rowButtons()[0]->isSelected());
    EXPECT_FALSE(servers->rowButtons()[0]->isSelected());
    EXPECT_TRUE(shown->isCompact());
    EXPECT_TRUE(shown->smallCards()->isStacked());

    servers->rowButtons()[0]->click();
    EXPECT_EQ(model->selectedTool()->id(), "mcp|Read");
    EXPECT_FALSE(builtIn->rowButtons()[0]->isSelected());
    // A click on the row already selected clears the selection, while a click on another row moves
    // it. Clearing also puts the small cards side by side again.
    servers->rowButtons()[0]->click();
    EXPECT_FALSE(model->selectedTool());
    EXPECT_FALSE(shown->smallCards()->isStacked());
}

TEST_F(ToolsScreenTest, BesideTheFiltersColumnTheScreenNarrowsLikeTheOthers) {
    auto shown = content(sampleTools());
    // A 1280-point window with the filters column open leaves the page some 720 points, the smallest
    // window some 700. The small cards stay side by side while no tool is selected; their rows fit
    // them, with every figure whole.
    for (const int width : {1040, 720, 690}) {
        test::renderWidget(*shown, Appearance::light, QSize(width, 1400));
        EXPECT_LE(shown->minimumSizeHint().width(), width);
        EXPECT_FALSE(shown->smallCards()->isStacked()) << width;
        for (StatTile* tile : shown->tiles()) EXPECT_LE(tile->geometry().right(), width) << width;
        for (ToolUsageCard* card : {shown->mcpCard(), shown->skillsCard(), shown->pluginsCard()}) {
            // The right edge is mapped into the content's coordinates, since a card's own position
            // counts from its direct parent and could not be compared with the page width.
            EXPECT_LE(card->mapTo(shown.get(), QPoint(card->width(), 0)).x(), width) << width;
            for (RowButton* row : card->rowButtons()) {
                EXPECT_LE(row->mapTo(card, QPoint(row->width(), 0)).x(), card->width()) << width;
                const QList<TextLine*> cells = row->findChildren<TextLine*>();
                // The cells are the name, the calls and the cost, in that order. Only the two
                // figures must be shown whole; the name may be shortened when the card is narrow.
                ASSERT_EQ(cells.size(), 3);
                for (const TextLine* figure : {cells[1], cells[2]}) EXPECT_EQ(figure->displayedText(), figure->text()) << width;
            }
        }
    }
    // The name column is shared: every row's bar starts at one place.
    ToolUsageCard* builtIn = shown->builtInCard();
    ASSERT_GE(builtIn->rowButtons().size(), 2u);
    // Bar positions are measured inside each row, so equal values mean that the name column has
    // one width, however long each name is.
    const auto barLeft = [](RowButton* row) { return row->findChild<ProportionBar*>()->x(); };
    for (RowButton* row : builtIn->rowButtons()) EXPECT_EQ(barLeft(row), barLeft(builtIn->rowButtons()[0]));
}

// Names of every length and figures of every size: the three small cards still lay out their
// columns alike, so bars, calls and costs stand at one place from card to card.
TEST_F(ToolsScreenTest, TheSmallCardsSideBySideLineUpTheirColumnsWhateverTheirNames) {
    ToolsData data = sampleTools();
    data.mcpServers = {screenTool("gh", 120, 14.2, ToolKind::mcp), screenTool("linear", 4, 0.5, ToolKind::mcp)};
    data.skills = {screenTool("release-notes-writer-for-everything", 12, 1.5, ToolKind::skill),
                   screenTool("pdf", 9, 91.25, ToolKind::skill)};
    data.plugins = {screenTool("frontend-design", 999, 3.1, ToolKind::plugin)};
    auto shown = content(data);
    const auto columns = [](ToolUsageCard* card, RowButton* row) {
        const QList<TextLine*> cells = row->findChildren<TextLine*>();
        const ProportionBar* bar = row->findChild<ProportionBar*>();
        // A bar left out for lack of room may keep its old geometry, so it is replaced by an empty
        // rectangle and two left-out bars compare equal. Visibility is asked relative to the row,
        // because the window itself need not be on screen.
        const QRect shown = bar->isVisibleTo(row) ? bar->geometry() : QRect();
        return std::vector<int>{cells[0]->width(), shown.left(), shown.right(), cells[1]->x(), cells[1]->width(),
                                cells[2]->x(), cells[2]->width(), row->mapTo(card, QPoint(0, 0)).x()};
    };
    for (const int width : {1400, 1040, 720}) {
        test::renderWidget(*shown, Appearance::light, QSize(width, 1400));
        ASSERT_FALSE(shown->smallCards()->isStacked());
        const std::vector<int> first = columns(shown->mcpCard(), shown->mcpCard()->rowButtons()[0]);
        // This ties the layout to the width rule: the name cell must have just the width the rule
        // gives for this row. The loop below then compares every other row with this first one.
        EXPECT_EQ(first[0], ToolsTexts::rowWidths(shown->mcpCard()->rowButtons()[0]->width()).name) << width;
        for (ToolUsageCard* card : {shown->mcpCard(), shown->skillsCard(), shown->pluginsCard()}) {
            // The row of cards may give one of them the odd point: its columns may differ by that.
            const int odd = std::abs(card->width() - shown->mcpCard()->width());
            ASSERT_LE(odd, 1) << width;
            for (RowButton* row : card->rowButtons()) {
                const std::vector<int> found = columns(card, row);
                // When two cards are equally wide the allowance is zero and the columns must match
                // exactly. A card one point wider may have each of its columns off by that one
                // point and no more.
                for (size_t index = 0; index < found.size(); ++index)
                    EXPECT_LE(std::abs(found[index] - first[index]), odd) << width << " column " << index;
            }
        }
    }

    // A cost wider than a narrow card's cost column widens it for the card's every row: whole figures.
    data.skills[1].turnCost = 1234.5;
    shown = content(data);
    test::renderWidget(*shown, Appearance::light, QSize(720, 1400));
    const std::vector<RowButton*>& skills = shown->skillsCard()->rowButtons();
    const auto cost = [](RowButton* row) { return row->findChildren<TextLine*>()[2]; };
    EXPECT_EQ(cost(skills[1])->displayedText(), QStringLiteral("$1,234.50"));
    // The first row's own cost would fit the narrower column, so equal geometry shows that the
    // widest cost sets the column for the whole card.
    EXPECT_EQ(cost(skills[0])->geometry(), cost(skills[1])->geometry());
}

TEST_F(ToolsScreenTest, ARecentErrorOpensItsSessionAndLeavesTheToolSelected) {
    auto shown = content(sampleTools());
    model->setSelectedTool(sampleTools().tools[0]);
    EXPECT_TRUE(shows(shown->errorsCard(), "Last seen 2 hours ago"));
    EXPECT_TRUE(shows(shown->errorsCard(), "Most recent"));
    auto rows = shown->errorsCard()->findChildren<RowButton*>();
    ASSERT_EQ(rows.size(), 2);
    // The second row is clicked so that opening the first error by mistake would show. The
    // selected tool must survive the move to the sessions screen, unlike a click on a session in
    // the inspector, which clears it.
    rows[1]->click();
    EXPECT_EQ(model->screen(), Screen::sessions);
    EXPECT_EQ(model->selectedSessionID(), "4567efgh-bbbb");
    EXPECT_TRUE(model->selectedTool());

    ToolsData quiet = sampleTools();
    // Both lists are emptied, the counts by kind and the recent errors. The case below empties
    // only the recent ones, and then their heading must go.
    quiet.apiErrors.clear();
    quiet.recentErrors.clear();
    auto calm = content(quiet);
    EXPECT_TRUE(shows(calm->errorsCard(), "No API errors in this range."));
    EXPECT_EQ(calm->tiles()[3]->content().value, "0");
    ToolsData noRecent = sampleTools();
    noRecent.recentErrors.clear();
    EXPECT_FALSE(shows(content(noRecent)->errorsCard(), "Most recent"));

    // Each recent row is its own line: the kind follows its own time, 8 points on.
    ToolsData times = sampleTools();
    // Going back 14 hours and 55 minutes from midnight gives 9:05 in the morning. The aim is a
    // time text of another width than the first row's.
    times.recentErrors[1].timestamp = kScreensNow - (14 * 60 + 55) * 60'000;  // Dec 31, 9:05 AM
    auto shownTimes = content(times);
    test::renderWidget(*shownTimes, Appearance::light, QSize(900, 1400));
    auto recentRows = shownTimes->errorsCard()->findChildren<RowButton*>();
    ASSERT_EQ(recentRows.size(), 2);
    std::vector<int> kindStarts;
    for (RowButton* row : recentRows) {
        const QList<TextLine*> cells = row->findChildren<TextLine*>();
        ASSERT_GE(cells.size(), 2);
        EXPECT_EQ(cells[0]->width(), cells[0]->sizeHint().width());
        // The right side of a Qt rectangle is its last point inside, so 1 is added to reach the
        // true edge before the gap of 8.
        EXPECT_EQ(cells[1]->x(), cells[0]->geometry().right() + 1 + 8);
        kindStarts.push_back(cells[1]->x());
    }
    // Differing starts show that the rows share no time column; with one, the shorter time would
    // be followed by a wider gap.
    EXPECT_NE(kindStarts[0], kindStarts[1]);
}

TEST_F(ToolsScreenTest, TheToolDetailLoadsForTheToolFilterAndDataNotTheSearch) {
    activate();
    ToolUsersData users;
    ToolUserEntry project{"quendar-meter", "quendar-meter", std::nullopt, 1234, 30, 12.5};
    // The session has neither title nor cost, so it must show "Untitled" and a dash. Its single
    // call, against the project's 1,234, is what the column check below needs.
    ToolUserEntry session{"0123abcd-aaaa-bbbb", "quendar-meter", std::nullopt, 1, 1, std::nullopt};
    users.projects = {project};
    users.sessions = {session};
    provider->users = users;
    ToolsData data = sampleTools();
    const ToolUsage bash = data.tools[2];
    auto shown = toolDetail(bash);
    ASSERT_TRUE(waitUntil([&] { return listed(*shown); }));
    {
        // The list of requests is shared with the provider, so it is read under its mutex. The
        // block lets go of the lock before the test goes on, since the counter below takes the
        // same one.
        std::lock_guard lock(provider->mutex_);
        ASSERT_EQ(provider->askedUsers.size(), 1u);
        EXPECT_EQ(provider->askedUsers[0], (ToolRef{ToolKind::builtIn, "Bash", std::string("git")}));
    }
    ASSERT_EQ(shown->lists().size(), 2u);
    EXPECT_TRUE(shows(shown->lists()[1], "Untitled"));
    EXPECT_TRUE(shows(shown->lists()[0], "1,234 calls"));
    EXPECT_TRUE(shows(shown->lists()[1], "1 calls"));
    EXPECT_TRUE(shows(shown->lists()[1], QString::fromUtf8("\u2014")));
    EXPECT_TRUE(shows(shown->header(), QString::fromUtf8("Built-in")));
    // The calls column is as wide for a short count as for a long one.
    QApplication::processEvents();
    for (const auto& [list, calls] : {std::pair{0, "1,234 calls"}, {1, "1 calls"}}) {
        const TextLine* line = nullptr;
        for (const TextLine* candidate : shown->lists()[list]->findChildren<TextLine*>())
            if (candidate->text() == QLatin1String(calls)) line = candidate;
        ASSERT_NE(line, nullptr) << calls;
        // The lines of both lists have the same width although their texts differ in length, so
        // the columns to either side line up between the lists.
        EXPECT_EQ(line->width(), 72) << calls;
    }

    const auto asked = [&] {
        std::lock_guard lock(provider->mutex_);
        return provider->askedUsers.size();
    };
    // The search must cause no request, so the count stays at 1. After that the filter, the data
    // version and the tool change one at a time, each waited for, so every further request has one
    // clear cause.
    model->setSearch("bash");
    QApplication::processEvents();
    EXPECT_EQ(asked(), 1u);
    UsageFilter utc = model->filter();
    utc.timeZone = TimeZoneChoice::utc;
    model->setFilter(utc);
    ASSERT_TRUE(waitUntil([&] { return asked() == 2u; }));
    raiseDataVersion();
    ASSERT_TRUE(waitUntil([&] { return asked() == 3u; }));
    shown->setTool(data.mcpServers[0]);
    ASSERT_TRUE(waitUntil([&] { return asked() == 4u; }));
    // The lock is held to the end of the test, so the counter must not be called after this line.
    // Being declared last, it is released before the view is destroyed.
    std::lock_guard lock(provider->mutex_);
    EXPECT_EQ(provider->askedUsers.back(), (ToolRef{ToolKind::mcp, "github", std::nullopt}));
}

TEST_F(ToolsScreenTest, ToolDetailLinksFailuresAndAnUnusedTool) {
    ToolsData data = sampleTools();
    ToolUserEntry project{"quendar-meter", "quendar-meter", std::nullopt, 40, 30, 12.5};
    ToolUserEntry session{"0123abcd-aaaa-bbbb", "quendar-meter", std::string("Fix the flaky test"), 12, 9, 1.5};
    provider->users.projects = {project};
    provider->users.sessions = {session};
    model->setScreen(Screen::tools);
    // The tool is selected in the model as well as given to the view, because the checks below
    // look at how the view's links and close button change that selection.
    model->setSelectedTool(data.tools[0]);
    auto shown = toolDetail(data.tools[0]);
    ASSERT_TRUE(waitUntil([&] { return listed(*shown); }));
    auto* projectRow = shown->lists()[0]->rows()[0];
    EXPECT_EQ(qobject_cast<QAbstractButton*>(projectRow), nullptr);  // projects do not open
    // Opening a session does three things at once: it clears the tool, switches the screen and
    // selects the session.
    qobject_cast<QAbstractButton*>(shown->lists()[1]->rows()[0])->click();
    EXPECT_FALSE(model->selectedTool());
    EXPECT_EQ(model->screen(), Screen::sessions);
    EXPECT_EQ(model->selectedSessionID(), "0123abcd-aaaa-bbbb");

    // The click above cleared the selection, so it is set again; otherwise the check on the close
    // button would pass without the button doing anything.
    model->setSelectedTool(data.tools[0]);
    shown->closeButton()->click();
    EXPECT_FALSE(model->selectedTool());

    // The failure is switched on before the view is made, because the view begins to load by
    // itself.
    provider->failUsers = true;
    auto failing = toolDetail(data.tools[1]);
    ASSERT_TRUE(waitUntil([&] { return failing->errorView() != nullptr; }));
    EXPECT_TRUE(shows(failing->errorView(), "The usage database could not be read. no lists today"));
    // The provider is mended and its users emptied before the retry, so one click checks both that
    // the error gives way and that a tool nobody used gets its own message in place of lists.
    provider->failUsers = false;
    provider->users = {};
    failing->errorView()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return listed(*failing); }));
    EXPECT_TRUE(shows(failing->phaseView(), kUnused));
    EXPECT_TRUE(failing->lists().empty());
}

TEST_F(ToolsScreenTest, Pictures) {
    auto shown = content(sampleTools());
    renderBoth(*shown, "tools-content", QSize(1000, 0));
    // The same content is drawn again after a tool is selected, so the second pair of pictures
    // shows the compact layout at a narrower width.
    model->setSelectedTool(sampleTools().tools[0]);
    renderBoth(*shown, "tools-content-compact", QSize(640, 0));

    ToolsScreen screen(*model);
    provider->toolsRecord = sampleTools();
    screen.resize(1000, 800);
    screen.show();
    load();
    renderBoth(screen, "tools-screen", QSize(1000, 800));

    ToolUsersData users;
    // The entries vary on purpose: the last project has no cost, the second session has no title,
    // and the other titles contain tags, so the pictures show how such text is drawn. Project
    // costs fall as 12.50, 6.25 and so on.
    for (int index = 0; index < 4; ++index) {
        users.projects.push_back({"a-rather-long-workspace-name/project-" + std::to_string(index), "p", std::nullopt,
                                  40 - index, 30, index == 3 ? std::nullopt : std::optional<double>(12.5 / (index + 1))});
        users.sessions.push_back({"0123abcd-" + std::to_string(index), "quendar-meter",
                                  index == 1 ? std::nullopt : std::optional<std::string>("A session about the <b>inspector</b>"),
                                  12 - index, 9, 1.5});
    }
    provider->users = users;
    // A name far wider than the inspector shows in the picture how the header copes with it.
    ToolUsage longName = screenTool("mcp__a-very-long-server-name-for-testing__and_an_even_longer_tool_name_here", 1234, 56.78, ToolKind::mcp);
    auto view = toolDetail(longName);
    ASSERT_TRUE(waitUntil([&] { return listed(*view); }));
    renderBoth(*view, "tool-inspector", QSize(380, 820));
    provider->failUsers = true;
    auto failing = toolDetail(sampleTools().tools[1]);
    ASSERT_TRUE(waitUntil([&] { return failing->errorView() != nullptr; }));
    renderBoth(*failing, "tool-inspector-failed", QSize(380, 600));
    provider->failUsers = false;
    // While the provider holds its answers, the new view stays in its loading state long enough to
    // be drawn. The release after the picture lets the waiting request finish before the test
    // ends.
    provider->hold();
    auto waiting = toolDetail(sampleTools().tools[3]);
    renderBoth(*waiting, "tool-inspector-loading", QSize(380, 500));
    provider->release();
}
