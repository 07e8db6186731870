/*
 * Ranks projects by tokens or by cost and draws the leading ones as a horizontal bar chart with
 * hover details. The ranking lives in the view preferences: the picker writes it there, and the
 * change notice brings the card to `refresh`, which sorts, updates the texts and hands the canvas
 * a new scene builder. Hovering goes the same way, by storing the project's name and refreshing.
 * The functions in `TopProjects` keep no state and work only from the rows and ranking passed in.
 */
#include "Components/TopProjectsChartCard.h"

#include "Analytics/TextOrder.h"
#include "Components/ChartCanvas.h"
#include "Components/SegmentedPicker.h"
#include "Components/SmallComponents.h"
#include "Components/ViewPreferences.h"
#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace TopProjects {

namespace {

constexpr double kLabelGap = 8;

// A project of unpriced turns alone has no known cost: a dash, as in the table below.
QString costText(const ProjectRow& row) { return row.unpriced ? qtText(Fmt::noValue) : qtText(Fmt::currency(row.cost)); }

}  // namespace

QString rawValue(ProjectRanking ranking) { return ranking == ProjectRanking::cost ? QStringLiteral("cost") : QStringLiteral("tokens"); }

// The reverse of `rawValue`. Any text other than "cost", an empty one included, means tokens, so a
// missing or unfamiliar preference still gives a ranking.
ProjectRanking rankingFrom(const QString& stored) {
    return stored == QLatin1String("cost") ? ProjectRanking::cost : ProjectRanking::tokens;
}

double rankValue(const ProjectRow& row, ProjectRanking ranking) {
    if (ranking == ProjectRanking::cost) return row.cost;
    // The sum stops at the largest integer instead of wrapping to a negative value, which would
    // send the biggest project to the bottom.
    return static_cast<double>(core::saturatingAdd(row.tokens.input, row.tokens.output));
}

// Sorts a copy, largest value first, with equal values in name order. Costs of 5, NaN and 7 come
// out as 7, 5, NaN. A negative limit keeps every row.
std::vector<ProjectRow> top(const std::vector<ProjectRow>& rows, ProjectRanking ranking, int limit) {
    std::vector<ProjectRow> ranked = rows;
    std::stable_sort(ranked.begin(), ranked.end(), [ranking](const ProjectRow& a, const ProjectRow& b) {
        const double va = rankValue(a, ranking);
        const double vb = rankValue(b, ranking);
        const bool aMissing = std::isnan(va);
        const bool bMissing = std::isnan(vb);
        // NaN is settled before the values are compared. It is unequal to everything and neither
        // above nor below it, so a plain comparison would give `stable_sort` an inconsistent
        // order.
        if (aMissing != bMissing) return bMissing;
        if (!aMissing && va != vb) return va > vb;
        return core::textLess(a.name, b.name);
    });
    if (limit >= 0 && ranked.size() > static_cast<size_t>(limit)) ranked.resize(static_cast<size_t>(limit));
    return ranked;
}

QString subtitle(ProjectRanking ranking) {
    return QStringLiteral("Top ") + QString::number(limit) +
           (ranking == ProjectRanking::cost ? QStringLiteral(" by estimated cost") : QStringLiteral(" by input + output tokens · cache excluded"));
}

// In the token ranking this is the longest single bar, not the sum used for sorting: input 300 and
// output 900 give 900, because the two are drawn as separate bars. Starting at 1 keeps the axis
// from having no length when all values are zero, and NaN costs are passed over.
double maximum(const std::vector<ProjectRow>& rows, ProjectRanking ranking) {
    double largest = 1;
    for (const ProjectRow& row : rows) {
        const double value = ranking == ProjectRanking::cost
                                 ? row.cost
                                 : static_cast<double>(std::max(row.tokens.input, row.tokens.output));
        if (std::isfinite(value)) largest = std::max(largest, value);
    }
    return largest;
}

// Token rows are taller because each holds two bars: three rows take 168 there and 90 by cost. No
// rows still get the height of one, so the canvas does not collapse.
int chartHeight(size_t rowCount, ProjectRanking ranking) {
    return static_cast<int>(std::max<size_t>(rowCount, 1)) * (ranking == ProjectRanking::tokens ? 56 : 30);
}

// Names of up to 28 characters stay whole; longer ones keep their last 27 behind an ellipsis, so
// 40 characters lose the first 13. Counting grapheme clusters instead of bytes avoids cutting
// through an accented letter or a joined emoji.
QString axisLabel(const std::string& name) {
    if (core::unicode::graphemeCount(name) <= 28) return qtText(name);
    const auto clusters = core::unicode::graphemeClusters(name);
    std::string tail;
    for (size_t index = clusters.size() - 27; index < clusters.size(); ++index) tail += clusters[index];
    return QStringLiteral("\u2026") + qtText(tail);
}

