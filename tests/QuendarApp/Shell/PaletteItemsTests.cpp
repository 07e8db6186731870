/*
 * Checks the command palette's rows and its selection as plain values, without a window. The
 * screen and filter state decide the action rows; a query then picks among screens, date ranges,
 * actions and projects by title, and sessions already found by the provider fill what room is
 * left. The selection is an index that is corrected against the current number of rows whenever it
 * is used, since the list can shrink while the user types.
 */
#include "Shell/PaletteItems.h"
#include "Shell/PaletteQuery.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quendar::app;

namespace {

// Titles alone are compared in most list checks, so a failure prints a readable list of rows in
// order.
QStringList titles(const std::vector<PaletteItem>& rows) {
    QStringList list;
    for (const PaletteItem& row : rows) list << row.title;
    return list;
}

TEST(PaletteSelection, MovesWrapAtBothEndsFromTheClampedRow) {
    struct Case {
        int index, by, count, expected;
    };
    // The index is first brought into range and then moved: 7 in a list of 3 becomes 2, so one
    // step down wraps to 0 and one step up gives 1. With no rows the result is 0, which avoids a
    // modulo by zero.
    for (const Case& c : std::vector<Case>{{3, +1, 4, 0}, {0, -1, 4, 3}, {7, +1, 3, 0}, {7, -1, 3, 1},
                                           {0, +1, 0, 0}, {5, -1, 0, 0}, {0, +1, 1, 0}, {1, +1, 4, 2}})
        EXPECT_EQ(PaletteSelection{c.index}.moved(c.by, c.count).index, c.expected)
            << c.index << " by " << c.by << " of " << c.count;
}

TEST(PaletteActions, RowsFollowTheScreenAndTheFilters) {
    // The cache screen has no export row, and with both flags off there is no reset row either,
    // which leaves five.
    EXPECT_EQ(titles(PaletteActions::items(Screen::cache, false, false)),
              QStringList({"Scan now", "Copy link to this view", "Show filters", "Save summary image\u2026",
                           "Copy summary image"}));
    const std::vector<PaletteItem> overview = PaletteActions::items(Screen::overview, true, true);
    EXPECT_EQ(titles(overview), QStringList({"Scan now", "Copy link to this view", "Hide filters", "Reset filters",
                                             "Export current table\u2026", "Save summary image\u2026",
                                             "Copy summary image"}));
    EXPECT_EQ(overview[3].subtitle, "Last 30 days, everything");
    EXPECT_EQ(overview[4].subtitle, "Daily usage as CSV");
    EXPECT_EQ(overview[4].kind, PaletteItem::Kind(PaletteItem::ExportTable{ExportKind::daily}));
    // The subtitles of the first three rows are the menus' shortcuts, as the desktop writes them.
    EXPECT_EQ(overview[0].subtitle, "Ctrl+R");
    EXPECT_EQ(overview[1].subtitle, "Ctrl+Shift+C");
    EXPECT_EQ(overview[2].subtitle, "Ctrl+Alt+F");

    // With no reset row the export row moves up from index 4 to 3, so a row's position can't stand
    // for its meaning; its kind does.
    const std::vector<PaletteItem> agents = PaletteActions::items(Screen::agents, false, false);
    EXPECT_EQ(agents[3].kind, PaletteItem::Kind(PaletteItem::ExportTable{ExportKind::agentRuns}));
    EXPECT_EQ(agents[3].subtitle, "Agent runs as CSV");
    for (Screen screen : {Screen::budget, Screen::insights}) EXPECT_FALSE(PaletteActions::tableOf(screen));
}

TEST(PaletteItem, KindsAreTheRowIdentityWhileEqualityCoversEveryField) {
    const PaletteItem today = PaletteItem::range(RangePreset::today);
    EXPECT_NE(today.kind, PaletteItem::range(RangePreset::yesterday).kind);
    EXPECT_NE(PaletteItem::Kind(PaletteItem::ProjectRow{"x"}), PaletteItem::Kind(PaletteItem::SessionRow{"x"}));
    // Both hold the same text "x", so the hash has to take in which kind of row it is, not the
    // text alone.
    EXPECT_NE(std::hash<PaletteItem::Kind>{}(PaletteItem::ProjectRow{"x"}),
              std::hash<PaletteItem::Kind>{}(PaletteItem::SessionRow{"x"}));

    PaletteItem renamed = today;
    renamed.title = "Heute";
    EXPECT_NE(renamed, today);
    // The id follows the kind, so a row with a new title is still the same row, although the two
    // no longer compare equal.
    EXPECT_EQ(renamed.id(), today.id());

    EXPECT_EQ(PaletteItem::screen(Screen::overview).subtitle, "Ctrl+1");
    // The tenth screen takes the digit 0, as the digits 1 to 9 are used up by then.
    EXPECT_EQ(PaletteItem::screen(Screen::insights).subtitle, "Ctrl+0");
    SessionRow untitled;
    // The subtitle shows the first eight characters of the id, which tells untitled sessions of
    // one project apart.
    untitled.id = "0123456789abcdef";
    untitled.project = "shop";
    const PaletteItem session = PaletteItem::session(untitled);
    EXPECT_EQ(session.title, "Untitled");
    EXPECT_EQ(session.subtitle, "shop \u00B7 01234567");
}

TEST(PaletteQuery, AnEmptyQueryListsTheScreensAndTheActions) {
    PaletteQuery::Context context;
    context.screen = Screen::cache;
    context.projects = {"last-project"};
    const std::vector<PaletteItem> rows = PaletteQuery::items(QString(), context);
    // Ten screens and the five actions of the cache screen make 15. Projects and date ranges wait
    // for a query.
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows.front(), PaletteItem::screen(Screen::overview));
    EXPECT_EQ(rows[9], PaletteItem::screen(Screen::insights));
    // Spaces and tabs alone are no query.
    EXPECT_EQ(PaletteQuery::items(QStringLiteral(" \t\u00A0"), context), rows);

