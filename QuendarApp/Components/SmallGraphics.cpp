/*
 * Paints a bar sparkline, a ring with a percentage and the app icon, each from its size and data
 * alone. The sparkline turns its values into a chart scene and paints that; the ring takes its
 * colour and share from BudgetBar, so both show a fraction by the same rules. The icon derives its
 * measures from one size, then draws from back to front: shadow, plate, border, gauge and bars.
 * The same static paint function serves the widget and the rendered image.
 */
#include "Components/SmallGraphics.h"

#include "Components/SmallComponents.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quendar::app {

Sparkline::Sparkline(const std::vector<double>& values, int height, QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setValues(values);
}

void Sparkline::setValues(const std::vector<double>& values) {
    values_ = values;
    // The accessible texts are derived from the values, so they are renewed together with them.
    setAccessibleName(accessibilityLabel(values_));
    setAccessibleDescription(accessibilityValue(values_));
    update();
}

ChartScene Sparkline::scene(const std::vector<double>& values, const QSizeF& size) {
    ChartScene scene;
    // An empty list gives an empty scene, so no scale is built for zero bands.
    if (values.empty()) return scene;
    // Both limits start at zero, which keeps the zero line in the domain: bars grow from it even
    // when every value is far above it.
    double low = 0;
    double high = 0;
    for (const double value : values) {
        // A NaN or infinity would spoil the range, so it is left out here; below it becomes a bar
        // of no height that still keeps its place in the row.
        if (!std::isfinite(value)) continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    const auto [domainStart, domainEnd] = ChartMath::niceDomain(low, high, 4);
    // The range runs from the height to 0 because y grows downwards. With a domain of 0 to 10 and
    // a height of 40, a value of 5 maps to 20 and zero to 40, giving a bar from 20 to 40.
    const LinearScale y{domainStart, domainEnd, size.height(), 0};
    const BandScale x{static_cast<int>(values.size()), 0, size.width(), 0, 0};
    // The remaining 0.3 of each step is the gap between neighbouring bars.
    const double barWidth = x.step() * 0.7;
    for (size_t index = 0; index < values.size(); ++index) {
        const double value = std::isfinite(values[index]) ? values[index] : 0;
        // Taking the smaller y as the top keeps the height from going negative when a value lies
        // below zero and its bar hangs from the zero line.
        const double top = std::min(y.map(value), y.map(0));
        const double bottom = std::max(y.map(value), y.map(0));
        const bool last = index + 1 == values.size();
        // The last value is drawn at full strength and the earlier ones at 0.35, so the end of the
        // series stands out.
        scene.add(SceneRect{QRectF(x.center(static_cast<int>(index)) - barWidth / 2, top, barWidth, bottom - top),
                            Ink(Palette::accent, last ? 1.0 : 0.35), 1.5});
    }
    return scene;
}

QString Sparkline::accessibilityLabel(const std::vector<double>& values) {
    return QStringLiteral("Last %1 days").arg(static_cast<qlonglong>(values.size()));
}

QString Sparkline::accessibilityValue(const std::vector<double>& values) {
    QStringList amounts;
    for (const double value : values) amounts.append(QString::fromStdString(Fmt::currency(value)));
    return amounts.join(QStringLiteral(", "));
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    scene(values_, size()).paint(painter, palette());
}

ProgressRing::ProgressRing(double fraction, int diameter, double lineWidth, const QString& caption, QWidget* parent)
    : QWidget(parent), fraction_(fraction), diameter_(diameter), lineWidth_(lineWidth), caption_(caption) {
    // Half the stroke lies outside the ring's diameter; the widget leaves room for it.
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Budget used"));
    setFraction(fraction);
}

void ProgressRing::setFraction(double fraction) {
    fraction_ = fraction;
    setAccessibleDescription(percentText(fraction));
    update();
}

// Colour and share are delegated to BudgetBar so that a ring and a bar showing the same fraction
// agree.
PaletteColor ProgressRing::arcColor(double fraction) { return BudgetBar::fillColor(fraction); }

double ProgressRing::arcShare(double fraction) { return BudgetBar::filledShare(fraction); }

QString ProgressRing::percentText(double fraction) { return QString::fromStdString(Fmt::percent(fraction, 0)); }

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Palette::appearanceOf(this);
    // The stroke is centred on the outline, half of it outside the circle's bounds.
    const double margin = (width() - diameter_) / 2.0;
    const QRectF circle(margin, margin, diameter_, diameter_);
    painter.setPen(QPen(Palette::track.resolve(appearance), lineWidth_, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    const double share = arcShare(fraction_);
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the start is
    // 1440 and a share of 0.25 sweeps -1440. At zero nothing is drawn, so no round cap marks the
    // start.
    if (share > 0) {
        painter.setPen(QPen(arcColor(fraction_).resolve(appearance), lineWidth_, Qt::SolidLine, Qt::RoundCap));
        // From twelve o'clock, clockwise.
        painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(share * 360 * 16)));
    }
    const QFontMetricsF figure(Typo::figureMedium());
    const QFontMetricsF caption(Typo::caption());
    const double blockHeight = figure.height() + caption.height();
    // Figure and caption are centred as one block: heights of 30 and 14 in a diameter of 100 start
    // 28 below the circle's top.
    const double top = margin + (diameter_ - blockHeight) / 2;
    painter.setFont(Typo::figureMedium());
    painter.setPen(Palette::primaryText.resolve(appearance));
    painter.drawText(QRectF(margin, top, diameter_, figure.height()), Qt::AlignCenter, percentText(fraction_));
    painter.setFont(Typo::caption());
    painter.setPen(Palette::secondaryText.resolve(appearance));
    // The caption is held to the diameter less two strokes, which at the circle's widest point
    // leaves half a stroke free on each side.
    painter.drawText(QRectF(margin, top + figure.height(), diameter_, caption.height()), Qt::AlignCenter,
                     caption.elidedText(caption_, Qt::ElideRight, diameter_ - lineWidth_ * 2));
}

