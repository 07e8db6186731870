/*
 * Draws two activity heatmaps, one square per day over a year and one cell per weekday and hour,
 * with a card around each. Plain functions compute layout, shades and texts from the data, while
 * the cards hold the data and the hovered entry. Each drawn cell also adds a hit region whose
 * number leads back to its data, and the cards' hover and click handlers decode it. Any change of
 * data, hover or metric goes through the card's refresh(), which sets the texts and hands the
 * canvas a new scene builder. The year's metric lives in the view preferences, not in the card.
 */
#include "Components/HeatCards.h"

#include "Components/AccessibleValue.h"
#include "Components/ChartCanvas.h"
#include "Components/SegmentedPicker.h"
#include "Components/ShownAnew.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Components/ViewPreferences.h"
#include "Style/CalendarText.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

// Pads to two digits: 7 becomes "07:00".
QString hourOfDayText(int hour) { return QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')); }
QFont tinyFont() { return Typo::system(9); }

// The accent at 0.18 + 0.82 × level, in either appearance.
Ink heatShade(double level) { return Ink(Palette::accent, 0.18 + 0.82 * std::clamp(level, 0.0, 1.0)); }

}  // namespace

namespace HeatShading {

// These words are what the preference stores and parseMetric() reads back. Changing one makes a
// choice saved under the old word unreadable, and the card then falls back to turns.
QString rawValue(HeatMetric metric) {
    switch (metric) {
    case HeatMetric::turns: return QStringLiteral("turns");
    case HeatMetric::tokens: return QStringLiteral("tokens");
    case HeatMetric::cost: return QStringLiteral("cost");
    }
    return QStringLiteral("turns");
}

std::optional<HeatMetric> parseMetric(const QString& raw) {
    for (const HeatMetric metric : allMetrics) {
        if (rawValue(metric) == raw) return metric;
    }
    return std::nullopt;
}

QString title(HeatMetric metric) {
    switch (metric) {
    case HeatMetric::turns: return QStringLiteral("Turns");
    case HeatMetric::tokens: return QStringLiteral("Tokens");
    case HeatMetric::cost: return QStringLiteral("Cost");
    }
    return QStringLiteral("Turns");
}

double value(HeatMetric metric, const DayActivity& day) {
    switch (metric) {
    case HeatMetric::turns: return static_cast<double>(day.turns);
    case HeatMetric::tokens: return static_cast<double>(day.tokens);
    case HeatMetric::cost: return day.cost;
    }
    return 0;
}

double maximum(HeatMetric metric, const std::vector<DayActivity>& days) {
    double largest = 0;
    // A NaN cost counts as 0 here, so it cannot become the maximum that the other days are
    // measured against.
    for (const DayActivity& day : days) largest = std::max(largest, std::isnan(value(metric, day)) ? 0.0 : value(metric, day));
    return largest;
}

// The square root lifts small values so that quiet days stay distinguishable beside a very busy
// one: 25 of 100 gives a ratio of 0.25, a level of 0.5 and an accent strength of 0.59. Zero,
// negative and NaN values get the empty color.
Ink shade(double v, double m) {
    if (v > 0 && m > 0) {
        const double ratio = std::min(1.0, v / m);
        // An infinite maximum turns finite values into a ratio of 0 and an infinite one into NaN;
        // both end up as empty.
        if (ratio != 0 && !std::isnan(ratio)) return heatShade(std::sqrt(ratio));
    }
    return Ink(Palette::heatEmpty);
}

}  // namespace HeatShading

Ink HeatLegend::swatch(double level) {
    // Written as a negation so that NaN takes the empty color too. The level is used as it is,
    // without the square root that shade() applies to data.
    if (!(level > 0)) return Ink(Palette::heatEmpty);
    return heatShade(level);
}

