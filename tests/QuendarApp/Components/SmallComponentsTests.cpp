/*
 * Checks the small widgets and drawing helpers through what they would show: texts, colours, scene
 * items and geometry, and rendered pixels where only the picture can tell. The tests need no
 * common fixture, but they do share process-wide state: the Fmt locale, which tests that read
 * formatted text set for themselves, and the TZ variable, which one test changes and puts back.
 * Tests of keyboard focus first wait for their window to become active, since key focus depends on
 * it.
 */
#include "Components/CostNotes.h"
#include "Components/PlainControls.h"
#include "Components/RowButton.h"
#include "Components/SmallComponents.h"
#include "Components/SmallGraphics.h"
#include "Components/SymbolButton.h"
#include "Components/TextLine.h"
#include "Data/OverviewRecords.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Style/Symbols.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace quendar::app;

TEST(SmallComponents, BudgetColoursChangeAtEightyAndOneHundredPercent) {
    struct Case {
        double fraction;
        PaletteColor color;
        double filled;
    };
    // Both limits belong to the higher colour: 0.8 is already a warning and 1.0 already critical.
    // The filled share is held between 0 and 1, so 3.0 fills the bar once and -0.5 not at all; NaN
    // counts as nothing used.
    const Case cases[] = {{0.79999, Palette::accent, 0.79999}, {0.8, Palette::warning, 0.8},
                          {0.99999, Palette::warning, 0.99999}, {1.0, Palette::critical, 1.0},
                          {3.0, Palette::critical, 1.0},         {-0.5, Palette::accent, 0.0},
                          {std::nan(""), Palette::accent, 0.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(BudgetBar::fillColor(c.fraction), c.color) << c.fraction;
        EXPECT_EQ(ProgressRing::arcColor(c.fraction), c.color) << c.fraction;
        EXPECT_DOUBLE_EQ(BudgetBar::filledShare(c.fraction), c.filled) << c.fraction;
    }
    Fmt::setLocale("en_US");
    // Only the drawing is clamped: the texts keep the real share, below zero or over one hundred
    // percent.
    EXPECT_EQ(BudgetBar(-0.25).accessibleDescription(), QStringLiteral("-25%"));
    EXPECT_EQ(BudgetBar(1.25).accessibleDescription(), QStringLiteral("125%"));
    EXPECT_EQ(ProgressRing::percentText(1.5), QStringLiteral("150%"));
    // The caption drawn in the ring does not replace its accessible name.
    EXPECT_EQ(ProgressRing(0.5, 96, 9, QStringLiteral("of budget")).accessibleName(), QStringLiteral("Budget used"));
}

TEST(SmallComponents, AnUnfilledPillIgnoresItsTint) {
    // The critical tint is given on purpose, so a pill that used it in spite of being unfilled
    // would differ from both neutral colours.
    const Pill unfilled(QStringLiteral("Simulation"), Palette::critical, false);
    EXPECT_EQ(unfilled.foreground(Appearance::light), Palette::secondaryText.resolve(Appearance::light));
    EXPECT_EQ(unfilled.background(Appearance::dark), Palette::track.resolve(Appearance::dark));
    const Pill filled(QStringLiteral("Opus"), Palette::critical, true);
    EXPECT_EQ(filled.foreground(Appearance::light), Palette::critical.resolve(Appearance::light));
    // The tolerance leaves room for a colour channel kept in 8 bits, where 0.12 becomes 31/255,
    // about 0.1216.
    EXPECT_NEAR(filled.background(Appearance::light).alphaF(), 0.12, 0.005);
}

TEST(SmallComponents, TokenLegendKeepsTheGivenOrderAndLogTextStaysPlain) {
    // Findings come back in the order the children were added, so the list below shows the
    // legend's own order.
    const TokenLegend legend({TokenKind::cacheWrite, TokenKind::input});
    QStringList labels;
    for (const LegendItem* item : legend.findChildren<LegendItem*>()) labels.append(item->accessibleName());
    EXPECT_EQ(labels, (QStringList{"Cache write", "Input"}));
    EXPECT_TRUE(TokenLegend({}).findChildren<LegendItem*>().isEmpty());

    // A name from the logs that looks like markup is drawn as the characters it is.
    LegendItem item(Ink(Palette::accent), QStringLiteral("<b>x</b>"));
    const TextLine* label = item.findChild<TextLine*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->displayedText(), QStringLiteral("<b>x</b>"));
    WrappingText wrapped(QStringLiteral("<i>y</i>"));
    EXPECT_EQ(wrapped.textFormat(), Qt::PlainText);
    // Qt takes a single & in a button's or label's text as the mark of a shortcut letter; doubled,
    // it is drawn as one &.
    EXPECT_EQ(withoutMnemonics(QStringLiteral("R&D")), QStringLiteral("R&&D"));
}

