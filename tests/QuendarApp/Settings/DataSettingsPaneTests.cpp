// The Data settings pane over a scripted provider (and, for backups and demo mode, the real live
// and demo providers): what it shows, what it sends, and the status line after each action.
#include "Settings/DataSettingsPane.h"

#include "Components/PlainControls.h"
#include "Components/SymbolButton.h"
#include "Components/ScreenHost.h"
#include "Demo/DemoProvider.h"
#include "Live/LiveProvider.h"
#include "Loading/ScreenStore.h"
#include "Service/DatabaseBackup.h"
#include "Style/Motion.h"

#include "support/PaneTestSupport.h"
#include "support/RenderToPng.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;
using Paths = std::vector<std::filesystem::path>;

namespace {

// Exercises the data settings pane over a scripted provider whose locations, failures and recorded
// calls the tests set and read. The pane gets its dialogs, file reveal, home folder and date from
// a set of callbacks, so no test opens a dialog or depends on the machine's date. A typical test
// opens the pane, clicks a button, calls finish() to let the action end, and then compares the
// recorded calls with the rows and the status line. Three tests bring in the real live or demo
// provider or the real folder dialog, where a scripted one would prove nothing.
class DataPaneTest : public ::testing::Test {
protected:
    DataPaneTest() {
        // Both folders lie under the home that desktop() reports, so they show with "~". A test
        // that needs other locations must change them before it opens the pane.
        harness.provider->locations.logFolders = {"/home/me/.claude/projects", "/home/me/work/logs"};
        harness.provider->locations.databaseURL = "/home/me/.local/share/QuendarMeter/usage.sqlite";
        harness.provider->locations.databaseBytes = 3'400'000;
    }

    // The callbacks capture the fixture and read its members when called, so a test can change the
    // next answer after the pane is built. In return, a pane must not outlive the fixture.
    DataSettingsPane::Desktop desktop() {
        DataSettingsPane::Desktop d;
        d.chooseFolders = [this](QWidget*) { return chosenFolders; };
        d.chooseBackup = [this](QWidget*, const QString& name) {
            proposedNames.push_back(name);
            return chosenBackup;
        };
        d.reveal = [this](const std::filesystem::path& file) { revealed.push_back(file); };
        d.home = [] { return std::string("/home/me"); };
        // A fixed day with one-digit month and day, so the backup name also proves the zero
        // padding: 2025-03-07.
        d.today = [] { return CalendarDay{2025, 3, 7}; };
        return d;
    }

    // Returns after the first locations have arrived. Tests of the state before that, or over
    // another model, build the pane themselves.
    std::unique_ptr<DataSettingsPane> open() {
        auto pane = std::make_unique<DataSettingsPane>(*harness.model, nullptr, desktop());
        EXPECT_TRUE(waitUntil([&] { return pane->locations().has_value(); }));
        return pane;
    }

    // Waits for the pane's latest action, and what the model does after it, to end.
    void finish(const DataSettingsPane& pane) {
        EXPECT_TRUE(waitUntil([&] { return pane.lastTask().isFinished(); }));
        // The task's end is not the end of all work: the model may still react to it, and an
        // expectation read too early would see the state before.
        ManualScheduler::settle();
    }

    // Reads the display text from the list's model, so it works for a pane that was never shown.
    QStringList rows(const DataSettingsPane& pane) {
        QStringList shown;
        QAbstractItemModel* model = pane.folderList()->model();
        for (int row = 0; row < model->rowCount(); ++row) shown << model->index(row, 0).data().toString();
        return shown;
    }

    PaneHarness harness;
    // The answer of the next folder dialog; an empty list stands for a cancelled one.
    Paths chosenFolders;
    // The answer of the next backup dialog; no value stands for a cancelled one.
    std::optional<std::filesystem::path> chosenBackup;
    QStringList proposedNames;
    Paths revealed;
};

}  // namespace