HeatLegend::HeatLegend(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(new TextLine(QStringLiteral("Less"), Typo::caption(), Ink(Palette::secondaryText)), 0, Qt::AlignVCenter);
    for (const double level : levels) row->addWidget(new Swatch(swatch(level), 11), 0, Qt::AlignVCenter);
    row->addWidget(new TextLine(QStringLiteral("More"), Typo::caption(), Ink(Palette::secondaryText)), 0, Qt::AlignVCenter);
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace YearHeatmap {

namespace {
constexpr double kWeekdayColumn = 14;
constexpr double kMonthRow = 12;
constexpr double kGap = 3;
}  // namespace

// Cuts the days into columns of seven, Monday first. Placement goes by position in the list, not
// by date, so the days must be consecutive and in ascending order. Starting on a Wednesday gives 2
// blanks; with 365 days that makes 367 entries and 53 columns.
std::vector<std::vector<std::optional<DayActivity>>> weeks(const std::vector<DayActivity>& days) {
    std::vector<std::vector<std::optional<DayActivity>>> columns;
    if (days.empty()) return columns;
    // Blanks before the first day: Monday 0 … Sunday 6.
    const int blanks = days.front().day.coreDate().isoWeekday() - 1;
    std::vector<std::optional<DayActivity>> sequence(static_cast<size_t>(blanks));
    for (const DayActivity& day : days) sequence.emplace_back(day);
    for (size_t start = 0; start < sequence.size(); start += 7) {
        std::vector<std::optional<DayActivity>> week(sequence.begin() + static_cast<long>(start),
                                                     sequence.begin() + static_cast<long>(std::min(start + 7, sequence.size())));
        // The last week is filled up with blanks, so scene() can index seven rows in each column.
        week.resize(7);
        columns.push_back(std::move(week));
    }
    return columns;
}

double side(double width, size_t columns) {
    const double c = static_cast<double>(std::max<size_t>(columns, 1));
    // Each column carries one gap. At a width of 1070 with 53 columns, (1070 - 14 - 159) / 53
    // gives squares of about 16.9. They never exceed 22, and a width of 173 or less leaves 0.
    return std::max(0.0, std::min(22.0, (width - kWeekdayColumn - kGap * c) / c));
}

size_t columnCount(const std::vector<DayActivity>& days) {
    if (days.empty()) return 0;
    const size_t blanks = static_cast<size_t>(days.front().day.coreDate().isoWeekday() - 1);
    // Adding 6 before dividing rounds up: 2 blanks and 365 days give 373 / 7 = 53, the number of
    // columns weeks() builds. The two must agree, or the height would be planned for a different
    // square size.
    return (blanks + days.size() + 6) / 7;
}

double reservedHeight(size_t columns) {
    const double c = static_cast<double>(std::max<size_t>(columns, 1));
    // Plans with a fixed width, so the result depends only on the number of columns: 53 of them
    // give squares of about 17.2 and a height of about 153.
    const double planned = std::min(22.0, (1070 - kGap * c) / c);
    return (planned + kGap) * 7 + kMonthRow;
}

double height(const std::vector<DayActivity>& days, double width) {
    // Month row, its gap, seven squares and the six gaps between them. With 53 columns at a width
    // of 1400 the squares reach 22 and the rows take 187, more than the reserved 153.
    const double rows = kMonthRow + kGap + 7 * side(width, columnCount(days)) + 6 * kGap;
    // The height is set before the width is known; rows that would run past it onto the hover line
    // make the grid grow instead.
    return std::max(reservedHeight(columnCount(days)), rows);
}

QString subtitle(const std::vector<DayActivity>& days) {
    // Activity is judged by turns whichever metric shades the grid.
    const auto active = std::count_if(days.begin(), days.end(), [](const DayActivity& day) { return day.turns > 0; });
    return QString::number(static_cast<qlonglong>(active)) + QStringLiteral(" active days in the last 12 months");
}

QString monthLabel(const std::vector<std::optional<DayActivity>>& week, bool isFirst) {
    // The first column gets no month name, even if it holds the 1st. In later columns the name
    // stands over the week that contains the 1st of the month.
    if (isFirst) return {};
    for (const auto& entry : week) {
        if (entry && entry->day.day == 1) return CalendarText::day(entry->day, "MMM");
    }
    return {};
}

QString weekdayLabel(int row) {
    // Names every other row, 0, 2, 4 and 6, which are Monday, Wednesday, Friday and Sunday.
    if (row % 2 != 0) return {};
    return CalendarText::weekdayName(row, CalendarText::WeekdayWidth::narrow);
}

QString hoverText(const std::optional<DayActivity>& hovered) {
    if (!hovered) return QStringLiteral("Hover a day for details; click it to show just that day.");
    return CalendarText::day(hovered->day, "EEEEMMMMdy") + QStringLiteral(": ") + qtText(Fmt::integer(hovered->turns)) +
           QStringLiteral(" turns · ") + qtText(Fmt::compact(hovered->tokens)) + QStringLiteral(" tokens · ") +
           qtText(Fmt::currency(hovered->cost));
}

QString accessibilityLabel(HeatMetric metric) {
    return QStringLiteral("Daily activity heatmap for the last year, shaded by ") + HeatShading::title(metric).toLower();
}

ChartScene scene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const std::vector<DayActivity>& days = *input.days;
    const auto columns = weeks(days);
    const double s = side(size.width(), columns.size());
    const double top = kMonthRow + kGap;
    for (int row = 0; row < 7; ++row) {
        const QString label = weekdayLabel(row);
        if (label.isEmpty()) continue;
        scene.add(SceneText{label, tinyFont(), Ink(Palette::secondaryText),
                            QPointF(kWeekdayColumn / 2, top + row * (s + kGap) + s / 2), Qt::AlignHCenter | Qt::AlignVCenter});
    }
    // Too narrow for squares: the weekday letters remain, and without regions there is nothing to
    // hover or click.
    if (s <= 0) return scene;
    const double maximum = HeatShading::maximum(input.metric, days);
    // Counts real days only. Columns are walked left to right and rows top to bottom, the order in
    // which weeks() laid the days out, so this number is the day's index in the input list. The
    // card relies on that when it looks up a region.
    size_t dayIndex = 0;
    for (size_t column = 0; column < columns.size(); ++column) {
        const double x = kWeekdayColumn + kGap + static_cast<double>(column) * (s + kGap);
        const QString month = monthLabel(columns[column], column == 0);
        if (!month.isEmpty()) {
            scene.add(SceneText{month, tinyFont(), Ink(Palette::secondaryText), QPointF(x, kMonthRow / 2), Qt::AlignLeft | Qt::AlignVCenter});
        }
        for (int row = 0; row < 7; ++row) {
            const QRectF square(x, top + row * (s + kGap), s, s);
            const auto& entry = columns[column][static_cast<size_t>(row)];
            if (!entry) {
                // Blank squares get a region of their own, numbered -1, so that the card can tell
                // them from leaving the grid.
                scene.regions.push_back({square, -1});
                continue;
            }
            SceneRect cell(square, HeatShading::shade(HeatShading::value(input.metric, *entry), maximum), 2.5);
            // Matched by date, so the outline stays on the same day when new data shifts the
            // indexes.
            if (input.hovered && *input.hovered == entry->day) {
                cell.stroke = Ink(Palette::primaryText, 0.6);
                cell.strokeWidth = 1;
            }
            scene.add(cell);
            scene.regions.push_back({square, static_cast<int>(dayIndex)});
            ++dayIndex;
        }
    }
    return scene;
}

}  // namespace YearHeatmap

