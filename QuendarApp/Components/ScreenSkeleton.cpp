/*
 * Turns a screen name into a list of blocks, the blocks into positioned shapes for a given width,
 * and the shapes into a painted placeholder. The layout pass yields both the shapes and the total
 * height, so height-for-width and painting agree. Painting keeps the shapes until the width
 * changes. Showing the widget starts a looping animation that moves a band of light through
 * phase_, and hiding it ends the animation; each frame repaints just the strip the band left and
 * the strip it entered.
 */
#include "Components/ScreenSkeleton.h"

#include "Components/Card.h"
#include "Style/Motion.h"

#include <QEvent>
#include <QPaintEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

using Kind = SkeletonBlock::Kind;
using Shape = SkeletonShape::Kind;

// Appends shapes in the skeleton's own coordinates. The drawing methods that return a double give
// the height they used, which the caller needs to place what comes below. Shapes are painted in
// the order they were added, so a background must go in before what lies on it.
struct Builder {
    std::vector<SkeletonShape> shapes;

    void bone(double x, double y, double width, double height) {
        // A negative width from a narrow column becomes 0. The corner radius is half the height up
        // to 7: a bone 10 high gets 5, one 22 high gets 7.
        shapes.push_back({Shape::bone, QRectF(x, y, std::max(0.0, width), height), std::min(height / 2, 7.0)});
    }
    void card(const QRectF& rect) { shapes.push_back({Shape::card, rect, CardSurface::cornerRadius}); }

    // Rows of a list or table, `width` wide at (x, y); returns the height.
    double rows(double x, double y, double width, int count, double spacing, bool header) {
        double top = y;
        if (header) {
            bone(x, top, std::min(120.0, width), 8);
            bone(x + width - 60, top, 60, 8);
            bone(x + width - 140, top, 60, 8);
            top += 8 + spacing;
            shapes.push_back({Shape::hairline, QRectF(x, top, width, 1), 0});
            top += 1 + spacing;
        }
        for (int index = 0; index < count; ++index) {
            // Six width factors repeat down the rows so the left edge of the text looks uneven: at
            // a width of 400 the first row's bone is 400 * 0.45 * 0.92 = 165.6 wide.
            const double first = width * 0.45 * ScreenSkeleton::rowWidths[index % 6];
            bone(x, top + 2, first, 10);
            bone(x + width - 48, top + 2, 48, 10);
            bone(x + width - 124, top + 2, 56, 10);
            top += 14;
            // No gap follows the last row, so three rows at spacing 12 take 3 * 14 + 2 * 12 = 66.
            // donut relies on this sum to centre its list.
            if (index + 1 < count) top += spacing;
        }
        return top - y;
    }

    double bars(double x, double y, double width, double height) {
        // Must not exceed the length of barProfile, which is indexed by bar below. The 23 gaps of
        // 6 take 138, so a width of 618 gives bars of 480 / 24 = 20.
        const int count = 24;
        const double barWidth = std::max(0.0, (width - 6.0 * (count - 1)) / count);
        for (int index = 0; index < count; ++index) {
            const double barHeight = ScreenSkeleton::barProfile[index] * height;
            // Bars stand on a common baseline at y + height: a factor of 0.35 in a height of 220
            // gives a bar 77 high that starts 143 down.
            shapes.push_back({Shape::bone, QRectF(x + index * (barWidth + 6), y + height - barHeight, barWidth, barHeight), 3});
        }
        return height;
    }

    double heatmap(double x, double y, double width) {
        const int columns = 53;
        // The 52 gaps of 3 take 156, so a width of 686 gives square cells with a side of 10.
        const double side = std::max(0.0, (width - 3.0 * (columns - 1)) / columns);
        for (int column = 0; column < columns; ++column) {
            for (int row = 0; row < 7; ++row) {
                shapes.push_back({Shape::cell, QRectF(x + column * (side + 3), y + row * (side + 3), side, side), 2.5});
            }
        }
        // Seven cells and the six gaps of 3 between them; with a side of 10 that is 88.
        return 7 * side + 18;
    }

    double donut(double x, double y, double width) {
        const double height = 220;
        const double ring = 156.8;
        // For a ring the last field is the stroke width, not a corner radius. The stroke is
        // centred on the rectangle's edge, so the inset of 10 puts the ring's outer edge exactly
        // at x.
        shapes.push_back({Shape::ring, QRectF(x + 10, y + (height - ring) / 2, ring, ring), 20});
        // The ring's outer edge is at x + 176.8, which leaves a gap of 20 before the list.
        const double listX = x + ring + 20 + 20;
        // Must equal what rows returns for the same count and spacing: 92 here, so the list starts
        // 64 below the top.
        const double rowsHeight = 4 * 14 + 3 * 12;
        rows(listX, y + (height - rowsHeight) / 2, std::max(0.0, x + width - listX), 4, 12, false);
        return height;
    }