TEST(SmallComponents, WrappedTextNeverStartsALineWithAPercentSign) {
    // The forecast's explanation is a card subtitle that wraps at every card width.
    const WrappingText label(QString::fromStdString(MonthForecast::method()), Typo::caption());
    // The label may swap plain spaces for no-break spaces to hold a number and its percent sign
    // together. Turned back, the text must equal the source, so nothing else was changed.
    EXPECT_EQ(QString(label.text()).replace(QChar(0x00A0), QChar(' ')), QString::fromStdString(MonthForecast::method()));
    // Where the lines break depends on font and width, so many widths are tried instead of one
    // that happens to pass.
    for (int width = 80; width <= 480; width += 2) {
        QTextLayout layout(label.text(), label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // createLine() returns an invalid line once the text is used up, which ends the loop. Each
        // line needs its width set before the next is created, because the next starts where this
        // one ends.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // textStart() is the index of the line's first character in the whole text.
            EXPECT_NE(label.text().at(line.textStart()), QChar('%')) << width;
        }
        layout.endLayout();
    }
}

TEST(SmallComponents, LongLegendLabelsAreShortenedInTheMiddle) {
    LegendItem item(Ink(Palette::accent), QStringLiteral("a-very-long-project-name-that-keeps-going-to-its-end"));
    // Rendering gives the item its 120 by 16 size; the shortened text depends on that width, so it
    // is read afterwards.
    test::renderWidget(item, Appearance::light, QSize(120, 16));
    const QString shown = item.findChild<TextLine*>()->displayedText();
    // Both ends of the name must survive around the ellipsis, as names in a project list often
    // differ only at their end.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a-")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

// Changes one input at a time on the same object (width, shortening, text, font, width again), so
// a shown text kept from the step before would be noticed.
TEST(SmallComponents, TheShownLineFollowsItsTextWidthFontAndShortening) {
    TextLine line(QStringLiteral("a-long-project-name-that-keeps-going-to-its-end"));
    line.setElideMode(Qt::ElideRight);
    line.resize(400, 20);
    EXPECT_EQ(line.displayedText(), line.text());

    line.resize(120, 20);
    const QString narrow = line.displayedText();
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();

    line.setElideMode(Qt::ElideMiddle);
    EXPECT_TRUE(line.displayedText().endsWith(QStringLiteral("end")));

    line.setText(QStringLiteral("short"));
    EXPECT_EQ(line.displayedText(), QStringLiteral("short"));

    QFont large = line.font();
    // At 60 pixels even this short word no longer fits in the 120 available.
    large.setPixelSize(60);
    line.setFont(large);
    EXPECT_NE(line.displayedText(), QStringLiteral("short"));

    // With room again the full text returns, so shortening must not have altered the text itself.
    line.resize(2000, 80);
    EXPECT_EQ(line.displayedText(), QStringLiteral("short"));
}

TEST(SmallComponents, SparklineHighlightsTheLastBarAndReadsDollars) {
    Fmt::setLocale("en_US");
    // The three values share the width of 90 equally, 30 each.
    const ChartScene scene = Sparkline::scene({5, 1, 3}, QSizeF(90, 36));
    ASSERT_EQ(scene.items.size(), 3u);
    const auto& first = std::get<SceneRect>(scene.items[0]);
    const auto& last = std::get<SceneRect>(scene.items[2]);
    // Bars before the last are faded to 0.35 in both appearances, and the last one keeps its full
    // strength.
    for (const Appearance appearance : {Appearance::light, Appearance::dark})
        EXPECT_NEAR(first.fill.resolve(appearance).alphaF(), 0.35, 1e-4);
    EXPECT_NEAR(last.fill.resolve(Appearance::light).alphaF(), 1.0, 1e-4);
    // A bar takes 0.7 of its 30 wide slot, so 21; the rest is the gap.
    EXPECT_DOUBLE_EQ(first.rect.width(), 30 * 0.7);
    EXPECT_GT(first.rect.height(), last.rect.height());
    // A single value is also the last one, so it is drawn at full strength.
    EXPECT_EQ(std::get<SceneRect>(Sparkline::scene({2}, QSizeF(10, 36)).items[0]).fill.opacity, 1.0);
    EXPECT_TRUE(Sparkline::scene({}, QSizeF(10, 36)).items.empty());

    // An empty series still has a label, but its value is an empty text and its scene has no bars.
    EXPECT_EQ(Sparkline::accessibilityLabel({}), QStringLiteral("Last 0 days"));
    EXPECT_EQ(Sparkline::accessibilityValue({}), QString());
    EXPECT_EQ(Sparkline::accessibilityLabel(std::vector<double>(14, 1.0)), QStringLiteral("Last 14 days"));
    EXPECT_EQ(Sparkline::accessibilityValue({0.5, 12, 3}), QStringLiteral("$0.50, $12.00, $3.00"));
}

TEST(SmallComponents, AppIconGeometryAtTheExportSize) {
    // The lengths scale with the size given or with the plate. The plate is 0.804 of 1024, which
    // is 823.296; the shadow follows the full size (0.02 gives 20.48), while the corner radius,
    // arc and bars follow the plate (0.225 of it gives 185.2416).
    const AppIconGeometry g = AppIconGeometry::forSize(1024);
    EXPECT_NEAR(g.plate, 823.296, 1e-9);
    EXPECT_NEAR(g.cornerRadius, 185.2416, 1e-9);
    EXPECT_NEAR(g.borderWidth, 3.293184, 1e-9);
    EXPECT_NEAR(g.shadowRadius, 20.48, 1e-9);
    EXPECT_NEAR(g.shadowOffset, 12.288, 1e-9);
    EXPECT_NEAR(g.arcFrame, 461.04576, 1e-9);
    EXPECT_NEAR(g.arcWidth, 41.1648, 1e-9);
    EXPECT_NEAR(g.arcLift, 24.69888, 1e-9);
    EXPECT_NEAR(g.barWidth, 86.44608, 1e-9);
    EXPECT_NEAR(g.barGap, 49.39776, 1e-9);
    EXPECT_NEAR(g.barHeights[2], 362.25024, 1e-9);
    EXPECT_NEAR(g.barsDrop, 82.3296, 1e-9);
    // The border has a lower limit: at 100 the plate is 80.4 and 0.004 of it would be 0.3216, so
    // 0.5 is used.
    EXPECT_DOUBLE_EQ(AppIconGeometry::forSize(100).borderWidth, 0.5);

    // The export picture: transparent corners, the plate's colour in the middle.
    const QImage icon = AppIconView::render(256);
    EXPECT_EQ(qAlpha(icon.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(128, 60)), 255);
}

// The zones lie behind UTC, on it and ahead of it. A date kept as midnight UTC on the first would
// read as October in Los Angeles.
TEST(SmallComponents, PricesDateIsTheFirstOfItsMonthWhateverTheZone) {
    Fmt::setLocale("en_US");
    // Read before the loop overwrites it, since the variable belongs to the whole process and
    // later tests would see the last zone.
    const QByteArray saved = qgetenv("TZ");
    for (const char* zone : {"UTC", "America/Los_Angeles", "Pacific/Kiritimati"}) {
        qputenv("TZ", zone);
        EXPECT_EQ(CostNote::pricesAsOf(), QStringLiteral("Nov 2026")) << zone;
    }
    qputenv("TZ", saved);
    EXPECT_EQ(CostFootnote::text(), QStringLiteral("Estimated at API rates · prices as of Nov 2026"));
    // German shortens the month with a full stop, so this shows that the text follows the locale
    // and is not fixed.
    Fmt::setLocale("de_DE");
    EXPECT_EQ(CostNote::pricesAsOf(), QStringLiteral("Nov. 2026"));
    // The locale is process-wide as well, so it goes back to the one the other tests use.
    Fmt::setLocale("en_US");
}

// An icon is drawn for the size and pixel ratio it is shown at, never scaled from another size's
// pixels: at every ratio it equals the symbol drawn straight at that many pixels.
TEST(SymbolIcon, IsDrawnAtTheDevicePixelRatioItIsShownAt) {
    const QColor ink(20, 20, 20);
    // 14 is passed here but 16 is asked for below, so a match shows that the size asked for
    // decides what is drawn.
    const QIcon icon = symbolIcon(QStringLiteral("arrow.clockwise"), 14, ink);
    for (const double ratio : {1.0, 1.5, 2.0, 3.0}) {
        const QPixmap pixmap = icon.pixmap(QSize(16, 16), ratio);
        // The ratio 1.5 gives 24 pixels for a size of 16.
        const int pixels = static_cast<int>(std::lround(16 * ratio));
        EXPECT_EQ(pixmap.size(), QSize(pixels, pixels)) << ratio;
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
        // Both pictures are compared in one pixel format, so a difference means different pixels
        // and not different storage.
        EXPECT_EQ(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  Symbols::image(QStringLiteral("arrow.clockwise"), pixels, ink))
            << ratio;
    }
    // Disabled, it fades to the tertiary text's strength.
    const QImage disabled = icon.pixmap(QSize(16, 16), 2.0, QIcon::Disabled).toImage();
    // Looks for the most opaque pixel. It must be above 0, or an icon that drew nothing would
    // pass, and at most 80 of 255, roughly 31 percent.
    int strongest = 0;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x) strongest = std::max(strongest, qAlpha(disabled.pixel(x, y)));
    EXPECT_GT(strongest, 0);
    EXPECT_LE(strongest, 80);
}

