/*
 * Checks how a view, made of screen, filter, search and session, is written as a quendarmeter link
 * and read back. Writing leaves out what equals the standard view. Reading takes a base filter and
 * a day: the base supplies the range when the link has no usable one, and the day bounds the
 * dates. Bad items are corrected one by one, and only a wrong scheme, too long a text or an
 * invalid URL gives no result. The last test feeds links built by the command line tool through
 * the same reader.
 */
#include "Model/DeepLink.h"

#include <gtest/gtest.h>

#include "Command/CommandArguments.h"
#include "Command/OpenExportCommands.h"

using namespace quendar::app;

namespace {

// A fixed day keeps the date cases repeatable. Tomorrow, March 11, is the latest end that a range
// read from a link may have.
const CalendarDay kToday {2026, 3, 10};

// Its range differs from the standard one, so a test can tell a range taken from the base from one
// taken from the standard filter.
UsageFilter monthBase() {
    UsageFilter base;
    base.range = DateRangeSelection::preset(RangePreset::thisMonth);
    return base;
}

DeepLink readOrFail(const std::string& link, const UsageFilter& base = UsageFilter::standard()) {
    std::optional<DeepLink> read = DeepLink::read(link, base, kToday);
    EXPECT_TRUE(read.has_value()) << link;
    // The failed check above does not stop the test. A default link lets the caller carry on
    // without reading an empty optional.
    return read.value_or(DeepLink{});
}

DateRangeSelection dayRange(CalendarDay start, CalendarDay end) { return DateRangeSelection::custom(start, end); }

}  // namespace

