// Renders every shared component in the light and the dark palette. With QM_RENDER_DIR set the
// pictures are written there to be looked at; the test itself checks that each draws something.
#include "Components/Card.h"
#include "Components/CollapsibleCard.h"
#include "Components/CostNotes.h"
#include "Components/ScreenSkeleton.h"
#include "Components/SmallComponents.h"
#include "Components/SmallGraphics.h"
#include "Components/StatTile.h"
#include "Components/StateViews.h"
#include "Components/TextLine.h"
#include "Components/ToggleLegend.h"
#include "Style/Motion.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "support/RenderToPng.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Each test builds a small widget tree, hands it to expectDrawn and lets a stack object or a
// unique_ptr destroy it at the end. The checks compare no pixels with a stored picture, so a
// changed colour or spacing passes; a page fails when hasVisibleContent finds nothing in one of
// its two renderings.
class ComponentGallery : public ::testing::Test {
protected:
    // Both settings belong to the process rather than to a widget, so they have to be in place
    // before a test constructs its first component. The locale stays set afterwards; a test
    // elsewhere that depends on another one must choose it itself.
    void SetUp() override {
        Fmt::setLocale("en_US");
        Motion::setReduceMotionOverride(true);
    }
    // Passing nullopt removes the override, where false would force the opposite setting on the
    // tests that run later in the same process.
    void TearDown() override { Motion::setReduceMotionOverride(std::nullopt); }

    // Renders the widget once per palette and checks the two pictures separately. EXPECT is used
    // so that an empty light picture does not keep the dark one from being checked. The name goes
    // to the renderer and also labels a failure, so it should differ from call to call.
    static void expectDrawn(QWidget& widget, const QString& name, QSize size = {}) {
        const auto [light, dark] = renderBoth(widget, name, size);
        EXPECT_TRUE(hasVisibleContent(light)) << name.toStdString();
        EXPECT_TRUE(hasVisibleContent(dark)) << name.toStdString();
    }
};

// Stacks the given widgets from top to bottom in list order. Adding them to the layout makes them
// children of the holder, so deleting the holder deletes them too. The holder itself has no
// parent: the caller must keep it in an owner, as the page pointers do, or pass it on to another
// widget.
QWidget* column(std::initializer_list<QWidget*> children) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    for (QWidget* child : children) layout->addWidget(child);
    return holder;
}

}  // namespace

TEST_F(ComponentGallery, CardsAndRows) {
    auto* card = new Card(QStringLiteral("Daily usage"), QStringLiteral("1.2M tokens · $12.40 over 30 days"));
    card->setAccessory(new Pill(QStringLiteral("Simulation"), Palette::secondaryText, false));
    // The sentence is meant to be too long for one line, so that the wrapping shows in the
    // picture.
    card->setContent(new WrappingText(QStringLiteral("The body of a card wraps its text onto as many lines as it needs."),
                                      Typo::body(), Ink(Palette::secondaryText)));
    // The two cards differ on purpose: one holds two key and value rows and a bar, the other has a
    // header alone. Without that difference the picture could not show whether the row evens out
    // their heights.
    auto* row = new EqualHeightRow;
    auto* tall = new Card(QStringLiteral("Tall"));
    tall->setContent(column({new KeyValueRow(QStringLiteral("Today"), QStringLiteral("$4.20")),
                             new KeyValueRow(QStringLiteral("This month"), QStringLiteral("$120.00"), true),
                             new BudgetBar(0.85)}));
    row->addItem(tall);
    row->addItem(new Card(QStringLiteral("Short"), QStringLiteral("Stretched to the row")));
    // The raw pointers above need no delete of their own. They become children of the page here,
    // and the unique_ptr removes the whole tree when the test ends, also after a failed check.
    std::unique_ptr<QWidget> page(column({card, row}));
    expectDrawn(*page, QStringLiteral("cards"), QSize(640, 0));
}

