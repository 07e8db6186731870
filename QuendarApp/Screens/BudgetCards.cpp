/*
 * Builds the budget screen's three cards: progress against the budget, spend per day and the
 * month-end forecast. Each card creates its widgets once in its constructor, and one setter then
 * fills in texts, visibility and chart input. The wording, the verdict and the over-budget tests
 * come from BudgetScreenRules, so the cards only apply the results. The forecast's headline is
 * laid out by hand in HeadlineRow, which has no Qt layout and must be told when its texts or
 * verdict change.
 */
#include "Screens/BudgetCards.h"

#include "Components/ChartCanvas.h"
#include "Components/ForecastChart.h"
#include "Components/SmallComponents.h"
#include "Components/SmallGraphics.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Screens/BudgetScreenRules.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

QString cardMoney(double dollars) { return QString::fromStdString(Fmt::currency(dollars)); }

// Where a one-line text's baseline lies below its top (the line is as high as the font).
double baselineOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The line is rounded up to whole points and the slack is split evenly above and below. A font
    // height of 16.4 gives a line of 17, so the baseline is the ascent plus 0.3.
    return (std::ceil(metrics.height()) - metrics.height()) / 2 + metrics.ascent();
}

// The forecast's headline: the figure, its likely range and, at the trailing edge, the verdict, on
// the figure's first baseline. Short of room the texts take more lines (the likely range first, in
// what the figure and the verdict leave); the verdict's pill keeps to one line.
class HeadlineRow final : public QWidget {
public:
    static constexpr int spacing = 12;

    HeadlineRow(TextLine* figure, TextLine* likely, Pill* above, TextLine* within)
        : figure_(figure), likely_(likely), above_(above), within_(within) {
        // Makes the row the parent, so the children are placed in its coordinates and deleted with
        // it.
        for (QWidget* child : std::initializer_list<QWidget*>{figure, likely, above, within}) child->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // Lets the layout around the row ask for the height at a given width; without it wrapped
        // texts would not get their extra lines.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The width at which each text stands on one line; a verdict that isn't shown adds neither its
    // width nor a gap.
    QSize sizeHint() const override {
        int width = figure_->sizeHint().width() + spacing + likely_->sizeHint().width();
        if (const QWidget* verdict = this->verdict()) width += spacing + verdict->sizeHint().width();
        return {width, heightForWidth(width)};
    }
    // A minimum width of 0 lets a narrow card squeeze the row, which then grows in height through
    // heightForWidth.
    QSize minimumSizeHint() const override { return {0, heightForWidth(sizeHint().width())}; }
    bool hasHeightForWidth() const override { return true; }
    // The height is the lowest bottom edge among the children, since each starts at its own offset
    // to share the baseline. It uses the same widths as place(), so the height asked for fits what
    // is placed.
    int heightForWidth(int width) const override {
        const Widths widths = widthsFor(width);
        int lowest = 0;
        lowest = std::max(lowest, topOf(figure_) + figure_->heightForWidth(widths.figure));
        lowest = std::max(lowest, topOf(likely_) + likely_->heightForWidth(std::max(1, widths.likely)));
        if (const QWidget* verdict = this->verdict()) lowest = std::max(lowest, topOf(verdict) + heightOf(verdict, widths.verdict));
        return lowest;
    }

protected:
    bool event(QEvent* event) override {
        // Having no layout, the row gets this event itself when a child's size hint changes.
        // updateGeometry() tells the outer layout that the height may differ, and place() fits the
        // children to the present size at once, as a resize may not follow.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }

private:
    struct Widths {
        int figure = 0;
        int likely = 0;
        int verdict = 0;
    };

    // The verdict shown, if any.
    QWidget* verdict() const {
        // isHidden() tells whether the widget itself was hidden, so the answer is right even
        // before the card is on screen, when isVisible() would be false for both.
        if (!above_->isHidden()) return above_;
        if (!within_->isHidden()) return within_;
        return nullptr;
    }
    double baseline() const { return baselineOf(figure_->font()); }
    // How far below its top a child's text baseline lies (the pill's text stands 2 points down).
    double ownBaseline(const QWidget* child) const { return (child == above_ ? 2 : 0) + baselineOf(child->font()); }
    int topOf(const QWidget* child) const {
        // Moves a smaller text down to the figure's baseline. With the figure's baseline at 22 and
        // a child's own at 11 the child starts at 11, and a pill with the same font starts at 9. A
        // child whose baseline lies lower than the figure's stays at the top.
        return static_cast<int>(std::lround(std::max(0.0, baseline() - ownBaseline(child))));
    }
    // The pill keeps one line; the text verdict wraps like the others.
    int heightOf(const QWidget* verdict, int width) const {
        return verdict == within_ ? within_->heightForWidth(std::max(1, width)) : verdict->sizeHint().height();
    }
    // Shares out the width by rank: figure first, then verdict, and the likely range gets the
    // rest. For a room of 300 and wishes of 120, 130 and 150, the figure takes 120, the verdict
    // 130, and the range is left 300 - 120 - 12 - 142 = 26 and wraps. In a room of 100 the figure
    // takes all 100 and the others get 0.
    Widths widthsFor(int room) const {
        Widths widths;
        // The upper bound is kept at 1 or more because std::clamp needs its bounds in order, even
        // for a room of 0.
        widths.figure = std::clamp(figure_->sizeHint().width(), 1, std::max(1, room));
        if (const QWidget* verdict = this->verdict())
            widths.verdict = std::clamp(verdict->sizeHint().width(), 0, std::max(0, room - widths.figure - spacing));
        // The second gap counts only when the verdict has a width, so without one the range can
        // reach the trailing edge.
        const int likelyRoom = room - widths.figure - spacing - (widths.verdict > 0 ? widths.verdict + spacing : 0);
        widths.likely = std::clamp(likely_->sizeHint().width(), 0, std::max(0, likelyRoom));
        return widths;
    }

    void place() {
        const int room = width();
        const Widths widths = widthsFor(room);
        figure_->setGeometry(0, topOf(figure_), widths.figure, figure_->heightForWidth(widths.figure));
        likely_->setGeometry(widths.figure + spacing, topOf(likely_), widths.likely,
                             likely_->heightForWidth(std::max(1, widths.likely)));
        // Measured back from the right edge, so the verdict stays at the trailing side however
        // short the range is.
        if (QWidget* verdict = this->verdict())
            verdict->setGeometry(room - widths.verdict, topOf(verdict), widths.verdict, heightOf(verdict, widths.verdict));
    }

    TextLine* figure_;
    TextLine* likely_;
    Pill* above_;
    TextLine* within_;
};

// Callers add their children through the widget's layout(), which is a QHBoxLayout.
QWidget* cardRow(int spacing, Qt::Alignment alignment = {}) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(alignment);
    return widget;
}

}  // namespace