TEST(DeepLink, WritesOnlyWhatDiffersFromTheStandardView) {
    struct Case {
        const char* name;
        DeepLink link;
        std::string text;
    };
    DeepLink custom;
    custom.filter.range = dayRange({2026, 1, 1}, {2026, 1, 31});
    // Given as b, a but written as a, b: the set's own order decides, not the order of entry.
    custom.filter.models = NameSet{"b", "a"};
    DeepLink escaped;
    // Names are escaped inside the list first and the whole value is encoded again for the URL.
    // The comma in this name becomes %2C and then %252C, and the percent sign becomes %25 and then
    // %2525. A comma between two names is encoded only once, which is how a reader tells them
    // apart.
    escaped.filter.models = NameSet{"a,b%"};
    DeepLink noModels;
    // An empty set means no model and is written as none. A set that is absent means every model
    // and writes no item at all.
    noModels.filter.models = NameSet{};
    DeepLink everything;
    everything.screen = Screen::sessions;
    everything.filter.range = DateRangeSelection::preset(RangePreset::last7);
    everything.filter.projects = {"web app"};
    everything.filter.branches = {"main", "feat/x"};
    everything.filter.timeZone = TimeZoneChoice::utc;
    everything.search = "fix & test";
    everything.sessionID = "AB-12_c";

    const Case cases[] = {
        {"standard view", DeepLink{}, "quendarmeter://open"},
        {"custom range and two models", custom, "quendarmeter://open?range=2026-01-01..2026-01-31&models=a%2Cb"},
        {"list escapes encoded again", escaped, "quendarmeter://open?models=a%252Cb%2525"},
        {"empty model set", noModels, "quendarmeter://open?models=none"},
        {"every key, in order", everything,
         "quendarmeter://open?screen=sessions&range=7d&projects=web%20app&branches=feat%2Fx%2Cmain&tz=utc"
         "&q=fix%20%26%20test&session=AB-12_c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.link.text(), c.text) << c.name;
        // The fully encoded form is needed because QUrl's default string form decodes some
        // escapes, and would then differ from text().
        EXPECT_EQ(c.link.url().toString(QUrl::FullyEncoded).toStdString(), c.text) << c.name;
    }
}

TEST(DeepLink, WrittenLinksReadBackAsTheSameView) {
    DeepLink view;
    view.screen = Screen::tools;
    view.filter.range = dayRange({2026, 2, 1}, {2026, 3, 1});
    // These names hold the list separator and the escape sign themselves, so a missing or doubled
    // escaping step would split or change them.
    view.filter.models = NameSet{"a,b%", "claude-opus-4", "100%,"};
    view.filter.projects = {"ünïcode", "a+b", "x=y&z"};
    view.filter.branches = {"feature/🙂"};
    view.filter.timeZone = TimeZoneChoice::utc;
    view.search = "quotes \" and \\ + plus";
    // 128 characters is the longest session ID that is read; the next test shows 129 being
    // dropped.
    view.sessionID = std::string(128, 'a');
    // The base has another range, but the link carries its own, so the base must not show in the
    // result.
    EXPECT_EQ(DeepLink::read(view.text(), monthBase(), kToday), view);

    DeepLink none;
    none.filter.models = NameSet{"none"};  // written like the empty set, and read as it
    EXPECT_EQ(readOrFail(none.text()).filter.models, NameSet{});
}

TEST(DeepLink, ReadingCorrectsEveryDefectButThreeWithoutComplaint) {
    // The first part has 12 characters, so the 245 digits bring the value to 257.
    const std::string tooLongRange = "2026-01-01.." + std::string(245, '1');
    // A check looks at just the field its case is about, so a row says nothing about the rest of
    // the link.
    struct Case {
        const char* name;
        std::string link;
        std::function<void(const DeepLink&)> check;
    };
    // The scheme may be in capitals, but screen names and the utc value may not. A range that
    // cannot be used falls back to the base, while one that is merely too long or ends too late is
    // cut: 2001-01-01 to 2026-03-10 keeps its last 3660 days and starts on 2016-03-03. In the
    // search case the tab, line break and zero-width space vanish, and abcd with 196 of the 300 x
    // makes the limit of 200 characters.
    const Case cases[] = {
        {"scheme in capitals", "QuendarMeter://open?screen=cache",
         [](const DeepLink& l) { EXPECT_EQ(l.screen, Screen::cache); }},
        {"host names a screen", "quendarmeter://models", [](const DeepLink& l) { EXPECT_EQ(l.screen, Screen::models); }},
        {"host in capitals is no screen", "quendarmeter://MODELS",
         [](const DeepLink& l) { EXPECT_EQ(l.screen, Screen::overview); }},
        {"screen item in capitals", "quendarmeter://open?screen=Models",
         [](const DeepLink& l) { EXPECT_EQ(l.screen, Screen::overview); }},
        {"unknown screen beats the host", "quendarmeter://models?screen=nope",
         [](const DeepLink& l) { EXPECT_EQ(l.screen, Screen::overview); }},
        {"last of a name wins", "quendarmeter://open?screen=tools&screen=cache",
         [](const DeepLink& l) { EXPECT_EQ(l.screen, Screen::cache); }},
        {"tz in capitals is local", "quendarmeter://open?tz=UTC",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.timeZone, TimeZoneChoice::local); }},
        {"no range takes the base range", "quendarmeter://open",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.range, monthBase().range); }},
        {"impossible date", "quendarmeter://open?range=2026-02-30..2026-03-01",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.range, monthBase().range); }},
        {"single date", "quendarmeter://open?range=2026-03-01",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.range, monthBase().range); }},
        {"three dates", "quendarmeter://open?range=2026-01-01..2026-01-02..2026-01-03",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.range, monthBase().range); }},
        {"token of 257 characters", "quendarmeter://open?range=" + tooLongRange,
         [](const DeepLink& l) { EXPECT_EQ(l.filter.range, monthBase().range); }},
        {"end after tomorrow is cut to tomorrow", "quendarmeter://open?range=2026-03-01..2027-01-01",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.range, dayRange({2026, 3, 1}, {2026, 3, 11})); }},
        {"more than 3660 days keeps the last", "quendarmeter://open?range=2001-01-01..2026-03-10",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.range, dayRange({2016, 3, 3}, {2026, 3, 10})); }},
        {"wholly before 2000", "quendarmeter://open?range=1990-01-01..1990-02-01",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.range, monthBase().range); }},
        {"empty models value is no model", "quendarmeter://open?models=",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.models, NameSet{}); }},
        {"models none", "quendarmeter://open?models=none",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.models, NameSet{}); }},
        {"item without a value", "quendarmeter://open?models",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.models, NameSet{}); }},
        {"no models item is every model", "quendarmeter://open?projects=a",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.models, std::nullopt); }},
        {"blank list item dropped", "quendarmeter://open?projects=%20%20,b",
         [](const DeepLink& l) { EXPECT_EQ(l.filter.projects, NameSet{"b"}); }},
        {"plus is a character", "quendarmeter://open?q=a+b",
         [](const DeepLink& l) { EXPECT_EQ(l.search, "a+b"); }},
        {"search cleaned", "quendarmeter://open?q=%09ab%0Acd%E2%80%8B" + std::string(300, 'x') + "%20%20",
         [](const DeepLink& l) { EXPECT_EQ(l.search, "abcd" + std::string(196, 'x')); }},
        {"empty session", "quendarmeter://open?session=", [](const DeepLink& l) { EXPECT_EQ(l.sessionID, std::nullopt); }},
        {"session with a dot", "quendarmeter://open?session=a.b",
         [](const DeepLink& l) { EXPECT_EQ(l.sessionID, std::nullopt); }},
        {"session with a non-ASCII letter", "quendarmeter://open?session=ab%C3%A9",
         [](const DeepLink& l) { EXPECT_EQ(l.sessionID, std::nullopt); }},
        {"session of 129 characters", "quendarmeter://open?session=" + std::string(129, 'a'),
         [](const DeepLink& l) { EXPECT_EQ(l.sessionID, std::nullopt); }},
        {"other names ignored", "quendarmeter://open?x=1&screen=budget",
         [](const DeepLink& l) { EXPECT_EQ(l.screen, Screen::budget); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The month base is passed so that the range cases show a fall back to the caller's range.
        c.check(readOrFail(c.link, monthBase()));
    }
}

