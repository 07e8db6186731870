// The General settings pane: its stored choices, the login item, the location warnings, the
// install command of the command-line tool and the time zone.
#include "Components/PlainControls.h"
#include "Settings/GeneralSettingsPane.h"
#include "Settings/SettingsForm.h"
#include "Style/Typography.h"

#include "support/PaneTestSupport.h"
#include "support/RenderToPng.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Checks the General pane with its login entry and stored choices kept apart from the user's own.
// The fixture places the entry in a temporary folder, supplies a fresh defaults suite and a fixed
// time zone, and records the appearances a pane applies; environment() bundles these for each
// pane. A test builds a pane, acts through its controls or methods, then reads its texts, the
// defaults, the file system, the clipboard or the model. Some build a second pane on the same
// fixture to show that a choice was stored and not just displayed. The form section's hairlines
// are tested without the fixture.
class GeneralPaneTest : public ::testing::Test {
protected:
    GeneralPaneTest() : root(folder.path().toStdString()) {}

    // An installed copy under `prefix`, with the tool beside it when asked.
    std::filesystem::path install(const std::filesystem::path& prefix, bool withTool) {
        std::filesystem::create_directories(prefix / "bin");
        if (withTool) {
            const std::filesystem::path tool = prefix / "lib" / "QuendarMeter" / "quendarmeter";
            std::filesystem::create_directories(tool.parent_path());
            std::ofstream(tool) << "#!/bin/sh\n";
            // A file written through a stream gets no execute permission, so it is added here to
            // make the script a program its owner can run.
            std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        }
        // The application file itself is not written, just its bin folder; callers pass this path
        // on through environment().
        return prefix / "bin" / "QuendarMeter";
    }

    // The result holds a pointer to the fixture's defaults and a callback that captures the
    // fixture, so a pane built from it must not outlive the test. The executable path decides the
    // location warnings and the install command, and the home folder need not exist.
    GeneralSettingsPane::Environment environment(std::filesystem::path executable, std::string home = "/home/me") {
        return GeneralSettingsPane::Environment{
            std::move(executable), std::move(home),
            LoginItem(root / "autostart" / "org.quendar.QuendarMeter.desktop", QStringLiteral("/usr/bin/QuendarMeter")),
            &defaults, [this](const QString& appearance) { applied << appearance; }, "Europe/Berlin"};
    }

    // Must stay declared before root: members are initialised in declaration order, and root is
    // read from this folder's path. The folder is deleted together with the fixture.
    QTemporaryDir folder;
    std::filesystem::path root;
    UserDefaults& defaults = freshSuite();
    // Collects the names passed to the appearance callback in order, so a test can see each change
    // and not just the last.
    QStringList applied;
    PaneHarness harness;
};

}  // namespace

// The tray note comes and goes; the hairline above it must go with it, or the group ends in a
// stray line.
TEST(FormSectionTest, AHiddenRowTakesItsHairlineAlong) {
    FormSection section(QStringLiteral("Display"));
    auto* first = new QWidget;
    auto* note = new QWidget;
    section.addRow(first);
    section.addRow(note);
    section.show();
    // Counts the lines that would show whenever the section does, so the result does not depend on
    // whether the section has reached the screen. Each true adds one to the count.
    const auto visibleLines = [&] {
        int count = 0;
        for (HairlineDivider* line : section.findChildren<HairlineDivider*>()) count += line->isVisibleTo(&section);
        return count;
    };
    // Two rows share one line, the one between them; hiding the second row must bring the count to
    // 0, since the first has no line above it.
    EXPECT_EQ(visibleLines(), 1);
    note->hide();
    EXPECT_EQ(visibleLines(), 0);
    note->show();
    EXPECT_EQ(visibleLines(), 1);
}