QString accessibilityText(const ProjectRow& row, ProjectRanking ranking) {
    if (ranking == ProjectRanking::cost) return qtText(row.name) + QLatin1Char(' ') + costText(row);
    return qtText(row.name) + QStringLiteral(": input ") + qtText(Fmt::compact(row.tokens.input)) + QStringLiteral(", output ") +
           qtText(Fmt::compact(row.tokens.output));
}

QString accessibilityLabel(ProjectRanking ranking) {
    return ranking == ProjectRanking::cost ? QStringLiteral("Top projects by cost") : QStringLiteral("Top projects by input and output tokens");
}

QString accessibilityValue(const std::vector<ProjectRow>& rows, ProjectRanking ranking) {
    QStringList parts;
    for (const ProjectRow& row : rows) parts.append(accessibilityText(row, ranking));
    return parts.join(QStringLiteral(", "));
}

// Shows tokens, turns and cost whichever ranking is chosen, so the hover box also gives the
// figures that the bars leave out.
ChartTooltip tooltip(const ProjectRow& row) {
    ChartTooltip box;
    box.title = qtText(row.name);
    box.rows.push_back({QStringLiteral("Input"), qtText(Fmt::compact(row.tokens.input)), Ink(Palette::input)});
    box.rows.push_back({QStringLiteral("Output"), qtText(Fmt::compact(row.tokens.output)), Ink(Palette::output)});
    box.rows.push_back({QStringLiteral("Turns"), qtText(Fmt::integer(row.turns)), std::nullopt});
    box.rows.push_back({QStringLiteral("Estimated cost"), costText(row), std::nullopt});
    box.maxWidth = 280;
    return box;
}

// Builds the drawing for one canvas size: a right-aligned label column, the bars beside it, and
// hover regions. The line and tooltip of the selected row come last.
ChartScene scene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const std::vector<ProjectRow>& rows = *input.rows;
    const QFontMetricsF labelMetrics(Typo::label());
    double labelWidth = 0;
    std::vector<QString> labels;
    for (const ProjectRow& row : rows) {
        labels.push_back(axisLabel(row.name));
        // The column grows to the widest label but not past 40% of the width. At 500 wide, labels
        // of 120 and 260 give 200, so the plot starts at 208 and is 292 wide.
        labelWidth = std::min(std::max(labelWidth, labelMetrics.horizontalAdvance(labels.back())), size.width() * 0.4);
    }
    labelWidth = std::ceil(labelWidth);
    const QRectF plot(labelWidth + kLabelGap, 0, std::max(0.0, size.width() - labelWidth - kLabelGap), size.height());
    // The extra 18% leaves room for the value text: the longest bar ends at about 85% of the plot.
    const LinearScale x{0, maximum(rows, input.ranking) * 1.18, plot.left(), plot.right()};
    const BandScale bands{static_cast<int>(rows.size()), 0, size.height(), 0, 0};
    const QFont valueFont = Typo::caption();
    for (size_t index = 0; index < rows.size(); ++index) {
        const ProjectRow& row = rows[index];
        const double bandTop = bands.start(static_cast<int>(index));
        const double band = bands.step();
        const double center = bandTop + band / 2;
        scene.add(SceneText{labels[index], Typo::label(), Ink(Palette::primaryText), QPointF(labelWidth, center),
                            Qt::AlignRight | Qt::AlignVCenter, labelWidth});
        const double shownWidth = std::min(labelWidth, labelMetrics.horizontalAdvance(labels[index]));
        // The help area covers just the drawn part of the label and gives the full name. A label
        // 60 wide in a column of 200 covers 140 to 200.
        scene.help.push_back({QRectF(labelWidth - shownWidth, bandTop, shownWidth, band), qtText(row.name)});
        if (input.ranking == ProjectRanking::cost) {
            const double thickness = band * 0.55;
            // An unknown cost gets a bar of no length, as `std::max` and the scale should not be
            // fed NaN; the cost text is still written at the axis.
            const double cost = std::isfinite(row.cost) ? std::max(0.0, row.cost) : 0;
            const double right = x.map(cost);
            SceneRect bar(QRectF(plot.left(), center - thickness / 2, right - plot.left(), thickness), Ink(Palette::accent), 3);
            bar.gradient = true;
            scene.add(bar);
            scene.add(SceneText{costText(row), valueFont, Ink(Palette::secondaryText), QPointF(right + 8, center),
                                Qt::AlignLeft | Qt::AlignVCenter});
        } else {
            const double thickness = band * 0.45;
            const int64_t counts[2] = {row.tokens.input, row.tokens.output};
            const PaletteColor colors[2] = {Palette::input, Palette::output};
            for (int kind = 0; kind < 2; ++kind) {
                // The two bars meet at the centre of the band: in a band of 56 each is 25.2 thick,
                // which leaves 2.8 free above and below.
                const double top = center - band * 0.45 + kind * thickness;
                // A count below zero is drawn from the axis with no length, while the text beside
                // it still shows the count itself.
                const double right = x.map(static_cast<double>(std::max<int64_t>(0, counts[kind])));
                scene.add(SceneRect(QRectF(plot.left(), top, right - plot.left(), thickness), Ink(colors[kind]), 3));
                scene.add(SceneText{qtText(Fmt::compact(counts[kind])), valueFont, Ink(Palette::secondaryText),
                                    QPointF(right + 4, top + thickness / 2), Qt::AlignLeft | Qt::AlignVCenter});
            }
        }
        // The region spans the full width, label and empty space included, so a short bar is as
        // easy to hover over as a long one. Its index refers to `rows`.
        scene.regions.push_back({QRectF(0, bandTop, size.width(), band), static_cast<int>(index)});
    }
    if (input.selectedName) {
        for (size_t index = 0; index < rows.size(); ++index) {
            // Looked up by name, so a selected project that has dropped out of the rows gives
            // neither line nor tooltip. The `break` below keeps it to one tooltip if two rows
            // share a name.
            if (rows[index].name != *input.selectedName) continue;
            const double center = bands.center(static_cast<int>(index));
            scene.add(SceneLine{QLineF(plot.left(), center, plot.right(), center), Ink(Palette::hairline), 1});
            ChartTooltip box = tooltip(rows[index]);
            // The anchor is the row's centre line, a rect of no height. The box is measured here,
            // before it is moved into the scene.
            const QRectF placed = placeAnnotation({QRectF(plot.left(), center, plot.width(), 0), box.size(), AnnotationPosition::bottom,
                                                   AnnotationAlignment::trailing, 0, QRectF(QPointF(0, 0), size), true, true});
            scene.tooltip = SceneTooltip{std::move(box), placed};
            break;
        }
    }
    return scene;
}

}  // namespace TopProjects

