#include "Components/StatTile.h"
#include "Support/Fmt.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendar::app;

namespace {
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
    StatTileContent bare = content(std::nullopt);
    EXPECT_EQ(bare.tooltip(), QString());
    EXPECT_EQ(bare.accessibilityValue(), QStringLiteral("1,204"));

    StatTileContent full = content(0.12, QStringLiteral("+130 · +12%"));
    full.help = QString();
    full.caption = QStringLiteral("Jan 5 – Jan 11, 2026");
    EXPECT_EQ(full.tooltip(), QStringLiteral("Change: +130 · +12%\nJan 5 – Jan 11, 2026"));
    EXPECT_EQ(full.accessibilityValue(), QStringLiteral("1,204, +130 · +12% vs previous 7 days"));
    EXPECT_EQ(content(0.12).accessibilityValue(), QStringLiteral("1,204, +12% vs previous 7 days"));
}

TEST(StatTile, DeltaSymbolFollowsTheChange) {
    EXPECT_EQ(DeltaLabel::symbolName(0.003), QStringLiteral("equal"));
    EXPECT_EQ(DeltaLabel::symbolName(-0.004), QStringLiteral("equal"));
    EXPECT_EQ(DeltaLabel::symbolName(0.005), QStringLiteral("arrow.up.right"));
    EXPECT_EQ(DeltaLabel::symbolName(-0.2), QStringLiteral("arrow.down.right"));
    EXPECT_EQ(DeltaLabel::symbolName(std::nan("")), QStringLiteral("equal"));
    Fmt::setLocale("en_US");
    EXPECT_EQ(DeltaLabel::textFor(0.003, std::nullopt), QStringLiteral("0%"));
    EXPECT_EQ(DeltaLabel::textFor(0.5, QStringLiteral("+3 · new")), QStringLiteral("+3 · new"));
}

TEST(StatTile, ChangeRowFallsBackToThePercentageWhenNarrowAndExplainsAMissingChange) {
    Fmt::setLocale("en_US");
    StatTile wide(content(0.15, QStringLiteral("+$12.40 · +15%")));
    test::renderWidget(wide, Appearance::light, QSize(320, 120));
    EXPECT_EQ(wide.changeLineShown(), 0);
    StatTile narrow(content(0.15, QStringLiteral("+$12.40 · +15%")));
    test::renderWidget(narrow, Appearance::light, QSize(200, 120));
    EXPECT_EQ(narrow.changeLineShown(), 1);
    // The accessibility value keeps the full change whatever is shown.
    EXPECT_TRUE(narrow.accessibleDescription().contains(QStringLiteral("+$12.40")));

    auto texts = [](const QWidget& tile) {
        QStringList found;
        for (const QWidget* child : tile.findChildren<QWidget*>()) {
            if (!child->accessibleName().isEmpty()) found.append(child->accessibleName());
        }
        return found;
    };
    EXPECT_TRUE(texts(StatTile(content(std::nullopt))).contains(QStringLiteral("No earlier period")));
    StatTileContent withFootnote = content(std::nullopt);
    withFootnote.footnote = QStringLiteral("New this period");
    const QStringList shown = texts(StatTile(withFootnote));
    EXPECT_TRUE(shown.contains(QStringLiteral("New this period")));
    EXPECT_FALSE(shown.contains(QStringLiteral("No earlier period")));
}