YearHeatmapCard::YearHeatmapCard(std::function<void(const CalendarDay&)> showDay, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Year"), YearHeatmap::subtitle({}), QStringLiteral("activity.year"), parent),
      showDay_(std::move(showDay)),
      picker_(new SegmentedPicker(QStringLiteral("Shade by"),
                                  {HeatShading::title(HeatMetric::turns), HeatShading::title(HeatMetric::tokens),
                                   HeatShading::title(HeatMetric::cost)},
                                  0)),
      canvas_(new ChartCanvas),
      hoverText_(new TextLine(QString(), Typo::caption(), Ink(Palette::secondaryText))) {
    setPlainToolTip(picker_, QStringLiteral("Shade days by turns, tokens or estimated cost"));
    auto* accessory = new QWidget;
    auto* accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    accessoryRow->setSpacing(12);
    accessoryRow->addWidget(picker_, 0, Qt::AlignVCenter);
    accessoryRow->addWidget(new HeatLegend, 0, Qt::AlignVCenter);
    setAccessory(accessory);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The height depends on the number of columns as well as the width, so it is worked out from
    // days_ at each call and rounded up to keep the last row whole.
    canvas_->setHeightForWidth([this](int width) { return static_cast<int>(std::ceil(YearHeatmap::height(days_, width))); });
    canvas_->setAccessibleDescription(QStringLiteral("Pick a single day under Date range in the Filters panel to see it on its own"));
    canvas_->setCursor(Qt::PointingHandCursor);
    column->addWidget(canvas_);
    hoverText_->setElideMode(Qt::ElideRight);
    column->addWidget(hoverText_);
    setContent(body);

    connect(picker_, &SegmentedPicker::selectionChanged, this, [](int index) {
        // Only stores the choice; the listener below redraws. A change made elsewhere under the
        // same key therefore takes the same path. The picker's titles must stay in the order of
        // allMetrics and of the enum's values, because the index is used for the one here and for
        // the other in refresh().
        ViewPreferences::setText(HeatShading::metricKey, HeatShading::rawValue(HeatShading::allMetrics[std::clamp(index, 0, 2)]));
    });
    ViewPreferences::onChange(HeatShading::metricKey, this, [this] { refresh(); });
    connect(canvas_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> region) {
        // Leaving the grid keeps the last day; a blank square brings the hint back.
        if (!region) return;
        if (*region >= 0 && *region < static_cast<int>(days_.size())) {
            // A copy, so the hover line does not depend on days_ after the list is replaced.
            hovered_ = days_[static_cast<size_t>(*region)];
        } else {
            hovered_.reset();
        }
        refresh();
    });
    connect(canvas_, &ChartCanvas::regionClicked, this, [this](int region) {
        // The range check also drops clicks on blank squares, which report -1, and an empty
        // callback is skipped.
        if (region >= 0 && region < static_cast<int>(days_.size()) && showDay_) showDay_(days_[static_cast<size_t>(region)].day);
    });
    ShownAnew::onShownAnew(this, [this] {
        hovered_.reset();
        refresh();
    });
    refresh();
}

