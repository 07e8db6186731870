/*
 * Checks the statistic tile and the grid that lays tiles out, by rendering real widgets and
 * reading back their texts, fonts, geometry and child pointers. The tests start from one content
 * builder and vary the optional parts, since the parts present decide which widgets a tile has.
 * Content with the same parts goes into an existing tile, while other content is refused and
 * showTiles makes a new tile for it. The locale is shared state, so it is set before formatted
 * texts are compared with their US English forms. Positions, fonts and the chosen change line are
 * read after renderWidget has given the widget its size.
 */
#include "Components/StatTile.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Components/TileGrid.h"
#include "Support/Fmt.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>

using namespace quendar::app;

namespace {
// Caption, footnote and help keep their defaults, so two results differ only in change and delta.
// An absent change means there is nothing to compare with, which is not the same as a change of 0.
StatTileContent content(std::optional<double> change, std::optional<QString> delta = std::nullopt) {
    StatTileContent c;
    c.title = QStringLiteral("Sessions");
    c.value = QStringLiteral("1,204");
    c.change = change;
    c.comparisonLabel = QStringLiteral("vs previous 7 days");
    c.delta = delta;
    return c;
}
}  // namespace

TEST(StatTile, TooltipAndAccessibilityTexts) {
    Fmt::setLocale("en_US");
    // The comparison label is set here too, yet it must not be read out when there is no change
    // for it to qualify.
    StatTileContent bare = content(std::nullopt);
    EXPECT_EQ(bare.tooltip(), QString());
    EXPECT_EQ(bare.accessibilityValue(), QStringLiteral("1,204"));

    StatTileContent full = content(0.12, QStringLiteral("+130 · +12%"));
    // An empty help text adds no line of its own: the expected tooltip has just the change and the
    // caption, joined by one line break.
    full.help = QString();
    full.caption = QStringLiteral("Jan 5 – Jan 11, 2026");
    EXPECT_EQ(full.tooltip(), QStringLiteral("Change: +130 · +12%\nJan 5 – Jan 11, 2026"));
    EXPECT_EQ(full.accessibilityValue(), QStringLiteral("1,204, +130 · +12% vs previous 7 days"));
    // Without a ready-made delta the percentage is formed from the change, so 0.12 reads as
    // "+12%".
    EXPECT_EQ(content(0.12).accessibilityValue(), QStringLiteral("1,204, +12% vs previous 7 days"));
}

TEST(StatTile, DeltaSymbolFollowsTheChange) {
    // The arrow follows the rounded percentage and not the bare sign: 0.003 is 0.3%, which shows
    // as 0% and so gets "equal", while 0.005 already counts as a rise.
    EXPECT_EQ(DeltaLabel::symbolName(0.003), QStringLiteral("equal"));
    EXPECT_EQ(DeltaLabel::symbolName(-0.004), QStringLiteral("equal"));
    EXPECT_EQ(DeltaLabel::symbolName(0.005), QStringLiteral("arrow.up.right"));
    EXPECT_EQ(DeltaLabel::symbolName(-0.2), QStringLiteral("arrow.down.right"));
    // NaN compares false with everything, so it needs an outcome of its own and must not end up as
    // an arrow.
    EXPECT_EQ(DeltaLabel::symbolName(std::nan("")), QStringLiteral("equal"));
    Fmt::setLocale("en_US");
    EXPECT_EQ(DeltaLabel::textFor(0.003, std::nullopt), QStringLiteral("0%"));
    // A given delta is used word for word, even where the change alone would give another text
    // (0.5 would be 50%).
    EXPECT_EQ(DeltaLabel::textFor(0.5, QStringLiteral("+3 · new")), QStringLiteral("+3 · new"));
}

TEST(StatTile, ChangeRowFallsBackToThePercentageWhenNarrowAndExplainsAMissingChange) {
    Fmt::setLocale("en_US");
    // Both tiles hold the same content, so only the width can explain the different line: index 0
    // is the full delta, index 1 the bare percentage.
    StatTile wide(content(0.15, QStringLiteral("+$12.40 · +15%")));
    test::renderWidget(wide, Appearance::light, QSize(320, 120));
    EXPECT_EQ(wide.changeLineShown(), 0);
    StatTile narrow(content(0.15, QStringLiteral("+$12.40 · +15%")));
    test::renderWidget(narrow, Appearance::light, QSize(200, 120));
    EXPECT_EQ(narrow.changeLineShown(), 1);
    // The accessibility value keeps the full change whatever is shown.
    EXPECT_TRUE(narrow.accessibleDescription().contains(QStringLiteral("+$12.40")));

    // Texts can sit in an accessible name or in a wrapping text, so both are gathered. The strings
    // are copied out, which lets the calls below pass a temporary tile.
    auto texts = [](const QWidget& tile) {
        QStringList found;
        for (const QWidget* child : tile.findChildren<QWidget*>()) {
            if (!child->accessibleName().isEmpty()) found.append(child->accessibleName());
            if (const auto* wrapping = qobject_cast<const WrappingText*>(child)) found.append(wrapping->text());
        }
        return found;
    };
    EXPECT_TRUE(texts(StatTile(content(std::nullopt))).contains(QStringLiteral("No earlier period")));
    // A footnote takes the place of the standard explanation, so the two must not appear together.
    StatTileContent withFootnote = content(std::nullopt);
    withFootnote.footnote = QStringLiteral("New this period");
    const QStringList shown = texts(StatTile(withFootnote));
    EXPECT_TRUE(shown.contains(QStringLiteral("New this period")));
    EXPECT_FALSE(shown.contains(QStringLiteral("No earlier period")));
}

