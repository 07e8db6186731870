// The pure rules of the settings panes and the scan control: scan texts, paths and folder lists,
// sizes and names of the data pane, rate texts of the pricing pane, install locations and the
// install command of the general pane.
#include "Settings/DataPaneRules.h"
#include "Settings/GeneralPaneRules.h"
#include "Settings/PriceEditing.h"
#include "Settings/ScanSummaryText.h"
#include "Support/Fmt.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quendar::app;

namespace {

// Fmt's locale is shared by the whole process. Setting it on both sides of each test keeps a test
// that switches to German from changing the texts the next one expects, even when it stops early.
class SettingsRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Fmt::setLocale("en_US"); }
    void TearDown() override { Fmt::setLocale("en_US"); }
};

// Only the three counts that the short text depends on are set; a test that needs times, sessions
// or unchanged files fills them in afterwards.
ScanSummary summary(int64_t newFiles, int64_t updated, int64_t turnsAdded) {
    ScanSummary s;
    s.newFiles = newFiles;
    s.updatedFiles = updated;
    s.turnsAdded = turnsAdded;
    return s;
}

}  // namespace

// --- Scans

TEST_F(SettingsRulesTest, SummarisesAScanShortly) {
    struct Case {
        ScanSummary summary;
        const char* text;
    };
    // Updated turns and unchanged files do not count as news: with no new or updated files and no
    // added turns the scan still reads "Up to date".
    ScanSummary quiet = summary(0, 0, 0);
    quiet.turnsUpdated = 4;
    quiet.unchangedFiles = 10;
    // New files hide updated ones: 2 new and 5 updated give "2 new files", and updated files are
    // named only when there are no new ones. The word "file" follows its count but "turns" does
    // not, and only the turns get thousands separators, as in "1234 new files" beside "1,234
    // turns".
    const Case cases[] = {
        {quiet, "Up to date"},
        {summary(1, 0, 1), "1 new file, 1 turns"},
        {summary(2, 5, 1234), "2 new files, 1,234 turns"},
        {summary(0, 1, 0), "1 updated file, 0 turns"},
        {summary(0, 0, 3), "0 updated files, 3 turns"},
        {summary(1234, 0, 1), "1234 new files, 1 turns"},
        {summary(100000, 0, 188050), "100000 new files, 188,050 turns"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScanSummaryText::shortText(c.summary), c.text);
}

// The long text names every count, zeros included, without separators or singular forms, hence
// "12345 turns" and "1 sessions". The duration is rounded to one decimal, so 0.04 s reads "0.0 s".
TEST_F(SettingsRulesTest, SummarisesAScanAtLength) {
    ScanSummary s = summary(0, 3, 5);
    s.unchangedFiles = 120;
    s.turnsUpdated = 2;
    s.sessionsTouched = 1;
    s.duration = 2.5;
    EXPECT_EQ(ScanSummaryText::longText(s),
              "0 new, 3 updated, 120 unchanged files · 5 turns added, 2 updated · 1 sessions · 2.5 s");
    s.newFiles = 1234;
    s.unchangedFiles = 1;
    s.turnsAdded = 12345;
    s.sessionsTouched = 2;
    s.duration = 0.04;
    EXPECT_EQ(ScanSummaryText::longText(s),
              "1234 new, 3 updated, 1 unchanged files · 12345 turns added, 2 updated · 2 sessions · 0.0 s");
    // The language of the text stays English; the locale changes the decimal sign of the duration.
    Fmt::setLocale("de_DE");
    s.duration = 2.5;
    EXPECT_TRUE(ScanSummaryText::longText(s).ends_with("· 2,5 s"));
}

TEST_F(SettingsRulesTest, SaysHowFarAScanIs) {
    // A scan that has reported no progress has no percentage to show, yet its fraction is still a
    // plain 0 that the ring can draw.
    EXPECT_EQ(ScanStatusText::running(std::nullopt), "Scanning\u2026");
    EXPECT_EQ(ScanStatusText::fraction(std::nullopt), 0);
    // With both totals at zero the result is 0%, so the share must not be divided by a zero total.
    EXPECT_EQ(ScanStatusText::running(ScanProgress{0, 0, 0, 0}), "Scanning 0%");
    // Bytes win over files whenever their total is known.
    EXPECT_EQ(ScanStatusText::running(ScanProgress{9, 10, 50, 200}), "Scanning 25%");
    // A byte total of zero means it is not known, and the files decide instead: 3 / 4 = 75%.
    EXPECT_EQ(ScanStatusText::running(ScanProgress{3, 4, 0, 0}), "Scanning 75%");
}

// --- Data pane

TEST_F(SettingsRulesTest, ShortensTheHomeFolderOnlyAsWholeComponents) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // The home folder is replaced wherever it stands as whole components, not just at the start,
    // so "/home/me/a/home/me/b" becomes "~/a~/b". A match that ends inside a name is passed over
    // and the search goes on: in "/data/home/mex/home/me" the first hit runs into the "x" and only
    // the second becomes "~". A trailing slash on the home folder makes no difference, and a home
    // of "/" shortens nothing.
    const Case cases[] = {
        {"/home/me/.claude/projects", "/home/me", "~/.claude/projects"},
        {"/home/me2/usage.sqlite", "/home/me", "/home/me2/usage.sqlite"},
        {"/home/me", "/home/me", "~"},
        {"/home/me/a/home/me/b", "/home/me", "~/a~/b"},
        {"/home/me/a/home/me2/b", "/home/me/", "~/a/home/me2/b"},
        {"/home/me/x", "", "/home/me/x"},
        {"/home/me/x", "/", "/home/me/x"},
        {"/data/home/mex/home/me", "/home/me", "/data/home/mex~"},
    };
    for (const Case& c : cases) EXPECT_EQ(DataPaneRules::displayPath(c.path, c.home), c.shown) << c.path;
}

