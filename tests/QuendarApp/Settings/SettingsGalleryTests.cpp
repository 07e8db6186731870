// Renders the settings panes and the scan control in their states, light and dark, so a developer
// can look at them (QM_RENDER_DIR); the test checks only that each draws.
#include "Demo/DemoProvider.h"
#include "Settings/DataSettingsPane.h"
#include "Settings/GeneralSettingsPane.h"
#include "Settings/PricingSettingsPane.h"
#include "Settings/ScanControl.h"

#include "support/PaneTestSupport.h"
#include "support/RenderToPng.h"

#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// renderBoth draws the widget once in light and once in dark, and each picture is checked on its
// own, so a failure names the state through the same name the picture carries. Without a size
// argument an invalid QSize is handed on to renderBoth.
void renderAndCheck(QWidget& widget, const QString& name, QSize size = {}) {
    const auto [light, dark] = renderBoth(widget, name, size);
    EXPECT_TRUE(hasVisibleContent(light)) << name.toStdString();
    EXPECT_TRUE(hasVisibleContent(dark)) << name.toStdString();
}

}  // namespace

// One control serves all four pictures and is never told its state directly: each setScan on the
// model has to reach it before the next picture is drawn.
TEST(SettingsGalleryTest, ScanControl) {
    PaneHarness harness;
    ScanControl control(*harness.model);
    renderAndCheck(control, QStringLiteral("scan-control-idle"));
    // The four numbers are files done, files in total, bytes done, bytes in total. The bytes
    // decide the share, so the picture shows 50 / 200 = 25%, not 9 / 10 = 90%.
    harness.model->setScan(ScanState::running(ScanProgress{9, 10, 50, 200}));
    renderAndCheck(control, QStringLiteral("scan-control-running"));
    ScanSummary summary;
    summary.newFiles = 2;
    summary.turnsAdded = 1234;
    summary.finishedAt = kPaneNow;
    harness.model->setScan(ScanState::finished(summary));
    renderAndCheck(control, QStringLiteral("scan-control-finished"));
    harness.model->setScan(ScanState::failed("disk gone"));
    renderAndCheck(control, QStringLiteral("scan-control-failed"));
}

TEST(SettingsGalleryTest, DataPane) {
    PaneHarness harness;
    // The provider's locations are filled before the pane is built, since the pane gets them from
    // there. The first folder belongs to whoever runs the test, the second is a fixed path.
    harness.provider->locations.logFolders = {QDir::homePath().toStdString(), "/home/me/.claude/projects"};
    harness.provider->locations.databaseURL = "/home/me/.local/share/QuendarMeter/usage.sqlite";
    harness.provider->locations.databaseBytes = 48'300'000;
    ScanSummary last;
    last.newFiles = 3;
    last.turnsAdded = 1234;
    last.finishedAt = kPaneNow;
    harness.provider->locations.lastScan = last;
    DataSettingsPane pane(*harness.model);
    waitUntil([&] { return pane.locations().has_value(); });
    // Set before cleanUp, which needs the provider's count for its result; the picture is drawn
    // only once the pane has a message to show.
    harness.provider->removedEntries = 12;
    pane.cleanUp();
    waitUntil([&] { return pane.message().has_value(); });
    renderAndCheck(pane, QStringLiteral("settings-data"), QSize(620, 760));
}

// A DemoProvider takes the place of the harness's own provider, so the locations come from it and
// the test sets none.
TEST(SettingsGalleryTest, DataPaneInDemoMode) {
    PaneHarness harness(std::make_shared<DemoProvider>(kPaneNow, true), {}, true);
    DataSettingsPane pane(*harness.model);
    waitUntil([&] { return pane.locations().has_value(); });
    renderAndCheck(pane, QStringLiteral("settings-data-demo"), QSize(620, 820));
}

TEST(SettingsGalleryTest, PricingPane) {
    PaneHarness harness;
    // Five rates follow the id and the pattern. In each row the third is a tenth of the first, the
    // fourth 1.25 times it and the fifth twice it: 15 gives 1.5, 18.75 and 30. The mix of whole
    // and fractional rates shows how the columns line up.
    harness.provider->book = {{PriceEntry{Uuid::random(), "claude-opus-4", 15, 75, 1.5, 18.75, 30},
                               PriceEntry{Uuid::random(), "claude-sonnet-4", 3, 15, 0.3, 3.75, 6},
                               PriceEntry{Uuid::random(), "haiku", 0.8, 4, 0.08, 1, 1.6}},
                              "January 2026", std::nullopt};
    PricingSettingsPane pane(*harness.model);
    pane.setAttribute(Qt::WA_DontShowOnScreen);
    pane.show();  // the prices are read when the pane shows
    // A finished task alone does not prove that prices came in, because a default QFuture also
    // counts as finished; the wait therefore asks for entries too.
    waitUntil([&] { return pane.lastTask().isFinished() && !pane.entries().empty(); });
    renderAndCheck(pane, QStringLiteral("settings-pricing"), QSize(620, 520));
    // Turned on only after the first picture, so the pane keeps its loaded rows and the second
    // picture shows them together with the message of the failed reset.
    harness.provider->failPriceReset = true;
    pane.reset();
    waitUntil([&] { return pane.lastTask().isFinished() && pane.message().has_value(); });
    renderAndCheck(pane, QStringLiteral("settings-pricing-error"), QSize(620, 520));
}

TEST(SettingsGalleryTest, GeneralPane) {
    PaneHarness harness;
    QTemporaryDir folder;
    const std::filesystem::path prefix = folder.path().toStdString();
    // The paths, the login item, the defaults and the time zone are all handed in, so the pane
    // does not depend on the developer's own autostart folder or stored choices. The login item's
    // file lies under the temporary folder.
    GeneralSettingsPane::Environment environment{
        "/home/me/Downloads/QuendarMeter/bin/QuendarMeter", "/home/me",
        LoginItem(prefix / "autostart" / "org.quendar.QuendarMeter.desktop", QStringLiteral("/usr/bin/QuendarMeter")),
        &freshSuite(), {}, "Europe/Berlin"};
    GeneralSettingsPane pane(*harness.model, nullptr, environment);
    // Index 3 is the "hidden" choice of GeneralChoices.
    pane.chooseMenuBarDisplay(3);
    renderAndCheck(pane, QStringLiteral("settings-general"), QSize(620, 760));

    // Installed with the tool beside it; the autostart folder cannot be written.
    const std::filesystem::path tool = prefix / "opt" / "lib" / "QuendarMeter" / "quendarmeter";
    std::filesystem::create_directories(tool.parent_path());
    std::ofstream(tool) << "#!/bin/sh\n";
    // The tool counts as present only when it exists and is executable, so the permission is set
    // before the pane is built.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(prefix / "blocked");
    // A plain file takes the name of the folder the login item needs. No folder can be made there,
    // whoever runs the test, which removing write permission would not ensure for root.
    std::ofstream(prefix / "blocked" / "autostart") << "";
    GeneralSettingsPane::Environment installed{
        prefix / "opt" / "bin" / "QuendarMeter", "/home/me",
        LoginItem(prefix / "blocked" / "autostart" / "org.quendar.QuendarMeter.desktop",
                  QStringLiteral("/usr/bin/QuendarMeter")),
        &freshSuite(), {}, "Europe/Berlin"};
    GeneralSettingsPane withTool(*harness.model, nullptr, installed);
    // Turning the login item on has to fail here, and the picture that follows shows the pane
    // after that failure.
    withTool.setLaunchAtLogin(true);
    renderAndCheck(withTool, QStringLiteral("settings-general-installed"), QSize(620, 760));
}