TEST_F(DataPaneTest, ShowsPlaceholdersUntilTheLocationsArrive) {
    harness.provider->edit([](PaneProvider& p) {
        ScanSummary last;
        last.finishedAt = kPaneNow;
        p.locations.lastScan = last;
    });
    // Not built with open(), which would wait until the placeholders are gone.
    DataSettingsPane pane(*harness.model, nullptr, desktop());
    EXPECT_EQ(pane.databasePathText(), QStringLiteral("\u2014"));
    EXPECT_EQ(pane.sizeText(), QStringLiteral("\u2014"));
    // The provider already holds a finished scan, so "Not yet" shows that its answer has not
    // reached the pane.
    EXPECT_EQ(pane.lastScanText(), QStringLiteral("Not yet"));
    EXPECT_TRUE(rows(pane).isEmpty());
    EXPECT_FALSE(pane.copyButton()->isEnabled());
    EXPECT_FALSE(pane.removeButton()->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return pane.locations().has_value(); }));
    EXPECT_EQ(rows(pane), (QStringList{"~/.claude/projects", "~/work/logs"}));
    EXPECT_EQ(pane.databasePathText(), QStringLiteral("~/.local/share/QuendarMeter/usage.sqlite"));
    // Sizes count in decimal units: 3,400,000 bytes are 3.4 MB.
    EXPECT_EQ(pane.sizeText(), QStringLiteral("3.4 MB"));
    // The summary has only its finish time set, and a scan that updated no files reads "Up to
    // date". The time has a narrow no-break space before PM, so an ordinary space would not match.
    EXPECT_EQ(pane.lastScanText(), QStringLiteral("Mar 10, 12:00\u202FPM · Up to date"));
    // Neither folder exists here.
    const QModelIndex first = pane.folderList()->model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::ToolTipRole).toString(),
              QStringLiteral("This folder doesn't exist yet; it will be read once it does."));
    // The demo switch stands where every pane's switches do: after its title, at the trailing edge.
    renderWidget(pane, Appearance::light, QSize(620, 820));
    // The render at 620 wide comes first so that the positions are laid out; the limit passed is
    // 620 * 3 / 4 = 465.
    EXPECT_TRUE(standsAfterItsTitle(*pane.demoSwitch(), 620 * 3 / 4));
}