// A panel's close button and a copy button: on hover and on focus alike the glyph darkens, so the
// keys' focus must also show as a ring of the focus colour (the only blue in a grey glyph).
TEST(SymbolButton, TheKeyboardFocusShowsAsARing) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    // Gives the focus a place to start from, so that the button gets it through a real Tab key and
    // not through a call.
    auto* before = new QLineEdit;
    auto* close = new SymbolButton(QStringLiteral("xmark"), 12, QStringLiteral("Close"), QStringLiteral("Close"));
    row->addWidget(before);
    row->addWidget(close);
    window.setPalette(Palette::applicationPalette(Appearance::light));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Counts pixels whose blue exceeds their red by more than 40. In a grey glyph the two are
    // nearly equal, so however dark it gets it adds nothing.
    const auto bluePixels = [&] {
        const QImage image = close->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).blue() > image.pixelColor(x, y).red() + 40) ++count;
        return count;
    };
    before->setFocus(Qt::TabFocusReason);
    // The baseline is taken while the field has the focus, and the ring is then measured as the
    // increase over it.
    const int resting = bluePixels();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(close->hasFocus());
    // The ring's two upright sides alone, one pixel wide, come to about twice the button's height;
    // a few stray blue pixels would not reach that.
    EXPECT_GT(bluePixels(), resting + 2 * close->height());
}