    double figure(double x, double y, double width) {
        bone(x, y, std::min(120.0, width), 26);
        bone(x, y + 38, width, 6);
        bone(x, y + 56, std::min(90.0, width), 8);
        return 64;
    }

    // A card around content drawn by `inner(x, y, width)`, which returns its height.
    template <typename Inner>
    double skeletonCard(double x, double y, double width, Inner inner) {
        // The card goes in first so that it is painted beneath its content, but its height is
        // known only after inner has run. Its place is kept as an index because the shapes added
        // meanwhile may reallocate the vector and leave a reference dangling. A chart of 220 ends
        // up in a card of 288.
        const size_t cardIndex = shapes.size();
        card(QRectF());
        bone(x + 20, y + 20, std::min(140.0, width - 40), 12);
        const double contentHeight = inner(x + 20, y + 20 + 12 + 16, std::max(0.0, width - 40));
        const double height = 20 + 12 + 16 + contentHeight + 20;
        shapes[cardIndex].rect = QRectF(x, y, width, height);
        return height;
    }

    double tile(double x, double y, double width) {
        card(QRectF(x, y, width, 88));
        const double inner = std::max(0.0, width - 32);
        bone(x + 16, y + 16, std::min(80.0, inner), 10);
        bone(x + 16, y + 34, std::min(110.0, inner), 22);
        bone(x + 16, y + 64, std::min(64.0, inner), 8);
        return 88;
    }

    double block(const SkeletonBlock& block, double x, double y, double width) {
        switch (block.kind) {
        case Kind::tiles: {
            // At least one tile, which also keeps the division below from dividing by zero. Four
            // tiles in a width of 960 are (960 - 36) / 4 = 231 wide and start 243 apart.
            const int count = std::max(1, block.count);
            const double tileWidth = (width - 12.0 * (count - 1)) / count;
            for (int index = 0; index < count; ++index) tile(x + index * (tileWidth + 12), y, tileWidth);
            return 88;
        }
        case Kind::list:
            return skeletonCard(x, y, width, [&](double ix, double iy, double iw) { return rows(ix, iy, iw, block.count, 12, false); });
        case Kind::table:
            return skeletonCard(x, y, width, [&](double ix, double iy, double iw) { return rows(ix, iy, iw, block.count, 8, true); });
        case Kind::plainTable: return rows(x, y, width, block.count, 12, true);
        case Kind::pair:
        case Kind::triple: {
            const int count = static_cast<int>(block.children.size());
            // Children share the width equally with gaps of 12 and are aligned at the top. The row
            // is as high as its tallest child; shorter ones are not stretched. Without children
            // the height is 0.
            const double childWidth = count > 0 ? (width - 12.0 * (count - 1)) / count : width;
            double tallest = 0;
            for (int index = 0; index < count; ++index) {
                // The parameter hides the method of the same name, hence this->.
                tallest = std::max(tallest, this->block(block.children[static_cast<size_t>(index)], x + index * (childWidth + 12), y, childWidth));
            }
            return tallest;
        }
        case Kind::chart:
            return skeletonCard(x, y, width, [&](double ix, double iy, double iw) { return bars(ix, iy, iw, 220); });
        case Kind::heatmap:
            return skeletonCard(x, y, width, [&](double ix, double iy, double iw) { return heatmap(ix, iy, iw); });
        case Kind::donut:
            return skeletonCard(x, y, width, [&](double ix, double iy, double iw) { return donut(ix, iy, iw); });
        case Kind::figure:
            return skeletonCard(x, y, width, [&](double ix, double iy, double iw) { return figure(ix, iy, iw); });
        case Kind::summary:
            // Fixed widths, whatever the column's: the bones start 116 apart and the last ends at
            // x + 444.
            for (int index = 0; index < 4; ++index) bone(x + index * (96 + 20), y + 4, 96, 10);
            return 18;
        case Kind::caption: bone(x, y, std::min(360.0, width), 10); return 10;
        }
        return 0;
    }
};

SkeletonBlock of(Kind kind, int count = 0) { return SkeletonBlock::of(kind, count); }

}  // namespace

