/*
 * Draws the shown models' tokens as a ring with their total in the middle, over a legend row for
 * each slice, hidden ones included. New slices arrive through setSlices, which rebuilds the legend
 * rows when slices or colours differ and then refreshes. A refresh reads the legend state through
 * the binding, sets the toggles and hands the canvas a builder that lays the scene out for
 * whatever size it is given. A press on a toggle writes the new state through the binding and
 * refreshes, so the card itself holds no copy of that state.
 */
#include "Screens/ModelDonutCard.h"

#include "Components/ChartCanvas.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainterPathStroker>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace quendar::app {

namespace {

namespace ModelsRules = ModelsScreenRules;


// Degrees in one radian, about 57.3: multiply by it to get degrees, divide by it to get radians.
constexpr double kDegrees = 180 / std::numbers::pi;

// A point on a circle at `clockwise` degrees from twelve o'clock.
QPointF onCircle(const QPointF& center, double radius, double clockwise) {
    const double radians = clockwise / kDegrees;
    // Sine drives x and cosine y, with y subtracted because it grows downwards: 0 degrees gives
    // the top of the circle, 90 its right side.
    return {center.x() + radius * std::sin(radians), center.y() - radius * std::cos(radians)};
}

// One ring sector from `from` to `to` (clockwise degrees from twelve), its straight edges pulled in
// by `inset` points and its corners rounded; a whole turn is the full ring.
QPainterPath sector(const QPointF& center, double outer, double inner, double from, double to, double inset, double corner) {
    QPainterPath shape;
    // A full turn has no straight edges to inset or round, so it is cut as a disc minus a smaller
    // disc and shows no seam.
    if (to - from >= 360) {
        shape.addEllipse(center, outer, outer);
        QPainterPath hole;
        hole.addEllipse(center, inner, inner);
        return shape.subtracted(hole);
    }
    // Drawn smaller by the corner radius, then grown back by a round stroke of that radius.
    const double outerEdge = outer - corner;
    const double innerEdge = inner + corner;
    // The trim is a length along the arc, so dividing it by the radius gives an angle, and the
    // inner edge gives up more degrees than the outer one. With outer 94, inner 60.16, inset 0.6
    // and corner 2, the trim of 2.6 takes about 1.6 degrees off each outer end and 2.4 off each
    // inner end, which keeps the gap about equally wide along its length.
    const double trim = inset + corner;
    const double outerFrom = from + trim / outerEdge * kDegrees;
    const double outerTo = to - trim / outerEdge * kDegrees;
    const double innerFrom = from + trim / innerEdge * kDegrees;
    const double innerTo = to - trim / innerEdge * kDegrees;
    // A sector too narrow or too thin for its trim would turn inside out; it yields an empty path
    // instead.
    if (outerTo <= outerFrom || innerTo <= innerFrom || innerEdge >= outerEdge) return shape;
    const QRectF outerBox(center.x() - outerEdge, center.y() - outerEdge, 2 * outerEdge, 2 * outerEdge);
    const QRectF innerBox(center.x() - innerEdge, center.y() - innerEdge, 2 * innerEdge, 2 * innerEdge);
    // QPainterPath counts angles counter-clockwise from three o'clock.
    shape.moveTo(onCircle(center, outerEdge, outerFrom));
    // A negative sweep runs clockwise along the outer edge. The inner arc below then runs back
    // with a positive sweep, so the outline closes without crossing itself.
    shape.arcTo(outerBox, 90 - outerFrom, -(outerTo - outerFrom));
    shape.lineTo(onCircle(center, innerEdge, innerTo));
    shape.arcTo(innerBox, 90 - innerTo, innerTo - innerFrom);
    shape.closeSubpath();
    if (corner <= 0) return shape;
    // A stroke twice the corner wide reaches one corner radius beyond the outline. United with the
    // shape it restores the full outer and inner radii, leaves just the inset at the sides, and
    // its round joins give the rounded corners.
    QPainterPathStroker stroker;
    stroker.setWidth(2 * corner);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    return shape.united(stroker.createStroke(shape)).simplified();
}

}  // namespace