TopProjectsChartCard::TopProjectsChartCard(QWidget* parent)
    : CollapsibleCard(QStringLiteral("Top projects"), TopProjects::subtitle(ProjectRanking::tokens), QStringLiteral("projects.top"), parent),
      picker_(new SegmentedPicker(QStringLiteral("Rank by"), {QStringLiteral("Tokens"), QStringLiteral("Cost")}, 0)),
      legendRow_(new QWidget),
      canvas_(new ChartCanvas) {
    setAccessory(picker_);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* legend = new QHBoxLayout(legendRow_);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(12);
    legend->addWidget(new LegendItem(Ink(Palette::input), QStringLiteral("Input")));
    legend->addWidget(new LegendItem(Ink(Palette::output), QStringLiteral("Output")));
    legend->addStretch(1);
    column->addWidget(legendRow_);
    canvas_->setTooltipHost(this);
    column->addWidget(canvas_);
    setContent(body);

    connect(picker_, &SegmentedPicker::selectionChanged, this, [](int index) {
        // Only the preference is written here; the notice below does the redrawing. Index 1 must
        // stay the cost entry of the picker's list, as `refresh` relies on the same order.
        ViewPreferences::setText(TopProjects::rankingKey, TopProjects::rawValue(index == 1 ? ProjectRanking::cost : ProjectRanking::tokens));
    });
    ViewPreferences::onChange(TopProjects::rankingKey, this, [this] { refresh(); });
    connect(canvas_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> row) {
        if (row && *row >= 0 && *row < static_cast<int>(top_.size())) {
            // The name is kept instead of the index, because a new ranking or new projects can put
            // another project at that index.
            selectedName_ = top_[static_cast<size_t>(*row)].name;
        } else {
            selectedName_.reset();
        }
        refresh();
    });
    // Fills the card once at the start from the stored ranking, before there are any projects.
    refresh();
}

ProjectRanking TopProjectsChartCard::ranking() const {
    return TopProjects::rankingFrom(ViewPreferences::textValue(TopProjects::rankingKey, QString()));
}

void TopProjectsChartCard::setProjects(std::vector<ProjectRow> projects) {
    projects_ = std::move(projects);
    refresh();
}

// `top_` is worked out before the height, the accessible texts and the scene, since all of them
// describe those same rows.
void TopProjectsChartCard::refresh() {
    const ProjectRanking current = ranking();
    picker_->setSelected(current == ProjectRanking::cost ? 1 : 0);
    top_ = TopProjects::top(projects_, current, TopProjects::limit);
    setSubtitle(TopProjects::subtitle(current));
    // The legend names the input and output colours, which the cost bars do not use.
    legendRow_->setVisible(current == ProjectRanking::tokens);
    canvas_->setChartHeight(TopProjects::chartHeight(top_.size(), current));
    canvas_->setAccessibleName(TopProjects::accessibilityLabel(current));
    canvas_->setAccessibleDescription(TopProjects::accessibilityValue(top_, current));
    // The ranking and the selected name are copied into the builder, so a change to either reaches
    // the chart only when this function hands over a new one.
    const TopProjects::SceneInput input{&top_, current, selectedName_};
    canvas_->setSceneBuilder([input](const QSizeF& size) { return TopProjects::scene(input, size); });
}

}  // namespace quendar::app
