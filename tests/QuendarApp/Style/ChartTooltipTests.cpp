#include "Style/ChartTooltip.h"

#include "Style/Typography.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

using namespace quendar::app;

// Every length of a project-like name, so some title lands where its last glyph's overhang
// (not its advance) decides whether Qt keeps it on one line in the box the tooltip measured.
TEST(ChartTooltip, ATitleWithinTheWidestBoxIsDrawnOnOneLine) {
    const QFontMetricsF metrics(Typo::weighted(Typo::caption(), QFont::DemiBold));
    const QString name = QStringLiteral("acme/search-indexer/very-long-directory-name-for-every-width");
    for (const QString& ending : {QStringLiteral("r"), QStringLiteral("f"), QStringLiteral("y"), QStringLiteral("7")}) {
        for (qsizetype length = 1; length <= name.size(); ++length) {
            ChartTooltip box;
            box.title = name.left(length) + ending;
            box.rows = {{QStringLiteral("Input"), QStringLiteral("7.3K"), std::nullopt}};
            const double contentWidth = box.size().width() - 2 * ChartTooltip::padding;
            const QRectF laid = metrics.boundingRect(QRectF(0, 0, contentWidth, 1e6), Qt::TextWrapAnywhere, box.title);
            EXPECT_EQ(laid.height(), metrics.height()) << box.title.toStdString() << " in " << contentWidth;
        }
    }
}