TEST(TileGrid, FourToARowAtEveryWidthShrinkingFiguresAndShorteningCaptionsOnOneLine) {
    Fmt::setLocale("en_US");
    QWidget area;
    auto* grid = new TileGridLayout(12, 4, &area);
    // Four columns have three gaps between them, hence 3 * 12. Below this width the grid could not
    // keep four to a row.
    EXPECT_EQ(grid->minimumSize().width(), 4 * TileGridLayout::leastColumnWidth + 3 * 12);
    std::vector<StatTile*> tiles;
    // Five tiles are one more than a row holds, which forces a second row.
    for (int index = 0; index < 5; ++index) {
        StatTileContent c = content(0.15, QStringLiteral("+$12.40 · +15%"));
        c.value = QStringLiteral("$12,345.67");
        c.caption = QStringLiteral("Estimated at API rates · prices as of the price list in use");
        tiles.push_back(new StatTile(c));
        grid->addWidget(tiles.back());
    }
    // Matches the full text and not the displayed one, so a line is still found after it has been
    // shortened. The result is null when no line has that text.
    const auto lineNamed = [](StatTile* tile, const QString& text) -> TextLine* {
        for (TextLine* line : tile->findChildren<TextLine*>())
            if (line->text() == text) return line;
        return nullptr;
    };
    for (const int width : {1400, 700, 500}) {
        test::renderWidget(area, Appearance::light, QSize(width, 0));
        // 36 is the three gaps of 12, which leaves columns of 341, 166 and 116 at the three
        // widths. The tolerance of 3 below allows for whole-pixel rounding.
        const int column = (width - 36) / 4;
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(tiles[index]->y(), tiles[0]->y()) << width;
            EXPECT_NEAR(tiles[index]->width(), column, 3) << width;
        }
        // A fifth tile starts a second row of four, in the first column.
        EXPECT_GT(tiles[4]->y(), tiles[0]->geometry().bottom());
        EXPECT_EQ(tiles[4]->x(), tiles[0]->x());
        // The lone tile keeps its column's width and does not stretch across the empty rest of the
        // row.
        EXPECT_EQ(tiles[4]->width(), tiles[0]->width());

        TextLine* figure = lineNamed(tiles[0], QStringLiteral("$12,345.67"));
        TextLine* caption = tiles[0]->findChild<TextLine*>(QStringLiteral("caption"));
        ASSERT_NE(figure, nullptr);
        ASSERT_NE(caption, nullptr);
        // The figure may shrink to 0.7 of its 26 pixels: 18.2, rounded up to 19. The caption's
        // floor is 0.85 of 11: 9.35, rounded up to 10.
        EXPECT_GE(figure->displayedFont().pixelSize(), static_cast<int>(std::ceil(26 * 0.7))) << width;
        EXPECT_GE(caption->displayedFont().pixelSize(), static_cast<int>(std::ceil(11 * 0.85))) << width;
        EXPECT_EQ(caption->height(), caption->sizeHint().height()) << "one line at " << width;
    }
    // At 500 the figure has shrunk and the caption, shrunk as far as it goes, ends in "…".
    TextLine* figure = lineNamed(tiles[0], QStringLiteral("$12,345.67"));
    EXPECT_LT(figure->displayedFont().pixelSize(), 26);
    TextLine* caption = tiles[0]->findChild<TextLine*>(QStringLiteral("caption"));
    EXPECT_EQ(caption->displayedFont().pixelSize(), static_cast<int>(std::ceil(11 * 0.85)));
    EXPECT_TRUE(caption->displayedText().endsWith(QChar(0x2026)));
}

