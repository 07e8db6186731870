#pragma once
// A chart as a plain value: the marks, texts and hit regions a card computes from its data, its
// size and the pointer, which one canvas widget paints. Also the shared axis styles (the quiet
// value axis and the day axis) and the placement of hover boxes.

#include "Style/ChartScales.h"
#include "Style/ChartTooltip.h"
#include "Style/Palette.h"

#include <QFont>
#include <QLineF>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QPainter;
class QPalette;

namespace quendar::app {

struct SceneRect {
    QRectF rect;
    Ink fill;
    double radius = 0;
    // A soft top-to-bottom shading of the fill colour, as bars "filled with the accent's gradient".
    bool gradient = false;
    std::optional<Ink> stroke = std::nullopt;  // drawn inside the edge
    double strokeWidth = 0;
};

// A dashed stroke's dash and gap lengths in points; a dash of 0 draws a solid line.
struct SceneDash {
    double on = 0;
    double off = 0;
};

struct SceneLine {
    QLineF line;
    Ink ink;
    double width = 1;
    SceneDash dash = {};
    bool roundCaps = false;
};

struct SceneText {
    QString text;
    QFont font;
    Ink ink;
    QPointF anchor;
    // Which point of the text's box sits on the anchor (left/centre/right, top/centre/bottom).
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    double maxWidth = 0;  // > 0: shortened in the middle to fit
};

struct SceneArc {
    QRectF circle;
    double startDegrees = 90;  // counter-clockwise from three o'clock, as QPainter counts
    double spanDegrees = 360;
    Ink ink;
    double width = 1;
    bool roundCaps = false;
};

// A line through points, optionally closed and filled (the area under a series).
struct ScenePath {
    std::vector<QPointF> points;
    std::optional<Ink> fill = std::nullopt;    // fills the closed shape
    std::optional<Ink> stroke = std::nullopt;  // draws the line through the points
    double strokeWidth = 1;
};

// Any outline, filled, stroked or both (sectors, smoothed areas and curves).
struct SceneShape {
    QPainterPath path;
    std::optional<Ink> fill = std::nullopt;
    std::optional<Ink> stroke = std::nullopt;
    double strokeWidth = 1;
};

using SceneItem = std::variant<SceneRect, SceneLine, SceneText, SceneArc, ScenePath, SceneShape>;

// An area of the canvas that stands for one item (a day, an hour, a cell); ids are the card's.
struct HitRegion {
    QRectF rect;
    int id = 0;
};

struct SceneTooltip {
    ChartTooltip content;
    QRectF box;  // in canvas coordinates; may lie outside the canvas
};

// Help text shown when the pointer rests on an area (a shortened axis label's whole name).
struct HelpRegion {
    QRectF rect;
    QString text;
};

struct ChartScene {
    std::vector<SceneItem> items;
    std::vector<HitRegion> regions;
    std::vector<HelpRegion> help;
    std::optional<SceneTooltip> tooltip;

    // Built in place: GCC 12 misreads a variant moved through a by-value parameter as partly
    // uninitialised (-Wmaybe-uninitialized on another alternative's member).
    template <typename Item>
    void add(Item&& item) { items.emplace_back(std::forward<Item>(item)); }
    // The id of the last region that holds the point (later regions lie on top).
    std::optional<int> regionAt(const QPointF& point) const;
    void paint(QPainter& painter, const QPalette& palette) const;
};

// Where a hover box goes relative to its mark.
enum class AnnotationPosition { top, bottom, trailing };
enum class AnnotationAlignment { leading, center, trailing };

struct AnnotationRequest {
    QRectF anchor;  // the mark: a rule is a rectangle of zero width or height
    QSizeF box;
    AnnotationPosition position = AnnotationPosition::top;
    AnnotationAlignment alignment = AnnotationAlignment::center;
    double spacing = 0;
    QRectF bounds;  // the chart
    bool fitHorizontally = false;
    bool fitVertically = false;
};

// The box's rectangle: beside the anchor as asked, then moved inside the bounds along each axis
// that is fitted (to the bounds' start when it is larger than they are).
QRectF placeAnnotation(const AnnotationRequest& request);

// The value axis of most charts: about four round ticks, faint grid lines, labels by the card's
// formatter at the leading edge.
struct ValueAxis {
    std::vector<double> ticks;
    std::vector<QString> labels;
    double domainStart = 0;
    double domainEnd = 0;
    double labelWidth = 0;  // widest label, for the plot's leading inset

    static constexpr double labelGap = 6;

    // Ticks that are whole multiples of `unit` when one is given (see `ChartMath::axisTicks`).
    static ValueAxis quiet(double minimum, double maximum, const std::function<QString(double)>& label, int desiredCount = 4,
                           double unit = 0);
    // Each tick written by the kind's formatter (see `ChartMath::AxisValue`), at steps it writes exactly.
    static ValueAxis quiet(double minimum, double maximum, ChartMath::AxisValue kind, int desiredCount = 4);
    LinearScale scale(double plotBottom, double plotTop) const { return {domainStart, domainEnd, plotBottom, plotTop}; }
    // Grid lines across the plot and labels left of it.
    void append(ChartScene& scene, const QRectF& plot) const;
};

// The day axis: short ticks and labels under the days chosen by the desired count; labels that
// would collide are dropped.
struct DayAxis {
    static constexpr double tickLength = 4;
    static double height();
    // `centers` are the x positions of the days, `label(i)` the text of day i. A label that would
    // pass `rightEdge` (the scene's width, where the chart leaves no room after its plot) moves left;
    // one that would start before the scene's left edge moves right.
    static void append(ChartScene& scene, const QRectF& plot, const std::vector<double>& centers,
                       const std::function<QString(int)>& label,
                       double rightEdge = std::numeric_limits<double>::infinity());
};

}  // namespace quendar::app
