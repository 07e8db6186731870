/*
 * Checks the fixed inputs a snapshot run depends on: the moment it pretends to be, the folder it
 * names, an empty settings suite, the screen names, and the filters chosen for each filter scene.
 * Most tests call static functions with small hand-made catalogs and session rows, so the expected
 * choice can be read from the arguments. One test starts a whole run, on targets that cannot
 * become folders, and expects it to stop with an error. Tests that depend on local time set TZ for
 * their own scope.
 */
#include "Diagnostics/SnapshotRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "Diagnostics/SnapshotFilterScenes.h"
#include "Diagnostics/SnapshotScenes.h"
#include "Support/UserDefaults.h"
#include "support/DemoFixture.h"
#include "support/ScopedEnvironment.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Only the id and the number of turns are filled in; the choice of a long session is tested on the
// turns alone.
SessionRow rowWithTurns(int64_t turns) {
    SessionRow row;
    row.id = "turns-" + std::to_string(turns);
    row.turns = turns;
    return row;
}

std::vector<SessionRow> rowsOf(std::initializer_list<int64_t> turns) {
    std::vector<SessionRow> rows;
    for (int64_t count : turns) rows.push_back(rowWithTurns(count));
    return rows;
}

ModelInfo modelNamed(std::string id) {
    ModelInfo model;
    model.id = std::move(id);
    return model;
}

// The default of four models is more than any scene below selects, so a test can see where the
// selection is cut off. The arguments are taken by value and moved into the catalog.
Catalog catalogOf(std::vector<std::string> projects, std::map<std::string, std::vector<std::string>> branches,
                  std::vector<std::string> models = {"m1", "m2", "m3", "m4"}) {
    Catalog catalog;
    for (std::string& id : models) catalog.models.push_back(modelNamed(std::move(id)));
    catalog.projects = std::move(projects);
    catalog.branches = std::move(branches);
    return catalog;
}

}  // namespace

TEST(SnapshotRunner, ReferenceMomentIs1542OnNovember18InTheLocalZone) {
    const struct {
        const char* zone;
        int64_t offsetMinutes;
    } cases[] = {{"UTC", 0}, {"Europe/Berlin", 60}, {"America/Los_Angeles", -480}, {"Asia/Kolkata", 330}};
    for (const auto& c : cases) {
        // The zone is set anew in each round and ends with it, so the cases do not affect one
        // another.
        const ScopedEnvironment zone("TZ", c.zone);
        // The offset is subtracted because local time is UTC plus the offset. 15:42 in Berlin is
        // 14:42 UTC, in Los Angeles 23:42 UTC and in Kolkata 10:12 UTC.
        EXPECT_EQ(SnapshotRunner::referenceNow(), utcMillis(2026, 11, 18, 15, 42) - c.offsetMinutes * 60000) << c.zone;
    }
}

TEST(SnapshotRunner, NamesTheFolderAbsoluteWithoutATrailingSlash) {
    const std::filesystem::path current = std::filesystem::current_path();
    // Paths are compared element by element, and a trailing slash counts as an extra empty
    // element, so "shots/" and "shots" would be unequal. Relative names are resolved against the
    // current directory.
    EXPECT_EQ(SnapshotRunner::displayedFolder("shots/"), current / "shots");
    EXPECT_EQ(SnapshotRunner::displayedFolder("shots/light"), current / "shots/light");
    EXPECT_EQ(SnapshotRunner::displayedFolder("/tmp/shots//"), std::filesystem::path("/tmp/shots"));
    // The parent step is folded away without /tmp/a having to exist. The root below is the one
    // result that keeps its slash.
    EXPECT_EQ(SnapshotRunner::displayedFolder("/tmp/a/../shots"), std::filesystem::path("/tmp/shots"));
    EXPECT_EQ(SnapshotRunner::displayedFolder("/"), std::filesystem::path("/"));
}

