#include "Style/Material.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quendar::app::Material {

namespace {

// The blur runs on a copy this many times smaller (in points), so a few small box passes reach far:
// about 10 points, well past the strokes of any caption.
constexpr int shrink = 4;
constexpr int passRadius = 2;
constexpr int passes = 3;

// One box pass along a run of `count` pixels `step` apart; edges repeat their last pixel.
void boxPass(uint32_t* first, int count, int step, std::vector<uint32_t>& scratch) {
    scratch.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) scratch[static_cast<size_t>(i)] = first[static_cast<ptrdiff_t>(i) * step];
    const int width = 2 * passRadius + 1;
    auto at = [&](int i) { return scratch[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
    uint32_t sums[4] = {0, 0, 0, 0};
    for (int i = -passRadius; i <= passRadius; ++i) {
        const uint32_t pixel = at(i);
        for (int channel = 0; channel < 4; ++channel) sums[channel] += (pixel >> (8 * channel)) & 0xFF;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t value = 0;
        for (int channel = 0; channel < 4; ++channel) value |= ((sums[channel] + width / 2) / width) << (8 * channel);
        first[static_cast<ptrdiff_t>(i) * step] = value;
        const uint32_t leaving = at(i - passRadius);
        const uint32_t entering = at(i + passRadius + 1);
        for (int channel = 0; channel < 4; ++channel)
            sums[channel] += ((entering >> (8 * channel)) & 0xFF) - ((leaving >> (8 * channel)) & 0xFF);
    }
}

void blur(QImage& image) {
    // Premultiplied channels average without dark fringes where the content is transparent.
    const int width = image.width();
    const int height = image.height();
    std::vector<uint32_t> scratch;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) boxPass(reinterpret_cast<uint32_t*>(image.scanLine(y)), width, 1, scratch);
        const int stride = static_cast<int>(image.bytesPerLine() / 4);
        auto* top = reinterpret_cast<uint32_t*>(image.bits());
        for (int x = 0; x < width; ++x) boxPass(top + x, height, stride, scratch);
    }
}

}  // namespace

QColor tint(Appearance appearance) {
    QColor color = Palette::canvas.resolve(appearance);
    color.setAlphaF(0.8f);
    return color;
}

QImage regular(const QImage& under, Appearance appearance) {
    if (under.isNull()) return {};
    const QSize full = under.size();
    // The same reach in points at every pixel ratio.
    const int factor = std::max(1, static_cast<int>(std::lround(shrink * under.devicePixelRatio())));
    QImage small = under.scaled(std::max(1, full.width() / factor), std::max(1, full.height() / factor),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blur(small);
    QImage material = small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    material.setDevicePixelRatio(under.devicePixelRatio());
    QPainter painter(&material);
    painter.fillRect(QRectF(QPointF(0, 0), material.deviceIndependentSize()), tint(appearance));
    return material;
}

}  // namespace quendar::app::Material