AppIconGeometry AppIconGeometry::forSize(double size) {
    AppIconGeometry g;
    // The plate's side is the base for the other measures except the shadow, which scales with the
    // full size. A size of 100 gives a plate of 80.4 and a corner radius of about 18.1.
    const double s = 0.804 * size;
    g.plate = s;
    g.cornerRadius = 0.225 * s;
    // The floor of 0.5 keeps the border visible on small icons; it applies while the plate is
    // smaller than 125.
    g.borderWidth = std::max(0.5, 0.004 * s);
    g.shadowRadius = 0.02 * size;
    g.shadowOffset = 0.012 * size;
    g.arcFrame = 0.56 * s;
    g.arcWidth = 0.05 * s;
    g.arcLift = 0.03 * s;
    g.barWidth = 0.105 * s;
    g.barGap = 0.06 * s;
    // The third height also sets the common bottom line in paint, so the order of the fractions
    // matters.
    for (int i = 0; i < 3; ++i) g.barHeights[i] = AppIconView::barFractions[i] * s;
    g.barsDrop = 0.1 * s;
    return g;
}

namespace {

// A soft shadow of a shape: the shape's alpha, blurred by three box passes.
QImage blurredShadow(const QPainterPath& shape, const QSize& canvas, double radius, double opacity) {
    QImage mask(canvas, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the pixels are read. An opacity of 0.28 becomes
        // an alpha of 71.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, QColor(0, 0, 0, static_cast<int>(std::lround(255 * opacity))));
    }
    // This is the reach to each side, so a window covers 2 * box + 1 pixels: a radius of 5.12
    // gives 3 and a window of 7. At least 1 keeps some blur at small sizes.
    const int box = std::max(1, static_cast<int>(std::lround(radius / 1.7)));
    const int width = mask.width();
    const int height = mask.height();
    std::vector<int> alpha(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < width; ++x) alpha[static_cast<size_t>(y) * width + x] = qAlpha(line[x]);
    }
    std::vector<int> scratch(alpha.size());
    // Blurs every row or every column from alpha into scratch, then swaps them so that alpha holds
    // the latest result. Writing in place would overwrite samples that the running sum still has
    // to subtract.
    const auto pass = [&](bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int line = 0; line < lines; ++line) {
            const auto at = [&](int i) -> int& {
                return horizontal ? alpha[static_cast<size_t>(line) * width + i] : alpha[static_cast<size_t>(i) * width + line];
            };
            const auto out = [&](int i) -> int& {
                return horizontal ? scratch[static_cast<size_t>(line) * width + i] : scratch[static_cast<size_t>(i) * width + line];
            };
            int sum = 0;
            // The first window is centred on index 0. Samples outside the line count as zero while
            // the divisor stays the same, so the shadow fades towards the canvas edge.
            for (int i = -box; i <= box; ++i) sum += (i >= 0 && i < length) ? at(i) : 0;
            for (int i = 0; i < length; ++i) {
                out(i) = sum / (2 * box + 1);
                const int leaving = i - box;
                const int entering = i + box + 1;
                if (leaving >= 0) sum -= at(leaving);
                if (entering < length) sum += at(entering);
            }
        }
        alpha.swap(scratch);
    };
    // One box pass leaves straight ramps; repeating it in both directions comes close to a
    // Gaussian blur.
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
    QImage shadow(canvas, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        // Black needs no scaling by alpha, so the value is already valid in the premultiplied
        // format.
        for (int x = 0; x < width; ++x) line[x] = qRgba(0, 0, 0, alpha[static_cast<size_t>(y) * width + x]);
    }
    return shadow;
}

}  // namespace

