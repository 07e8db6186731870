#pragma once
// Two thin bars that show shares without axes: `ProportionBar` fills one fraction of its width
// (never less than a 2-point sliver, so an empty share still shows), and `SegmentedShareBar` lays
// coloured segments side by side, 2 points apart, each at least 1 point wide, inside a capsule.
// Both are decoration beside figures that carry the meaning, so they are hidden from assistive
// technology.

#include "Style/Palette.h"

#include <QWidget>

#include <vector>

namespace quendar::app {

class ProportionBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 4;
    static constexpr double minimumFill = 2;

    ProportionBar(double fraction, PaletteColor color, QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    // The filled width for the offered width: the fraction held to 0...1 (NaN as 0), at least 2.
    static double filledWidth(double fraction, double width);

    QSize sizeHint() const override { return {120, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    PaletteColor color_;
};

class SegmentedShareBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 10;
    static constexpr double gap = 2;

    SegmentedShareBar(std::vector<double> shares, std::vector<PaletteColor> colors, QWidget* parent = nullptr);

    void setShares(std::vector<double> shares, std::vector<PaletteColor> colors);
    // Segment widths for the offered width: each share of the width less the gaps, at least 1.
    static std::vector<double> segmentWidths(const std::vector<double>& shares, double width);

    QSize sizeHint() const override { return {200, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> shares_;
    std::vector<PaletteColor> colors_;
};

}  // namespace quendar::app
