/*
 * Checks that the view state and the dismissed insights survive a trip through the user defaults,
 * and that content which cannot be read gives nothing back instead of an error. The state is kept
 * as JSON bytes under one key, the dismissed ids as a list of strings under another. Tests save
 * through the persistence and look at the raw store, or put damaged content into the store and
 * load it. The trace tells an unreadable state from an absent one.
 */
#include "Model/StatePersistence.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "support/ModelTestSupport.h"

using namespace quendar::app;
using quendar::app::test::freshDefaults;
using quendar::app::test::TraceCapture;

namespace {

struct Stored {
    // The order of these members matters: they are initialised as declared, and the persistence is
    // built from the two before it.
    UserDefaults& defaults = freshDefaults();
    TraceCapture trace;
    StatePersistence persistence {defaults, &trace.sink()};

    // Stores the text as data, the kind that saving uses, so that loading gets as far as parsing
    // it.
    void storeText(const std::string& json) { defaults.setData(StatePersistence::stateKey, QByteArray::fromStdString(json)); }
};

// The filter part alone, to be joined into whole states. It has no "models" member, which is how a
// filter without a choice of models is written.
const std::string kStandardFilter =
    R"({"range":{"preset":{"_0":"30d"}},"projects":[],"branches":[],"timeZone":"local"})";

}  // namespace

TEST(StatePersistence, SavedStateLoadsBackEqual) {
    Stored stored;
    PersistedState state;
    state.filter.range = DateRangeSelection::custom({2026, 1, 2}, {2026, 2, 3});
    state.filter.models = NameSet{"claude-opus-4"};
    state.filter.projects = {"web"};
    // An empty branch name is an entry of its own and must not be lost or taken for "no branches".
    state.filter.branches = {"", "main"};
    state.filter.timeZone = TimeZoneChoice::utc;
    state.search = "quotes \" backslash \\ line\nbreak ünïcode";
    state.screen = Screen::insights;
    stored.persistence.save(state);
    EXPECT_EQ(stored.persistence.load(), state);

    PersistedState empty;
    stored.persistence.save(empty);
    EXPECT_EQ(stored.persistence.load(), empty);
    const std::string text = stored.defaults.data(StatePersistence::stateKey)->toStdString();
    EXPECT_EQ(nlohmann::json::parse(text),
              nlohmann::json::parse(R"({"filter":)" + kStandardFilter + R"(,"search":"","screen":"overview"})"));
    // Comparing parsed JSON ignores the order of members, so the text itself is checked as well.
    // Sorted keys would put "screen" before "search"; the stored text has them the other way
    // round.
    EXPECT_TRUE(text.starts_with(R"({"filter":{)")) << text;
    EXPECT_TRUE(text.ends_with(R"(},"search":"","screen":"overview"})")) << text;
}

TEST(StatePersistence, AnUnreadableStateLoadsAsNothing) {
    struct Case {
        const char* name;
        std::string json;
        bool loads;
    };
    // A required member that is missing, an unknown screen or two kinds of range at once spoil the
    // whole state; nothing is loaded in part. A null "models" and an unknown extra member are
    // accepted.
    const Case cases[] = {
        {"no search", R"({"filter":)" + kStandardFilter + R"(,"screen":"overview"})", false},
        {"unknown screen", R"({"filter":)" + kStandardFilter + R"(,"search":"","screen":"reports"})", false},
        {"both range kinds",
         R"({"filter":{"range":{"preset":{"_0":"30d"},"custom":{"start":{"year":2026,"month":1,"day":1},"end":{"year":2026,"month":1,"day":2}}},"projects":[],"branches":[],"timeZone":"local"},"search":"","screen":"overview"})",
         false},
        {"not JSON", "{", false},
        {"models null", R"({"filter":{"range":{"preset":{"_0":"7d"}},"models":null,"projects":[],"branches":[],"timeZone":"utc"},"search":"","screen":"tools"})",
         true},
        {"extra member", R"({"filter":)" + kStandardFilter + R"(,"search":"x","screen":"cache","more":1})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the trace lines counted below come from this case alone.
        Stored stored;
        stored.storeText(c.json);
        const std::optional<PersistedState> state = stored.persistence.load();
        EXPECT_EQ(state.has_value(), c.loads);
        EXPECT_EQ(count(stored.trace, "saved view state unreadable; using defaults"), c.loads ? 0 : 1);
        if (c.loads) {
            // Both cases that load end here: one has "models" as null, the other leaves it out,
            // and both read as no choice.
            EXPECT_EQ(state->filter.models, std::nullopt);
        }
    }

    Stored text;  // a value of another kind is simply absent
    // This text lacks "search" and "screen", so parsing it would leave a trace line. The empty
    // trace shows that a string under this key is not even tried.
    text.defaults.setString(StatePersistence::stateKey, QString::fromStdString(R"({"filter":)" + kStandardFilter + "}"));
    EXPECT_EQ(text.persistence.load(), std::nullopt);
    EXPECT_TRUE(text.trace.lines().empty());
}

TEST(StatePersistence, DismissedInsightsAreASortedList) {
    Stored stored;
    stored.persistence.setDismissedInsights(DismissedInsights{{"zeta", "alpha"}});
    EXPECT_EQ(*stored.defaults.stringList(StatePersistence::dismissedInsightsKey), (QStringList{"alpha", "zeta"}));
    stored.persistence.setDismissedInsights(DismissedInsights::none());
    // Clearing the set stores an empty list; the key itself stays.
    EXPECT_EQ(*stored.defaults.stringList(StatePersistence::dismissedInsightsKey), QStringList{});
    EXPECT_EQ(stored.persistence.dismissedInsights(), DismissedInsights::none());

    // A stored list may hold duplicates; reading it into a set folds them into one. A number under
    // the key reads as no dismissals.
    stored.defaults.setStringList(StatePersistence::dismissedInsightsKey, {"a", "a"});
    EXPECT_EQ(stored.persistence.dismissedInsights().ids, std::set<std::string>{"a"});
    stored.defaults.setNumber(StatePersistence::dismissedInsightsKey, 3);
    EXPECT_EQ(stored.persistence.dismissedInsights(), DismissedInsights::none());
}

TEST(StatePersistence, RemovesOnlyTheLegacyAlertMarks) {
    Stored stored;
    // The mark is the prefix with its final dot, in this exact case. The first two keys begin with
    // it and go, even the one that has nothing after the dot. The key without the dot and the one
    // with a capital Q stay, as do the two that belong to the current state.
    for (const char* key : {"quendarmeter.alerted.daily.2026-03-01", "quendarmeter.alerted.", "quendarmeter.alerted",
                            "Quendarmeter.alerted.x", "quendarmeter.state.v1", "quendarmeter.dismissedInsights"})
        stored.defaults.setBool(QString::fromUtf8(key), true);
    stored.persistence.removeLegacyAlertMarks();
    // The list is in sorted order, where a capital letter comes before the small ones.
    EXPECT_EQ(stored.defaults.keys(), (QStringList{"Quendarmeter.alerted.x", "quendarmeter.alerted",
                                                   "quendarmeter.dismissedInsights", "quendarmeter.state.v1"}));
}