// Adding keeps the current folders in their order and appends the ones not yet listed in the order
// given: "/c", "/a", "/d" added to "/a", "/b" leaves "/a" where it was. Removing a folder that is
// not listed changes nothing.
TEST_F(SettingsRulesTest, EditsTheFolderList) {
    const std::vector<std::filesystem::path> current = {"/a", "/b"};
    EXPECT_EQ(DataPaneRules::adding(current, {"/c", "/a", "/d"}),
              (std::vector<std::filesystem::path>{"/a", "/b", "/c", "/d"}));
    EXPECT_EQ(DataPaneRules::adding(current, {"/b"}), current);
    EXPECT_EQ(DataPaneRules::adding({}, {"/x"}), (std::vector<std::filesystem::path>{"/x"}));
    EXPECT_EQ(DataPaneRules::removing(current, "/a"), (std::vector<std::filesystem::path>{"/b"}));
    EXPECT_EQ(DataPaneRules::removing(current, "/zzz"), current);
}

TEST_F(SettingsRulesTest, WordsTheDataPaneLines) {
    // Zero has a sentence of its own, and one differs from many in three places: "entry", "a log
    // file" and "exists". The count is written without separators.
    EXPECT_EQ(CleanupText::result(0),
              "Nothing to clean up: every tracked log file still exists. Usage history is kept.");
    EXPECT_EQ(CleanupText::result(1),
              "Removed 1 tracking entry for a log file that no longer exists. Usage history is kept.");
    EXPECT_EQ(CleanupText::result(12),
              "Removed 12 tracking entries for log files that no longer exist. Usage history is kept.");
    EXPECT_EQ(CleanupText::result(1234),
              "Removed 1234 tracking entries for log files that no longer exist. Usage history is kept.");

    // Month and day are padded to two digits, so backup names sort by date.
    EXPECT_EQ(DataPaneRules::backupFileName({2025, 3, 7}), "QuendarMeter backup 2025-03-07.sqlite");
    EXPECT_EQ(DataPaneRules::lastScanText(std::nullopt), "Not yet");
    // All counts are left at zero, so the part after the dot is the short text of a quiet scan.
    // The date is given without its year.
    ScanSummary finished;
    finished.finishedAt = 1773144000000;  // 2026-03-10 12:00 UTC
    EXPECT_EQ(DataPaneRules::lastScanText(finished), "Mar 10, 12:00\u202FPM · Up to date");

    struct Size {
        int64_t bytes;
        const char* text;
    };
    // Units step by 1000, not 1024. Rounding comes before the unit is settled: 999'600 bytes would
    // round to 1000 KB and therefore reads "1 MB". Decimals appear only where they say something,
    // as in "3.4 MB" and "1.25 GB".
    const Size sizes[] = {{0, "Zero KB"},         {1, "1 byte"},          {512, "512 bytes"},
                          {12'000, "12 KB"},      {999'600, "1 MB"},      {3'400'000, "3.4 MB"},
                          {1'250'000'000, "1.25 GB"}};
    for (const Size& s : sizes) EXPECT_EQ(DataPaneRules::sizeText(s.bytes), s.text) << s.bytes;
}

// The answer depends on the disk at the moment of the call: the same path gives its folder while
// the database is missing and the file itself once it has been written.
TEST_F(SettingsRulesTest, RevealsTheDatabaseOrItsFolder) {
    QTemporaryDir folder;
    const std::filesystem::path database = std::filesystem::path(folder.path().toStdString()) / "usage.sqlite";
    EXPECT_EQ(DataPaneRules::revealTarget(database), database.parent_path());
    std::ofstream(database) << "x";
    EXPECT_EQ(DataPaneRules::revealTarget(database), database);
}

// --- Pricing pane

TEST_F(SettingsRulesTest, ShowsAndReadsRatesInTheLocale) {
    // Rates show at least two and at most four decimals: 0.1 is filled up to "0.10", 0.125 keeps
    // its three, and 0.123456 is rounded to "0.1235".
    const QLocale english = RateText::locale();
    EXPECT_EQ(RateText::format(3.5, english), QStringLiteral("3.50"));
    EXPECT_EQ(RateText::format(0.123456, english), QStringLiteral("0.1235"));
    EXPECT_EQ(RateText::format(0.1, english), QStringLiteral("0.10"));
    EXPECT_EQ(RateText::format(1234, english), QStringLiteral("1,234.00"));
    EXPECT_EQ(RateText::format(0.125, english), QStringLiteral("0.125"));

    EXPECT_EQ(RateText::parse(QStringLiteral("3.5"), english), 3.5);
    // Spaces around the number and the locale's thousands separators are accepted, so text made by
    // format can be read back.
    EXPECT_EQ(RateText::parse(QStringLiteral(" 1,234.5 "), english), 1234.5);
    // "nan" and "inf" are listed because number parsers commonly accept them, but neither can
    // serve as a price. Text after a valid number makes the whole entry invalid; it is not cut
    // off.
    for (const char* bad : {"abc", "", "nan", "inf", "-inf", "3.5x"})
        EXPECT_EQ(RateText::parse(QString::fromLatin1(bad), english), std::nullopt) << bad;

    // The locale is passed in, so German rates need no change to Fmt. Point and comma swap their
    // roles there, and "3,75" is 3.75.
    const QLocale german(QStringLiteral("de_DE"));
    EXPECT_EQ(RateText::format(1234.5, german), QStringLiteral("1.234,50"));
    EXPECT_EQ(RateText::parse(QStringLiteral("3,75"), german), 3.75);
}

// Each new row starts with the same placeholder pattern and zero rates, which leaves the id as the
// only thing that tells two fresh rows apart.
TEST_F(SettingsRulesTest, AddsAndRemovesPriceRows) {
    const PriceEntry added = PriceEditing::newEntry();
    EXPECT_EQ(added.pattern, "new-model");
    EXPECT_EQ(added.input + added.output + added.cacheRead + added.cacheWrite5m + added.cacheWrite1h, 0);
    EXPECT_NE(added.id, PriceEditing::newEntry().id);

    const PriceEntry a = PriceEditing::newEntry();
    const PriceEntry b = PriceEditing::newEntry();
    const PriceEntry c = PriceEditing::newEntry();
    // The three rows differ only in their ids, so this passes only if rows are removed by id and
    // not by pattern or rates.
    EXPECT_EQ(PriceEditing::removing({a, b, c}, {a.id, c.id}), std::vector<PriceEntry>{b});

    // Rate columns are numbered from 1 to 5. withRate returns a changed copy and leaves the entry
    // it was given alone, so each round starts from zero rates.
    for (size_t column = 1; column <= 5; ++column)
        EXPECT_EQ(PriceEditing::rate(PriceEditing::withRate(a, column, 7.25), column), 7.25) << column;
}

// --- General pane

TEST_F(SettingsRulesTest, KnowsInstalledLocations) {
    struct Case {
        const char* path;
        bool installed;
    };
    // The path is normalised before it is compared: "/home/me/.local/../Downloads" is really under
    // Downloads and fails, while "/tmp/../opt/x" is under /opt and passes. Prefixes match whole
    // components, so "/usrlocal" is not under "/usr", and "/usr" itself is not a place inside it.
    // The second argument is the home folder whose .local counts as installed.
    const Case cases[] = {
        {"/usr/bin/QuendarMeter", true},
        {"/usr/local/bin/QuendarMeter", true},
        {"/opt/QuendarMeter/bin/QuendarMeter", true},
        {"/home/me/.local/bin/QuendarMeter", true},
        {"/home/me/src/QuendarMeter/build/QuendarApp/QuendarMeter", false},
        {"/home/me/Downloads/QuendarMeter", false},
        {"/usrlocal/bin/QuendarMeter", false},
        {"/usr", false},
        {"/home/me/.local/../Downloads/QuendarMeter", false},
        {"/tmp/../opt/x/bin/QuendarMeter", true},
    };
    for (const Case& c : cases) EXPECT_EQ(AppLocation::isInApplications(c.path, "/home/me"), c.installed) << c.path;
}

TEST_F(SettingsRulesTest, BuildsTheInstallCommand) {
    // A single quote cannot be escaped inside single quotes. The command closes the quotes, adds
    // an escaped quote and opens them again, so "Work's" becomes 'Work'\''s' in the shell.
    EXPECT_EQ(CommandLineTool::installCommand("/opt/Work's Disk/lib/QuendarMeter/quendarmeter"),
              "sudo mkdir -p /usr/local/bin && sudo ln -s '/opt/Work'\\''s Disk/lib/QuendarMeter/quendarmeter' "
              "/usr/local/bin/quendarmeter");
    EXPECT_EQ(CommandLineTool::installCommand(std::string(CommandLineTool::applicationsHelper)),
              "sudo mkdir -p /usr/local/bin && sudo ln -s '/usr/local/lib/QuendarMeter/quendarmeter' "
              "/usr/local/bin/quendarmeter");
    // A name that means something to the shell stays inside the quotes.
    EXPECT_EQ(CommandLineTool::installCommand("/opt/$(rm -rf ~)/quendarmeter"),
              "sudo mkdir -p /usr/local/bin && sudo ln -s '/opt/$(rm -rf ~)/quendarmeter' /usr/local/bin/quendarmeter");
}

// helperPath only works out where the tool belongs, going from bin to lib/QuendarMeter under the
// same prefix. helperURL also looks at the disk and gives that path only once the file exists and
// is executable, so the test goes through missing, present and executable in turn.
TEST_F(SettingsRulesTest, FindsTheToolBesideAnInstalledApplication) {
    QTemporaryDir prefix;
    const std::filesystem::path root = prefix.path().toStdString();
    const std::filesystem::path executable = root / "bin" / "QuendarMeter";
    const std::filesystem::path helper = root / "lib" / "QuendarMeter" / "quendarmeter";
    EXPECT_EQ(CommandLineTool::helperPath(executable), helper);
    EXPECT_EQ(CommandLineTool::helperURL(executable), std::nullopt);

    std::filesystem::create_directories(helper.parent_path());
    std::ofstream(helper) << "#!/bin/sh\n";
    EXPECT_EQ(CommandLineTool::helperURL(executable), std::nullopt);  // not executable
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    EXPECT_EQ(CommandLineTool::helperURL(executable), helper);
}

TEST_F(SettingsRulesTest, ReadsStoredChoices) {
    // A missing, unknown or differently capitalised value falls back to index 0, so "Dark" is not
    // "dark". For the menu bar index 0 is "Today's cost", which is what a nonsense value ends up
    // showing.
    EXPECT_EQ(GeneralChoices::appearanceIndex(std::nullopt), 0u);
    EXPECT_EQ(GeneralChoices::appearanceIndex(QStringLiteral("dark")), 2u);
    EXPECT_EQ(GeneralChoices::appearanceIndex(QStringLiteral("Dark")), 0u);
    EXPECT_EQ(GeneralChoices::menuBarIndex(QStringLiteral("hidden")), 3u);
    EXPECT_EQ(GeneralChoices::menuBarIndex(QStringLiteral("nonsense")), 0u);
    EXPECT_STREQ(GeneralChoices::menuBarDisplays()[0].second, "Today's cost");
    EXPECT_EQ(GeneralChoices::localTimeLabel("Europe/Berlin"), "Local time (Europe/Berlin)");
}