TEST_F(GeneralPaneTest, StartsOnTheDefaultsAndStoresEachChoice) {
    GeneralSettingsPane pane(*harness.model, nullptr, environment("/usr/bin/QuendarMeter"));
    // The login switch stands where every pane's switches do: after its title, at the trailing edge.
    renderWidget(pane, Appearance::light, QSize(620, 700));
    // Positions exist because the render above laid the pane out at 620 wide; the bound works out
    // at 465.
    EXPECT_TRUE(standsAfterItsTitle(*pane.loginSwitch(), 620 * 3 / 4));
    EXPECT_EQ(pane.appearancePicker()->currentText(), QStringLiteral("Match system"));
    EXPECT_EQ(pane.menuBarPicker()->currentText(), QStringLiteral("Today's cost"));
    // The zone's name comes from the environment, so this text is the same on a machine in another
    // zone.
    EXPECT_EQ(pane.timeZonePicker()->itemText(0), QStringLiteral("Local time (Europe/Berlin)"));
    EXPECT_TRUE(pane.hiddenNote().isEmpty());

    // Choices go by their place in the picker: 3 stores "hidden" and brings up the note, while 1
    // clears it and is what the second pane below reads back as "Month to date".
    pane.chooseMenuBarDisplay(3);
    EXPECT_EQ(defaults.string(QStringLiteral("menuBar.display")), QStringLiteral("hidden"));
    EXPECT_TRUE(pane.hiddenNote().startsWith(QStringLiteral("QuendarMeter keeps running, scanning and sending budget")));
    pane.chooseMenuBarDisplay(1);
    EXPECT_TRUE(pane.hiddenNote().isEmpty());

    // Choosing 2 and then 0 shows that each change is applied at once and in order, while the
    // defaults keep the last one.
    pane.chooseAppearance(2);
    pane.chooseAppearance(0);
    EXPECT_EQ(applied, (QStringList{"dark", "system"}));
    EXPECT_EQ(defaults.string(QStringLiteral("appearance")), QStringLiteral("system"));

    GeneralSettingsPane again(*harness.model, nullptr, environment("/usr/bin/QuendarMeter"));
    EXPECT_EQ(again.menuBarPicker()->currentText(), QStringLiteral("Month to date"));
}

TEST_F(GeneralPaneTest, TurnsTheLoginItemOnAndOff) {
    GeneralSettingsPane pane(*harness.model, nullptr, environment("/usr/bin/QuendarMeter"));
    EXPECT_FALSE(pane.loginSwitch()->isChecked());
    pane.loginSwitch()->click();
    EXPECT_TRUE(pane.loginSwitch()->isChecked());
    // The autostart folder did not exist before the click, so switching on has to create it along
    // with the entry.
    EXPECT_TRUE(std::filesystem::exists(root / "autostart" / "org.quendar.QuendarMeter.desktop"));
    EXPECT_TRUE(pane.loginNote().isEmpty());

    GeneralSettingsPane reopened(*harness.model, nullptr, environment("/usr/bin/QuendarMeter"));
    // This pane never saw the click on the first one, so its switch can be on only because it read
    // the state left behind.
    EXPECT_TRUE(reopened.loginSwitch()->isChecked());
    reopened.loginSwitch()->click();
    EXPECT_FALSE(reopened.loginSwitch()->isChecked());
    EXPECT_FALSE(std::filesystem::exists(root / "autostart" / "org.quendar.QuendarMeter.desktop"));
}

TEST_F(GeneralPaneTest, AFailedLoginChangeSnapsBackAndSaysWhy) {
    // A plain file at the folder's path makes writing the entry fail for any user, which removing
    // permissions would not do for root.
    std::ofstream(root / "autostart") << "a file where the folder should be";
    GeneralSettingsPane pane(*harness.model, nullptr, environment("/usr/bin/QuendarMeter"));
    pane.loginSwitch()->click();
    // After a failed change the switch goes back to off, so it keeps telling whether the entry
    // exists.
    EXPECT_FALSE(pane.loginSwitch()->isChecked());
    const QString note = pane.loginNote();
    // The middle of the note is left unchecked because the temporary folder has another path in
    // each run.
    EXPECT_TRUE(note.startsWith(QStringLiteral("Couldn't change this: The folder "))) << note.toStdString();
    EXPECT_TRUE(note.endsWith(
        QStringLiteral(" Move QuendarMeter to an installed location (/usr, /opt or ~/.local) and try again.")));
}

