/*
 * Lays out and paints the one-page summary card at a fixed width, from data it takes over at
 * construction. The constructor stacks the sections from top to bottom; each section method reads
 * the stored data and returns a box of text lines and small painted widgets, which the layout then
 * adopts. Bars and the daily chart get their sizes only when drawn, from the width the layout gave
 * them, with the length rules kept in SummaryCardLayout. Nothing rebuilds the sections afterwards,
 * so other data needs a new card.
 */
#include "Export/SummaryCardView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Components/ChartCanvas.h"
#include "Components/SmallGraphics.h"
#include "Components/StatTile.h"
#include "Components/TextLine.h"
#include "Style/Palette.h"
#include "Style/Typography.h"
#include "Support/ComparisonText.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

// The margins are cleared because a new Qt layout starts with the style's own, which would add up
// through the nested boxes and indent the inner ones.
QVBoxLayout* cardColumn(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* summaryRow(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The line is created without a parent. The caller must add it to a layout that is installed on a
// widget, which then owns and deletes it.
TextLine* cardLine(const QString& value, const QFont& font, PaletteColor tone = Palette::primaryText) {
    return new TextLine(value, font, Ink(tone));
}

// A part that takes an equal share of its row's width, whatever its content asks for.
void shareWidth(QWidget* widget) { widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); }

// A count tile's ground: the canvas colour in a rounded rectangle.
class TileGround : public QWidget {
public:
    TileGround() { shareWidth(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is resolved against this widget at each paint rather than stored, as in the
        // other small widgets here.
        painter.setBrush(Palette::canvas.resolve(this));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
};

// The model split: one segment per slice in its series colour, 1 point apart, on the track, cut to
// a capsule.
class SplitBar : public QWidget {
public:
    explicit SplitBar(std::vector<double> shares) : shares_(std::move(shares)) {
        setFixedHeight(10);
        // The width is whatever the column gives; only the height is the bar's own.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The segments are plain rectangles, so the clip must be set before any of them is filled
        // for the bar's two ends to come out round.
        painter.setClipPath(capsule);
        painter.fillRect(rect(), Palette::track.resolve(this));
        double x = 0;
        for (size_t index = 0; index < shares_.size(); ++index) {
            // In a bar 300 wide, shares of 0.5 and 0.3 give a segment of 150 at 0 and one of 90 at
            // 151. Whatever the slices leave uncovered shows the track. The gaps and the 1 point
            // minimum come on top of the shares, so the segments can add up to more than the bar,
            // and the clip cuts the excess.
            const double width = SummaryCardLayout::sliceWidth(shares_[index], this->width());
            painter.fillRect(QRectF(x, 0, width, height()), Palette::series(static_cast<int64_t>(index)).resolve(this));
            x += width + 1;
        }
    }

private:
    std::vector<double> shares_;
};

// The colour mark in front of a model's name in the legend. It has to be given the same series
// index as the model's segment in SplitBar, or the legend points at the wrong segment.
class Dot : public QWidget {
public:
    explicit Dot(PaletteColor color) : color_(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_.resolve(this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    PaletteColor color_;
};

// A project's bar: a capsule in the accent colour from the leading edge.
class ProjectBar : public QWidget {
public:
    ProjectBar(double cost, double scale) : cost_(cost), scale_(scale) {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Ink(Palette::accent, 0.75).resolve(palette()));
        // Worked out at paint time because the column's width is not known before layout. With a
        // scale of 20 and a column of 280, a cost of 5 gives a bar of 70.
        const double width = SummaryCardLayout::projectBarWidth(cost_, scale_, this->width());
        painter.drawRoundedRect(QRectF(0, 0, width, height()), height() / 2.0, height() / 2.0);
    }

private:
    double cost_;
    double scale_;
};

}  // namespace

// data_ is filled before the body runs, which the section methods rely on, since they read it
// while the card is being built.
SummaryCardView::SummaryCardView(SummaryCardData data, QWidget* parent) : QWidget(parent), data_(std::move(data)) {
    setFixedWidth(cardWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    layout->addWidget(header());
    layout->addWidget(hero());
    layout->addWidget(statRow());
    layout->addWidget(dailyChart());

    auto* columns = new QWidget;
    QHBoxLayout* columnsRow = summaryRow(columns, 20);
    QWidget* split = modelSplit();
    QWidget* projects = topProjects();
    // Ignoring the content's width, together with the equal stretch below, gives both columns the
    // same width: the card's width less 56 of margins and 20 of spacing, halved. Without it a long
    // project or model name could widen one column at the other's cost.
    shareWidth(split);
    shareWidth(projects);
    // Top alignment keeps the two titles level when one column has more rows than the other.
    columnsRow->addWidget(split, 1, Qt::AlignTop);
    columnsRow->addWidget(projects, 1, Qt::AlignTop);
    layout->addWidget(columns);

    layout->addWidget(footer());
    setAccessibleName(QStringLiteral("QuendarMeter summary"));
}

int SummaryCardView::cardHeight() const {
    // Activating the layout first brings pending changes into the size hint, so the height is
    // right even for a card that has never been shown. The result is at least 1, so a picture of
    // this size is never empty in height.
    layout()->activate();
    return std::max(1, layout()->sizeHint().height());
}

QString SummaryCardView::footerNote() {
    return QStringLiteral("Estimates at public API rates") + qtText(std::string(Fmt::middleDot)) +
           QStringLiteral("computed on this computer");
}

void SummaryCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::cardFill.resolve(this));
}

QWidget* SummaryCardView::header() {
    auto* box = new QWidget;
    QHBoxLayout* layout = summaryRow(box, 12);
    layout->addWidget(new AppIconView(40), 0, Qt::AlignVCenter);

    auto* product = new QWidget;
    QVBoxLayout* names = cardColumn(product, 2);
    names->addWidget(cardLine(QStringLiteral("QuendarMeter"), Typo::cardTitle()));
    names->addWidget(cardLine(QStringLiteral("Quendar Usage Meter"), Typo::caption(), Palette::secondaryText));
    layout->addWidget(product, 0, Qt::AlignVCenter);
    // The stretch takes up the free width and pushes the range and filter texts to the right edge.
    layout->addStretch(1);

    auto* view = new QWidget;
    QVBoxLayout* viewLines = cardColumn(view, 2);
    TextLine* range = cardLine(qtText(data_.rangeText), Typo::cardTitle());
    range->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    viewLines->addWidget(range, 0, Qt::AlignRight);
    // With no filter the line is left out altogether, and the range title is then centred alone
    // against the icon.
    if (!data_.filterText.empty()) {
        // One line, cut short when long, so the card keeps its width.
        TextLine* filter = cardLine(qtText(data_.filterText), Typo::caption(), Palette::secondaryText);
        filter->setElideMode(Qt::ElideRight);
        filter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        viewLines->addWidget(filter);
    }
    layout->addWidget(view, 0, Qt::AlignVCenter);
    return box;
}

QWidget* SummaryCardView::hero() {
    auto* box = new QWidget;
    QVBoxLayout* layout = cardColumn(box, 4);
    layout->addWidget(cardLine(QStringLiteral("Estimated cost"), Typo::label(), Palette::secondaryText));

    auto* figures = new QWidget;
    QHBoxLayout* figureRow = summaryRow(figures, 12);
    const QFont heroFont = Typo::system(44, QFont::DemiBold);
    figureRow->addWidget(cardLine(qtText(Fmt::currency(data_.figure(HeadlineKind::cost))), heroFont), 0, Qt::AlignBottom);
    // change() has a value only when the previous cost is above 0. Otherwise the whole note is
    // left out, caption included, and the cost stands alone.
    if (const std::optional<double> change = data_.change(HeadlineKind::cost)) {
        // Bottoms aligned and the small line lifted by the difference of descents: one baseline.
        auto* note = new QWidget;
        QHBoxLayout* noteRow = summaryRow(note, 12);
        const double lift = QFontMetricsF(heroFont).descent() - QFontMetricsF(Typo::caption()).descent();
        // If the large font's descent is 10 and the caption's is 3, the bottom margin becomes 7.
        // The floor at 0 rules out a negative margin should the caption font have the deeper
        // descent.
        noteRow->setContentsMargins(0, 0, 0, static_cast<int>(std::lround(std::max(0.0, lift))));
        noteRow->addWidget(new DeltaLabel(*change), 0, Qt::AlignBottom);
        const std::optional<std::string> caption =
            ComparisonText::caption(data_.overview.range, data_.overview.comparison, data_.calendar);
        // The caption can be absent even when there is a change; the line is then empty and the
        // change label stands by itself.
        noteRow->addWidget(cardLine(qtText(caption.value_or("")), Typo::caption(), Palette::secondaryText), 0, Qt::AlignBottom);
        figureRow->addWidget(note, 0, Qt::AlignBottom);
    }
    figureRow->addStretch(1);
    layout->addWidget(figures);
    return box;
}

QWidget* SummaryCardView::statRow() {
    auto* box = new QWidget;
    QHBoxLayout* layout = summaryRow(box, 12);
    // Sessions and turns are stored as doubles like the other figures, so they pass through
    // wholeCount before they are formatted as integers.
    const auto count = [](double figure) { return qtText(Fmt::integer(SummaryCardData::wholeCount(figure))); };
    layout->addWidget(stat(QStringLiteral("Sessions"), count(data_.figure(HeadlineKind::sessions)),
                           data_.change(HeadlineKind::sessions)), 1);
    layout->addWidget(stat(QStringLiteral("Turns"), count(data_.figure(HeadlineKind::turns)), data_.change(HeadlineKind::turns)), 1);
    // The two token tiles pass no change and so get the blank third line. Subagent tokens have
    // their own tile because totalTokens() leaves them out.
    layout->addWidget(stat(QStringLiteral("Tokens"), qtText(Fmt::compact(data_.totalTokens())), std::nullopt), 1);
    layout->addWidget(stat(QStringLiteral("Subagent tokens"), qtText(Fmt::compact(data_.figure(HeadlineKind::subagentTokens))),
                           std::nullopt), 1);
    return box;
}

QWidget* SummaryCardView::stat(const QString& title, const QString& value, std::optional<double> change) {
    auto* tile = new TileGround;
    QVBoxLayout* layout = cardColumn(tile, 4);
    // Replaces the zero margins set by cardColumn, so the text stands clear of the tile's rounded
    // edge.
    layout->setContentsMargins(12, 12, 12, 12);
    TextLine* titleLine = cardLine(title, Typo::label(), Palette::secondaryText);
    titleLine->setElideMode(Qt::ElideRight);
    layout->addWidget(titleLine);
    TextLine* valueLine = cardLine(value, Typo::figureMedium());
    valueLine->setMinimumScale(0.6);
    layout->addWidget(valueLine);
    // Every tile has the same three lines: the change, or a line of one space.
    if (change)
        layout->addWidget(new DeltaLabel(*change), 0, Qt::AlignLeft);
    else
        layout->addWidget(cardLine(QStringLiteral(" "), Typo::caption()));
    return tile;
}

// Depends on the data and the size alone, not on a widget, so the same input gives the same chart.
// The order matters: the value axis fixes the width of its labels, that fixes the plot, and the
// plot fixes the bars and the day labels.
ChartScene SummaryCardView::dailyScene(const SummaryCardData& data, const QSizeF& size) {
    ChartScene scene;
    const std::vector<DailyUsage>& days = data.overview.days;
    // Starting at 0 covers a period without days. Costs that are not finite are skipped here and
    // count as 0 below, so one bad value cannot stretch the axis.
    double highest = 0;
    for (const DailyUsage& day : days)
        if (std::isfinite(day.cost)) highest = std::max(highest, day.cost);
    const ValueAxis axis = ValueAxis::quiet(0, highest, ChartMath::AxisValue::currency);
    const double labelsHeight = std::ceil(QFontMetricsF(Typo::caption()).height()) + 4;
    const double top = 6;
    const double leading = axis.labelWidth + ValueAxis::labelGap;
    // The plot is what remains beside the axis labels and above the day labels. With a height of
    // 180 and 18 for the labels, 156 is left under the top margin of 6. The floors at 0 keep a
    // very small canvas from giving a rectangle of negative size.
    const QRectF plot(leading, top, std::max(0.0, size.width() - leading - 1),
                      std::max(0.0, size.height() - top - labelsHeight));
    axis.append(scene, plot);
    // Bottom comes before top because y grows downwards in Qt, so that larger costs land higher
    // up.
    const LinearScale y = axis.scale(plot.bottom(), plot.top());
    const BandScale bands{static_cast<int>(days.size()), plot.left(), plot.right(), 0, 0};
    const double step = bands.step();
    // Wide bands leave a fifth of the step as the gap and narrow ones a fixed half point: a step
    // of 10 gives bars of 8 and a step of 2 gives 1.5. The floor of 0.5 keeps bars visible over
    // long periods, where a step of 0.8 would leave only 0.3.
    const double barWidth = step >= 3 ? step * 0.8 : std::max(0.5, step - 0.5);
    for (size_t index = 0; index < days.size(); ++index) {
        const double cost = std::isfinite(days[index].cost) ? days[index].cost : 0;
        // Taking the smaller y as the upper edge and the absolute difference as the height gives a
        // valid rectangle for a negative cost too, which then hangs below the zero line.
        const double upper = std::min(y.map(cost), y.map(0));
        const double height = std::abs(y.map(0) - y.map(cost));
        // A day without cost gets no bar, but its band stays empty in place because positions come
        // from the index.
        if (height <= 0) continue;
        const double center = bands.center(static_cast<int>(index));
        SceneRect bar{QRectF(center - barWidth / 2, upper, barWidth, height), Ink(Palette::accent), 3};
        bar.gradient = true;
        scene.add(bar);
    }
    // Day labels only: no grid line and no tick under them.
    const QFontMetricsF metrics(Typo::caption());
    std::vector<size_t> labelled = SummaryCardLayout::labelledDays(days.size());
    std::vector<QString> labels;
    std::vector<std::pair<double, double>> spans;
    for (const size_t index : labelled) {
        labels.push_back(qtText(Fmt::dayMonth(days[index].day, data.calendar)));
        const double center = bands.center(static_cast<int>(index));
        // On a canvas 600 wide, a label of 40 centred at 590 would start at 570 and overrun, so
        // the clamp below moves it to 560. The inner floor at 0 covers a label wider than the
        // canvas, since std::clamp needs an upper bound that is not below the lower one.
        const double width = metrics.horizontalAdvance(labels.back());
        // A label is kept inside the chart rather than cut at its edge.
        const double left = std::clamp(center - width / 2, 0.0, std::max(0.0, size.width() - width));
        // Each pass adds one entry to labels and one to spans, so the same position in both
        // belongs to the same day.
        spans.emplace_back(left, left + width);
    }
    // The thinning returns positions in spans, not day numbers. They can index labels directly,
    // but must not be used on days.
    for (const size_t kept : ChartMath::thinLabels(spans, 6)) {
        scene.add(SceneText{labels[kept], Typo::caption(), Ink(Palette::secondaryText), QPointF(spans[kept].first, plot.bottom() + 4),
                            Qt::AlignLeft | Qt::AlignTop});
    }
    return scene;
}

QWidget* SummaryCardView::dailyChart() {
    auto* box = new QWidget;
    QVBoxLayout* layout = cardColumn(box, 8);
    layout->addWidget(cardLine(QStringLiteral("Daily estimated cost"), Typo::cardTitle()));
    auto* canvas = new ChartCanvas;
    canvas->setChartHeight(chartHeight);
    canvas->setAccessibleName(QStringLiteral("Daily estimated cost"));
    // The builder reads data_ through the card each time the canvas asks for a scene. That holds
    // because the canvas becomes a descendant of the card and does not outlive it.
    canvas->setSceneBuilder([this](const QSizeF& size) { return dailyScene(data_, size); });
    layout->addWidget(canvas);
    return box;
}

QWidget* SummaryCardView::modelSplit() {
    auto* box = new QWidget;
    QVBoxLayout* layout = cardColumn(box, 8);
    layout->addWidget(cardLine(QStringLiteral("Model split"), Typo::cardTitle()));
    const std::vector<ModelShareSlice> slices = data_.slices();
    std::vector<double> shares;
    // The shares are passed on as they are, not rescaled to fill the bar. When more models exist
    // than are shown, the rest appears as bare track.
    for (const ModelShareSlice& slice : slices) shares.push_back(slice.share);
    layout->addWidget(new SplitBar(shares));
    for (size_t index = 0; index < slices.size(); ++index) {
        auto* legend = new QWidget;
        QHBoxLayout* legendRow = summaryRow(legend, 8);
        // The index must match the one SplitBar uses for the segment; both count through the same
        // slices in the same order.
        legendRow->addWidget(new Dot(Palette::series(static_cast<int64_t>(index))), 0, Qt::AlignVCenter);
        TextLine* name = cardLine(qtText(slices[index].model.displayName), Typo::label());
        name->setElideMode(Qt::ElideRight);
        legendRow->addWidget(name, 0, Qt::AlignVCenter);
        legendRow->addStretch(1);
        legendRow->addWidget(cardLine(qtText(Fmt::percent(slices[index].share, 0)), Typo::label(), Palette::secondaryText), 0,
                             Qt::AlignVCenter);
        layout->addWidget(legend);
    }
    layout->addWidget(cardLine(QStringLiteral("Share of input and output tokens"), Typo::caption(), Palette::tertiaryText));
    return box;
}

QWidget* SummaryCardView::topProjects() {
    auto* box = new QWidget;
    QVBoxLayout* layout = cardColumn(box, 8);
    layout->addWidget(cardLine(QStringLiteral("Top projects"), Typo::cardTitle()));
    const std::vector<ProjectSummary> projects = data_.projects();
    // All bars share the first project's cost as their full width, so a project that cost half as
    // much gets half the column.
    const double scale = data_.projectScale();
    for (size_t index = 0; index < projects.size(); ++index) {
        auto* entry = new QWidget;
        QVBoxLayout* entryLines = cardColumn(entry, 3);
        auto* labels = new QWidget;
        QHBoxLayout* labelRow = summaryRow(labels, 8);
        // projects() is the leading part of the same list that projectLabel reads, so one index
        // names the right project in both.
        TextLine* name = cardLine(qtText(data_.projectLabel(index)), Typo::label());
        // Cutting in the middle keeps both ends of a long name readable, which helps when several
        // names begin alike.
        name->setElideMode(Qt::ElideMiddle);
        labelRow->addWidget(name);
        labelRow->addStretch(1);
        labelRow->addWidget(cardLine(qtText(Fmt::currency(projects[index].cost)), Typo::label(), Palette::secondaryText));
        entryLines->addWidget(labels);
        entryLines->addWidget(new ProjectBar(projects[index].cost, scale));
        layout->addWidget(entry);
    }
    if (projects.empty())
        layout->addWidget(cardLine(QStringLiteral("No project activity in this period."), Typo::caption(), Palette::secondaryText));
    return box;
}

QWidget* SummaryCardView::footer() {
    auto* box = new QWidget;
    QHBoxLayout* layout = summaryRow(box, 8);
    layout->addWidget(cardLine(footerNote(), Typo::caption(), Palette::tertiaryText));
    layout->addStretch(1);
    // The time comes from the card's data and not from the clock, so drawing the card again does
    // not change it.
    layout->addWidget(cardLine(qtText(Fmt::dateTime(data_.generatedAt)), Typo::caption(), Palette::tertiaryText));
    return box;
}

}  // namespace quendar::app