TEST(DeepLink, ListsKeepTwoHundredItemsOfTwoHundredFiftySixCharacters) {
    std::string many;
    // Makes 250 distinct names, 1000 to 1249, of which 200 are kept.
    for (int index = 0; index < 250; ++index) many += (index ? "," : "") + std::to_string(1000 + index);
    EXPECT_EQ(readOrFail("quendarmeter://open?projects=" + many).filter.projects.size(), 200u);

    const NameSet long_ = readOrFail("quendarmeter://open?branches=" + std::string(300, 'b')).filter.branches;
    // A name that is too long is shortened to 256 characters, not dropped.
    EXPECT_EQ(long_, NameSet{std::string(256, 'b')});
}

TEST(DeepLink, RefusesOnlyTheWrongSchemeAnOverlongTextAndNoURL) {
    EXPECT_FALSE(DeepLink::read("https://open?screen=cache", UsageFilter::standard(), kToday));
    EXPECT_FALSE(DeepLink::read("open?screen=cache", UsageFilter::standard(), kToday));
    // The bracket opens an IP address literal that is never closed, so this is no valid URL.
    EXPECT_FALSE(DeepLink::read("quendarmeter://[open?screen=cache", UsageFilter::standard(), kToday));

    const std::string head = "quendarmeter://open?q=";
    // Fills the link with plain letters, one byte each, to exactly the longest length. The search
    // in it is far over its own limit, yet the link is still read; one more byte refuses it.
    const std::string atLimit = head + std::string(DeepLink::longestLinkBytes - head.size(), 'a');
    EXPECT_TRUE(DeepLink::read(atLimit, UsageFilter::standard(), kToday));
    EXPECT_FALSE(DeepLink::read(atLimit + "a", UsageFilter::standard(), kToday));
}

TEST(DeepLink, KeepsOnlyModelsTheDataKnows) {
    auto narrowed = [](std::optional<NameSet> models, std::set<std::string> known) {
        DeepLink link;
        link.filter.models = std::move(models);
        return link.keepingKnownModels(known).filter.models;
    };
    // When none of the chosen models is known, the narrowing is lifted to every model. An empty
    // set would mean no model at all.
    EXPECT_EQ(narrowed(NameSet{"x"}, {"a"}), std::nullopt);
    EXPECT_EQ(narrowed(NameSet{"a", "x"}, {"a"}), NameSet{"a"});
    // With no known models there is nothing to compare against, so the choice is kept as it is.
    EXPECT_EQ(narrowed(NameSet{"x"}, {}), NameSet{"x"});
    // A set that was empty from the start stays empty, since it lost nothing to the comparison.
    EXPECT_EQ(narrowed(NameSet{}, {"a"}), NameSet{});
    EXPECT_EQ(narrowed(std::nullopt, {"a"}), std::nullopt);
}

TEST(DeepLink, LinksOfTheCommandLineToolOpenWhatTheyName) {
    using quendar::core::CommandArguments;
    using quendar::core::OpenCommand;
    auto linkOf = [](std::vector<std::string> arguments) {
        // The parser is given the command name first, so the cases can list just the options.
        arguments.insert(arguments.begin(), "open");
        return OpenCommand::deepLink(CommandArguments::parse(arguments));
    };

    // The range is given backwards and comes out in order, and the blank before "a" is removed.
    // The percent sign in a project name has to survive both the tool's writing and the app's
    // reading.
    DeepLink read = readOrFail(linkOf({"--screen", "projects", "--range", "2026-03-09..2026-03-01", "--models",
                                       "claude-opus-4, a,b", "--projects", "100% done,web", "--branches", "main"}));
    EXPECT_EQ(read.screen, Screen::projects);
    EXPECT_EQ(read.filter.range, dayRange({2026, 3, 1}, {2026, 3, 9}));
    EXPECT_EQ(read.filter.models, (NameSet{"a", "b", "claude-opus-4"}));
    EXPECT_EQ(read.filter.projects, (NameSet{"100% done", "web"}));
    EXPECT_EQ(read.filter.branches, NameSet{"main"});

    EXPECT_EQ(readOrFail(linkOf({"--range", "last-month"})).filter.range,
              DateRangeSelection::preset(RangePreset::lastMonth));
    // An option with an empty value selects no model, which differs from leaving the option out.
    EXPECT_EQ(readOrFail(linkOf({"--models="})).filter.models, NameSet{});
}
