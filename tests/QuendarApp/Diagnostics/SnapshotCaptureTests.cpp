/*
 * Renders small widgets to PNG files and reads them back from disk to check pixel size,
 * resolution, appearance and replacement of an earlier file. Each rendering test makes its own
 * temporary directory and a capture with zero waits, then hands over a widget, a size in points
 * and a file name without its extension. A target folder that does not exist is an error and is
 * not created. The last test is pure arithmetic on where a window goes relative to the pointer and
 * draws nothing.
 */
#include "Diagnostics/SnapshotCapture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <fstream>

#include "support/RenderToPng.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Both waits are zero so that the tests spend no time on pauses.
const SnapshotCapture::Waits kNoWaits {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

// The returned pointer owns the whole tree: the layout is a child of the view, and adding the
// label to that layout makes the view its parent as well.
std::unique_ptr<QWidget> labelled(const QString& text) {
    auto view = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(view.get());
    layout->addWidget(new QLabel(text));
    return view;
}

std::filesystem::path folderOf(const QTemporaryDir& dir) { return dir.path().toStdString(); }

}  // namespace

TEST(SnapshotCapture, WritesTheViewAtTwicePointSizeWith144Dpi) {
    QTemporaryDir dir;
    const SnapshotCapture capture(Appearance::dark, folderOf(dir), kNoWaits);
    // The two captures differ in their last argument as well as in size, and the doubling holds
    // for both: 1440 by 900 becomes 2880 by 1800, and 340 by 520 becomes 680 by 1040.
    capture.window(labelled(QStringLiteral("Overview")), QSize(1440, 900), QStringLiteral("11-session-detail-window"), true);
    capture.window(labelled(QStringLiteral("Menu")), QSize(340, 520), QStringLiteral("13-menu-bar"), false);

    const QImage wide(dir.filePath(QStringLiteral("11-session-detail-window.png")));
    ASSERT_FALSE(wide.isNull());
    EXPECT_EQ(wide.size(), QSize(2880, 1800));
    // PNG stores resolution per metre as a whole number: 144 dots per inch divided by 0.0254 is
    // 5669.29, kept as 5669.
    EXPECT_EQ(wide.dotsPerMeterX(), 5669);
    EXPECT_TRUE(hasVisibleContent(wide));
    // Drawn in the capture's appearance: the dark window colour.
    EXPECT_LT(wide.pixelColor(2, 2).lightness(), 128);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("13-menu-bar.png"))).size(), QSize(680, 1040));
}

TEST(SnapshotCapture, ASecondCaptureOfOneNameReplacesTheFile) {
    QTemporaryDir dir;
    const SnapshotCapture capture(Appearance::light, folderOf(dir), kNoWaits);
    capture.window(labelled(QStringLiteral("first")), QSize(200, 100), QStringLiteral("same"), false);
    // The second view has another size so that the file shows which capture it came from: 300 by
    // 120 points gives 600 by 240 pixels. The count of one then shows that no second file was left
    // beside it.
    capture.window(labelled(QStringLiteral("second")), QSize(300, 120), QStringLiteral("same"), false);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("same.png"))).size(), QSize(600, 240));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(SnapshotCapture, AFolderThatCannotTakeTheFileFailsWithoutWriting) {
    QTemporaryDir dir;
    const std::filesystem::path missing = folderOf(dir) / "no-such-folder";
    const SnapshotCapture capture(Appearance::light, missing, kNoWaits);
    try {
        capture.window(labelled(QStringLiteral("x")), QSize(100, 100), QStringLiteral("01-overview"), true);
        // FAIL returns from the test, so a capture that throws nothing ends here. An exception of
        // another type is not caught below and fails the test as well.
        FAIL() << "no error";
    } catch (const SnapshotCapture::WriteError& error) {
        EXPECT_NE(std::string(error.what()).find("01-overview.png"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    // The encoding error is built directly, to check its text without having to make an encoder
    // fail.
    EXPECT_STREQ(SnapshotCapture::CaptureError(QStringLiteral("12-command-palette")).what(),
                 "Could not encode 12-command-palette as PNG.");
}

// The window starts 40 to the right of the pointer if that start plus half its width stays below
// the screen's right edge. Otherwise it ends 40 to the left: 1200 - 40 - 1440 = -280. The left
// side is not clamped, so negative origins are expected. The vertical position is the screen's
// top, whatever the pointer's height. An empty screen has its edge at 0, so 10 + 40 + 50 does not
// fit and the result is 10 - 40 - 100 = -130.
TEST(SnapshotCapture, PlacesTheWindowBesideThePointer) {
    struct Case {
        QPoint pointer;
        QRect screen;
        QSize size;
        QPoint origin;
    };
    const QRect screen(0, 0, 1920, 1080);
    const Case cases[] = {
        {{100, 500}, screen, {1440, 900}, {140, 0}},          // its first half fits to the right
        {{1200, 500}, screen, {1440, 900}, {-280, 0}},        // 1200 + 40 + 720 is past the edge
        {{1159, 500}, screen, {1440, 900}, {1199, 0}},        // 1159 + 40 + 720 = 1919 still fits
        {{1160, 500}, screen, {1440, 900}, {-320, 0}},        // 1920 is the edge itself
        {{50, 50}, QRect(1920, 200, 1280, 1024), {340, 520}, {90, 200}},  // the screen's top
        {{10, 10}, QRect(), {100, 100}, {-130, 0}},            // no screen at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapshotCapture::originAwayFromPointer(c.pointer, c.screen, c.size), c.origin) << c.pointer.x();
}