HeatMetric YearHeatmapCard::metric() const {
    // A missing or unknown stored word gives turns.
    return HeatShading::parseMetric(ViewPreferences::textValue(HeatShading::metricKey, QString())).value_or(HeatMetric::turns);
}

QString YearHeatmapCard::hoverLine() const { return hoverText_->text(); }

void YearHeatmapCard::setDays(std::vector<DayActivity> days) {
    days_ = std::move(days);
    // A new list can have a different number of columns and so a different height, which the
    // layout has to ask for again.
    canvas_->updateGeometry();
    refresh();
}

void YearHeatmapCard::refresh() {
    const HeatMetric current = metric();
    picker_->setSelected(static_cast<int>(current));
    const QString subtitle = YearHeatmap::subtitle(days_);
    setSubtitle(subtitle);
    hoverText_->setText(YearHeatmap::hoverText(hovered_));
    canvas_->setAccessibleName(YearHeatmap::accessibilityLabel(current));
    setAccessibleValue(canvas_, subtitle);
    // The input points at days_ but copies the metric and the hovered date, so a change to either
    // shows only after another refresh().
    const YearHeatmap::SceneInput input{&days_, current, hovered_ ? std::optional<CalendarDay>(hovered_->day) : std::nullopt};
    canvas_->setSceneBuilder([input](const QSizeF& size) { return YearHeatmap::scene(input, size); });
}

namespace WeekdayHourGrid {

namespace {
constexpr double kCellHeight = 16;
constexpr double kGap = 3;

// Returns null for an hour that the data leaves out; shade() reads that as no turns.
const WeekdayHourCell* cellAt(const std::vector<WeekdayHourCell>& cells, int weekday, int hour) {
    for (const WeekdayHourCell& cell : cells) {
        if (cell.weekday == weekday && cell.hour == hour) return &cell;
    }
    return nullptr;
}

double headerHeight() { return QFontMetricsF(tinyFont()).height(); }

QString fullName(int weekday) { return CalendarText::weekdayName(weekday, CalendarText::WeekdayWidth::full); }
}  // namespace

QString busiestText(const std::vector<WeekdayHourCell>& cells) {
    if (cells.empty()) return {};
    const WeekdayHourCell* best = &cells.front();
    for (const WeekdayHourCell& cell : cells) {
        // The strict comparison lets the first of several equally busy cells win.
        if (cell.turns > best->turns) best = &cell;
    }
    if (best->turns <= 0) return {};
    return QStringLiteral("Busiest: ") + fullName(best->weekday) + QStringLiteral(" at ") + hourOfDayText(best->hour) +
           QStringLiteral(" with ") + qtText(Fmt::integer(best->turns)) + QStringLiteral(" turns.");
}

QString hoverText(const std::vector<WeekdayHourCell>& cells, const std::optional<WeekdayHourCell>& hovered) {
    if (!hovered) return busiestText(cells);
    return fullName(hovered->weekday) + QLatin1Char(' ') + hourOfDayText(hovered->hour) + QStringLiteral(": ") +
           qtText(Fmt::integer(hovered->turns)) + QStringLiteral(" turns");
}

// Measures the cell against the busiest one and takes the square root, as the year grid does: 4
// turns beside a maximum of 16 give a level of 0.5. Cells without turns leave before the division.
Ink shade(const std::vector<WeekdayHourCell>& cells, int weekday, int hour) {
    int64_t maxTurns = cells.empty() ? 1 : 0;
    for (const WeekdayHourCell& cell : cells) maxTurns = std::max(maxTurns, cell.turns);
    const WeekdayHourCell* cell = cellAt(cells, weekday, hour);
    const int64_t turns = cell ? cell->turns : 0;
    if (turns == 0) return Ink(Palette::heatEmpty);
    const double ratio = static_cast<double>(turns) / static_cast<double>(std::max<int64_t>(maxTurns, 1));
    return heatShade(std::sqrt(std::max(0.0, ratio)));
}

double height() { return headerHeight() + kGap + 7 * kCellHeight + 6 * kGap; }

ChartScene scene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const std::vector<WeekdayHourCell>& cells = *input.cells;
    const QFontMetricsF captionMetrics(Typo::caption());
    double labelWidth = 0;
    for (int weekday = 0; weekday < 7; ++weekday) {
        labelWidth = std::max(labelWidth, captionMetrics.horizontalAdvance(CalendarText::weekdayName(weekday, CalendarText::WeekdayWidth::abbreviated)));
    }
    labelWidth = std::ceil(labelWidth);
    // Each of the 24 cells has a gap before it, the first one separating it from the weekday
    // names. A width of 700 with names 28 wide leaves (700 - 28 - 72) / 24 = 25 per cell.
    const double cellWidth = std::max(0.0, (size.width() - labelWidth - 24 * kGap) / 24);
    const double top = headerHeight() + kGap;
    // Every third hour is named, from 00 to 21, centered over its cell.
    for (int hour = 0; hour < 24; hour += 3) {
        const double center = labelWidth + kGap + hour * (cellWidth + kGap) + cellWidth / 2;
        scene.add(SceneText{QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')), tinyFont(), Ink(Palette::secondaryText),
                            QPointF(center, 0), Qt::AlignHCenter | Qt::AlignTop});
    }
    for (int weekday = 0; weekday < 7; ++weekday) {
        const double y = top + weekday * (kCellHeight + kGap);
        scene.add(SceneText{CalendarText::weekdayName(weekday, CalendarText::WeekdayWidth::abbreviated), Typo::caption(),
                            Ink(Palette::secondaryText), QPointF(0, y + kCellHeight / 2), Qt::AlignLeft | Qt::AlignVCenter});
        for (int hour = 0; hour < 24; ++hour) {
            const QRectF cell(labelWidth + kGap + hour * (cellWidth + kGap), y, cellWidth, kCellHeight);
            scene.add(SceneRect(cell, shade(cells, weekday, hour), 2.5));
            // Packs weekday and hour into one number, which the card splits again by dividing by
            // 24: Wednesday (2) at 5 is 53, and 53 / 24 is 2 with 5 left over. Cells missing from
            // the data get a region as well, so hovering them can clear the last choice.
            scene.regions.push_back({cell, weekday * 24 + hour});
        }
    }
    return scene;
}

}  // namespace WeekdayHourGrid

