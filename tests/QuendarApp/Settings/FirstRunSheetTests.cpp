// The first-run welcome card: where it says the database lives, its keys and buttons, its points.
#include "Settings/FirstRunSheet.h"

#include "Components/TextLine.h"

#include "support/PaneTestSupport.h"
#include "support/RenderToPng.h"

#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

// Exercises the welcome card by itself: the folder phrase it is handed, its keys and buttons, its
// three points and the fill of its start button. The card takes the phrase ready-made, so the
// function that builds it is checked alone and the other tests pass a literal. Each card is built
// on a fresh PaneHarness, whose model it acts on and whose defaults and provider show what a press
// did. The key and button tests read signals and those records, while the last two render the card
// before measuring it.
TEST(FirstRunSheetTest, NamesTheDataFolder) {
    EXPECT_EQ(FirstRunSheet::dataFolderText("/home/me/.local/share/QuendarMeter", "/home/me"),
              QStringLiteral("your data folder (~/.local/share/QuendarMeter)"));
    // A trailing slash is dropped, so both spellings of the folder give the same phrase.
    EXPECT_EQ(FirstRunSheet::dataFolderText("/home/me/.local/share/QuendarMeter/", "/home/me"),
              QStringLiteral("your data folder (~/.local/share/QuendarMeter)"));
    EXPECT_EQ(FirstRunSheet::dataFolderText("/home/me/data/QuendarMeter", "/home/me"),
              QStringLiteral("your data folder (~/data/QuendarMeter)"));
    // A path outside the home folder has no "~" form and is shown whole.
    EXPECT_EQ(FirstRunSheet::dataFolderText("/srv/usage", "/home/me"), QStringLiteral("your data folder (/srv/usage)"));
}

TEST(FirstRunSheetTest, ReturnStartsScanningAndCtrlQQuits) {
    PaneHarness harness;
    FirstRunSheet sheet(*harness.model, QStringLiteral("your data folder (~/.local/share/QuendarMeter)"));
    QSignalSpy quit(&sheet, &FirstRunSheet::quitRequested);
    // Ctrl+Q and the Quit button both end in quitRequested, so the same spy counts 1 after the key
    // and 2 after the click.
    QTest::keyClick(&sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
    sheet.quitButton()->click();
    EXPECT_EQ(quit.count(), 2);

    EXPECT_TRUE(sheet.startButton()->isDefault());
    // The key goes to the sheet and not to the button, so Return has to start the scan without the
    // button holding the focus.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(harness.defaults.boolean(QStringLiteral("quendarmeter.firstRunCompleted")), true);
    EXPECT_FALSE(harness.model->isFirstRunPresented());
    // The scan reaches the provider some time after the key press, so the first record is waited
    // for before the whole list is compared: exactly one scan, recorded as false.
    EXPECT_TRUE(waitUntil([&] { return !harness.provider->read(harness.provider->scans).empty(); }));
    EXPECT_EQ(harness.provider->read(harness.provider->scans), std::vector<bool>{false});
}

TEST(FirstRunSheetTest, TabStaysOnTheCardAndReturnPressesTheButtonItIsOn) {
    PaneHarness harness;
    QWidget window;  // the dimmed main window behind the card, with controls of its own
    // This button belongs to the same window as the card, so ordinary Tab handling could reach it
    // from the card's last button.
    auto* behind = new QPushButton(QStringLiteral("Behind"), &window);
    auto* sheet = new FirstRunSheet(*harness.model, QStringLiteral("your data folder (~/x)"), &window);
    QSignalSpy quit(sheet, &FirstRunSheet::quitRequested);
    QSignalSpy started(sheet->startButton(), &QPushButton::clicked);
    sheet->startButton()->setFocus();
    QTest::keyClick(sheet->startButton(), Qt::Key_Tab);
    // The window is never shown, so the application has no focus widget to ask; the window itself
    // still remembers which child last took the focus.
    EXPECT_EQ(window.focusWidget(), sheet->quitButton());
    QTest::keyClick(sheet->quitButton(), Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), sheet->startButton()) << "focus left the card for the window behind it";
    QTest::keyClick(sheet->startButton(), Qt::Key_Backtab);
    EXPECT_EQ(window.focusWidget(), sheet->quitButton());
    EXPECT_NE(window.focusWidget(), behind);

    // Quit holds the focus while Start is the default button, so Return must press Quit and leave
    // Start unclicked.
    QTest::keyClick(sheet->quitButton(), Qt::Key_Return);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(started.count(), 0) << "Return on Quit started the scan";
}

TEST(FirstRunSheetTest, EachPointIsReadAsOneAndWrapsInTheCard) {
    PaneHarness harness;
    FirstRunSheet sheet(*harness.model, QStringLiteral("your data folder (~/.local/share/QuendarMeter)"));
    const auto [light, dark] = renderBoth(sheet, QStringLiteral("first-run-sheet"), QSize(FirstRunSheet::sheetWidth, -1));
    EXPECT_TRUE(hasVisibleContent(light));
    EXPECT_TRUE(hasVisibleContent(dark));
    EXPECT_EQ(sheet.width(), FirstRunSheet::sheetWidth);

    const QList<QWidget*> points = sheet.points();
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[1]->accessibleName(), QStringLiteral("Nothing leaves this computer"));
    // Title and detail sit on one widget as its name and description, which lets assistive
    // technology read the point as a single item.
    EXPECT_EQ(points[1]->accessibleDescription(),
              QStringLiteral("QuendarMeter makes no network requests. The database lives in your data folder "
                             "(~/.local/share/QuendarMeter)."));
    // The longest detail takes more than one line instead of leaving the card.
    for (QWidget* point : points) EXPECT_LE(point->geometry().right(), sheet.width() - 28);
    // The bound is measured in the point's own font, so it holds whatever font the machine
    // supplies.
    EXPECT_GT(points[0]->height(), 3 * QFontMetrics(points[0]->font()).height());
    // Nothing is cut off at the foot: the quit button lies inside the sheet.
    EXPECT_LE(sheet.quitButton()->geometry().bottom(), sheet.height());

    // Each wrapped text is as tall as its width needs, at any pixel ratio: its last line is whole.
    sheet.resize(FirstRunSheet::sheetWidth, sheet.heightForWidth(FirstRunSheet::sheetWidth));
    // Activating the layout applies the new size at once; otherwise the heights read below could
    // still belong to the earlier size.
    sheet.layout()->activate();
    for (WrappingText* text : sheet.findChildren<WrappingText*>()) {
        EXPECT_TRUE(text->hasHeightForWidth());
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    }
}


TEST(FirstRunSheetTest, StartScanningIsFilledWithTheAccentOfEachAppearance) {
    PaneHarness harness;
    FirstRunSheet sheet(*harness.model, QStringLiteral("your data folder (~/x)"));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // One sheet is rendered in both appearances, so its fill has to follow the change and not
        // keep the first colour.
        const QImage image = renderWidget(sheet, appearance);
        // Near the button's leading edge, clear of its centred title.
        const QPointF inside = sheet.startButton()->mapTo(&sheet, QPointF(12, sheet.startButton()->height() / 2.0));
        // The sample point was mapped from the button's coordinates to the sheet's, because the
        // image shows the whole sheet.
        EXPECT_EQ(pixelAt(image, inside).rgb(), Palette::accent.resolve(appearance).rgb()) << int(appearance);
    }
}