// --- Progress

BudgetProgressCard::BudgetProgressCard(const QString& title, const QString& note, QWidget* parent)
    : Card(title, note, parent),
      ring_(new ProgressRing(0, ringDiameter, 9, QStringLiteral("of budget"))),
      spent_(figureStyled(QString(), Typo::figureLarge())),
      budget_(labelStyled(QString())),
      remaining_(cardRow(4)),
      overSymbol_(new SymbolView(QStringLiteral("exclamationmark.circle.fill"), 11, Ink(Palette::critical))),
      remainingText_(new TextLine(QString(), Typo::caption(), Ink(Palette::secondaryText))) {
    // The ring, then the figures; a card too narrow for them breaks their texts onto more lines.
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    auto* column = new QWidget;
    // Whatever width the ring leaves: the texts wrap, never drawn over the ring nor lost to an ellipsis.
    column->setMinimumWidth(1);
    auto* figures = new QVBoxLayout(column);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(4);
    for (TextLine* line : {spent_, budget_, remainingText_}) line->setWrapsLines(true);
    figures->addWidget(spent_);
    figures->addWidget(budget_);
    remaining_->layout()->addWidget(overSymbol_);
    remaining_->layout()->addWidget(remainingText_);
    // layout() returns the base type, which has no addStretch. The cast holds because cardRow
    // installed a QHBoxLayout.
    static_cast<QHBoxLayout*>(remaining_->layout())->addStretch(1);
    figures->addWidget(remaining_);
    row->addWidget(column, 1, Qt::AlignVCenter);
    setContent(body);
}

