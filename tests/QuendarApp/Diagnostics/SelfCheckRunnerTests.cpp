// The self-check runner: its report, its folder (made under TMPDIR, gone afterwards), the setup
// line, and the lines and status when setup or a provider call fails.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Diagnostics/SelfCheck.h"
#include "Support/UserDefaults.h"
#include "support/ScopedEnvironment.h"

namespace quendar::app {
namespace {

// A final newline adds no empty entry, because std::getline stops at the end of the text: "a\nb\n"
// gives two lines. The size checks below therefore count printed lines exactly.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Looks at the direct children of the folder and does not descend. The iterator throws when the
// folder does not exist, so callers ask while their QTemporaryDir is still alive.
bool leftoverFolders(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("quendarmeter-selfcheck-")) return true;
    return false;
}

TEST(SelfCheckReportTest, OneLinePerResultThenTheCounts) {
    std::ostringstream out;
    // One failed result is enough for status 1; the clean report below gives 0. The detail follows
    // a dash, and a failure with an empty detail, such as "c", ends after its name with no dash.
    const int status = SelfCheck::report(
        {{"catalog has models", true, ""}, {"30d: 24 hourly buckets", false, "23 \u2260 24"}, {"c", false, ""}}, out);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(),
              "PASS catalog has models\nFAIL 30d: 24 hourly buckets \u2014 23 \u2260 24\nFAIL c\n1 passed, 2 failed\n");

    std::ostringstream clean;
    EXPECT_EQ(SelfCheck::report({{"a", true, ""}}, clean), 0);
    EXPECT_EQ(clean.str(), "PASS a\n1 passed, 0 failed\n");
}

TEST(SelfCheckRunnerTest, ChecksRunOffTheGuiThreadOverAFreshDemoDatabase) {
    QTemporaryDir temporary;
    // Pointing TMPDIR at this test's own directory means the search for leftovers at the end sees
    // what this run made and nothing from other processes.
    test::ScopedEnvironment tmpdir("TMPDIR", temporary.path().toUtf8().constData());
    UserDefaults* suite = UserDefaults::suite(QStringLiteral("org.quendar.QuendarMeter.selfcheck"));
    ASSERT_NE(suite, nullptr);
    // Planted before the run so that the callback can tell a cleared suite from one that was
    // merely empty. The key has to be gone by the time the checks start, not just at the end.
    suite->setBool(QStringLiteral("left.from.last.run"), true);

    // A default-constructed id equals that of no running thread, so the inequality below would
    // also hold if the callback had never run. The four expected lines and the filled catalog rule
    // that out.
    std::thread::id checkThread;
    std::optional<Catalog> catalog;
    bool settingsCleared = false;
    std::ostringstream out;
    // The callback writes to this test's locals from another thread, and they are read after run()
    // has returned. Its two results, one passed and one failed, lead to status 1 and the closing
    // line "1 passed, 1 failed".
    const int status = SelfCheck::run(out, [&](DashboardProviding& provider) {
        checkThread = std::this_thread::get_id();
        settingsCleared = !suite->contains(QStringLiteral("left.from.last.run"));
        catalog = provider.catalog({});
        return std::vector<CheckResult>{{"a", true, ""}, {"b", false, "why"}};
    });

    EXPECT_EQ(status, 1);
    const std::vector<std::string> lines = linesOf(out.str());
    // The setup line, two results and the counts make four. The check is fatal because the lines
    // below are indexed by position.
    ASSERT_EQ(lines.size(), 4u) << out.str();
    EXPECT_TRUE(lines[0].starts_with("setup: demo database with ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" agent runs")) << lines[0];
    EXPECT_EQ(lines[3], "1 passed, 1 failed");
    EXPECT_NE(checkThread, std::this_thread::get_id());
    EXPECT_TRUE(settingsCleared);
    ASSERT_TRUE(catalog);
    EXPECT_FALSE(catalog->models.empty());
    EXPECT_FALSE(leftoverFolders(temporary.path().toStdString()));
}

TEST(SelfCheckRunnerTest, SetupFailuresPrintOneLineAndGiveOne) {
    QTemporaryDir temporary;
    // A temporary directory that is a file: the run's folder cannot be made.
    const std::string blocked = temporary.filePath(QStringLiteral("not-a-folder")).toStdString();
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // TMPDIR points at it.
    std::ofstream(blocked) << "x";
    {
        // The inner block ends this override before the second half of the test sets TMPDIR to a
        // usable directory.
        test::ScopedEnvironment tmpdir("TMPDIR", blocked.c_str());
        bool ran = false;
        std::ostringstream out;
        EXPECT_EQ(SelfCheck::run(out, [&](DashboardProviding&) {
                      ran = true;
                      return std::vector<CheckResult>{};
                  }),
                  1);
        const std::vector<std::string> lines = linesOf(out.str());
        ASSERT_EQ(lines.size(), 1u) << out.str();
        EXPECT_TRUE(lines[0].starts_with("FAIL setup: ")) << lines[0];
        // The prefix alone is not enough: a reason has to follow it. Its wording is left open
        // here, unlike the provider failure below, which is compared in full.
        EXPECT_GT(lines[0].size(), std::string("FAIL setup: ").size());
        EXPECT_FALSE(ran);
    }

    // A provider call that fails ends the run after the setup line, with no result printed.
    test::ScopedEnvironment tmpdir("TMPDIR", temporary.path().toUtf8().constData());
    std::ostringstream out;
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void and would not fit the callback's type.
    EXPECT_EQ(SelfCheck::run(out, [](DashboardProviding&) -> std::vector<CheckResult> {
                  throw ProviderError::storage("The disk is full.");
              }),
              1);
    const std::vector<std::string> lines = linesOf(out.str());
    // The setup line has already been printed when the callback throws, so the failure comes
    // second and no counts line follows. The run's folder must be gone on this path too.
    ASSERT_EQ(lines.size(), 2u) << out.str();
    EXPECT_EQ(lines[1], "FAIL setup: The usage database could not be read. The disk is full.");
    EXPECT_FALSE(leftoverFolders(temporary.path().toStdString()));
}

}  // namespace
}  // namespace quendar::app
