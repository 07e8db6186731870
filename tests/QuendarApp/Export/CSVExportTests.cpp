/*
 * Runs table exports from start to finish with a scripted provider and a fake desktop, then reads
 * back the written file, the clipboard and the model's notice. An export takes the model's filter
 * and search, has the provider make the text, asks the desktop for a destination and writes there;
 * copying ends at the clipboard and asks for no file. Both return a future, which a test waits for
 * before it checks results. The fake platform has to be installed before an export starts and stay
 * in scope until it ends.
 */
#include "Export/CSVExport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QTemporaryDir>
#include <QGuiApplication>

#include <fstream>
#include <sstream>

#include "Foundation/Cancellation.h"
#include "support/ExportTestSupport.h"
#include "support/ModelTestSupport.h"
#include "support/ScopedEnvironment.h"

namespace quendar::app::test {
namespace {

// Reads in binary so that comparisons see the exact bytes. A file that can't be opened gives an
// empty string, the same as an empty file.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The test keeps a share in the provider it gives to the model, so it can script answers and read
// recorded arguments after the model is built.
struct ExportHarness {
    ExportHarness() {
        AppModel::Setup setup;
        setup.provider = provider;
        harness = std::make_unique<ModelHarness>(std::move(setup));
    }
    AppModel& model() { return *harness->model; }
    // ASSERT_TRUE leaves just this helper, so after a failed wait the failure is recorded and the
    // test carries on with its own checks.
    void finish(const QFuture<void>& run) { ASSERT_TRUE(waitUntil([&] { return run.isFinished(); })); }