    context.screen = Screen::sessions;
    context.hasActiveFilters = true;
    // The sessions screen adds an export row and the active filters add a reset row: 15 + 2 = 17.
    EXPECT_EQ(PaletteQuery::items(QString(), context).size(), 17u);
}

TEST(PaletteQuery, TitlesAloneAreMatchedIgnoringCase) {
    PaletteQuery::Context context;
    context.screen = Screen::overview;
    context.hasActiveFilters = true;  // "Reset filters" names the last 30 days only in its subtitle
    EXPECT_EQ(titles(PaletteQuery::items(QStringLiteral("last"), context)),
              QStringList({"Last month", "Last 7 days", "Last 30 days", "Last 90 days"}));
    // "CSV" stands only in the export row's subtitle, so it finds nothing.
    EXPECT_TRUE(PaletteQuery::items(QStringLiteral("csv"), context).empty());
    EXPECT_EQ(titles(PaletteQuery::items(QStringLiteral("  OVER "), context)), QStringList({"Overview"}));

    context.projects = {"blast", "shop"};
    // A match may lie inside a word, as in "blast", and projects come after the fixed rows.
    EXPECT_EQ(titles(PaletteQuery::items(QStringLiteral("last"), context)).last(), "blast");
    // A line break is no space to trim.
    EXPECT_TRUE(PaletteQuery::items(QStringLiteral("over\n"), context).empty());
}

TEST(PaletteQuery, FoundSessionsFollowTheFixedRowsWithinNineRows) {
    const auto sessions = [](int count) {
        std::vector<SessionRow> rows(count);
        for (int index = 0; index < count; ++index) rows[index].id = "session-" + std::to_string(index);
        return rows;
    };
    const auto projects = [](int count) {
        std::vector<std::string> names;
        for (int index = 0; index < count; ++index) names.push_back("fizz-" + std::to_string(index));
        return names;
    };
    const auto sessionRows = [](const std::vector<PaletteItem>& rows) {
        return std::count_if(rows.begin(), rows.end(),
                             [](const PaletteItem& row) { return std::holds_alternative<PaletteItem::SessionRow>(row.kind); });
    };
    PaletteQuery::Context context;
    context.screen = Screen::cache;
    // Each name "fizz-0" to "fizz-7" contains "zz", so eight projects match and leave one of the
    // nine rows for a session, the first in the provider's order.
    context.projects = projects(8);
    context.sessions = sessions(5);
    std::vector<PaletteItem> rows = PaletteQuery::items(QStringLiteral("zz"), context);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(sessionRows(rows), 1);
    EXPECT_EQ(rows[8].kind, PaletteItem::Kind(PaletteItem::SessionRow{"session-0"}));

    context.projects = projects(3);
    context.sessions = sessions(10);
    rows = PaletteQuery::items(QStringLiteral("zz"), context);
    ASSERT_EQ(rows.size(), 9u);
    // Three projects leave 9 - 3 = 6 rows, so four of the ten sessions are dropped.
    EXPECT_EQ(sessionRows(rows), 6);
    // Found sessions are the provider's choice: they stay although their titles hold no "zz".
    EXPECT_EQ(rows[3].title, "Untitled");

    EXPECT_EQ(PaletteQuery::highlighted(PaletteSelection{12}, 4), 3);
    // With no rows the highlight is -1, meaning no row, whereas moving a selection in an empty
    // list gives 0.
    EXPECT_EQ(PaletteQuery::highlighted(PaletteSelection{0}, 0), -1);
}

}  // namespace