TEST(SnapshotRunner, AFileInTheFolderPlaceFailsWithStatus1AndWritesNothing) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "taken";
    std::ofstream(file) << "not a folder";
    // Two ways of being blocked: the target is itself a file, or it lies below one. Neither can be
    // made into a directory.
    for (const std::filesystem::path& target : {file, file / "below"}) {
        std::ostringstream out;
        std::ostringstream errors;
        EXPECT_EQ(SnapshotRunner::run(target, LaunchOptions::Appearance::dark, out, errors), 1);
        EXPECT_EQ(out.str(), "");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The reason after the prefix is not compared.
        EXPECT_EQ(errors.str().rfind("snapshot failed: ", 0), 0u) << errors.str();
        EXPECT_EQ(errors.str().back(), '\n');
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList {QStringLiteral("taken")});
}

TEST(SnapshotRunner, EachRunStartsFromAnEmptySuite) {
    UserDefaults& first = SnapshotRunner::freshDefaults();
    EXPECT_EQ(first.suiteName(), QStringLiteral("org.quendar.QuendarMeter.snapshot"));
    // Two keys of different types are stored so that the second call has something to clear. After
    // it the suite has no keys and no file on disk. The first reference is not used again once the
    // second has been taken.
    first.setBool(QStringLiteral("quendarmeter.filtersOpen"), true);
    first.setString(QStringLiteral("card.overview.daily.collapsed"), QStringLiteral("yes"));
    UserDefaults& second = SnapshotRunner::freshDefaults();
    EXPECT_TRUE(second.keys().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(second.file()));
}

TEST(SnapshotScenes, NamesScreensByPlaceAndRawValue) {
    // The number is the screen's place counted from one and padded to two digits, so the files
    // sort in screen order: the tenth screen gives "10", not "010".
    EXPECT_EQ(SnapshotScenes::screenName(Screen::overview), QStringLiteral("01-overview"));
    EXPECT_EQ(SnapshotScenes::screenName(Screen::projects), QStringLiteral("04-projects"));
    EXPECT_EQ(SnapshotScenes::screenName(Screen::insights), QStringLiteral("10-insights"));
}

TEST(SnapshotScenes, TheDetailShowsTheFirstSessionOfMoreThan60Turns) {
    // Exactly 60 turns is not enough. The result is an index, and the first match wins over a
    // longer one: 61 turns at index 1 is chosen although 200 follows. Without a match, or without
    // rows, there is no index.
    EXPECT_EQ(SnapshotScenes::firstLongSession(rowsOf({60, 61, 200})), 1u);
    EXPECT_EQ(SnapshotScenes::firstLongSession(rowsOf({200, 61})), 0u);
    EXPECT_EQ(SnapshotScenes::firstLongSession(rowsOf({60, 12, 0})), std::nullopt);
    EXPECT_EQ(SnapshotScenes::firstLongSession({}), std::nullopt);
}

TEST(SnapshotFilterScenes, CustomRangeIs17DaysEndingThreeDaysBeforeToday) {
    // Daylight saving time in this zone ends on 1 November 2026, inside the range below, so
    // counting back in steps of 24 hours could land on the wrong day.
    const ScopedEnvironment zone("TZ", "America/Los_Angeles");
    UsageFilter saved = UsageFilter::standard();
    saved.projects = {"p"};
    const UsageFilter filter = SnapshotFilterScenes::customRange(saved, CalendarDay {2026, 11, 18});
    // Three days before 18 November is the 15th. Both ends count, so 17 days reach back 16 more to
    // 30 October: two days in October and fifteen in November. The other parts of the saved filter
    // are kept.
    EXPECT_EQ(filter.range, DateRangeSelection::custom(CalendarDay {2026, 10, 30}, CalendarDay {2026, 11, 15}));
    EXPECT_EQ(filter.projects, saved.projects);
    // Across the turn of a month and a year alike.
    EXPECT_EQ(SnapshotFilterScenes::customRange(saved, CalendarDay {2027, 1, 2}).range,
              DateRangeSelection::custom(CalendarDay {2026, 12, 14}, CalendarDay {2026, 12, 30}));
}