void AppIconView::paint(QPainter& painter, const QPointF& origin, double size) {
    const AppIconGeometry g = AppIconGeometry::forSize(size);
    const QPointF center = origin + QPointF(size / 2, size / 2);
    const QRectF plate(center.x() - g.plate / 2, center.y() - g.plate / 2, g.plate, g.plate);
    QPainterPath plateShape;
    plateShape.addRoundedRect(plate, g.cornerRadius, g.cornerRadius);

    // Paired with the restore at the end, so the caller's pen, brush and render hints come back
    // unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The shadow, drawn through an image at the painter's resolution.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The canvas covers only the icon's square. At a size of 100 the plate leaves 9.8 on each
    // side, enough for an offset of 1.2 and a blur reaching 3 at a ratio of 1.
    const QSize canvas(static_cast<int>(std::ceil(size * ratio)), static_cast<int>(std::ceil(size * ratio)));
    QTransform toCanvas;
    // Points are translated first and scaled afterwards, although the calls stand the other way
    // round. The offset is therefore in the caller's units: 1.2 becomes 2.4 pixels at a ratio of
    // 2.
    toCanvas.scale(ratio, ratio);
    toCanvas.translate(-origin.x(), -origin.y() + g.shadowOffset);
    QImage shadow = blurredShadow(toCanvas.map(plateShape), canvas, g.shadowRadius * ratio, 0.28);
    // Without the ratio, drawImage would show the shadow twice as large on a display with a ratio
    // of 2.
    shadow.setDevicePixelRatio(ratio);
    painter.drawImage(origin, shadow);

    QLinearGradient fill(plate.topLeft(), plate.bottomLeft());
    fill.setColorAt(0, QColor(0x5B, 0x57, 0xE0));
    fill.setColorAt(1, QColor(0x27, 0x24, 0x7F));
    painter.fillPath(plateShape, fill);
    // Half the border width moves the stroke fully onto the plate, and taking the same amount off
    // the radius keeps it parallel to the plate's corner.
    const double inset = g.borderWidth / 2;
    QPainterPath border;
    border.addRoundedRect(plate.adjusted(inset, inset, -inset, -inset), g.cornerRadius - inset, g.cornerRadius - inset);
    painter.setPen(QPen(QColor(255, 255, 255, 46), g.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);

    // The gauge: 0.08 to 0.42 of a circle running clockwise from three o'clock, turned half a
    // turn, so it spans the top symmetric about the vertical axis.
    const QRectF arc(center.x() - g.arcFrame / 2, center.y() - g.arcFrame / 2 - g.arcLift, g.arcFrame, g.arcFrame);
    painter.setPen(QPen(QColor(255, 255, 255, 71), g.arcWidth, Qt::SolidLine, Qt::RoundCap));
    // The start of -208.8 degrees is the same direction as 151.2, and the clockwise sweep of 122.4
    // ends at 28.8; both ends lie 61.2 from the vertical.
    const double startDegrees = -(0.08 * 360 + 180);
    painter.drawArc(arc, static_cast<int>(std::lround(startDegrees * 16)), -static_cast<int>(std::lround(0.34 * 360 * 16)));

    // Three rising bars, bottoms aligned, centred as a group, moved down.
    const double groupWidth = 3 * g.barWidth + 2 * g.barGap;
    const double bottom = center.y() + g.barHeights[2] / 2 + g.barsDrop;
    for (int i = 0; i < 3; ++i) {
        // Each bar is measured up from the shared bottom line, which comes from centring the third
        // bar and moving it down by barsDrop.
        const QRectF bar(center.x() - groupWidth / 2 + i * (g.barWidth + g.barGap), bottom - g.barHeights[i], g.barWidth, g.barHeights[i]);
        QPainterPath barShape;
        barShape.addRoundedRect(bar, g.barWidth / 2, g.barWidth / 2);
        QColor white(Qt::white);
        // The opacity rises with the bars: 0.62, 0.81 and 1.
        white.setAlphaF(static_cast<float>(0.62 + 0.19 * i));
        painter.fillPath(barShape, white);
    }
    painter.restore();
}

QImage AppIconView::render(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels, and the icon does not cover its corners, so it is
    // cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QPointF(0, 0), size);
    return image;
}

AppIconView::AppIconView(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(QString());
}

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), size_);
}

}  // namespace quendar::app