    std::shared_ptr<ExportProvider> provider = std::make_shared<ExportProvider>();
    std::unique_ptr<ModelHarness> harness;
    FakeDesktop desktop;
};

// Berlin is one hour ahead of UTC in November, so 14:42 UTC becomes 1542 in the local name and
// stays 1442 in the UTC one. TZ stays overridden to the end because the export below works out its
// name from it.
TEST(CSVExporter, SuggestsTheTablesNameAtTheSystemsTime) {
    ScopedEnvironment berlin("TZ", "Europe/Berlin");
    const int64_t at = 1795012920000;  // 2026-11-18 14:42 UTC
    EXPECT_EQ(CSVExporter::suggestedName(ExportKind::agentRuns, ExportFileFormat::csv, at, timeZone(TimeZoneChoice::local)),
              "agent-runs_2026-11-18_1542.csv");
    EXPECT_EQ(CSVExporter::suggestedName(ExportKind::agentTypes, ExportFileFormat::json, at, core::TimeZone::utc()),
              "agent-types_2026-11-18_1442.json");

    // The filter shows UTC; the proposed name still follows the system's zone.
    ExportHarness h;
    h.desktop.now = at;
    ScopedExportPlatform platform(h.desktop.platform());
    UsageFilter filter = h.model().filter();
    filter.timeZone = TimeZoneChoice::utc;
    h.model().setFilter(filter);
    h.provider->exportCalls.answerAlways(std::string("Type,Agent id\n"));
    h.finish(CSVExporter::exportTable(ExportKind::agentRuns, ExportFileFormat::csv, std::nullopt, h.model()));
    ASSERT_EQ(h.desktop.asked.size(), 1u);
    EXPECT_EQ(h.desktop.asked[0].suggestedName, "agent-runs_2026-11-18_1542.csv");
    EXPECT_EQ(h.desktop.asked[0].filter, QStringLiteral("CSV (*.csv)"));
    EXPECT_EQ(h.desktop.asked[0].extension, "csv");
    EXPECT_EQ(h.desktop.asked[0].folder, ExportFiles::downloadsFolder());
}

// Nothing creates the folder XDG_CONFIG_HOME names, so the tester's own user-dirs setting can't
// point Downloads elsewhere. The same call gives the home folder first and home/Downloads once
// that exists, so its result can't be cached.
TEST(CSVExporter, ProposesDownloadsOrTheHomeFolderWhereThereIsNone) {
    const QTemporaryDir home;
    const std::string homePath = home.path().toStdString();
    const std::string configPath = homePath + "/config";
    ScopedEnvironment homeFolder("HOME", homePath.c_str());
    ScopedEnvironment userDirs("XDG_CONFIG_HOME", configPath.c_str());
    EXPECT_EQ(ExportFiles::downloadsFolder(), std::filesystem::path(homePath));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
    EXPECT_EQ(ExportFiles::downloadsFolder(), std::filesystem::path(homePath + "/Downloads"));
}

TEST(CSVExporter, WritesTheChosenFilePrivatelyAndSaysItsName) {
    ExportHarness h;
    ScopedExportPlatform platform(h.desktop.platform());
    h.model().setSearch("refund");
    const std::vector<std::string> keys = {"b", "a"};
    h.provider->exportCalls.answerAlways(std::string("[\n]"));

    // A typed name without an extension gets the format's.
    h.desktop.answer = h.desktop.file("projects");
    const QFuture<void> run = CSVExporter::exportTable(ExportKind::projects, ExportFileFormat::json, keys, h.model());
    // Changed after exportTable returned but before the run is awaited: an export that read the
    // search late would ask the provider for "changed meanwhile".
    h.model().setSearch("changed meanwhile");
    h.finish(run);
    EXPECT_EQ(h.desktop.asked.back().filter, QStringLiteral("JSON (*.json)"));
    EXPECT_EQ(contents(h.desktop.file("projects.json")), "[\n]");
    EXPECT_EQ(permissionsOf(h.desktop.file("projects.json")), 0600u);
    EXPECT_EQ(h.model().notice(), std::optional<std::string>("Exported projects.json"));

    // The provider was asked with the filter, search and keys of the moment the export began.
    const auto [kind, filter, search, format, rows] = h.provider->exportCalls.arguments(0);
    EXPECT_EQ(kind, ExportKind::projects);
    EXPECT_EQ(filter, h.model().filter());
    EXPECT_EQ(search, "refund");
    EXPECT_EQ(format, ExportFileFormat::json);
    EXPECT_EQ(rows, std::optional(keys));

    // A name the user typed with an extension is kept; an existing file is replaced whole.
    h.desktop.answer = h.desktop.file("mine.txt");
    h.finish(CSVExporter::exportTable(ExportKind::projects, ExportFileFormat::csv, std::nullopt, h.model()));
    // The first run created mine.txt and this one finds it there. Appending would leave the
    // provider's text in it twice, so finding it once shows the replacement.
    h.finish(CSVExporter::exportTable(ExportKind::projects, ExportFileFormat::csv, std::nullopt, h.model()));
    EXPECT_EQ(contents(h.desktop.file("mine.txt")), "[\n]");
    EXPECT_EQ(h.model().notice(), std::optional<std::string>("Exported mine.txt"));
}

// In the first half the desktop's answer is left unset, which stands for a dismissed dialog: it
// was asked once, yet no file appears and the earlier notice stays. In the second half the
// provider throws the cancellation, and since the text is fetched before the dialog opens, no file
// is asked for.
TEST(CSVExporter, SaysNothingWhenTheDialogOrTheCallIsCancelled) {
    ExportHarness h;
    ScopedExportPlatform platform(h.desktop.platform());
    h.model().setNotice("earlier");

    h.provider->exportCalls.answerAlways(std::string("Model\n"));
    h.finish(CSVExporter::exportTable(ExportKind::models, ExportFileFormat::csv, std::nullopt, h.model()));
    EXPECT_EQ(h.desktop.asked.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(h.desktop.database.parent_path()));
    EXPECT_EQ(h.model().notice(), std::optional<std::string>("earlier"));

    ExportHarness cancelled;
    ScopedExportPlatform again(cancelled.desktop.platform());
    cancelled.model().setNotice("earlier");
    cancelled.provider->exportCalls.answerAlways([]() -> std::string { throw core::OperationCancelled(); });
    cancelled.finish(CSVExporter::copySelection(ExportKind::models, {"x"}, cancelled.model()));
    cancelled.finish(CSVExporter::exportTable(ExportKind::models, ExportFileFormat::csv, std::nullopt, cancelled.model()));
    EXPECT_TRUE(cancelled.desktop.asked.empty());
    EXPECT_EQ(cancelled.model().notice(), std::optional<std::string>("earlier"));
}

// A provider error ends the run before the dialog, with its detail "disk full" appended to the
// general sentence; a write error comes after a file was chosen.
TEST(CSVExporter, TellsAProviderFailureOrAFailedWrite) {
    ExportHarness h;
    ScopedExportPlatform platform(h.desktop.platform());
    h.provider->exportCalls.answerAlways([]() -> std::string { throw ProviderError::exportFailed("disk full"); });
    h.finish(CSVExporter::exportTable(ExportKind::daily, ExportFileFormat::json, std::nullopt, h.model()));
    EXPECT_TRUE(h.desktop.asked.empty());
    EXPECT_EQ(h.model().notice(), std::optional<std::string>("The export couldn't be created. disk full"));

    ExportHarness writes;
    ScopedExportPlatform again(writes.desktop.platform());
    writes.provider->exportCalls.answerAlways(std::string("Date\n"));
    // The export doesn't create missing parent folders, so the write fails and the system's error
    // text ends up in the notice.
    writes.desktop.answer = writes.desktop.file("missing-folder/daily.csv");
    writes.finish(CSVExporter::exportTable(ExportKind::daily, ExportFileFormat::csv, std::nullopt, writes.model()));
    EXPECT_EQ(writes.model().notice(), std::optional<std::string>("Couldn't save the file: No such file or directory"));
}

// SQLite keeps recent commits in the -wal file, so overwriting that can lose data just as
// overwriting the main file does. With folder /tmp/x the second spelling is
// /tmp/x/../x/usage.sqlite, which a plain comparison of path texts would let through.
TEST(CSVExporter, RefusesToWriteOverTheDatabaseInUse) {
    ExportHarness h;
    ScopedExportPlatform platform(h.desktop.platform());
    h.provider->exportCalls.answerAlways(std::string("Model\n"));
    const std::string folder = h.desktop.database.parent_path().string();
    for (const std::string name : {"usage.sqlite", "usage.sqlite-wal", "usage.sqlite-shm", "prices.json"}) {
        const std::filesystem::path target = h.desktop.file(name);
        std::ofstream(target) << "precious " << name;
        // Also when the folder is spelled another way.
        for (const std::filesystem::path& chosen : {target, std::filesystem::path(folder + "/../" +
                                                                                   std::filesystem::path(folder).filename().string() +
                                                                                   "/" + name)}) {
            SCOPED_TRACE(chosen.string());
            // Cleared each time round, or the refusal left by the previous path would satisfy the
            // check for this one.
            h.model().setNotice(std::nullopt);
            h.desktop.answer = chosen;
            h.finish(CSVExporter::exportTable(ExportKind::models, ExportFileFormat::csv, std::nullopt, h.model()));
            EXPECT_EQ(contents(target), "precious " + name);
            EXPECT_EQ(h.model().notice(),
                      std::optional<std::string>("Couldn't save the file: That file belongs to the usage database in use."));
        }
    }
    // A name without an extension beside it is no database file.
    h.desktop.answer = h.desktop.file("usage");
    h.finish(CSVExporter::exportTable(ExportKind::models, ExportFileFormat::csv, std::nullopt, h.model()));
    EXPECT_EQ(h.model().notice(), std::optional<std::string>("Exported usage.csv"));
}

TEST(CSVExporter, CopiesTheSelectedRowsAsCSV) {
    ExportHarness h;
    ScopedExportPlatform platform(h.desktop.platform());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    h.provider->exportCalls.answerAlways(std::string("Project,Cost\nb,2\na,1\n"));
    h.finish(CSVExporter::copySelection(ExportKind::projects, {"b", "a"}, h.model()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Project,Cost\nb,2\na,1\n"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 3);
    EXPECT_EQ(h.model().notice(), std::optional<std::string>("Copied"));
    const auto [kind, filter, search, format, rows] = h.provider->exportCalls.arguments(0);
    EXPECT_EQ(format, ExportFileFormat::csv);
    EXPECT_EQ(rows, std::optional(std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(h.desktop.asked.empty());

    // A failed copy leaves the clipboard as the earlier copy set it and reports the error in place
    // of "Copied".
    h.provider->exportCalls.answerAlways([]() -> std::string { throw ProviderError::storage("locked"); });
    h.finish(CSVExporter::copySelection(ExportKind::projects, {"b"}, h.model()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Project,Cost\nb,2\na,1\n"));
    EXPECT_EQ(h.model().notice(), std::optional<std::string>("The usage database could not be read. locked"));
}

// Provider, platform and future live outside the block because they are used after the model is
// gone. No answer is scripted, so the call stays waiting until the model's destruction stops it.
TEST(CSVExporter, AnExportOutlivedByItsModelStopsItsCall) {
    auto provider = std::make_shared<ExportProvider>();
    FakeDesktop desktop;
    ScopedExportPlatform platform(desktop.platform());
    QFuture<void> run;
    {
        AppModel::Setup setup;
        setup.provider = provider;
        ModelHarness harness(std::move(setup));
        run = CSVExporter::exportTable(ExportKind::models, ExportFileFormat::csv, std::nullopt, *harness.model);
        // Without this wait the model could be gone before the provider was called, and no waiting
        // call would have been stopped.
        ASSERT_TRUE(waitUntil([&] { return provider->exportCalls.waiting() == 1; }));
    }
    // The waiting call saw its stop and ended; nothing was asked or written.
    EXPECT_TRUE(waitUntil([&] { return provider->exportCalls.waiting() == 0 && run.isFinished(); }));
    EXPECT_TRUE(desktop.asked.empty());
}

// Asks the real desktop platform, so XDG_DATA_HOME has to be set for the run and QUENDARMETER_DB
// unset until the test sets it.
TEST(CSVExporter, GuardsTheDatabaseOfThisUserInEveryMode) {
    // The database the application opens: under the data folder, or the one QUENDARMETER_DB names.
    const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
    // Order counts when the vectors are compared. The suffixes go on the full file name and
    // prices.json goes beside the database: /srv/meter/other.sqlite gives
    // /srv/meter/other.sqlite-wal and /srv/meter/prices.json.
    const auto expected = [](const std::filesystem::path& database) {
        return std::vector<std::filesystem::path>{database, database.string() + "-wal", database.string() + "-shm",
                                                  database.string() + "-journal", database.parent_path() / "prices.json"};
    };
    EXPECT_EQ(ExportPlatform::desktop().databaseFiles(), expected(data / "QuendarMeter" / "usage.sqlite"));
    ScopedEnvironment moved("QUENDARMETER_DB", "/srv/meter/other.sqlite");
    EXPECT_EQ(ExportPlatform::desktop().databaseFiles(), expected("/srv/meter/other.sqlite"));
}

}  // namespace
}  // namespace quendar::app::test
