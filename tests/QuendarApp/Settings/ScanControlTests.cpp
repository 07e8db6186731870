// The toolbar's scan control in each state of the model's scan, and its button.
#include "Components/TextLine.h"
#include "Settings/ScanControl.h"

#include "support/PaneTestSupport.h"

#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

TEST(ScanControlTest, ShowsEachStateOfTheScan) {
    PaneHarness harness;
    ScanControl control(*harness.model);
    control.setAttribute(Qt::WA_DontShowOnScreen);
    control.show();
    EXPECT_EQ(control.statusText(), QString());  // idle: the button alone
    EXPECT_TRUE(control.scanButton()->isEnabled());
    EXPECT_EQ(control.scanButton()->toolTip(),
              plainToolTip(QStringLiteral("Scan log folders for new usage (Ctrl+R)")));

    harness.model->setScan(ScanState::running());
    EXPECT_EQ(control.statusText(), QStringLiteral("Scanning\u2026"));
    EXPECT_EQ(control.ring()->fraction(), 0);
    EXPECT_FALSE(control.scanButton()->isEnabled());
    harness.model->setScan(ScanState::running(ScanProgress{9, 10, 50, 200}));
    EXPECT_EQ(control.statusText(), QStringLiteral("Scanning 25%"));
    EXPECT_EQ(control.ring()->fraction(), 0.25);

    ScanSummary summary;
    summary.newFiles = 2;
    summary.updatedFiles = 5;
    summary.turnsAdded = 1234;
    summary.duration = 2.5;
    summary.finishedAt = kPaneNow + 7000;
    harness.model->setScan(ScanState::finished(summary));
    EXPECT_EQ(control.statusText(), QStringLiteral("2 new files, 1,234 turns · Updated 12:00:07\u202FPM"));
    EXPECT_EQ(control.statusHelp(),
              plainToolTip(QStringLiteral("2 new, 5 updated, 0 unchanged files · 1234 turns added, 0 "
                                          "updated · 0 sessions · 2.5 s")));
    EXPECT_TRUE(control.scanButton()->isEnabled());
    // Two days on without a scan (a range that holds no today is not rescanned): dated.
    Catalog later = paneCatalog();
    later.now = kPaneNow + 2 * 86'400'000LL;
    harness.model->setCatalog(later);
    EXPECT_EQ(control.statusText(), QStringLiteral("2 new files, 1,234 turns · Updated Mar 10, 12:00:07\u202FPM"));

    harness.model->setScan(ScanState::failed("The scan stopped early. disk gone"));
    EXPECT_EQ(control.statusText(), QStringLiteral("Scan failed"));
    EXPECT_EQ(control.statusHelp(),
              plainToolTip(QStringLiteral("The scan stopped early. disk gone")));
    EXPECT_TRUE(control.scanButton()->isEnabled());
}

// Whatever the status says, the control asks for one width, so the search field beside it never
// moves: a summary longer than the room the toolbar gives is shortened inside it and stays whole in
// its help.
TEST(ScanControlTest, KeepsOneWidthWhateverItsStatusSays) {
    PaneHarness harness;
    ScanControl control(*harness.model);
    control.setAttribute(Qt::WA_DontShowOnScreen);
    control.show();
    ScanSummary usual;
    usual.newFiles = 52;
    usual.turnsAdded = 992;
    usual.finishedAt = kPaneNow + 7000;
    ScanSummary long_ = usual;
    long_.newFiles = 123456;
    long_.turnsAdded = 123'456'789;
    Catalog later = paneCatalog();
    later.now = kPaneNow + 2 * 86'400'000LL;  // dated: the longest form of the time
    std::vector<int> widths;
    const auto measure = [&] {
        QCoreApplication::sendPostedEvents();  // the layout takes the new text's width
        widths.push_back(control.sizeHint().width());
    };
    measure();
    for (int done : {0, 1, 42, 100}) {
        harness.model->setScan(ScanState::running(ScanProgress{done, 100, done, 100}));
        measure();
    }
    harness.model->setScan(ScanState::finished(usual));
    measure();
    const TextLine* finished = nullptr;
    for (const TextLine* line : control.findChildren<TextLine*>())
        if (line->isVisibleTo(&control) && line->text() == control.statusText()) finished = line;
    ASSERT_NE(finished, nullptr);
    control.resize(control.sizeHint() + QSize(300, 0));  // the room at the usual width
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(finished->displayedText(), finished->text());  // the usual summary fits whole

    // A large first scan's summary fits whole in the widest room the toolbar gives.
    ScanSummary first = usual;
    first.newFiles = 12345;
    first.turnsAdded = 1'234'567;
    harness.model->setScan(ScanState::finished(first));
    measure();
    control.resize(control.maximumWidth(), control.sizeHint().height());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(finished->displayedText(), finished->text());

    harness.model->setCatalog(later);
    harness.model->setScan(ScanState::finished(long_));
    measure();
    control.resize(control.sizeHint() + QSize(300, 0));  // the room at the usual width
    QCoreApplication::sendPostedEvents();
    EXPECT_NE(finished->displayedText(), finished->text());
    EXPECT_TRUE(finished->displayedText().contains(QChar(0x2026)));
    EXPECT_TRUE(finished->displayedText().endsWith(QStringLiteral("PM")));  // shortened in the middle
    EXPECT_EQ(control.statusHelp(), plainToolTip(QStringLiteral("123456 new, 0 updated, 0 unchanged files · 123456789 turns "
                                                                "added, 0 updated · 0 sessions · 0.0 s")));
    harness.model->setScan(ScanState::failed("gone"));
    measure();
    harness.model->setScan(ScanState::idle());
    measure();
    EXPECT_EQ(std::count(widths.begin(), widths.end(), widths.front()), static_cast<long>(widths.size()))
        << "the search field beside the control would move";
}

TEST(ScanControlTest, ScanNowAsksForAnIncrementalScan) {
    PaneHarness harness;
    ScanControl control(*harness.model);
    control.scanButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !harness.provider->read(harness.provider->scans).empty(); }));
    EXPECT_EQ(harness.provider->read(harness.provider->scans), std::vector<bool>{false});
}