// Each showing starts as a new pane would: the login switch tells the login item as it is now,
// an error of an earlier showing is gone, and the pickers read what is stored.
TEST_F(GeneralPaneTest, ShownAgainItReadsTheLoginItemAnewAndDropsAnOldError) {
    std::ofstream(root / "autostart") << "a file where the folder should be";
    GeneralSettingsPane pane(*harness.model, nullptr, environment("/usr/bin/QuendarMeter"));
    // The pane still gets its show and hide events, which this test depends on, without a window
    // appearing.
    pane.setAttribute(Qt::WA_DontShowOnScreen);
    pane.show();
    pane.loginSwitch()->click();
    // Without an error here, finding none after the second showing would prove nothing.
    ASSERT_FALSE(pane.loginNote().isEmpty());

    // Meanwhile the folder is mended and the entry made elsewhere; the tray choice changes too.
    std::filesystem::remove(root / "autostart");
    // A separate LoginItem on the same path acts as another program would: the pane is not told of
    // the entry. The blocking file has to be gone first, or this would fail as the click did.
    LoginItem(root / "autostart" / "org.quendar.QuendarMeter.desktop", QStringLiteral("/usr/bin/QuendarMeter")).registerItem();
    defaults.setString(QStringLiteral("menuBar.display"), QStringLiteral("iconOnly"));
    // Calling show() on a visible widget does nothing, so the pane is hidden first to get a new
    // showing.
    pane.hide();
    pane.show();
    EXPECT_TRUE(pane.loginNote().isEmpty());
    EXPECT_TRUE(pane.loginSwitch()->isChecked());
    EXPECT_EQ(pane.menuBarPicker()->currentText(), QStringLiteral("Icon only"));
}

TEST_F(GeneralPaneTest, WarnsOutsideAnInstalledLocation) {
    // ~/.local counts as installed, with "~" being the environment's /home/me and not the home
    // folder of whoever runs the test.
    GeneralSettingsPane installed(*harness.model, nullptr, environment("/home/me/.local/bin/QuendarMeter"));
    EXPECT_EQ(installed.locationWarnings(), 0);
    GeneralSettingsPane downloaded(*harness.model, nullptr, environment("/home/me/Downloads/bin/QuendarMeter"));
    EXPECT_EQ(downloaded.locationWarnings(), 2);
    // The executable is the one that just gave 2 warnings; 0 here shows that a snapshot suppresses
    // them whatever the path.
    PaneHarness snapshot(nullptr, {}, false, true);
    GeneralSettingsPane captured(*snapshot.model, nullptr, environment("/home/me/Downloads/bin/QuendarMeter"));
    EXPECT_EQ(captured.locationWarnings(), 0);
}

TEST_F(GeneralPaneTest, CopiesTheInstallCommandQuoted) {
    // The folder name holds both a space and an apostrophe, the two characters that would break an
    // unquoted or simply quoted shell path.
    const std::filesystem::path executable = install(root / "Work's Disk", true);
    GeneralSettingsPane pane(*harness.model, nullptr, environment(executable));
    // Single quotes protect the space, but an apostrophe cannot stand inside them. It is written
    // by closing the quotes, adding an escaped apostrophe and opening them again, so Work's
    // becomes Work'\''s; the literal below doubles the backslash for C++.
    const std::string expected = "sudo mkdir -p /usr/local/bin && sudo ln -s '" + root.string() +
                                 "/Work'\\''s Disk/lib/QuendarMeter/quendarmeter' /usr/local/bin/quendarmeter";
    EXPECT_EQ(pane.shownCommand().toStdString(), expected);
    EXPECT_TRUE(pane.missingToolText().isEmpty());
    pane.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    EXPECT_EQ(harness.model->notice(), std::optional<std::string>("Copied"));

    // A snapshot shows the usual install's command; the copy still names this copy's tool.
    PaneHarness snapshot(nullptr, {}, false, true);
    GeneralSettingsPane captured(*snapshot.model, nullptr, environment(executable));
    EXPECT_EQ(captured.shownCommand(), QStringLiteral("sudo mkdir -p /usr/local/bin && sudo ln -s "
                                                      "'/usr/local/lib/QuendarMeter/quendarmeter' "
                                                      "/usr/local/bin/quendarmeter"));
    captured.copyInstallCommand();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
}

