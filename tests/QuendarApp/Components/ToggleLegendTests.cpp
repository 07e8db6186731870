/*
 * Presses legend entries and checks that the entries' states and the recorded set of hidden keys
 * agree. The record lives in a Store outside the legend; the binding hands the legend one function
 * to read it and one to write it, so a press travels from the entry through the binding into the
 * Store. The later tests look at the entries as laid out and drawn: how they wrap, how markup in a
 * name is escaped, and which pixels the focus ring touches.
 */
#include "Components/ToggleLegend.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quendar::app;

namespace {

struct Store {
    SeriesVisibility stored;
    int writes = 0;
    // Both lambdas hold a pointer to this Store, so it must stay in place and outlive the legend
    // using the binding. The tests declare the Store before the legend, which destroys it last.
    SeriesVisibilityBinding binding() {
        return {[this] { return stored; }, [this](const SeriesVisibility& v) {
                    ++writes;
                    stored = v;
                }};
    }
};

// The label is the key in capitals, so a text built from the label can be told from one built from
// the key: key "b" has to appear as "B" in the tooltip.
std::vector<LegendEntry> entries(const QStringList& keys) {
    std::vector<LegendEntry> result;
    for (const QString& key : keys) result.push_back({key, key.toUpper(), Ink(Palette::accent)});
    return result;
}

std::vector<bool> states(const ToggleLegend& legend) {
    std::vector<bool> on;
    for (const LegendToggle* toggle : legend.toggles()) on.push_back(toggle->isOn());
    return on;
}

}  // namespace

TEST(ToggleLegend, PressesHideAndShowButNeverTheLastSeries) {
    Store store;
    ToggleLegend legend(QStringLiteral("overview.daily"), entries({"a", "b", "c"}), store.binding());
    ASSERT_EQ(legend.toggles().size(), 3u);
    legend.toggles()[0]->click();
    legend.toggles()[1]->click();
    EXPECT_EQ(states(legend), (std::vector<bool>{false, false, true}));
    // With a and b hidden, c is the only series left, so this press must change neither the
    // entries nor the record.
    legend.toggles()[2]->click();
    EXPECT_EQ(states(legend), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(store.stored.hidden, (QSet<QString>{"a", "b"}));
    legend.toggles()[0]->click();
    EXPECT_EQ(states(legend), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(legend.toggles()[1]->toolTip().contains(QStringLiteral("Show B in the chart")), true);
    EXPECT_EQ(legend.toggles()[0]->accessibleDescription(), QStringLiteral("Shown"));
    EXPECT_EQ(legend.toggles()[1]->accessibleDescription(), QStringLiteral("Hidden"));
}

TEST(ToggleLegend, AllOfferedKeysRecordedHiddenShowOffAndAPressShowsThatOne) {
    Store store;
    store.stored.hidden = {"a", "b", "x"};
    ToggleLegend legend(QStringLiteral("models.mix"), entries({"a", "b"}), store.binding());
    // The chart draws both, but the legend shows what is recorded: both off.
    EXPECT_EQ(states(legend), (std::vector<bool>{false, false}));
    // With both offered keys recorded as hidden, visible() falls back to returning both, so the
    // chart is not left empty.
    EXPECT_EQ(store.stored.visible({"a", "b"}), (QStringList{"a", "b"}));
    // Pressing b shows b and leaves a hidden; the record of a key not offered stays.
    legend.toggles()[1]->click();
    EXPECT_EQ(store.stored.hidden, (QSet<QString>{"a", "x"}));
    EXPECT_EQ(states(legend), (std::vector<bool>{false, true}));

    // The owner changed the stored state elsewhere: a refresh follows it.
    store.stored = SeriesVisibility::allVisible();
    legend.refresh();
    EXPECT_EQ(states(legend), (std::vector<bool>{true, true}));
}

TEST(ToggleLegend, ManyEntriesWrapSoEveryNameKeepsItsWidth) {
    Store store;
    QStringList keys;
    for (int i = 0; i < 18; ++i) keys.append(QStringLiteral("model-%1").arg(i));
    ToggleLegend legend(QStringLiteral("models.mix"), entries(keys), store.binding());
    legend.resize(400, legend.heightForWidth(400));
    legend.show();
    const int rowHeight = legend.toggles().front()->height();
    EXPECT_GT(legend.heightForWidth(400), 2 * rowHeight);
    // At this width all 18 entries fit side by side, so the height is that of a single entry.
    EXPECT_EQ(legend.heightForWidth(100000), rowHeight);
    for (const LegendToggle* toggle : legend.toggles()) {
        EXPECT_EQ(toggle->width(), toggle->sizeHint().width()) << toggle->entry().key.toStdString();
        EXPECT_LE(toggle->geometry().right(), 400);
    }
}

TEST(ToggleLegend, LabelsAreShownAsPlainText) {
    Store store;
    LegendToggle toggle({QStringLiteral("k"), QStringLiteral("<b>x</b>"), Ink(Palette::accent)}, true);
    // helpText() returns the name as it is, while the tooltip must hold it escaped, because Qt
    // renders a tooltip that looks like markup as rich text.
    EXPECT_EQ(LegendToggle::helpText(QStringLiteral("<b>x</b>"), true), QStringLiteral("Hide <b>x</b> from the chart"));
    EXPECT_TRUE(toggle.toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
}

TEST(ToggleLegend, TheFocusRingLeavesTheSwatchAndTheLabelClear) {
    Store store;
    QWidget window;
    window.setPalette(Palette::applicationPalette(Appearance::light));
    auto* row = new QHBoxLayout(&window);
    // The line edit takes the focus first, so that the resting picture is grabbed without a ring
    // on the entry.
    auto* before = new QLineEdit;
    row->addWidget(before);
    auto* legend = new ToggleLegend(QStringLiteral("chart"), entries({QStringLiteral("input"), QStringLiteral("output")}), store.binding());
    row->addWidget(legend);
    window.show();
    window.activateWindow();
    // A widget has the focus only while its window is active, so the checks below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    LegendToggle& toggle = *legend->toggles().front();
    before->setFocus();
    const QImage resting = toggle.grab().toImage();
    toggle.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(toggle.hasFocus());
    const QImage focused = toggle.grab().toImage();
    // Where the swatch and the label put ink, and where the ring changes the picture along the
    // entry's middle: the ring stays a pixel clear of the ink on both sides.
    const QColor background = resting.pixelColor(0, 0);
    // These start beyond the opposite edges, so a picture without ink leaves inkLeft at the width
    // and inkRight at -1, and the assertion after the loop stops the test.
    int inkLeft = resting.width(), inkRight = -1;
    for (int y = 0; y < resting.height(); ++y)
        for (int x = 0; x < resting.width(); ++x)
            if (resting.pixelColor(x, y) != background) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
    ASSERT_LT(inkLeft, inkRight);
    // Only one line of pixels is compared, so the ring's sides are seen where they cross it. If
    // the ink starts at column 10, column 9 must stay unchanged and column 8 may change.
    const int middle = resting.height() / 2;
    int ringColumns = 0;
    for (int x = 0; x < focused.width(); ++x) {
        if (focused.pixelColor(x, middle) == resting.pixelColor(x, middle)) continue;
        ++ringColumns;
        EXPECT_TRUE(x < inkLeft - 1 || x > inkRight + 1) << x << " in " << inkLeft << ".." << inkRight;
    }
    // Without a changed column the loop above would have checked nothing and passed.
    EXPECT_GT(ringColumns, 0);
}