TEST(StatTile, NewContentOfTheSameShapeShowsInTheSameWidgetsAsANewTileWouldShowIt) {
    Fmt::setLocale("en_US");
    // Every text the tile shows or tells, with the change line chosen at the tile's width.
    const auto shown = [](StatTile& tile) {
        // Both tiles being compared are rendered at this one size, since the change line depends
        // on the width.
        test::renderWidget(tile, Appearance::light, QSize(240, 140));
        QStringList texts {tile.toolTip(), tile.accessibleName(), tile.accessibleDescription(),
                           QString::number(tile.changeLineShown())};
        // Alternatives that are not chosen stay in the tile as hidden children. Visibility is
        // asked relative to the tile, so the answer does not depend on whether the tile itself is
        // on screen.
        for (const TextLine* line : tile.findChildren<TextLine*>())
            if (line->isVisibleTo(&tile)) texts.append(line->displayedText());
        for (const SymbolView* symbol : tile.findChildren<SymbolView*>())
            if (symbol->isVisibleTo(&tile)) texts.append(symbol->name());
        return texts;
    };
    const auto with = [](StatTileContent c, const QString& value, std::optional<double> change, std::optional<QString> delta) {
        c.value = value;
        c.change = change;
        c.delta = delta;
        return c;
    };
    StatTileContent captioned = content(0.15, QStringLiteral("+$12.40 · +15%"));
    captioned.caption = QStringLiteral("Jan 5 – Jan 11, 2026");
    StatTileContent footnoted = content(std::nullopt);
    footnoted.footnote = QStringLiteral("New this period");
    StatTileContent otherFootnote = footnoted;
    otherFootnote.footnote = QStringLiteral("No price for these models");
    StatTileContent otherCaption = captioned;
    otherCaption.caption = QStringLiteral("Jan 6 – Jan 12, 2026");
    // In each pair both contents have the same parts. Between them they turn a rise into a fall,
    // bring a change down to "equal", swap a caption or a footnote, and change a percentage that
    // has no delta.
    const struct {
        StatTileContent from, to;
    } cases[] = {
        {captioned, with(captioned, QStringLiteral("1,230"), -0.2, QStringLiteral("−$3.10 · −20%"))},
        {captioned, with(captioned, QStringLiteral("1,204"), 0.001, QStringLiteral("+$0.01 · 0%"))},
        {captioned, otherCaption},
        {content(0.3), with(content(0.3), QStringLiteral("9"), -0.5, std::nullopt)},
        {footnoted, otherFootnote},
    };
    for (const auto& c : cases) {
        StatTile tile(c.from);
        // Taken before the update, so the comparison below is by pointer and order: a child that
        // was rebuilt would show up even if it looked the same.
        const QList<QWidget*> widgets = tile.findChildren<QWidget*>();
        ASSERT_TRUE(tile.setContent(c.to)) << c.to.value.toStdString();
        EXPECT_EQ(tile.findChildren<QWidget*>(), widgets);
        // A new tile is the yardstick. A tooltip, symbol or description left over from the old
        // content would make the two lists differ.
        StatTile fresh(c.to);
        EXPECT_EQ(shown(tile), shown(fresh));
    }

    // Another shape (a change line, a delta, a footnote or a caption more or less) needs a new tile.
    for (const auto& [from, to] : {std::pair {content(0.15), content(std::nullopt)}, {content(0.15), content(0.15, QStringLiteral("+1"))},
                                   {footnoted, content(std::nullopt)}, {captioned, content(0.15, QStringLiteral("+$12.40 · +15%"))}}) {
        StatTile tile(from);
        EXPECT_FALSE(tile.setContent(to));
        // A refusal must leave the old content whole, with none of the new values taken over.
        EXPECT_EQ(tile.content(), from);
    }
}

TEST(TileGrid, ShowingTilesKeepsThoseOfTheSameShapeAndMakesNewOnesOtherwise) {
    Fmt::setLocale("en_US");
    QWidget area;
    auto* grid = new TileGridLayout(12, 4, &area);
    std::vector<StatTile*> tiles;
    std::vector<StatTileContent> contents {content(0.1, QStringLiteral("+1")), content(std::nullopt)};
    showTiles(*grid, tiles, contents);
    // A copy of the pointers, because showTiles changes the vector it is given.
    const std::vector<StatTile*> first = tiles;
    ASSERT_EQ(first.size(), 2u);

    contents[0].value = QStringLiteral("1,205");
    showTiles(*grid, tiles, contents);
    EXPECT_EQ(tiles, first);
    EXPECT_EQ(tiles[0]->content(), contents[0]);

    contents[1].change = 0.2;  // a change line where there was none
    showTiles(*grid, tiles, contents);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_NE(tiles[1], first[1]);
    // No event loop runs here, so objects waiting for deferred deletion are deleted by hand before
    // the grid's items are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(grid->count(), 2);
    EXPECT_EQ(tiles[1]->content(), contents[1]);

    // A shorter list must drop the surplus tile from both the vector and the grid.
    contents.pop_back();
    showTiles(*grid, tiles, contents);
    EXPECT_EQ(tiles.size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(grid->count(), 1);
}
