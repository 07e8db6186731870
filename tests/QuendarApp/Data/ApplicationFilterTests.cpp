/*
 * Pins the stored form of a usage filter and the rules that make a stored or hand-built one
 * usable. Decoding is strict about structure but keeps odd values, such as a reversed range;
 * validated() then bounds the range and tidies the names, and resolving turns a preset or custom
 * range into actual days. Today is passed in, so no expected date depends on the clock.
 */
#include "Data/UsageFilter.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"

using namespace quendar::app;
using Json = quendar::core::json::Json;
using quendar::core::json::DecodeError;

namespace {

// A Wednesday, so the week around it has days on both sides.
constexpr CalendarDay kToday{2026, 11, 18};

// Returns the decoder's message, or "decoded" on success, so that an unexpected success shows up
// as a plain text mismatch. An exception of another type passes through and fails the test.
std::string decodeFailure(const char* text) {
    try {
        (void)Json::parse(text).get<UsageFilter>();
    } catch (const DecodeError& error) {
        return error.what();
    }
    return "decoded";
}

}  // namespace

TEST(UsageFilter, StandardFilterRoundTripsWithoutModels) {
    const Json encoded = UsageFilter::standard();
    EXPECT_FALSE(encoded.contains("models"));
    EXPECT_EQ(encoded, Json::parse(R"({"range":{"preset":{"_0":"30d"}},"projects":[],"branches":[],"timeZone":"local"})"));
    EXPECT_EQ(encoded.get<UsageFilter>(), UsageFilter::standard());

    UsageFilter custom;
    custom.range = DateRangeSelection::custom({2026, 3, 10}, {2026, 3, 1});  // kept unordered
    // An empty set is not an absent one and must survive the round trip as a present, empty set.
    custom.models = NameSet{};
    custom.projects = {"alpha", "beta"};
    custom.timeZone = TimeZoneChoice::utc;
    const Json customJson = custom;
    EXPECT_EQ(customJson["range"], Json::parse(R"({"custom":{"start":{"year":2026,"month":3,"day":10},
                                                             "end":{"year":2026,"month":3,"day":1}}})"));
    EXPECT_EQ(customJson.get<UsageFilter>(), custom);
}

TEST(UsageFilter, DecodingIsStrictWhereItMustBe) {
    // A null for models reads the same as leaving the key out.
    const char* models = R"({"range":{"preset":{"_0":"7d"}},"models":null,"projects":[],"branches":[],"timeZone":"utc"})";
    const UsageFilter decoded = Json::parse(models).get<UsageFilter>();
    EXPECT_EQ(decoded.models, std::nullopt);
    EXPECT_EQ(decoded.range, DateRangeSelection::preset(RangePreset::last7));
    // Unknown keys are ignored, both inside the range and at the top level.
    EXPECT_EQ(Json::parse(R"({"range":{"preset":{"_0":"7d"},"other":1},"projects":[],"branches":[],"timeZone":"utc","x":2})")
                  .get<UsageFilter>()
                  .range,
              DateRangeSelection::preset(RangePreset::last7));

    // Only known range keys are counted: preset beside "other" passed above as one, preset beside
    // custom makes two, and an empty object makes none.
    EXPECT_EQ(decodeFailure(R"({"range":{"preset":{"_0":"7d"},"custom":{}},"projects":[],"branches":[],"timeZone":"utc"})"),
              "Invalid number of keys found, expected one.");
    EXPECT_EQ(decodeFailure(R"({"range":{},"projects":[],"branches":[],"timeZone":"utc"})"),
              "Invalid number of keys found, expected one.");
    // Each text spoils one thing: a missing list, the letter case of a zone or preset code, a
    // preset not wrapped in an object, a custom range without its end, a name that is not a
    // string.
    for (const char* bad : {
             R"({"range":{"preset":{"_0":"7d"}},"branches":[],"timeZone":"utc"})",
             R"({"range":{"preset":{"_0":"7d"}},"projects":[],"branches":[],"timeZone":"UTC"})",
             R"({"range":{"preset":{"_0":"7D"}},"projects":[],"branches":[],"timeZone":"utc"})",
             R"({"range":{"preset":"7d"},"projects":[],"branches":[],"timeZone":"utc"})",
             R"({"range":{"custom":{"start":{"year":2026,"month":3,"day":1}}},"projects":[],"branches":[],"timeZone":"utc"})",
             R"({"range":{"preset":{"_0":"7d"}},"projects":[1],"branches":[],"timeZone":"utc"})",
         }) {
        EXPECT_NE(decodeFailure(bad), "decoded") << bad;
    }
}

TEST(UsageFilter, EqualityAndHashIgnoreInsertionOrder) {
    UsageFilter a, b;
    a.projects.insert("x");
    a.projects.insert("y");
    b.projects.insert("y");
    b.projects.insert("x");
    EXPECT_EQ(a, b);
    // Equal filters must hash alike, or a hashed lookup would miss one built in another order.
    EXPECT_EQ(std::hash<UsageFilter>{}(a), std::hash<UsageFilter>{}(b));

    UsageFilter noModels = a, emptyModels = a;
    emptyModels.models = NameSet{};
    EXPECT_NE(noModels, emptyModels);
    // The hash has to take in whether models is present, not just the names in it.
    EXPECT_NE(std::hash<UsageFilter>{}(noModels), std::hash<UsageFilter>{}(emptyModels));
}