TEST_F(GeneralPaneTest, SaysWhenTheToolIsMissing) {
    // The bin folder exists but the tool does not, so there is no command to show and the
    // explanation takes its place.
    GeneralSettingsPane pane(*harness.model, nullptr, environment(install(root / "prefix", false)));
    EXPECT_TRUE(pane.shownCommand().isEmpty());
    EXPECT_TRUE(pane.missingToolText().contains(QStringLiteral("doesn't include the command-line tool")));

    // The words between backticks show in the monospaced font, and at the text's size: every line of
    // the section's footer is as tall as the next.
    QTextDocument missing;
    missing.setDefaultFont(Typo::caption());
    missing.setHtml(pane.missingToolText());
    QTextCursor code = missing.find(QStringLiteral("make app"));
    ASSERT_FALSE(code.isNull());
    // A text format can list several families, so the monospaced one is looked for among them and
    // not compared with the whole list.
    EXPECT_TRUE(code.charFormat().fontFamilies().toStringList().contains(Typo::mono().family()));
    FormSection* tool = nullptr;
    // The section is found by its accessible name, so renaming it in the pane would make the
    // assertion below fail.
    for (FormSection* section : pane.findChildren<FormSection*>())
        if (section->accessibleName() == QStringLiteral("Command-line tool")) tool = section;
    ASSERT_NE(tool, nullptr);
    QTextDocument footer;
    // With the caption font as the base, any difference in line height has to come from the
    // footer's own markup.
    footer.setDefaultFont(Typo::caption());
    footer.setHtml(tool->footer());
    footer.setTextWidth(400);
    // Asking for the size makes the document finish its layout, without which the blocks below
    // would have no lines to measure.
    ASSERT_GT(footer.size().height(), 0);  // laid out
    // Heights are kept in rounded tenths, so 14.01 and 14.04 both count as 140 while half a pixel
    // more adds a second member. A size of exactly 1 also rules out a footer with no lines.
    std::set<int> heights;
    for (QTextBlock block = footer.begin(); block.isValid(); block = block.next())
        for (int line = 0; line < block.layout()->lineCount(); ++line)
            heights.insert(static_cast<int>(std::lround(block.layout()->lineAt(line).height() * 10)));
    EXPECT_EQ(heights.size(), 1u);
}

TEST_F(GeneralPaneTest, TimeZoneCommitsAtOnce) {
    GeneralSettingsPane pane(*harness.model, nullptr, environment("/usr/bin/QuendarMeter"));
    // The staged edit differs from the active filter in its projects, so the test can tell whether
    // it survives a time zone choice that skips staging.
    UsageFilter staged;
    staged.projects = {"lab/tidepool"};
    harness.model->stage(staged);
    pane.chooseTimeZone(1);
    EXPECT_EQ(harness.model->filter().timeZone, TimeZoneChoice::utc);
    EXPECT_EQ(harness.model->stagedFilter(), std::nullopt);  // the differing edit is dropped
    EXPECT_EQ(pane.timeZonePicker()->currentText(), QStringLiteral("UTC"));
    // Here the change comes from the model and not from the picker, which must follow it back to
    // its first item.
    harness.model->setFilter(UsageFilter::standard());
    EXPECT_EQ(pane.timeZonePicker()->currentIndex(), 0);
}
