/*
 * Measures a hover box and paints it, in two passes that share the same helpers. size() takes the
 * widest of the title and the rows, adds padding, limits the width and then derives the height
 * from it. paint() is handed a rectangle and lays the same content out again from its top-left.
 * Fonts, row height and title wrapping therefore have to stay the same in both, or the text no
 * longer fills the box that was measured.
 */
#include "Style/ChartTooltip.h"

#include "Style/Material.h"
#include "Style/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

QFont titleFont() { return Typo::weighted(Typo::caption(), QFont::DemiBold); }
QFont valueFont() { return Typo::weighted(Typo::caption(), QFont::Medium); }

// Adds up label, gap and value, each measured in the font paint() draws it with. A swatch costs 7
// + 6 = 13 points more.
double rowWidth(const ChartTooltipRow& row) {
    const QFontMetricsF labels(Typo::caption());
    const QFontMetricsF values(valueFont());
    double width = labels.horizontalAdvance(row.label) + ChartTooltip::valueGap + values.horizontalAdvance(row.value);
    if (row.color) width += ChartTooltip::swatchSide + ChartTooltip::swatchGap;
    return width;
}

}  // namespace

namespace {

// What the title needs on one line: Qt's line breaking counts a last glyph's overhang past its
// advance ("r" in most faces), so a box as wide as the advance alone wraps that glyph away.
double titleWidth(const QString& title) {
    const QFontMetricsF metrics(titleFont());
    // A negative right bearing means the glyph reaches past its advance. The empty test comes
    // first because back() needs at least one character.
    const double overhang = title.isEmpty() ? 0.0 : std::max(0.0, -metrics.rightBearing(title.back()));
    return metrics.horizontalAdvance(title) + overhang;
}

// A title wider than the box wraps (anywhere: names from the logs rarely have spaces).
double titleHeight(const QString& title, double contentWidth) {
    const QFontMetricsF metrics(titleFont());
    if (titleWidth(title) <= contentWidth) return metrics.height();
    // The height of 1e6 is only a limit the wrapped lines will not reach, so the result depends on
    // the width alone.
    return metrics.boundingRect(QRectF(0, 0, contentWidth, 1e6), Qt::TextWrapAnywhere, title).height();
}

}  // namespace

QSizeF ChartTooltip::size() const {
    const QFontMetricsF rowMetrics(Typo::caption());
    double content = titleWidth(title);
    for (const ChartTooltipRow& row : rows) content = std::max(content, rowWidth(row));
    double width = std::max(minimumWidth, std::ceil(content) + 2 * padding);
    // The cap itself is held at the minimum width: a maxWidth of 100 still gives a box 150 wide.
    if (std::isfinite(maxWidth)) width = std::min(width, std::max(minimumWidth, maxWidth));
    const double rowHeight = std::max(rowMetrics.height(), swatchSide);
    // Each row brings its own spacing above it, so the gap under the title is counted and none is
    // left after the last row.
    const double height = 2 * padding + titleHeight(title, width - 2 * padding) +
                          static_cast<double>(rows.size()) * (rowSpacing + rowHeight);
    return {width, std::ceil(height)};
}

void ChartTooltip::paint(QPainter& painter, const QRectF& box, const QPalette& palette, const QImage& material,
                         QPointF materialAt) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Palette::appearanceOf(palette);

    QPainterPath outline;
    outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    if (material.isNull()) {
        QColor fill = Material::tint(appearance);
        // Nothing blurred lies behind the box here, so a translucent tint would let the chart show
        // through the text.
        fill.setAlpha(255);
        painter.fillPath(outline, fill);
    } else {
        // A texture brush keeps the rounded corners antialiased, as a clip path would not.
        QBrush brush(material);
        // A texture brush starts at the painter's origin. Moving it puts the image's top-left at
        // materialAt.
        brush.setTransform(QTransform::fromTranslate(materialAt.x(), materialAt.y()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillPath(outline, brush);
    }
    painter.setPen(QPen(Palette::hairline.resolve(appearance), 1));
    painter.drawPath(outline);

    const QRectF content = box.adjusted(padding, padding, -padding, -padding);
    const QFontMetricsF rowMetrics(Typo::caption());
    const QFontMetricsF valueMetrics(valueFont());
    const QColor primary = Palette::primaryText.resolve(appearance);
    const QColor secondary = Palette::secondaryText.resolve(appearance);

    painter.setFont(titleFont());
    painter.setPen(primary);
    const double titleLines = titleHeight(title, content.width());
    painter.drawText(QRectF(content.left(), content.top(), content.width(), titleLines), Qt::AlignLeft | Qt::TextWrapAnywhere, title);

    const double rowHeight = std::max(rowMetrics.height(), swatchSide);
    double y = content.top() + titleLines + rowSpacing;
    for (const ChartTooltipRow& row : rows) {
        double x = content.left();
        if (row.color) {
            const QRectF swatch(x, y + (rowHeight - swatchSide) / 2, swatchSide, swatchSide);
            QPainterPath path;
            path.addRoundedRect(swatch, 2.5, 2.5);
            painter.fillPath(path, row.color->resolve(appearance));
            x += swatchSide + swatchGap;
        }
        // The value is given its room first and the label gets the rest. With 130 points of
        // content, a swatch and a value 40 wide, the label has 130 - 13 - 40 - 12 = 65.
        const double valueWidth = std::min(valueMetrics.horizontalAdvance(row.value), std::max(0.0, content.right() - x));
        const double labelWidth = std::max(0.0, content.right() - valueWidth - valueGap - x);
        painter.setFont(Typo::caption());
        painter.setPen(secondary);
        painter.drawText(QRectF(x, y, labelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         rowMetrics.elidedText(row.label, Qt::ElideMiddle, labelWidth));
        painter.setFont(valueFont());
        painter.setPen(primary);
        // The extra half point keeps rounding from shortening a value that fits exactly.
        painter.drawText(QRectF(content.right() - valueWidth, y, valueWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                         valueMetrics.elidedText(row.value, Qt::ElideMiddle, valueWidth + 0.5));
        y += rowHeight + rowSpacing;
    }
    painter.restore();
}

}  // namespace quendar::app