// Only a folder is read: a file saved as a log folder (the tool takes any path) is flagged too.
TEST_F(DataPaneTest, FlagsEveryFolderThatIsNoFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::create_directory(root / "logs");
    QFile file(QString::fromStdString((root / "usage.jsonl").string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // One real folder, one file and one missing path, in the order of the tips below. The real
    // folder must have an empty tip.
    harness.provider->locations.logFolders = {root / "logs", root / "usage.jsonl", root / "gone"};
    auto pane = open();
    QAbstractItemModel* rows = pane->folderList()->model();
    const QString tips[] = {QString(), QStringLiteral("This is a file, not a folder; add the folder that holds the logs."),
                            QStringLiteral("This folder doesn't exist yet; it will be read once it does.")};
    for (int row = 0; row < 3; ++row) EXPECT_EQ(rows->index(row, 0).data(Qt::ToolTipRole).toString(), tips[row]) << row;
}

TEST_F(DataPaneTest, CopiesThePathAsShownWithWholeHomeComponentsOnly) {
    // This path begins with the text "/home/me" but is not inside that folder. A plain prefix test
    // would shorten it to "~2/usage.sqlite".
    harness.provider->locations.databaseURL = "/home/me2/usage.sqlite";
    auto pane = open();
    EXPECT_EQ(pane->databasePathText(), QStringLiteral("/home/me2/usage.sqlite"));
    pane->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/home/me2/usage.sqlite"));
    EXPECT_EQ(harness.model->notice(), std::optional<std::string>("Copied"));
    EXPECT_EQ(pane->message(), std::optional<std::string>("Database path copied."));
}

TEST_F(DataPaneTest, ShownAgainItDropsTheStatusLineAndTheChosenFolder) {
    auto pane = open();
    // The widget still gets its show and hide events, which the reset depends on, but no window
    // appears.
    pane->setAttribute(Qt::WA_DontShowOnScreen);
    pane->show();
    pane->copyButton()->click();
    // A current row is what enables the remove button, so the reset has to drop the row too and
    // not only the message.
    pane->folderList()->setCurrentIndex(pane->folderList()->model()->index(0, 0));
    ASSERT_TRUE(pane->message().has_value());
    ASSERT_TRUE(pane->removeButton()->isEnabled());
    pane->hide();
    pane->show();
    // Checked with no return to the event loop since show(), so the reset may not wait for the
    // reload.
    EXPECT_EQ(pane->message(), std::nullopt);
    EXPECT_FALSE(pane->statusLine()->isVisible());
    EXPECT_FALSE(pane->removeButton()->isEnabled());
}

TEST_F(DataPaneTest, AddsOnlyNewFoldersAndRestartsScanning) {
    auto pane = open();
    // The first folder is already listed and the second is new: the saved list keeps its order,
    // gains only "/srv/logs" at the end and holds no duplicate.
    chosenFolders = {"/home/me/work/logs", "/srv/logs"};
    pane->addButton()->click();
    finish(*pane);
    const auto saved = harness.provider->read(harness.provider->savedFolders);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (Paths{"/home/me/.claude/projects", "/home/me/work/logs", "/srv/logs"}));
    // One scan was started, and false marks it as an ordinary one; the full scan button sends
    // true.
    EXPECT_EQ(harness.provider->read(harness.provider->scans), std::vector<bool>{false});
    EXPECT_EQ(rows(*pane).size(), 3);
    EXPECT_EQ(pane->message(), std::nullopt);

    // Only listed folders: the same list is saved again.
    chosenFolders = {"/srv/logs"};
    pane->addButton()->click();
    finish(*pane);
    EXPECT_EQ(harness.provider->read(harness.provider->savedFolders).back(), saved[0]);

    chosenFolders = {};  // cancelled
    pane->addButton()->click();
    // No finish() here, as a cancelled dialog starts no action. The count stays at two: the first
    // save and the repeated one.
    EXPECT_EQ(harness.provider->read(harness.provider->savedFolders).size(), 2u);
}

TEST_F(DataPaneTest, ASecondEditStartsFromTheListLastSent) {
    auto pane = open();
    // Keeps the saves unanswered, so the three edits below are all made before the pane learns the
    // outcome of the first.
    harness.provider->edit([](PaneProvider& p) { p.holdFolderSaves = true; });
    chosenFolders = {"/srv/a"};
    pane->addButton()->click();
    chosenFolders = {"/srv/b"};
    pane->addButton()->click();
    // The row is chosen by its real path, not by the "~" text on show.
    pane->selectFolder("/home/me/work/logs");  // still shown while the saves are under way
    pane->removeButton()->click();
    // Lets the held saves go; finish() would otherwise wait in vain for the latest one.
    harness.provider->releaseFolderSaves();
    finish(*pane);

    const auto saved = harness.provider->read(harness.provider->savedFolders);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0], (Paths{"/home/me/.claude/projects", "/home/me/work/logs", "/srv/a"}));
    // The second list contains "/srv/a" although its save had not been answered. Had the edit
    // started from the rows on show, this save would have dropped that folder again.
    EXPECT_EQ(saved[1], (Paths{"/home/me/.claude/projects", "/home/me/work/logs", "/srv/a", "/srv/b"}));
    EXPECT_EQ(saved[2], (Paths{"/home/me/.claude/projects", "/srv/a", "/srv/b"}));
    EXPECT_EQ(rows(*pane), (QStringList{"~/.claude/projects", "/srv/a", "/srv/b"}));
    // The removed folder was the chosen one, so nothing is left for the button to act on.
    EXPECT_FALSE(pane->removeButton()->isEnabled());
}

TEST_F(DataPaneTest, AFailedFolderSaveSaysSoAndShowsWhatIsHeld) {
    auto pane = open();
    harness.provider->edit([](PaneProvider& p) { p.failFolders = true; });
    pane->selectFolder("/home/me/work/logs");
    EXPECT_TRUE(pane->removeButton()->isEnabled());
    pane->removeButton()->click();
    finish(*pane);
    EXPECT_EQ(pane->message(),
              std::optional<std::string>("Couldn't update folders: The setting couldn't be saved. folders refused"));
    // Scanning restarts only after a list was really saved, so a refused one starts no scan.
    EXPECT_TRUE(harness.provider->read(harness.provider->scans).empty());
    // The folder that should have gone is still listed, because the provider still holds it.
    EXPECT_EQ(rows(*pane).size(), 2);

    // The next success clears the line.
    harness.provider->edit([](PaneProvider& p) { p.failFolders = false; });
    chosenFolders = {"/srv/c"};
    pane->addButton()->click();
    finish(*pane);
    EXPECT_EQ(pane->message(), std::nullopt);
}

