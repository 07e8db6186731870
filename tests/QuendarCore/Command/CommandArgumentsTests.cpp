/*
 * Checks how a command line is split into a command, positionals, switches and option values, how
 * errors read, and how paths are normalized. Parsing either returns a CommandArguments or throws a
 * CommandError, and both are compared by value. The parser tests touch no files; the path test
 * depends on HOME and the working directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Command/CommandArguments.h"
#include "Command/CommandContext.h"
#include "Command/CommandError.h"

using namespace quendar::core;

namespace {

CommandArguments parse(std::vector<std::string> arguments) { return CommandArguments::parse(arguments); }

// Hands back the thrown error so that callers can compare it. If nothing is thrown, the failure is
// recorded and a filler is returned, which equals none of the errors expected in ParseErrors.
CommandError parseError(std::vector<std::string> arguments) {
    try {
        CommandArguments::parse(arguments);
    } catch (const CommandError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return CommandError::missingArgument("nothing");
}

}  // namespace

TEST(CommandArguments, NoArgumentsGiveNothing) { EXPECT_EQ(parse({}), CommandArguments{}); }

TEST(CommandArguments, OptionsMayStandAnywhereAndTakeSeparateOrInlineValues) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--range", "7d", "week"}, {"--range=7d", "week"}}) {
        CommandArguments parsed = parse(arguments);
        EXPECT_EQ(parsed.command, "week");
        EXPECT_TRUE(parsed.positionals.empty());
        EXPECT_EQ(parsed.value("--range"), "7d");
    }

    // The inline value is split off at the first equals sign, so --out gets a=b. The first plain
    // word is the command and later ones are positionals; the repeated --json collapses into one
    // entry of the set.
    CommandArguments parsed = parse({"export", "--out=a=b", "models", "--range", "-5", "--json", "extra", "--json"});
    EXPECT_EQ(parsed.command, "export");
    EXPECT_EQ(parsed.positionals, (std::vector<std::string>{"models", "extra"}));
    EXPECT_EQ(parsed.value("--out"), "a=b");
    EXPECT_EQ(parsed.value("--range"), "-5");  // a value is taken whatever it looks like
    EXPECT_EQ(parsed.switches, (std::set<std::string>{"--json"}));
    EXPECT_EQ(parsed.value("--models"), std::nullopt);

    EXPECT_EQ(parse({"-"}).command, "-");  // a lone hyphen is a plain argument

    // An empty value, inline or apart, is a value.
    CommandArguments empty = parse({"--range=", "--out", "", "export"});
    EXPECT_EQ(empty.value("--range"), "");
    EXPECT_EQ(empty.value("--out"), "");
    // The empty word was used up as the value of --out, so it does not become the command.
    EXPECT_EQ(empty.command, "export");
}

TEST(CommandArguments, RepeatedValueOptionsKeepEveryValueAndSetTakesFolders) {
    CommandArguments scan = parse({"scan", "--root", "/a", "--root=/b"});
    EXPECT_EQ(scan.flagValues.at("--root"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(scan.value("--root"), "/b");

    // --set is a switch and takes no value, so both folders stay positionals.
    CommandArguments roots = parse({"roots", "--set", "/a", "/b"});
    EXPECT_EQ(roots.command, "roots");
    EXPECT_TRUE(roots.has("--set"));
    EXPECT_EQ(roots.positionals, (std::vector<std::string>{"/a", "/b"}));
}

TEST(CommandArguments, ParseErrors) {
    struct Case {
        std::vector<std::string> arguments;
        CommandError expected;
    };
    // Errors name the option without its inline value, and the first one met wins: --bogus is
    // reported although --range lacks a value too. Option names are case-sensitive, and -5, fine
    // as a value, is an unknown option on its own.
    std::vector<Case> cases{
        {{"export", "--range"}, CommandError::missingValue("--range")},
        {{"export", "models", "--out"}, CommandError::missingValue("--out")},
        // A switch takes no value: written with one, it is no known option.
        {{"--json=yes"}, CommandError::unknownFlag("--json")},
        {{"roots", "--set=/a"}, CommandError::unknownFlag("--set")},
        {{"--"}, CommandError::unknownFlag("--")},
        {{"-5"}, CommandError::unknownFlag("-5")},
        {{"--bogus=1", "--range"}, CommandError::unknownFlag("--bogus")},
        {{"--Range", "7d"}, CommandError::unknownFlag("--Range")},
    };
    for (const auto& c : cases) {
        CommandError error = parseError(c.arguments);
        EXPECT_EQ(error, c.expected) << error.message();
        EXPECT_TRUE(error.isUsageError());
    }
}

TEST(CommandArguments, ListTakesTheLastValueSplitAtCommasAndTrimmed) {
    // The earlier a,b is dropped whole. The last value splits into three pieces: the first trims
    // to c, ideographic space included, the blank middle one is left out, and the third trims to
    // d.
    CommandArguments parsed = parse({"--models", "a,b", "--models", " c\u3000, ,\td "});
    EXPECT_EQ(parsed.list("--models"), (std::set<std::string>{"c", "d"}));
    EXPECT_EQ(parsed.value("--models"), " c\u3000, ,\td ");

    // An option given without names yields an empty set, while an absent one yields no set at all.
    // Exports depend on the difference: an empty model list matches no model.
    EXPECT_EQ(parse({"--projects="}).list("--projects"), std::set<std::string>{});
    EXPECT_EQ(parse({"--projects", ","}).list("--projects"), std::set<std::string>{});
    EXPECT_EQ(parse({"--branches", "x\n"}).list("--branches"), std::set<std::string>{"x\n"});  // line breaks stay
    EXPECT_EQ(parse({}).list("--models"), std::nullopt);
}

TEST(CommandError, MessagesAndKinds) {
    // The usage flag separates mistakes in the command line from failures while running; the
    // export tests expect exit status 64 for an invalid value and 1 for a failed write.
    struct Case {
        CommandError error;
        std::string message;
        bool usage;
    };
    std::vector<Case> cases{
        {CommandError::unknownCommand("foo"), "Unknown command \"foo\".", true},
        {CommandError::unknownFlag("--bogus"), "Unknown option --bogus.", true},
        {CommandError::missingValue("--out"), "--out needs a value.", true},
        {CommandError::invalidValue("--format", "xml", "csv or json"),
         "--format xml is not valid; expected csv or json.", true},
        {CommandError::unexpectedArgument("x"), "Unexpected argument \"x\".", true},
        {CommandError::missingArgument("report name"), "Missing report name.", true},
        {CommandError::noDatabase("/d/usage.sqlite"),
         "No usage database at /d/usage.sqlite. Run `quendarmeter scan` first to create it (set QUENDARMETER_DB to use "
         "another location).",
         false},
        {CommandError::writeFailed("/x", "No such file or directory"), "Could not write /x: No such file or directory",
         false},
        {CommandError::openFailed("boom"), "Could not open QuendarMeter: boom", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.isUsageError(), c.usage) << c.message;
    }
}

TEST(CommandPaths, StandardizedPathsAreAbsoluteNormalAndWithoutTrailingSlash) {
    ::setenv("HOME", "/home/tester/", 1);
    std::string current = std::filesystem::current_path().string();
    struct Case {
        std::string input;
        std::string expected;
    };
    // HOME ends in a slash here, yet the expanded paths show none doubled or left over. Dot
    // segments are resolved, so c/../d becomes d, and the root alone keeps its slash.
    std::vector<Case> cases{
        {"/a/b/", "/a/b"},
        {"/a//b/./c/../d", "/a/b/d"},
        {"~", "/home/tester"},
        {"~/logs/", "/home/tester/logs"},
        {"other", current + "/other"},
        {"./other/..", current},
        {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandPaths::standardized(c.input), c.expected) << c.input;
}