TEST(SnapshotFilterScenes, ScenesFollowWhatTheCatalogHolds) {
    const UsageFilter saved = UsageFilter::standard();
    const Catalog full = catalogOf({"a", "b", "c", "d"}, {{"a", {"main", "dev"}}});
    // From four projects and four models this scene takes the first three projects and the first
    // two models. With fewer than three projects it returns nothing, as the smaller catalog below
    // shows.
    const std::optional<UsageFilter> projects = SnapshotFilterScenes::projects(saved, full);
    ASSERT_TRUE(projects);
    EXPECT_EQ(projects->projects, (NameSet {"a", "b", "c"}));
    EXPECT_EQ(projects->models, (NameSet {"m1", "m2"}));
    EXPECT_EQ(projects->range, saved.range);
    // Takes the first project and the first branch in its list. "main" is listed before "dev", so
    // the choice follows the catalog's order and not the alphabet.
    const std::optional<UsageFilter> branches = SnapshotFilterScenes::branches(saved, full);
    ASSERT_TRUE(branches);
    EXPECT_EQ(branches->projects, NameSet {"a"});
    EXPECT_EQ(branches->branches, NameSet {"main"});
    EXPECT_EQ(branches->models, std::nullopt);
    // Returns a filter and not an optional: it takes up to three models and up to two projects,
    // and makes do with what there is, as with the single model "only" below.
    const UsageFilter active = SnapshotFilterScenes::activeFilters(saved, full);
    EXPECT_EQ(active.range, DateRangeSelection::preset(RangePreset::last7));
    EXPECT_EQ(active.models, (NameSet {"m1", "m2", "m3"}));
    EXPECT_EQ(active.projects, (NameSet {"a", "b"}));

    // Two projects: no projects scene; the branches scene runs on the first; both are chosen.
    const Catalog two = catalogOf({"a", "b"}, {{"a", {"main"}}}, {"only"});
    EXPECT_EQ(SnapshotFilterScenes::projects(saved, two), std::nullopt);
    EXPECT_TRUE(SnapshotFilterScenes::branches(saved, two));
    EXPECT_EQ(SnapshotFilterScenes::activeFilters(saved, two).projects, (NameSet {"a", "b"}));
    EXPECT_EQ(SnapshotFilterScenes::activeFilters(saved, two).models, NameSet {"only"});

    // The first project without branches, or with an empty list, or no project at all.
    EXPECT_EQ(SnapshotFilterScenes::branches(saved, catalogOf({"a", "b", "c"}, {{"b", {"x"}}})), std::nullopt);
    // The scene does not move on to a later project when the first has no branches: in the case
    // above, "b" has one and still nothing is returned.
    EXPECT_EQ(SnapshotFilterScenes::branches(saved, catalogOf({"a"}, {{"a", {}}})), std::nullopt);
    EXPECT_EQ(SnapshotFilterScenes::branches(saved, catalogOf({}, {})), std::nullopt);
}

TEST(SnapshotFilterScenes, BranchesStayOnlyWhenTheProjectsDoNotChange) {
    const Catalog catalog = catalogOf({"a", "b", "c"}, {});
    UsageFilter saved = UsageFilter::standard();
    saved.projects = {"a", "b"};
    saved.branches = {"main"};
    // The scene picks the first two projects, which are the saved ones, so the saved branch
    // survives.
    EXPECT_EQ(SnapshotFilterScenes::activeFilters(saved, catalog).branches, NameSet {"main"});
    // Here the choice grows to three projects and differs from the saved two, so the branches
    // become an empty set. The result can be dereferenced because three projects are enough for
    // this scene.
    EXPECT_EQ(SnapshotFilterScenes::projects(saved, catalog)->branches, NameSet {});
}