// Names are compared exactly, in lower case.
std::vector<SkeletonBlock> ScreenSkeleton::blocks(const QString& screen) {
    using B = SkeletonBlock;
    if (screen == QLatin1String("activity")) return {of(Kind::tiles, 4), of(Kind::chart), of(Kind::heatmap), of(Kind::chart)};
    if (screen == QLatin1String("models")) return {B::pair(of(Kind::donut), of(Kind::chart)), of(Kind::table, 5), of(Kind::list, 2)};
    if (screen == QLatin1String("projects")) return {of(Kind::chart), of(Kind::table, 6), of(Kind::table, 4)};
    if (screen == QLatin1String("sessions")) return {of(Kind::summary), of(Kind::plainTable, 18)};
    if (screen == QLatin1String("agents")) return {of(Kind::tiles, 4), of(Kind::chart), of(Kind::table, 8)};
    if (screen == QLatin1String("tools")) {
        return {of(Kind::tiles, 4), of(Kind::list, 6), B::triple(of(Kind::list, 3), of(Kind::list, 3), of(Kind::list, 3)),
                B::pair(of(Kind::list, 3), of(Kind::list, 3))};
    }
    if (screen == QLatin1String("cache")) return {of(Kind::tiles, 4), of(Kind::chart), of(Kind::list, 2), of(Kind::table, 4)};
    if (screen == QLatin1String("budget")) {
        return {B::triple(of(Kind::figure), of(Kind::figure), of(Kind::list, 3)), B::pair(of(Kind::chart), of(Kind::chart)),
                of(Kind::table, 4)};
    }
    if (screen == QLatin1String("insights")) return {of(Kind::caption), of(Kind::list, 5)};
    // The overview has no test of its own and arrives here together with unknown names.
    return {of(Kind::tiles, 4), of(Kind::tiles, 4), of(Kind::chart), B::pair(of(Kind::list, 3), of(Kind::list, 3)),
            B::pair(of(Kind::list, 4), of(Kind::list, 4))};
}

SkeletonLayout ScreenSkeleton::layout(const std::vector<SkeletonBlock>& blocks, double width) {
    Builder builder;
    double y = 0;
    for (size_t index = 0; index < blocks.size(); ++index) {
        // The gap goes between blocks and not after the last. For insights that makes 10 for the
        // caption, 16, and a card of 68 + 118 = 186 around five rows: 212 in all.
        if (index > 0) y += 16;
        y += builder.block(blocks[index], 0, y, width);
    }
    return {std::move(builder.shapes), y};
}

QString ScreenSkeleton::accessibilityLabel(const QString& screen) { return QStringLiteral("Loading ") + screen.toLower(); }

ScreenSkeleton::ScreenSkeleton(const QString& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), blocks_(blocks(screen)) {
    setAccessibleName(accessibilityLabel(screen));
    // Clicks and wheel turns go to whatever lies beneath, as the placeholder has nothing to
    // operate.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ScreenSkeleton::~ScreenSkeleton() = default;

int ScreenSkeleton::heightForWidth(int width) const {
    // Rounded up so that a fractional height does not cut off the last shape.
    return static_cast<int>(std::ceil(layout(blocks_, width).height));
}

QSize ScreenSkeleton::sizeHint() const { return {960, heightForWidth(960)}; }

bool ScreenSkeleton::isShimmering() const { return sheen_ != nullptr; }

void ScreenSkeleton::startSheen() {
    // A repeated show event finds the sweep running and leaves it alone. With reduced motion
    // sheen_ stays null, and paintEvent then draws the bones alone.
    if (sheen_ || Motion::reduceMotion()) return;
    sheen_ = new QVariantAnimation(this);
    // The phase is the band's left edge as a fraction of the width, and the band is 0.35 wide. It
    // is out of sight up to -0.35 and again from 1, so the range beyond those values makes a pause
    // between sweeps.
    sheen_->setStartValue(-1.0);
    sheen_->setEndValue(1.2);
    sheen_->setDuration(1600);
    sheen_->setLoopCount(-1);
    connect(sheen_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Only where the band was and is now changes: the shapes elsewhere stay as drawn, and a
        // whole skeleton repainted each frame took processor time from the load it waits for.
        const QRectF before = bandAt(phase_);
        phase_ = value.toDouble();
        const QRectF dirty = before.united(bandAt(phase_));
        // While the band is outside the widget both strips are empty and no repaint is asked for.
        // The extra pixel on each side covers the band's fractional edges.
        if (!dirty.isEmpty()) update(dirty.toAlignedRect().adjusted(-1, 0, 1, 0));
    });
    sheen_->start();
}