namespace ModelDonut {

// Each slice gets its part of the shown total as an angle: 300 and 100 tokens give 270 and 90
// degrees. Negative counts are taken as zero both in the total and in the spans, and with a zero
// total no sector is added, just the two lines of text.
ChartScene scene(const std::vector<ModelShareSlice>& shown, const ModelsRules::ColorMap& colors, const QSizeF& size) {
    ChartScene chart;
    const QPointF center(size.width() / 2, size.height() / 2);
    // One point stays free around the ring, and a tiny canvas gives a radius of zero rather than a
    // negative one: 380 by 190 gives 94.
    const double outer = std::max(0.0, std::min(size.width(), size.height()) / 2 - 1);
    const double inner = outer * innerRadiusRatio;
    double total = 0;
    for (const ModelShareSlice& slice : shown) total += static_cast<double>(std::max<int64_t>(slice.tokens, 0));
    if (total > 0 && outer > 0) {
        double angle = 0;
        for (const ModelShareSlice& slice : shown) {
            const double span = static_cast<double>(std::max<int64_t>(slice.tokens, 0)) / total * 360;
            if (span > 0) {
                // A slice that fills the ring skips the inset and rounding, so that its span stays
                // at 360 and sector() takes its full-ring path. Otherwise half the inset is
                // passed, since a gap is shared by the two sectors beside it.
                const ChartMath::SectorSpan drawn = span >= 360 ? ChartMath::SectorSpan{angle, angle + span, 0, 0}
                                                     : ChartMath::sectorSpan(angle, angle + span, inner, angularInset / 2, cornerRadius);
                chart.add(SceneShape{sector(center, outer, inner, drawn.from, drawn.to, drawn.inset, drawn.corner),
                                    Ink(ModelsRules::color(colors, slice.model.id))});
            }
            // Advances by the untrimmed span, so insets don't add up and shift later sectors.
            angle += span;
        }
    }
    const QFont figure = Typo::figureMedium();
    const QFont caption = Typo::caption();
    const double figureHeight = QFontMetricsF(figure).height();
    // The figure and its caption are centred as one block, so the figure's top lies half their
    // joint height above the centre.
    const double block = figureHeight + QFontMetricsF(caption).height();
    const double top = center.y() - block / 2;
    chart.add(SceneText{qtText(Fmt::compact(ModelsRules::shownTokens(shown))), figure, Ink(Palette::primaryText), QPointF(center.x(), top),
                        Qt::AlignHCenter | Qt::AlignTop, 2 * inner});
    chart.add(SceneText{QStringLiteral("tokens"), caption, Ink(Palette::secondaryText), QPointF(center.x(), top + figureHeight),
                        Qt::AlignHCenter | Qt::AlignTop});
    return chart;
}

}  // namespace ModelDonut

// The closing refresh gives the canvas a scene builder before any slices arrive; until then the
// ring is empty.
ModelDonutCard::ModelDonutCard(SeriesVisibilityBinding legendBinding, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Share"), QStringLiteral("Input + output tokens \u00B7 cache excluded"), QStringLiteral("models.share"),
                      parent),
      binding_(std::move(legendBinding)),
      canvas_(new ChartCanvas) {
    setFixedWidth(fixedWidth);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    canvas_->setChartHeight(ModelDonut::chartHeight);
    canvas_->setAccessibleName(QStringLiteral("Model share"));
    column->addWidget(canvas_);
    legend_ = new QVBoxLayout;
    legend_->setContentsMargins(0, 0, 0, 0);
    legend_->setSpacing(8);
    column->addLayout(legend_);
    column->addStretch(1);
    setContent(body);
    refresh();
}

// A binding without a reader counts as everything visible.
std::vector<ModelShareSlice> ModelDonutCard::shown() const {
    return ModelsRules::shown(slices_, binding_.read ? binding_.read() : SeriesVisibility::allVisible());
}

// The comparison has to come before the moves, which overwrite the old values. Unchanged rows keep
// their widgets, while the refresh runs in either case.
void ModelDonutCard::setSlices(std::vector<ModelShareSlice> slices, ModelsRules::ColorMap colors) {
    const bool sameRows = slices == slices_ && colors == colors_;
    slices_ = std::move(slices);
    colors_ = std::move(colors);
    if (!sameRows) rebuildLegend();
    refresh();
}

void ModelDonutCard::legendVisibilityChanged() { refresh(); }

void ModelDonutCard::rebuildLegend() {
    // Deleting a row also deletes the toggle inside it and takes the row out of the layout, so
    // both lists must be emptied together. They are refilled in slice order.
    for (QWidget* row : rows_) delete row;
    rows_.clear();
    toggles_.clear();
    for (const ModelShareSlice& slice : slices_) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const QString id = qtText(slice.model.id);
        auto* button = new LegendToggle(LegendEntry{id, qtText(slice.model.displayName), Ink(ModelsRules::color(colors_, slice.model.id))}, true);
        connect(button, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        line->addWidget(button);
        if (!slice.model.isCosted) line->addWidget(new Pill(QStringLiteral("Unpriced"), Palette::secondaryText, false));
        line->addStretch(1);
        // This share comes with the slice and stays put when models are hidden, whereas the ring
        // divides itself among the shown models.
        auto* share = new TextLine(qtText(Fmt::percent(slice.share, 0)), Typo::label(), Ink(Palette::primaryText));
        line->addWidget(share);
        legend_->addWidget(row);
        rows_.push_back(row);
        toggles_.push_back(button);
    }
}

void ModelDonutCard::refresh() {
    const SeriesVisibility stored = binding_.read ? binding_.read() : SeriesVisibility::allVisible();
    for (LegendToggle* toggle : toggles_) toggle->setOn(ToggleLegend::isShown(stored, toggle->entry().key));
    const std::vector<ModelShareSlice> visible = shown();
    canvas_->setAccessibleDescription(ModelsRules::donutAccessibilityValue(visible));
    // The builder holds copies of the slices and colours, so a later change to the card's members
    // shows up only after another refresh.
    canvas_->setSceneBuilder([visible, colors = colors_](const QSizeF& size) { return ModelDonut::scene(visible, colors, size); });
}

void ModelDonutCard::toggle(const QString& id) {
    const SeriesVisibility stored = binding_.read ? binding_.read() : SeriesVisibility::allVisible();
    // All ids are passed, hidden models included. Without a writer nothing is stored, and the
    // refresh sets the toggles back to the state that was read.
    if (binding_.write) binding_.write(ToggleLegend::pressed(stored, id, ModelsRules::ids(slices_)));
    refresh();
}

}  // namespace quendar::app
