/*
 * Assembles the activity screen and keeps it in step with loaded data and the filter. Data arrives
 * through the load view's update callback; the content widget keeps a copy and passes it on to the
 * tiles, the hourly card, the year map and the weekday grid. The picker commits a changed filter
 * to the model, whose signal then sets the picker again and leads the content to redraw from its
 * copy. The model is held by reference throughout, so it must outlive these widgets.
 */
#include "Screens/ActivityScreen.h"

#include "Components/Card.h"
#include "Components/HeatCards.h"
#include "Components/HourlyActivityCard.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/TileGrid.h"
#include "Components/SegmentedPicker.h"
#include "Components/StatTile.h"
#include "Components/TextLine.h"
#include "Components/WhenShown.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/ActivityRules.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

TimeZonePicker::TimeZonePicker(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      picker_(new SegmentedPicker(QStringLiteral("Time zone"), {QStringLiteral("Local time"), QStringLiteral("UTC")},
                                  model.filter().timeZone == TimeZoneChoice::utc ? 1 : 0)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picker_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPlainToolTip(picker_, QStringLiteral("Bucket days and hours in local time or UTC"));
    connect(picker_, &SegmentedPicker::selectionChanged, this, [this](int index) {
        // Index 1 is UTC, here and in both places that set the picker. This lookup also relies on
        // kAllTimeZoneChoices listing local time first and UTC second.
        const TimeZoneChoice choice = kAllTimeZoneChoices[static_cast<size_t>(index == 1 ? 1 : 0)];
        // Starts from the model's current filter, so the rest of the selection survives a change
        // of zone.
        model_.setFilter(ActivityRules::withTimeZone(model_.filter(), choice));
    });
    // Keeps the picker right when the filter is changed somewhere else.
    connect(&model_, &AppModel::filterChanged, this,
            [this] { picker_->setSelected(model_.filter().timeZone == TimeZoneChoice::utc ? 1 : 0); });
}

StreakTiles::StreakTiles(QWidget* parent) : QWidget(parent), row_(new TileGridLayout(12, 4, this)) {}

void StreakTiles::setData(const ActivityData& data, const core::ZoneClock& clock) {
    showTiles(*row_, tiles_, ActivityRules::streakTiles(data, clock));
}

ActivityContent::ActivityContent(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      streaks_(new StreakTiles),
      hourly_(new HourlyActivityCard),
      year_(new YearHeatmapCard([&model](const CalendarDay& day) { model.showDay(day); })),
      grid_(new WeekdayHourCard) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    // The cards were created without a parent; adding them to this widget's layout gives them one,
    // and with it an owner.
    column->addWidget(streaks_);
    column->addWidget(hourly_);
    column->addWidget(year_);
    column->addWidget(grid_);
    connect(&model_, &AppModel::filterChanged, this, whenShown(this, [this] { redraw(); }));
}

void ActivityContent::setData(const ActivityData& data) {
    data_ = data;
    // Set before the redraw, which would otherwise return at once and leave the first data
    // unshown.
    hasData_ = true;
    redraw();
}

void ActivityContent::redraw() {
    // The filter can change before any data has come in, and data_ then holds nothing worth
    // showing.
    if (!hasData_) return;
    const TimeZoneChoice choice = model_.filter().timeZone;
    // The zone's abbreviation is taken at the catalog's own instant, not at a fresh reading of the
    // system clock. The name is stored because zoneName() reports it too.
    zoneName_ = ActivityRules::zoneName(choice, core::TimeZone::system(), model_.catalog().now);
    streaks_->setData(data_, model_.filter().clock());
    hourly_->setData(data_, zoneName_);
    year_->setDays(data_.year);
    grid_->setCells(data_.weekdayHour);
}

ActivityScreen::ActivityScreen(AppModel& model, QWidget* parent)
    : QWidget(parent), content_(new ActivityContent(model)), picker_(new TimeZonePicker(model)) {
    ScreenLoadView::Parts<ActivityData> parts;
    parts.content = content_;
    // Captures the content pointer by value, so the callback does not depend on this screen object
    // or on when loadView_ is set.
    parts.update = [content = content_](const ActivityData& data) { content->setData(data); };
    // No active day in the range counts as empty, whatever the other figures hold.
    parts.isEmpty = [](const ActivityData& data) { return data.activeDays == 0; };
    parts.empty = new NoUsageView(model);
    // Moves parts away, so every field has to be filled in before this line.
    loadView_ = new ScreenLoadView(model, Screen::activity, model.screens().activity(), std::move(parts));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ScreenPage(Screen::activity, loadView_, picker_));
}

}  // namespace quendar::app