TEST(RangeBounds, BoundsCustomRanges) {
    struct Case {
        CustomRange given;
        std::optional<CustomRange> bounded;
    };
    // In order: reversed ends are swapped; 2016-11-11 to 2026-11-18 is 3660 days counting both
    // ends, and the start is what moves; the end may reach tomorrow, 2026-11-19; nothing before
    // 2000-01-01 is kept. A range wholly before that day or after tomorrow has nothing left and
    // gives nullopt.
    const Case cases[] = {
        {{{2026, 3, 10}, {2026, 3, 1}}, CustomRange{{2026, 3, 1}, {2026, 3, 10}}},
        {{{2001, 1, 1}, {2026, 11, 18}}, CustomRange{{2016, 11, 11}, {2026, 11, 18}}},
        {{{2026, 11, 1}, {2027, 1, 1}}, CustomRange{{2026, 11, 1}, {2026, 11, 19}}},
        {{{1999, 5, 1}, {1999, 12, 31}}, std::nullopt},
        {{{1999, 5, 1}, {2000, 1, 1}}, CustomRange{{2000, 1, 1}, {2000, 1, 1}}},
        {{{2000, 1, 1}, {2000, 1, 1}}, CustomRange{{2000, 1, 1}, {2000, 1, 1}}},
        {{{2026, 11, 20}, {2026, 12, 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto bounded = RangeBounds::clamp(DateRangeSelection{c.given}, kToday);
        const std::optional<DateRangeSelection> expected =
            c.bounded ? std::optional(DateRangeSelection{*c.bounded}) : std::nullopt;
        EXPECT_EQ(bounded, expected) << c.given.start << ".." << c.given.end;
    }
    // A preset holds no dates to bound, so it passes through unchanged.
    const auto preset = DateRangeSelection::preset(RangePreset::allTime);
    EXPECT_EQ(RangeBounds::clamp(preset, kToday), preset);
}

TEST(UsageFilter, ValidationBoundsTheRangeAndCleansNames) {
    UsageFilter filter;
    filter.range = DateRangeSelection::custom({1999, 5, 1}, {1999, 12, 31});
    // Six names become three. Trimming, which covers tabs and the no-break space, folds three
    // spellings into "alpha"; the blank one is dropped; line feeds and zero-width spaces are
    // removed from inside the others.
    filter.projects = {"alpha", " alpha ", "   ", "\talpha\u00A0", "line\nfeed", "\u200Bzero\u200Bwidth"};
    filter.branches = {std::string(300, 'b')};
    filter.models = NameSet{" "};
    filter.timeZone = TimeZoneChoice::utc;

    const UsageFilter clean = filter.validated(kToday);
    // Nothing of a range in 1999 survives the bounds, so the last 30 days take its place.
    EXPECT_EQ(clean.range, DateRangeSelection::preset(RangePreset::last30));
    EXPECT_EQ(clean.projects, (NameSet{"alpha", "linefeed", "zerowidth"}));
    EXPECT_EQ(clean.branches, (NameSet{std::string(256, 'b')}));
    EXPECT_EQ(clean.models, NameSet{});  // still present: it matches nothing, as chosen
    EXPECT_EQ(clean.timeZone, TimeZoneChoice::utc);

    UsageFilter many;
    for (int i = 0; i < 250; ++i) many.projects.insert("p" + std::to_string(1000 + i));
    // A set holds at most 200 names after validation.
    EXPECT_EQ(many.validated(kToday).projects.size(), 200u);
    // A name is cut after 256 user-perceived characters, never inside one.
    std::string accented;
    // One "e" and a combining accent take 1 + 2 bytes but count as one character, so 256 of them
    // end at byte 768.
    for (int i = 0; i < 300; ++i) accented += "e\u0301";
    UsageFilter longName;
    longName.projects = {accented};
    EXPECT_EQ(*longName.validated(kToday).projects.begin(), accented.substr(0, 256 * 3));
}

TEST(RangePreset, ResolvesWithTheCoresRules) {
    EXPECT_EQ(parseRangePreset("last-month"), RangePreset::lastMonth);
    EXPECT_EQ(parseRangePreset("Today"), std::nullopt);
    EXPECT_EQ(title(RangePreset::last30), "Last 30 days");
    const auto range = [](RangePreset preset, std::optional<CalendarDay> earliest = {}, std::optional<CalendarDay> latest = {}) {
        return resolve(preset, kToday, earliest, latest);
    };
    // Weeks run from Monday to Sunday, and the range is not cut at today.
    EXPECT_EQ(range(RangePreset::thisWeek), (ResolvedRange{{2026, 11, 16}, {2026, 11, 22}}));
    EXPECT_EQ(range(RangePreset::lastMonth), (ResolvedRange{{2026, 10, 1}, {2026, 10, 31}}));
    // Today is one of the seven days.
    EXPECT_EQ(range(RangePreset::last7), (ResolvedRange{{2026, 11, 12}, {2026, 11, 18}}));
    // The data's own limits are bounded too: 2019 is raised to 2020-01-01, and 2027 is lowered to
    // tomorrow.
    EXPECT_EQ(range(RangePreset::allTime, CalendarDay{2019, 1, 1}, CalendarDay{2027, 1, 1}),
              (ResolvedRange{{2020, 1, 1}, {2026, 11, 19}}));
    // The reversed ends that the filter stores as given are put in order here.
    EXPECT_EQ(DateRangeSelection::custom({2026, 3, 10}, {2026, 3, 1}).resolved(kToday, {}, {}),
              (ResolvedRange{{2026, 3, 1}, {2026, 3, 10}}));
}