TEST_F(DataPaneTest, BacksUpUnderTheDatedName) {
    auto pane = open();
    // Differs from the proposed name on purpose: the message must name the file that was chosen.
    chosenBackup = "/tmp/x.sqlite";
    pane->backupButton()->click();
    finish(*pane);
    EXPECT_EQ(proposedNames, QStringList{"QuendarMeter backup 2025-03-07.sqlite"});
    EXPECT_EQ(harness.provider->read(harness.provider->backups), Paths{"/tmp/x.sqlite"});
    EXPECT_EQ(pane->message(), std::optional<std::string>("Backed up to x.sqlite."));

    harness.provider->edit([](PaneProvider& p) { p.failBackup = true; });
    pane->backupButton()->click();
    finish(*pane);
    EXPECT_EQ(pane->message(), std::optional<std::string>("Backup failed: The usage database could not be read. disk full"));

    chosenBackup.reset();  // cancelled
    pane->backupButton()->click();
    // The provider records failed attempts too, so the two entries are the success and the
    // failure; the cancelled dialog adds none.
    EXPECT_EQ(harness.provider->read(harness.provider->backups).size(), 2u);
}

TEST_F(DataPaneTest, AnOutcomeBelowTheFoldIsScrolledIntoView) {
    auto pane = open();
    pane->setAttribute(Qt::WA_DontShowOnScreen);
    // Low enough that the status line lies below the visible part, which the test needs in order
    // to prove any scrolling.
    pane->resize(620, 300);
    pane->show();
    ManualScheduler::settle();
    // Makes sure that the pane starts at the top, so a line in view later got there by scrolling.
    ASSERT_EQ(pane->verticalScrollBar()->value(), 0);
    harness.provider->edit([](PaneProvider& p) { p.failBackup = true; });
    chosenBackup = "/tmp/x.sqlite";
    pane->backupButton()->click();
    finish(*pane);
    ASSERT_TRUE(pane->message().has_value());
    // The line's rectangle is put into viewport coordinates and must lie wholly inside, so a
    // half-visible message does not count. It is polled because the scroll may follow the message.
    EXPECT_TRUE(waitUntil([&] {
        const QRect line(pane->statusLine()->mapTo(pane->viewport(), QPoint(0, 0)), pane->statusLine()->size());
        return pane->viewport()->rect().contains(line);
    })) << "the failure is out of sight";
}

TEST_F(DataPaneTest, RefusesABackupOntoTheLiveDatabase) {
    QTemporaryDir folder;
    const std::filesystem::path database = std::filesystem::path(folder.path().toStdString()) / "usage.sqlite";
    LiveProvider::Options options;
    options.databaseURL = database;
    // Uses the real provider with its own settings suite and a database in a temporary folder, as
    // the refusal has to be proved on real files.
    auto live = std::make_shared<LiveProvider>(LiveSettingsStore(freshSuite()), options);
    PaneHarness liveHarness(live);
    DataSettingsPane pane(*liveHarness.model, nullptr, desktop());
    ASSERT_TRUE(waitUntil([&] { return pane.locations().has_value(); }));
    // SQLite keeps its write-ahead log and shared memory in files named after the database with
    // these endings. Writing a backup over one of them could harm the open database as much as
    // writing over the main file.
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        chosenBackup = database.string() + suffix;
        pane.backUp();
        finish(pane);
        EXPECT_EQ(pane.message(), std::optional<std::string>("Backup failed: The usage database could not be read. " +
                                                             std::string(quendar::core::DatabaseBackup::protectedMessage)))
            << suffix;
    }
    // The same folder with another name is accepted, so it is the three file names that are
    // refused and not the place.
    chosenBackup = database.parent_path() / "copy.sqlite";
    pane.backUp();
    finish(pane);
    EXPECT_EQ(pane.message(), std::optional<std::string>("Backed up to copy.sqlite."));
    EXPECT_TRUE(std::filesystem::exists(*chosenBackup));
}