WeekdayHourCard::WeekdayHourCard(QWidget* parent)
    : CollapsibleCard(QStringLiteral("Weekday and hour"), QStringLiteral("Total turns in this range"), QStringLiteral("activity.grid"),
                      parent),
      canvas_(new ChartCanvas),
      hoverText_(new TextLine(QString(), Typo::caption(), Ink(Palette::secondaryText))) {
    setAccessory(new HeatLegend);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Unlike the year grid, the rows have a fixed height, so it can be set once without knowing
    // the width.
    canvas_->setChartHeight(static_cast<int>(std::ceil(WeekdayHourGrid::height())));
    column->addWidget(canvas_);
    hoverText_->setElideMode(Qt::ElideRight);
    column->addWidget(hoverText_);
    setContent(body);
    body->setAccessibleName(QStringLiteral("Turns by weekday and hour"));

    connect(canvas_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> region) {
        // Leaving a cell changes nothing; entering one that the data lacks clears the choice.
        if (!region) return;
        const int weekday = *region / 24;
        const int hour = *region % 24;
        hovered_.reset();
        for (const WeekdayHourCell& cell : cells_) {
            if (cell.weekday == weekday && cell.hour == hour) {
                hovered_ = cell;
                break;
            }
        }
        refresh();
    });
    // Showing the card anew drops the hovered cell, and the line under the grid names the busiest
    // one again.
    ShownAnew::onShownAnew(this, [this] {
        hovered_.reset();
        refresh();
    });
    refresh();
}

QString WeekdayHourCard::hoverLine() const { return hoverText_->text(); }

void WeekdayHourCard::setCells(std::vector<WeekdayHourCell> cells) {
    cells_ = std::move(cells);
    refresh();
}

void WeekdayHourCard::refresh() {
    hoverText_->setText(WeekdayHourGrid::hoverText(cells_, hovered_));
    if (content()) content()->setAccessibleDescription(WeekdayHourGrid::busiestText(cells_));
    // Only a pointer to cells_ goes into the builder. The hovered cell is not part of the scene:
    // hovering changes the text line, not the drawing.
    const WeekdayHourGrid::SceneInput input{&cells_};
    canvas_->setSceneBuilder([input](const QSizeF& size) { return WeekdayHourGrid::scene(input, size); });
}

}  // namespace quendar::app
