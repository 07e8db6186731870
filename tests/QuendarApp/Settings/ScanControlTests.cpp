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

TEST(ScanControlTest, KeepsItsWidthWhileThePercentageClimbs) {
    PaneHarness harness;
    ScanControl control(*harness.model);
    control.setAttribute(Qt::WA_DontShowOnScreen);
    control.show();
    std::vector<int> widths;
    for (int done : {0, 1, 42, 100}) {
        harness.model->setScan(ScanState::running(ScanProgress{done, 100, done, 100}));
        QCoreApplication::sendPostedEvents();  // the layout takes the new text's width
        widths.push_back(control.sizeHint().width());
    }
    harness.model->setScan(ScanState::running());
    QCoreApplication::sendPostedEvents();
    widths.push_back(control.sizeHint().width());
    EXPECT_EQ(std::count(widths.begin(), widths.end(), widths.front()), static_cast<long>(widths.size()))
        << "the search field beside the control would move at each report";
}

TEST(ScanControlTest, AScanKeepsTheWidthOfTheStatusItReplaces) {
    PaneHarness harness;
    ScanControl control(*harness.model);
    control.setAttribute(Qt::WA_DontShowOnScreen);
    control.show();
    ScanSummary summary;
    summary.updatedFiles = 1;
    summary.turnsAdded = 1;
    summary.finishedAt = kPaneNow;
    harness.model->setScan(ScanState::finished(summary));
    QCoreApplication::sendPostedEvents();
    const int finished = control.sizeHint().width();
    // The scan of the next appended line: the toolbar around the control stays where it is.
    std::vector<int> widths;
    for (const ScanState& state : {ScanState::running(), ScanState::running(ScanProgress{1, 1, 10, 10})}) {
        harness.model->setScan(state);
        QCoreApplication::sendPostedEvents();
        widths.push_back(control.sizeHint().width());
    }
    summary.finishedAt = kPaneNow + 2000;
    harness.model->setScan(ScanState::finished(summary));
    QCoreApplication::sendPostedEvents();
    widths.push_back(control.sizeHint().width());
    EXPECT_EQ(widths, std::vector<int>(3, finished));

    // Without a status before it, the running status is as wide as it needs.
    harness.model->setScan(ScanState::idle());
    QCoreApplication::sendPostedEvents();
    const int idle = control.sizeHint().width();
    harness.model->setScan(ScanState::running());
    QCoreApplication::sendPostedEvents();
    EXPECT_LT(control.sizeHint().width(), finished);
    EXPECT_GT(control.sizeHint().width(), idle);
}

TEST(ScanControlTest, ScanNowAsksForAnIncrementalScan) {
    PaneHarness harness;
    ScanControl control(*harness.model);
    control.scanButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !harness.provider->read(harness.provider->scans).empty(); }));
    EXPECT_EQ(harness.provider->read(harness.provider->scans), std::vector<bool>{false});
}