TEST_F(DataPaneTest, CleansUpAndReports) {
    auto pane = open();
    harness.provider->removedEntries = 1234;
    pane->cleanUpButton()->click();
    // Read before finish(), so the button must go off within the click; this keeps a second
    // clean-up from starting beside the first.
    EXPECT_FALSE(pane->cleanUpButton()->isEnabled());  // until the clean-up ends
    finish(*pane);
    EXPECT_EQ(pane->message(), std::optional<std::string>("Removed 1234 tracking entries for log files that no longer "
                                                          "exist. Usage history is kept."));
    EXPECT_TRUE(pane->cleanUpButton()->isEnabled());

    harness.provider->edit([](PaneProvider& p) { p.failCleanUp = true; });
    pane->cleanUp();
    finish(*pane);
    EXPECT_EQ(pane->message(), std::optional<std::string>("Clean-up failed: The usage database could not be read. locked"));
}

TEST_F(DataPaneTest, ScansAreOffWhileOneRuns) {
    auto pane = open();
    // The scan state is set on the model and not by a button of the pane, so the buttons must
    // follow any scan. They are read without a wait, so the change has to reach them at once.
    harness.model->setScan(ScanState::running(ScanProgress{1, 2, 3, 4}));
    EXPECT_FALSE(pane->scanButton()->isEnabled());
    EXPECT_FALSE(pane->fullScanButton()->isEnabled());
    harness.model->setScan(ScanState::idle());
    pane->fullScanButton()->click();
    finish(*pane);
    EXPECT_EQ(harness.provider->read(harness.provider->scans), std::vector<bool>{true});
}

// The toolbar's scans, the folder watcher's and the tool's are not the pane's: the last scan, the size
// and the folders it shows still follow them, at once while shown and when shown again.
TEST_F(DataPaneTest, FollowsScansAndFoldersItDidNotChange) {
    auto pane = open();
    pane->show();
    harness.provider->edit([](PaneProvider& p) {
        ScanSummary last;
        last.updatedFiles = 1;
        last.turnsAdded = 1;
        last.finishedAt = kPaneNow;
        p.locations.lastScan = last;
        p.locations.databaseBytes = 5'000'000;
    });
    // The step from running to idle is what tells the pane that a scan has ended and that its
    // locations are out of date.
    harness.model->setScan(ScanState::running());
    harness.model->setScan(ScanState::idle());
    EXPECT_TRUE(waitUntil([&] { return pane->sizeText() == QStringLiteral("5 MB"); })) << pane->sizeText().toStdString();
    EXPECT_EQ(pane->lastScanText(), QStringLiteral("Mar 10, 12:00\u202FPM · 1 updated file, 1 turns"));

    harness.provider->edit([](PaneProvider& p) { p.locations.databaseBytes = 6'000'000; });
    // Raised with no scan around it, so a change of data alone must also make the pane read again.
    harness.model->raiseDataVersion();
    EXPECT_TRUE(waitUntil([&] { return pane->sizeText() == QStringLiteral("6 MB"); })) << pane->sizeText().toStdString();

    // The tool saved other folders while the window was closed.
    pane->hide();
    harness.provider->edit([](PaneProvider& p) { p.locations.logFolders = {"/srv/logs"}; });
    pane->show();
    EXPECT_TRUE(waitUntil([&] { return rows(*pane) == QStringList{"/srv/logs"}; })) << rows(*pane).join(',').toStdString();
}

TEST_F(DataPaneTest, AFailedReloadKeepsTheRows) {
    auto pane = open();
    harness.provider->edit([](PaneProvider& p) { p.failLocations = true; });
    pane->reload();
    ASSERT_TRUE(waitUntil([&] { return pane->message().has_value(); }));
    EXPECT_EQ(pane->message(),
              std::optional<std::string>("Couldn't read data settings: The usage database could not be read. "
                                         "locations unreadable"));
    // The two rows come from the first read: a failed one adds its message but does not empty the
    // list.
    EXPECT_EQ(rows(*pane).size(), 2);
}