// The four tiles differ in their optional parts: a rise, a fall, no change at all, and a change
// too small to show. Changes are fractions, so 0.15 goes with the text +15%, and 0.003, which is
// 0.3 %, goes with the text 0%.
TEST_F(ComponentGallery, StatTiles) {
    auto* row = new EqualHeightRow;
    row->addItem(new StatTile({QStringLiteral("Estimated cost"), QStringLiteral("$1,234.50"), 0.15,
                               QStringLiteral("vs previous 7 days"), std::nullopt, QStringLiteral("Help"),
                               QStringLiteral("+$12.40 · +15%"), QStringLiteral("Jan 5 – Jan 11, 2026")}));
    row->addItem(new StatTile({QStringLiteral("Sessions"), QStringLiteral("1,204"), -0.08, QStringLiteral("vs same days last week"),
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    // The longest figure of the row, to show how a tile copes with a wide value. The page is 760
    // wide and the column takes 16 on each side, which leaves 728, so four tiles get at most 182
    // each on average.
    row->addItem(new StatTile({QStringLiteral("Turns"), QStringLiteral("12,345,678,901"), std::nullopt, QString(),
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    row->addItem(new StatTile({QStringLiteral("Subagents"), QStringLiteral("3"), 0.003, QStringLiteral("vs previous day"),
                               QStringLiteral("New this period"), std::nullopt, QStringLiteral("+1 · 0%"), std::nullopt}));
    std::unique_ptr<QWidget> page(column({row}));
    expectDrawn(*page, QStringLiteral("stat-tiles"), QSize(760, 0));
}

TEST_F(ComponentGallery, SmallComponents) {
    // column() takes widgets and no layouts, so the horizontal row needs a plain widget to carry
    // it.
    auto* legend = new QWidget;
    auto* legendRow = new QHBoxLayout(legend);
    legendRow->addWidget(new LegendItem(Ink(Palette::accent), QStringLiteral("Turns")));
    legendRow->addWidget(new LegendItem(Ink(Palette::accent, 0.18), QStringLiteral("Peak hours"), QStringLiteral("12%")));
    legendRow->addWidget(new Pill(QStringLiteral("Opus"), Palette::accent, true));
    legendRow->addWidget(new Pill(QStringLiteral("unfilled"), Palette::critical, false));
    // The link needs a callback to be built, but nothing is pressed in this test, so an empty one
    // is enough.
    legendRow->addWidget(new CardLink(QStringLiteral("See all"), [] {}));
    legendRow->addWidget(new InfoPopoverButton(QStringLiteral("Why"), QStringLiteral("Because.")));
    // The stretch takes up the spare width. Without it the layout would spread that width over the
    // items and pull them apart.
    legendRow->addStretch(1);
    // The bars go beyond the range from 0 to 1 on both sides: 3.0 is three times the full amount
    // and -1 lies below zero. Both must get through drawing without upsetting the page.
    std::unique_ptr<QWidget> page(column({new SectionHeader(QStringLiteral("Turns"), QStringLiteral("12 shown")), legend,
                                          new TokenLegend({TokenKind::input, TokenKind::output, TokenKind::cacheRead, TokenKind::cacheWrite}),
                                          new BudgetBar(0.5), new BudgetBar(0.8), new BudgetBar(3.0), new BudgetBar(-1),
                                          new CostFootnote}));
    expectDrawn(*page, QStringLiteral("small-components"), QSize(560, 0));
}

TEST_F(ComponentGallery, LegendsRingsSparklineAndIcon) {
    // The two lambdas below capture this variable by reference. It is declared before the page, so
    // it is destroyed after it, and the legend can read or write it for as long as it lives.
    SeriesVisibility stored;
    // One series starts out hidden, so the legend is drawn with both kinds of entry, on and off.
    // The string has to match the key of the third entry below.
    stored.hidden.insert(QStringLiteral("cacheRead"));
    auto* legend = new ToggleLegend(QStringLiteral("overview.daily"),
                                    {{QStringLiteral("input"), QStringLiteral("Input"), Ink(Palette::input)},
                                     {QStringLiteral("output"), QStringLiteral("Output"), Ink(Palette::output)},
                                     {QStringLiteral("cacheRead"), QStringLiteral("Cache read"), Ink(Palette::cacheRead)},
                                     {QStringLiteral("cacheWrite"), QStringLiteral("Cache write"), Ink(Palette::cacheWrite)}},
                                    {[&] { return stored; }, [&](const SeriesVisibility& v) { stored = v; }});
    auto* rings = new QWidget;
    auto* ringRow = new QHBoxLayout(rings);
    // The three rings stand for a share well below the whole, one close to it and one past it; 1.3
    // is more than a full turn.
    ringRow->addWidget(new ProgressRing(0.42, 96, 9, QStringLiteral("of budget")));
    ringRow->addWidget(new ProgressRing(0.85, 96, 9, QStringLiteral("of budget")));
    ringRow->addWidget(new ProgressRing(1.3, 112, 10, QStringLiteral("of budget")));
    ringRow->addWidget(new AppIconView(96));
    ringRow->addStretch(1);
    // The values include a 0 in the middle and a fraction at the end, so the line has to touch its
    // lowest point and cope with numbers that are not whole.
    std::unique_ptr<QWidget> page(column({legend, rings, new Sparkline({1, 3, 2, 5, 4, 0, 2, 6, 3, 2, 4, 5, 1, 2.5}, 36)}));
    expectDrawn(*page, QStringLiteral("legends-rings"), QSize(560, 0));
}

// Both views live on the stack without a parent, so neither may be handed to column(), which would
// make them children that get deleted a second time. Their callbacks are empty because nothing is
// pressed.
TEST_F(ComponentGallery, StateViews) {
    EmptyStateView empty(QStringLiteral("No usage yet"), QStringLiteral("Scan your logs to see figures here."), QStringLiteral("tray"),
                         QStringLiteral("Scan now"), [] {}, true);
    expectDrawn(empty, QStringLiteral("empty-state"), QSize(640, 360));
    ErrorStateView error(QStringLiteral("The usage database could not be read."), [] {});
    expectDrawn(error, QStringLiteral("error-state"), QSize(640, 360));
}

TEST_F(ComponentGallery, Skeletons) {
    // The screen name selects the skeleton and also ends the picture's name, which keeps the five
    // pictures from overwriting one another.
    for (const char* screen : {"overview", "activity", "models", "sessions", "budget"}) {
        ScreenSkeleton skeleton(QString::fromLatin1(screen));
        expectDrawn(skeleton, QStringLiteral("skeleton-") + QString::fromLatin1(screen), QSize(960, 0));
    }
}

TEST_F(ComponentGallery, CollapsibleCards) {
    auto* open = new CollapsibleCard(QStringLiteral("Budget and forecast"), QStringLiteral("This month"), QStringLiteral("gallery.open"));
    open->setAccessory(new Pill(QStringLiteral("Forecast"), Palette::warning, true));
    open->setContent(column({new KeyValueRow(QStringLiteral("Spent so far"), QStringLiteral("$84.20"), true), new BudgetBar(0.84)}));
    auto* closed = new CollapsibleCard(QStringLiteral("Insights"), QStringLiteral("Computed on this computer"), QStringLiteral("gallery.closed"));
    closed->setContent(new TextLine(QStringLiteral("hidden")));
    // The card may start in either state, so its state is asked first. Calling toggle without the
    // check would open a card that was already collapsed, and the picture would show the wrong
    // state.
    if (!closed->isCollapsed()) closed->toggle();
    // An open and a collapsed card share one row, so the picture shows how the row treats two
    // cards of very different height.
    auto* row = new EqualHeightRow;
    row->addItem(open);
    row->addItem(closed);
    std::unique_ptr<QWidget> page(column({row}));
    expectDrawn(*page, QStringLiteral("collapsible"), QSize(720, 0));
}
