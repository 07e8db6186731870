#pragma once
// The hover box of every chart: a title line and rows of label, value and an optional colour
// swatch. Measured and painted here; cards decide what it says and where it goes.

#include "Style/Palette.h"

#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <optional>
#include <vector>

class QPainter;

namespace quendar::app {

struct ChartTooltipRow {
    QString label;
    QString value;
    std::optional<Ink> color;

    friend bool operator==(const ChartTooltipRow&, const ChartTooltipRow&) = default;
};

struct ChartTooltip {
    QString title;
    std::vector<ChartTooltipRow> rows;
    // The widest the box may get; longer texts are shortened in the middle.
    double maxWidth = std::numeric_limits<double>::infinity();

    static constexpr double padding = 10;
    static constexpr double minimumWidth = 150;
    static constexpr double rowSpacing = 4;
    static constexpr double swatchSide = 7;
    static constexpr double swatchGap = 6;
    static constexpr double valueGap = 12;
    static constexpr double cornerRadius = 8;

    QSizeF size() const;
    // `material` is the box's background (what lies under it, blurred and tinted), drawn with its
    // top-left at `materialAt`; without one the box is filled with the material's tint, opaque.
    void paint(QPainter& painter, const QRectF& box, const QPalette& palette, const QImage& material = {},
               QPointF materialAt = {}) const;

    friend bool operator==(const ChartTooltip&, const ChartTooltip&) = default;
};

}  // namespace quendar::app