// A missing budget is a normal case: the spent figure is still set, and the rules decide on the
// ring, the budget line and the remaining row.
void BudgetProgressCard::setFigures(double spent, std::optional<double> budget, const QString& note) {
    header()->setSubtitle(note);
    ring_->setVisible(BudgetScreenRules::showsRing(budget));
    // Divides only by a positive budget; otherwise the ring keeps its last fraction. Spending 45
    // of 60 gives 0.75, and 75 of 60 passes 1.25 on unclamped.
    if (budget && *budget > 0) ring_->setFraction(spent / *budget);
    spent_->setText(cardMoney(spent));
    budget_->setText(BudgetScreenRules::budgetLine(budget));
    const std::optional<BudgetScreenRules::Remaining> remaining = BudgetScreenRules::remaining(spent, budget);
    // Hides symbol and text together. The old text stays in the hidden line, which is why
    // remainingText() tests the row before reading it.
    remaining_->setVisible(remaining.has_value());
    if (remaining) {
        overSymbol_->setVisible(remaining->isOver);
        remainingText_->setText(remaining->text);
        remainingText_->setFont(remaining->isOver ? Typo::weighted(Typo::caption(), QFont::Medium) : Typo::caption());
        remainingText_->setTone(Ink(remaining->isOver ? Palette::critical : Palette::secondaryText));
    }
}

QString BudgetProgressCard::spentText() const { return spent_->text(); }
QString BudgetProgressCard::budgetText() const { return budget_->text(); }

std::optional<QString> BudgetProgressCard::remainingText() const {
    if (remaining_->isHidden()) return std::nullopt;
    return remainingText_->text();
}

// --- Daily spend

namespace MonthDailyChart {

// Draws one bar per day against a currency axis, then the daily budget as a dashed line. Bars,
// budget line and axis share one vertical scale, so their heights can be compared directly.
ChartScene scene(const std::vector<DailyUsage>& days, std::optional<double> dailyBudget, const core::ZoneClock& clock,
                 const QSizeF& size) {
    ChartScene scene;
    // The axis starts from the budget so that its line fits even when each day stayed below it.
    // Costs that aren't finite are skipped, as one of them would spoil the scale.
    double highest = dailyBudget && std::isfinite(*dailyBudget) ? *dailyBudget : 0;
    for (const DailyUsage& day : days) {
        if (std::isfinite(day.cost)) highest = std::max(highest, day.cost);
    }
    const ValueAxis axis = ValueAxis::quiet(0, highest, ChartMath::AxisValue::currency);
    const double leading = axis.labelWidth + ValueAxis::labelGap;
    // The value labels take the left side and the day labels the bottom. The sizes stop at 0, so a
    // canvas smaller than its labels gives an empty plot and not a negative one.
    const QRectF plot(leading, 7, std::max(0.0, size.width() - leading - 1), std::max(0.0, size.height() - 7 - DayAxis::height()));
    axis.append(scene, plot);
    const LinearScale y = axis.scale(plot.bottom(), plot.top());

    // Each day at its own place in the month, so a day missing from the record leaves a gap.
    const int64_t span = days.empty() ? 0 : std::max<int64_t>(0, days.front().day.daysTo(days.back().day, clock)) + 1;
    // The count is capped at 1000 before it is narrowed to int, which also bounds the bands for a
    // very long span.
    const BandScale bands{static_cast<int>(std::min<int64_t>(span, 1000)), plot.left(), plot.right(), 0.2, 0.1};
    // Holds one centre per entry of days in the same order, so the index given to the label
    // callback below can look up the day.
    std::vector<double> centers;
    for (const DailyUsage& day : days) {
        // The band is the distance from the first day: with entries for the 3rd and the 5th, the
        // bars stand in bands 0 and 2 and band 1 stays empty. The loop runs only when there are
        // days, so there is at least one band and the clamp's bounds are in order. Days past the
        // cap share the last band.
        const int index = static_cast<int>(std::clamp<int64_t>(days.front().day.daysTo(day.day, clock), 0, bands.count - 1));
        const double center = bands.center(index);
        centers.push_back(center);
        // A cost that is negative or not finite gets a bar of no height at the scale's zero.
        const double cost = std::isfinite(day.cost) ? std::max(0.0, day.cost) : 0;
        const double top = y.map(cost);
        const Ink ink = BudgetScreenRules::isOverBudget(day.cost, dailyBudget) ? Ink(Palette::warning) : Ink(Palette::accent, 0.75);
        scene.add(SceneRect{QRectF(center - bands.bandwidth() / 2, top, bands.bandwidth(), plot.bottom() - top), ink, 1.5});
    }
    if (dailyBudget) {
        const double rule = y.map(*dailyBudget);
        scene.add(SceneLine{QLineF(plot.left(), rule, plot.right(), rule), Ink(Palette::warning, 0.8), 1, {3, 3}});
    }
    DayAxis::append(scene, plot, centers, [&](int index) {
        return QString::fromStdString(Fmt::dayMonth(days[static_cast<size_t>(index)].day, clock));
    }, size.width());
    return scene;
}

}  // namespace MonthDailyChart