QRectF ScreenSkeleton::bandAt(double phase) const {
    const double w = width();
    // Clipped to the widget: at a width of 1000, phase 0.8 gives 800 to 1000 rather than 800 to
    // 1150, and phase -1 gives an empty rectangle.
    return QRectF(phase * w, 0, 0.35 * w, height()).intersected(QRectF(rect()));
}

void ScreenSkeleton::stopSheen() {
    // Deleting the animation stops it and drops its connection. The phase is reset so that the
    // next show starts again from the left, out of sight.
    delete sheen_;
    sheen_ = nullptr;
    phase_ = -1.0;
}

void ScreenSkeleton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startSheen();
}

void ScreenSkeleton::hideEvent(QHideEvent* event) {
    stopSheen();
    QWidget::hideEvent(event);
}

namespace {

void paintShapes(QPainter& painter, const std::vector<SkeletonShape>& shapes, Appearance appearance, const QRectF& area) {
    for (const SkeletonShape& shape : shapes) {
        // Half of a ring's stroke lies outside its rectangle, so a strip that touches only that
        // half would fail this test and leave the ring partly unpainted. Rings are therefore drawn
        // every time.
        if (!shape.rect.intersects(area) && shape.kind != SkeletonShape::Kind::ring) continue;
        switch (shape.kind) {
        case SkeletonShape::Kind::card: paintCardSurface(painter, shape.rect, appearance); break;
        case SkeletonShape::Kind::bone:
        case SkeletonShape::Kind::cell: {
            QPainterPath path;
            path.addRoundedRect(shape.rect, shape.radius, shape.radius);
            painter.fillPath(path, (shape.kind == SkeletonShape::Kind::cell ? Palette::heatEmpty : Palette::track).resolve(appearance));
            break;
        }
        case SkeletonShape::Kind::ring:
            painter.setPen(QPen(Palette::track.resolve(appearance), shape.radius, Qt::SolidLine, Qt::FlatCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(shape.rect);
            break;
        case SkeletonShape::Kind::hairline: painter.fillRect(shape.rect, Palette::hairline.resolve(appearance)); break;
        }
    }
}

}  // namespace

void ScreenSkeleton::paintEvent(QPaintEvent* event) {
    // The blocks are set at construction and the layout depends on nothing else but the width, so
    // a change of height alone keeps the shapes.
    if (cachedWidth_ != width()) {
        shapes_ = layout(blocks_, width()).shapes;
        cachedWidth_ = width();
    }
    const Appearance appearance = Palette::appearanceOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintShapes(painter, shapes_, appearance, QRectF(event->rect()));
    if (!sheen_) return;

    // The band brightens only what the column drew: the shapes under it become its mask. It is
    // screened on rather than added: an added 55 % white turns light bones as white as their cards
    // and they vanish, where a screen lifts each bone part of the way to white and keeps it in sight.
    // On dark shapes the two are all but equal.
    const double w = width();
    // Limited to the area being repainted, so that a small update does not build an image of the
    // whole band.
    const QRectF band = bandAt(phase_).intersected(QRectF(event->rect()));
    if (band.isEmpty()) return;
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    // Sized in device pixels, with one extra each way for rounding: a band of 350 by 600 at a
    // ratio of 2 needs 701 by 1201.
    QImage light((band.size() * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    light.setDevicePixelRatio(ratio);
    // A new image holds undefined pixels, and anything not transparent between the shapes would
    // count as part of the mask.
    light.fill(Qt::transparent);
    QPainter sheenPainter(&light);
    sheenPainter.setRenderHint(QPainter::Antialiasing);
    // Lets shapes and gradient keep the widget's coordinates while the band's corner falls on the
    // image's origin; drawing the image at that corner below undoes the shift.
    sheenPainter.translate(-band.topLeft());
    paintShapes(sheenPainter, shapes_, appearance, band);
    // From here on colour lands only where the shapes left opacity, so the gaps between them stay
    // transparent.
    sheenPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The gradient spans the unclipped band, or its peak would shift as the band is cut at an
    // edge. At a width of 1000 and phase 0.8 the peak belongs at 975; over the clipped 800 to 1000
    // it would sit at 900.
    const QRectF fullBand(phase_ * w, 0, 0.35 * w, height());
    QLinearGradient gradient(fullBand.topLeft(), fullBand.topRight());
    const QColor sheenColor = Palette::skeletonSheen.resolve(appearance);
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.5, sheenColor);
    gradient.setColorAt(1, Qt::transparent);
    sheenPainter.fillRect(band, gradient);
    // Painting on the image has to be finished before the image is drawn from.
    sheenPainter.end();
    // Transparent pixels of the image leave the widget unchanged in this mode.
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.drawImage(band.topLeft(), light);
}

}  // namespace quendar::app
