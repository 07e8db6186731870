/*
 * Pins down the screen table, the request keys and the store that keeps a loader for each screen.
 * The first two tests fix names, shortcut digits, JSON text, equality and hashing, which are plain
 * values. The last one runs a budget request through the store on a manual scheduler and then
 * checks that a reset returns all the loaders to an empty placeholder.
 */
#include "Loading/ScreenStore.h"

#include "Foundation/JsonSupport.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;
using quendar::app::kAllScreens;
using quendar::app::parseLoadTrigger;
using quendar::app::parseScreen;
using quendar::app::LoadDisplayKind;
using quendar::app::LoadKey;
using quendar::app::LoadTrigger;
using quendar::app::Screen;
using quendar::app::ScreenRequest;
using quendar::app::ScreenStore;
using quendar::app::TimeZoneChoice;
using quendar::app::test::ManualScheduler;

TEST(Screen, RawValuesDigitsAndSearchableScreens) {
    std::string raws, digits, searchable;
    // The expected strings depend on the order of kAllScreens as well as on its content. The
    // digits run with it, so overview gets 1 and insights, in tenth place, gets 0.
    for (Screen screen : kAllScreens) {
        raws += std::string(toString(screen)) + " ";
        digits += screenShortcutDigit(screen);
        if (screenIsSearchable(screen)) searchable += std::string(toString(screen)) + " ";
        EXPECT_EQ(parseScreen(toString(screen)), screen);
    }
    EXPECT_EQ(raws, "overview activity models projects sessions agents tools cache budget insights ");
    EXPECT_EQ(digits, "1234567890");
    EXPECT_EQ(searchable, "projects sessions agents tools ");
    // Parsing is exact: a capital letter or a missing final s gives no screen.
    EXPECT_EQ(parseScreen("Overview"), std::nullopt);
    EXPECT_EQ(parseScreen("insight"), std::nullopt);
    EXPECT_EQ(screenTitle(Screen::budget), "Budget");
    EXPECT_EQ(screenSymbol(Screen::sessions), "bubble.left.and.text.bubble.right");

    EXPECT_EQ(quendar::core::json::Json(Screen::budget).dump(), "\"budget\"");
    // Decoding from JSON reports an unknown name by throwing, where parseScreen returns an empty
    // optional.
    EXPECT_THROW(quendar::core::json::Json("budgets").get<Screen>(), quendar::core::json::DecodeError);
}

TEST(ScreenRequest, EqualityAndHashingFollowScreenFilterAndSearch) {
    LoadKey key;
    LoadKey inUtc = key;
    inUtc.filter.timeZone = TimeZoneChoice::utc;
    LoadKey searched = key;
    searched.search = "abc";
    const std::hash<ScreenRequest> hash;

    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_NE((ScreenRequest {Screen::overview, key}), (ScreenRequest {Screen::activity, key}));
    EXPECT_NE((ScreenRequest {Screen::overview, key}), (ScreenRequest {Screen::overview, inUtc}));
    EXPECT_NE((ScreenRequest {Screen::sessions, key}), (ScreenRequest {Screen::sessions, searched}));
    EXPECT_EQ((ScreenRequest {Screen::tools, inUtc}), (ScreenRequest {Screen::tools, inUtc}));
    // Equal requests must hash alike. Different requests may collide, so no inequality of hashes
    // is asserted.
    EXPECT_EQ(hash({Screen::tools, inUtc}), hash({Screen::tools, inUtc}));

    for (auto trigger : {LoadTrigger::navigation, LoadTrigger::filter, LoadTrigger::dataChange, LoadTrigger::retry})
        EXPECT_EQ(parseLoadTrigger(toString(trigger)), trigger);
    EXPECT_EQ(parseLoadTrigger("DataChange"), std::nullopt);
}

TEST(ScreenStore, HoldsOneLoaderPerScreenAndResetsThemAll) {
    ManualScheduler clock;
    ScreenStore store(clock);
    for (Screen screen : kAllScreens) {
        EXPECT_EQ(store.status(screen).name(), toString(screen));
        EXPECT_EQ(store.status(screen).cacheLimit(), 6);
        EXPECT_EQ(store.status(screen).minimumRefreshInterval(), 1500ms);
    }
    // Comparing addresses shows that the typed, named and by-screen accessors reach the same
    // loader object rather than equal copies.
    EXPECT_EQ(&store.loader<Screen::sessions>(), &store.sessions());
    EXPECT_EQ(&store.status(Screen::insights), &store.insights());

    store.budget().request(LoadKey {}, 0, LoadTrigger::navigation, [](std::stop_token) { return quendar::app::BudgetData {}; });
    // The loader counts as loading as soon as request returns, before the fetched value has been
    // taken in.
    ASSERT_TRUE(store.budget().isLoading());
    ASSERT_TRUE(quendar::app::test::waitUntil([&] { return store.budget().hasValue(); }));
    store.resetAll();
    for (Screen screen : kAllScreens) {
        EXPECT_FALSE(store.status(screen).isLoading());
        EXPECT_EQ(store.status(screen).erasedDisplay(LoadKey {}).kind, LoadDisplayKind::placeholder);
    }
    EXPECT_FALSE(store.budget().hasValue());
}