// QToolTip lays help out as a word-wrapped label; the help must read as plain text and not come out
// on several narrow lines while one line would do.
TEST(PlainToolTip, ShortHelpStaysOnOneLineLongHelpWrapsAndMarkupStaysText) {
    // Measures a text the way a tooltip would lay it out: word wrap is on only when Qt takes the
    // text for rich text. The size hint then tells how many lines it needs.
    const auto shown = [](const QString& text) {
        QLabel label;  // as the tooltip shows it
        label.setFont(QToolTip::font());
        label.setWordWrap(Qt::mightBeRichText(text));
        label.setText(text);
        return label.sizeHint();
    };
    const int line = QFontMetrics(QToolTip::font()).lineSpacing();
    // Below two line heights means one line; margins are the reason for not comparing with exactly
    // one.
    for (const char* help : {"Hide filters (Ctrl+Alt+F)", "Tools, MCP servers, skills and depth metrics (Ctrl+7)",
                             "Scan log folders for new usage (Ctrl+R)"}) {
        EXPECT_LT(shown(plainToolTip(QString::fromUtf8(help))).height(), 2 * line) << help;
    }
    // 40 repeats of 14 characters make 560, too long for one line within the 700 pixels allowed.
    const QString longHelp = QString(QStringLiteral("a long reason ")).repeated(40);
    const QSize wrapped = shown(plainToolTip(longHelp));
    EXPECT_GE(wrapped.height(), 2 * line);
    EXPECT_LE(wrapped.width(), 700);

    QWidget widget;
    setPlainToolTip(&widget, QStringLiteral("<b>main</b> & \"x\""));
    // Reads the tooltip back as HTML, as Qt would: tags, ampersand and quotes must come out as the
    // characters put in.
    QTextDocument document;
    document.setHtml(widget.toolTip());
    EXPECT_EQ(document.toPlainText(), QStringLiteral("<b>main</b> & \"x\""));
    // Empty help must leave an empty tooltip, since markup wrapped around nothing would still
    // count as a text to show.
    setPlainToolTip(&widget, {});
    EXPECT_TRUE(widget.toolTip().isEmpty());
}

// A list row that opens something on a click opens it from the keys too: Return, Enter or Space on
// the focused row.
TEST(SmallComponents, AFocusedRowButtonActsOnReturnEnterAndSpace) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* row = new RowButton(Ink(Palette::accentSelection));
    row->addWidget(new TextLine(QStringLiteral("Read"), Typo::label(), Ink(Palette::primaryText)));
    layout->addWidget(row);
    int clicks = 0;
    // Counts the signal itself, and the exact totals below also rule out a key that clicks twice.
    QObject::connect(row, &QAbstractButton::clicked, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->hasFocus());
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    // Key_Enter is the key on the number pad, hence the keypad modifier; Key_Return is the main
    // one.
    QTest::keyClick(row, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2);
    // A Qt button acts on Space when the key is released, and keyClick sends both the press and
    // the release.
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);
}