TEST_F(DataPaneTest, RevealsTheFolderWhileTheDatabaseIsMissing) {
    auto pane = open();
    // No file exists at the seeded database path, so its parent folder is handed over instead.
    pane->revealButton()->click();
    EXPECT_EQ(revealed, Paths{"/home/me/.local/share/QuendarMeter"});
}

TEST_F(DataPaneTest, DemoModeSwitchesTheProviderAndTheShownScreen) {
    // Turns animation off before the screen host is built, so the change of screen does not depend
    // on timing.
    Motion::setReduceMotionOverride(true);
    auto demo = std::make_shared<DemoProvider>(kPaneNow, true);
    auto live = std::make_shared<PaneProvider>();
    live->locations = harness.provider->locations;
    // The return type is written out because the branches return pointers to different types,
    // which a lambda cannot deduce. Both providers are captured by value and so live as long as
    // the factory.
    PaneHarness switching(live, [demo, live](bool on) -> std::shared_ptr<DashboardProviding> {
        if (on) return demo;
        return live;
    });
    // Keeps the overview on show over the same model, so the test can see it load from the new
    // provider.
    ScreenHost host(*switching.model, Screen::overview);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    DataSettingsPane pane(*switching.model, nullptr, desktop());
    ASSERT_TRUE(waitUntil([&] { return pane.locations().has_value(); }));
    EXPECT_EQ(pane.demoFooter(), QStringLiteral("Show generated sample data instead of your own usage."));

    pane.demoSwitch()->click();
    finish(pane);
    EXPECT_TRUE(switching.model->isDemo());
    EXPECT_TRUE(pane.demoSwitch()->isChecked());
    // The overview shows the sample data without a click.
    EXPECT_TRUE(waitUntil([&] { return switching.model->screens().overview().hasValue(); }));
    // Backup, reveal and clean-up act on the user's own files, so they are off for sample data;
    // scanning and copying the path stay available.
    EXPECT_FALSE(pane.backupButton()->isEnabled());
    EXPECT_FALSE(pane.revealButton()->isEnabled());
    EXPECT_FALSE(pane.cleanUpButton()->isEnabled());
    EXPECT_TRUE(pane.scanButton()->isEnabled());
    EXPECT_TRUE(pane.copyButton()->isEnabled());
    EXPECT_EQ(pane.cleanUpFooter(), QStringLiteral("Demo data tracks no log files, so there is nothing to clean up."));
    EXPECT_FALSE(pane.databaseFooter().isEmpty());
    // Compares with the demo provider's own answer, as the locations may arrive after the switch
    // itself is done.
    EXPECT_TRUE(waitUntil([&] { return pane.locations() == demo->dataLocations({}); }));

    pane.demoSwitch()->click();
    finish(pane);
    EXPECT_FALSE(switching.model->isDemo());
    // Waits for the live locations to return in full, so no demo value may stay behind.
    EXPECT_TRUE(waitUntil([&] { return pane.locations() == live->read(live->locations); }));
}

TEST_F(DataPaneTest, WithoutAFactoryTheSwitchSnapsBack) {
    auto pane = open();
    // The click checks the box at once, but this harness was given no factory for a demo provider.
    // The model therefore stays live, and the box has to go back to match it.
    pane->demoSwitch()->click();
    finish(*pane);
    EXPECT_FALSE(harness.model->isDemo());
    EXPECT_FALSE(pane->demoSwitch()->isChecked());
}

TEST_F(DataPaneTest, FolderDialogTakesSeveralFolders) {
    // Created without a parent, so the test owns the dialog and must delete it.
    std::unique_ptr<QFileDialog> dialog(DataSettingsPane::folderDialog(nullptr));
    // Only Qt's own dialog has child views whose selection mode can be set; a native one would
    // offer none to find below.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Add"));
    const QList<QAbstractItemView*> views = dialog->findChildren<QAbstractItemView*>(QStringLiteral("listView"));
    // Without this check, an empty result would let the loop below pass without testing anything.
    ASSERT_FALSE(views.isEmpty());
    for (QAbstractItemView* view : views) EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
}
