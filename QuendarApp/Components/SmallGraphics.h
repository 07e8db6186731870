#pragma once
// Three small graphics: `Sparkline` (a tiny bar chart of dollar amounts, the last bar at full
// strength), `ProgressRing` (a budget's used share as an arc with the percentage inside) and
// `AppIconView` (the application's icon, drawn from plain shapes at any size).

#include "Style/ChartScene.h"

#include <QWidget>

#include <cmath>
#include <vector>

namespace quendar::app {

class Sparkline : public QWidget {
    Q_OBJECT

public:
    Sparkline(const std::vector<double>& values, int height, QWidget* parent = nullptr);

    void setValues(const std::vector<double>& values);
    // The bars for a size: each value's bar in its band, 70 % of the band wide.
    static ChartScene scene(const std::vector<double>& values, const QSizeF& size);
    // "Last <n> days" and the amounts as dollars joined with ", ".
    static QString accessibilityLabel(const std::vector<double>& values);
    static QString accessibilityValue(const std::vector<double>& values);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> values_;
};

class ProgressRing : public QWidget {
    Q_OBJECT

public:
    ProgressRing(double fraction, int diameter, double lineWidth, const QString& caption, QWidget* parent = nullptr);

    void setFraction(double fraction);
    // Accent below 80 %, warning from 80 %, critical from 100 % of the unclamped fraction.
    static PaletteColor arcColor(double fraction);
    // The share of the circle the arc covers: the fraction held to 0...1 (none for NaN).
    static double arcShare(double fraction);
    static QString percentText(double fraction);

    QSize sizeHint() const override {
        const int side = diameter_ + static_cast<int>(std::ceil(lineWidth_));
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    int diameter_;
    double lineWidth_;
    QString caption_;
};

// The icon's geometry at a size, in the order the picture is built.
struct AppIconGeometry {
    double plate = 0;          // side of the plate, 0.804 of the size
    double cornerRadius = 0;
    double borderWidth = 0;
    double shadowRadius = 0;
    double shadowOffset = 0;
    double arcFrame = 0;
    double arcWidth = 0;
    double arcLift = 0;
    double barWidth = 0;
    double barGap = 0;
    double barHeights[3] = {0, 0, 0};
    double barsDrop = 0;

    static AppIconGeometry forSize(double size);
};

class AppIconView : public QWidget {
    Q_OBJECT

public:
    static constexpr double barFractions[3] = {0.2, 0.31, 0.44};

    explicit AppIconView(int size, QWidget* parent = nullptr);

    // Draws the icon into the square at `origin` with side `size`.
    static void paint(QPainter& painter, const QPointF& origin, double size);
    // The icon alone on a transparent image, `size` pixels square at scale 1 (icon export).
    static QImage render(int size);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
};

}  // namespace quendar::app
