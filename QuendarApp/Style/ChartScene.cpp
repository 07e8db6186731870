/*
 * Draws a chart described as a list of items and builds the parts that charts share: value axis,
 * day axis and annotation placement. The axes don't paint; they append lines and texts to a scene,
 * and paint later draws the items in list order, so later ones lie on top. Inks are resolved to
 * colours only while painting, from the palette given. A value axis must have its ticks, labels
 * and label width settled before it is appended, since append pairs labels with ticks by index.
 */
#include "Style/ChartScene.h"

#include "Style/Typography.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

bool finite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}

void paintRect(QPainter& painter, const SceneRect& item, Appearance appearance) {
    if (!finite(item.rect) || item.rect.width() <= 0 || item.rect.height() <= 0) return;
    // Limits the radius to half the shorter side, so a very flat bar ends in a half circle at
    // most. The size check above guarantees the upper limit isn't below zero, which std::clamp
    // requires.
    const double radius = std::clamp(item.radius, 0.0, std::min(item.rect.width(), item.rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(item.rect, radius, radius);
    const QColor color = item.fill.resolve(appearance);
    if (item.gradient) {
        QLinearGradient gradient(item.rect.topLeft(), item.rect.bottomLeft());
        gradient.setColorAt(0, color.lighter(118));
        gradient.setColorAt(1, color);
        painter.fillPath(path, gradient);
    } else {
        painter.fillPath(path, color);
    }
    if (item.stroke && item.strokeWidth > 0) {
        // A pen is centred on its path, so the edge is drawn half a stroke inside to keep the
        // whole stroke within the rectangle. The radius shrinks by the same amount to stay
        // concentric: a stroke of 2 on radius 6 follows a path inset by 1 with radius 5.
        const double inset = item.strokeWidth / 2;
        QPainterPath edge;
        const QRectF inner = item.rect.adjusted(inset, inset, -inset, -inset);
        edge.addRoundedRect(inner, std::max(0.0, radius - inset), std::max(0.0, radius - inset));
        painter.setPen(QPen(item.stroke->resolve(appearance), item.strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
    }
}

void paintText(QPainter& painter, const SceneText& item, Appearance appearance) {
    const QFontMetricsF metrics(item.font);
    const QString text = item.maxWidth > 0 ? metrics.elidedText(item.text, Qt::ElideMiddle, item.maxWidth) : item.text;
    const double width = metrics.horizontalAdvance(text);
    const double height = metrics.height();
    // The anchor is the point that the alignment names on the text box; without a horizontal or
    // vertical flag it is the left or top edge. Measuring comes after eliding, so shortened text
    // is aligned by its drawn width.
    double x = item.anchor.x();
    double y = item.anchor.y();
    if (item.alignment & Qt::AlignHCenter) x -= width / 2;
    else if (item.alignment & Qt::AlignRight) x -= width;
    if (item.alignment & Qt::AlignVCenter) y -= height / 2;
    else if (item.alignment & Qt::AlignBottom) y -= height;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    painter.setFont(item.font);
    painter.setPen(item.ink.resolve(appearance));
    // drawText takes the baseline, while y is the top of the line, hence the ascent. Centred on 50
    // with height 14 and ascent 11, the top is 43 and the baseline 54.
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
}

void paintPath(QPainter& painter, const ScenePath& item, Appearance appearance) {
    QPolygonF polygon;
    for (const QPointF& point : item.points) {
        // One unusable point drops the whole path, as joining its neighbours would draw a line the
        // data doesn't have.
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) return;
        polygon.append(point);
    }
    if (polygon.size() < 2) return;
    if (item.fill) {
        // The fill closes the shape, but the stroke below follows the open polyline, so no line
        // runs from the last point back to the first.
        QPainterPath shape;
        shape.addPolygon(polygon);
        shape.closeSubpath();
        painter.fillPath(shape, item.fill->resolve(appearance));
    }
    if (item.stroke && item.strokeWidth > 0) {
        painter.setPen(QPen(item.stroke->resolve(appearance), item.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(polygon);
    }
}

}  // namespace

std::optional<int> ChartScene::regionAt(const QPointF& point) const {
    // Searches backwards so that, where regions overlap, the one added last wins, matching items
    // painted later lying on top.
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        if (region->rect.contains(point)) return region->id;
    }
    return std::nullopt;
}

void ChartScene::paint(QPainter& painter, const QPalette& palette) const {
    // Resolved once for the whole pass, so the same scene can be painted again in another
    // appearance without being rebuilt.
    const Appearance appearance = Palette::appearanceOf(palette);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const SceneItem& item : items) {
        if (const auto* rect = std::get_if<SceneRect>(&item)) {
            paintRect(painter, *rect, appearance);
        } else if (const auto* line = std::get_if<SceneLine>(&item)) {
            // Round caps reach half the line's width past both ends; flat caps stop exactly at
            // them.
            QPen pen(line->ink.resolve(appearance), line->width, Qt::SolidLine, line->roundCaps ? Qt::RoundCap : Qt::FlatCap);
            if (line->dash.on > 0 && line->width > 0) {
                // QPen counts dashes in pen widths.
                pen.setDashPattern({line->dash.on / line->width, std::max(line->dash.off, 0.0) / line->width});
            }
            painter.setPen(pen);
            painter.drawLine(line->line);
        } else if (const auto* text = std::get_if<SceneText>(&item)) {
            paintText(painter, *text, appearance);
        } else if (const auto* arc = std::get_if<SceneArc>(&item)) {
            if (!finite(arc->circle) || !std::isfinite(arc->spanDegrees)) continue;
            painter.setPen(QPen(arc->ink.resolve(appearance), arc->width, Qt::SolidLine, arc->roundCaps ? Qt::RoundCap : Qt::FlatCap));
            painter.setBrush(Qt::NoBrush);
            // drawArc counts in sixteenths of a degree, from three o'clock and counter-clockwise
            // for positive values, so a span of 90 becomes 1440.
            painter.drawArc(arc->circle, static_cast<int>(std::lround(arc->startDegrees * 16)),
                            static_cast<int>(std::lround(arc->spanDegrees * 16)));
        } else if (const auto* path = std::get_if<ScenePath>(&item)) {
            paintPath(painter, *path, appearance);
        } else if (const auto* shape = std::get_if<SceneShape>(&item)) {
            if (!finite(shape->path.boundingRect())) continue;
            if (shape->fill) painter.fillPath(shape->path, shape->fill->resolve(appearance));
            if (shape->stroke && shape->strokeWidth > 0) {
                painter.strokePath(shape->path, QPen(shape->stroke->resolve(appearance), shape->strokeWidth, Qt::SolidLine,
                                                     Qt::RoundCap, Qt::RoundJoin));
            }
        }
    }
    painter.restore();
}

// Places the box on the requested side first and then moves it into the bounds on the axes that
// ask for it. It is never flipped to the opposite side, so a fitted box can end up over its
// anchor.
QRectF placeAnnotation(const AnnotationRequest& request) {
    const QRectF& anchor = request.anchor;
    const double width = request.box.width();
    const double height = request.box.height();
    double x = 0;
    double y = 0;
    const auto alignedX = [&] {
        switch (request.alignment) {
        case AnnotationAlignment::leading: return anchor.left();
        case AnnotationAlignment::trailing: return anchor.right() - width;
        case AnnotationAlignment::center: break;
        }
        return anchor.center().x() - width / 2;
    };
    switch (request.position) {
    case AnnotationPosition::top:
        x = alignedX();
        // The box's top edge: an anchor top of 100 with spacing 8 and a height of 30 gives 62.
        y = anchor.top() - request.spacing - height;
        break;
    case AnnotationPosition::bottom:
        x = alignedX();
        y = anchor.bottom() + request.spacing;
        break;
    case AnnotationPosition::trailing:
        x = anchor.right() + request.spacing;
        y = anchor.center().y() - height / 2;
        break;
    }
    const QRectF& bounds = request.bounds;
    // The outer max lets the left edge win when the box is wider than the bounds. In bounds 0 to
    // 200, a box of 60 at 170 moves to 140, while one of 240 would get -40 and is held at 0. The
    // vertical case favours the top in the same way.
    if (request.fitHorizontally) x = std::max(bounds.left(), std::min(x, bounds.right() - width));
    if (request.fitVertically) y = std::max(bounds.top(), std::min(y, bounds.bottom() - height));
    return {x, y, width, height};
}

namespace {

// Shared by both forms of quiet, which add the labels afterwards. With no usable data both bounds
// become 0, and the axis has a single tick at 0.
ValueAxis quietTicks(double minimum, double maximum, int desiredCount, double unit) {
    ValueAxis axis;
    if (!std::isfinite(minimum)) minimum = 0;
    if (!std::isfinite(maximum)) maximum = 0;
    // Bars grow from zero, so zero is always on the axis.
    const ChartMath::AxisTicks ticks = ChartMath::axisTicks(std::min(minimum, 0.0), std::max(maximum, 0.0), desiredCount, unit);
    axis.domainStart = ticks.domainStart;
    axis.domainEnd = ticks.domainEnd;
    axis.ticks = ticks.ticks;
    return axis;
}

// Sets the width of the widest label, rounded up to a whole point. It must run after the labels
// are filled in and use the font that append draws them with, or the space reserved won't fit the
// text.
void measure(ValueAxis& axis) {
    const QFontMetricsF metrics(Typo::caption());
    for (const QString& label : axis.labels) axis.labelWidth = std::max(axis.labelWidth, metrics.horizontalAdvance(label));
    axis.labelWidth = std::ceil(axis.labelWidth);
}

}  // namespace

ValueAxis ValueAxis::quiet(double minimum, double maximum, const std::function<QString(double)>& label, int desiredCount,
                           double unit) {
    ValueAxis axis = quietTicks(minimum, maximum, desiredCount, unit);
    // Without a label function each tick still gets an empty string, because append reads a label
    // for every tick; an empty one leaves just the gridline.
    for (const double tick : axis.ticks) axis.labels.push_back(label ? label(tick) : QString());
    measure(axis);
    return axis;
}

ValueAxis ValueAxis::quiet(double minimum, double maximum, ChartMath::AxisValue kind, int desiredCount) {
    // The unit comes from the same kind that writes the labels, so the steps chosen are ones the
    // text can show.
    ValueAxis axis = quietTicks(minimum, maximum, desiredCount, ChartMath::axisUnit(kind));
    axis.labels = ChartMath::axisLabels(axis.ticks, kind);
    measure(axis);
    return axis;
}

void ValueAxis::append(ChartScene& scene, const QRectF& plot) const {
    // The range runs from bottom to top because y grows downwards on screen, so larger values sit
    // higher.
    const LinearScale y = scale(plot.bottom(), plot.top());
    for (size_t index = 0; index < ticks.size(); ++index) {
        // Centres the 0.5-wide line a quarter point past a whole coordinate: at 100.25 it covers
        // 100 to 100.5, which is one full device pixel at a scale factor of 2 and stays crisp
        // under antialiasing.
        const double position = std::round(y.map(ticks[index])) + 0.25;
        scene.add(SceneLine{QLineF(plot.left(), position, plot.right(), position), Ink(Palette::gridline), 0.5});
        if (!labels[index].isEmpty()) {
            scene.add(SceneText{labels[index], Typo::caption(), Ink(Palette::secondaryText),
                                QPointF(plot.left() - labelGap, position), Qt::AlignRight | Qt::AlignVCenter});
        }
    }
}

// Tick, a gap of 2 and one caption line; append uses the same offsets, so a change to one needs
// the other.
double DayAxis::height() { return tickLength + 2 + QFontMetricsF(Typo::caption()).height(); }

// Expects one centre per day and asks for texts by day index. Labels are first chosen by count,
// then measured and moved inside the edges, and only then thinned, since moving a label can make
// it touch its neighbour.
void DayAxis::append(ChartScene& scene, const QRectF& plot, const std::vector<double>& centers,
                     const std::function<QString(int)>& label, double rightEdge) {
    const QFontMetricsF metrics(Typo::caption());
    const std::vector<int> indices = ChartMath::dayAxisTickIndices(static_cast<int>(centers.size()));
    std::vector<QString> texts;
    std::vector<std::pair<double, double>> spans;
    for (const int index : indices) {
        texts.push_back(label(index));
        const double width = metrics.horizontalAdvance(texts.back());
        const double center = centers[static_cast<size_t>(index)];
        // How far a centred label would pass the right edge. A label of 40 centred at 290 with the
        // edge at 300 overflows by 10 and moves to 260 to 300.
        const double overflow = std::max(0.0, center + width / 2 - rightEdge);
        // Nor may it start before the scene's left edge, where it would be cut.
        const double left = std::max(0.0, center - width / 2 - overflow);
        spans.emplace_back(left, left + width);
    }
    // One collision thins the whole axis to a larger stride. The kept values index the texts and
    // spans, and go through indices to reach the day.
    for (const size_t kept : ChartMath::evenLabels(spans, 6)) {
        const double center = centers[static_cast<size_t>(indices[kept])];
        // The tick stays at the day's true centre while the text follows its moved span, so at the
        // edges the two may not line up.
        const double labelCenter = (spans[kept].first + spans[kept].second) / 2;
        scene.add(SceneLine{QLineF(center, plot.bottom(), center, plot.bottom() + tickLength), Ink(Palette::gridline), 0.5});
        scene.add(SceneText{texts[kept], Typo::caption(), Ink(Palette::secondaryText),
                            QPointF(labelCenter, plot.bottom() + tickLength + 2), Qt::AlignHCenter | Qt::AlignTop});
    }
}

}  // namespace quendar::app