MonthDailyCard::MonthDailyCard(QWidget* parent)
    : CollapsibleCard(QStringLiteral("Daily spend this month"), BudgetScreenRules::dailySubtitle(std::nullopt),
                      QStringLiteral("budget.daily"), parent),
      chart_(new ChartCanvas) {
    chart_->setChartHeight(chartHeight);
    chart_->setAccessibleName(QStringLiteral("Daily spend this month"));
    setContent(chart_);
}

void MonthDailyCard::setDays(std::vector<DailyUsage> days, std::optional<double> dailyBudget, core::ZoneClock clock) {
    setSubtitle(BudgetScreenRules::dailySubtitle(dailyBudget));
    // The over-budget days must be counted before the list is moved into the builder below.
    chart_->setAccessibleDescription(
        BudgetScreenRules::dailyAccessibilityValue(BudgetScreenRules::overBudgetDays(days, dailyBudget)));
    // The builder owns the days and the clock, so it can run again for each new size without
    // relying on the caller's data.
    chart_->setSceneBuilder([days = std::move(days), dailyBudget, clock = std::move(clock)](const QSizeF& size) {
        return MonthDailyChart::scene(days, dailyBudget, clock, size);
    });
}

// --- Forecast

ForecastCard::ForecastCard(QWidget* parent)
    : CollapsibleCard(QStringLiteral("Month-end forecast"), QString::fromStdString(MonthForecast::method()),
                      QStringLiteral("budget.forecast"), parent),
      reliable_(nullptr),
      projected_(figureStyled(QString(), Typo::figureLarge())),
      likely_(labelStyled(QString())),
      above_(new Pill(QStringLiteral("Expected above budget"), Palette::warning, true)),
      within_(new TextLine(QStringLiteral("Expected within budget"), Typo::caption(), Ink(Palette::secondaryText))),
      unreliable_(new QWidget),
      chart_(new ForecastChart) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Wrapping must be on for these three, since HeadlineRow gives them less width when room is
    // short and asks for their height at that width.
    for (TextLine* line : {projected_, likely_, within_}) line->setWrapsLines(true);
    reliable_ = new HeadlineRow(projected_, likely_, static_cast<Pill*>(above_), within_);
    // The headline row and the "not enough data" block both stay in the column; setForecast shows
    // one of them.
    column->addWidget(reliable_);

    auto* stack = new QVBoxLayout(unreliable_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(figureStyled(qtText(Fmt::noValue),
                                  Typo::figureLarge()));
    stack->addWidget(labelStyled(QString::fromStdString(MonthForecast::notEnoughData())));
    column->addWidget(unreliable_);

    chart_->canvas()->setChartHeight(chartHeight);
    column->addWidget(chart_);
    setContent(body);
}

// Fills in the headline even when the forecast is not reliable, but then hides it behind the other
// block. The verdict can be neither above nor within budget; both marks are then hidden and the
// likely range gets their room.
void ForecastCard::setForecast(const MonthForecast& forecast, std::optional<double> budget, const core::ZoneClock& clock,
                               int64_t nowMillis) {
    reliable_->setVisible(forecast.isReliable);
    unreliable_->setVisible(!forecast.isReliable);
    projected_->setText(cardMoney(forecast.projected));
    likely_->setText(BudgetScreenRules::likelyRange(forecast));
    const BudgetScreenRules::ForecastVerdict verdict = BudgetScreenRules::verdict(forecast, budget);
    above_->setVisible(verdict == BudgetScreenRules::ForecastVerdict::aboveBudget);
    within_->setVisible(verdict == BudgetScreenRules::ForecastVerdict::withinBudget);
    chart_->setForecast(forecast, budget, clock, nowMillis);
    // New texts or another verdict: the headline is placed again.
    QEvent request(QEvent::LayoutRequest);
    // Sent and not posted, so the children are in place before this returns; sendEvent handles the
    // event at once, which is why it can live on the stack.
    QCoreApplication::sendEvent(reliable_, &request);
}

// Tests the row first, because projected_ holds a figure even when the forecast is not reliable.
QString ForecastCard::headline() const {
    return reliable_->isHidden() ? qtText(Fmt::noValue)
                                 : projected_->text();
}

// Asks the marks in the same order as HeadlineRow does, the pill before the text, so both name the
// same verdict.
std::optional<QString> ForecastCard::verdictText() const {
    if (!above_->isHidden()) return static_cast<Pill*>(above_)->text();
    if (!within_->isHidden()) return within_->text();
    return std::nullopt;
}

}  // namespace quendar::app
