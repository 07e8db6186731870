/*
 * Derives the range controls' values and texts from a filter, and builds the new filter that a
 * choice or a picked day leads to. The functions that take a model read the edited filter, today
 * and the catalog from it and pass them to the ones that work on plain values. Edits come back as
 * copies, so nothing changes until the caller hands one to the model.
 */
#include "Panels/FilterEditing.h"

#include <algorithm>

#include "Model/AppModel.h"
#include "Support/FilterSummary.h"
#include "Support/Fmt.h"

namespace quendar::app {

namespace {

// A saved custom day may not be a real date (2026-02-30): use the day a calendar rolls it to, so
// the order and the count of days agree with what is shown.
CalendarDay rolled(const CalendarDay& day) { return CalendarDay::from(day.coreDate()); }

}  // namespace

const UsageFilter& FilterEditing::editingFilter(const AppModel& model) {
    return model.stagedFilter() ? *model.stagedFilter() : model.filter();
}

ResolvedRange FilterEditing::editingResolvedRange(const AppModel& model) {
    return editingResolvedRange(editingFilter(model), model.today(), model.catalog());
}

ResolvedRange FilterEditing::editingResolvedRange(const UsageFilter& editing, const CalendarDay& today,
                                                  const Catalog& catalog) {
    // Rolling comes before ordering: 2026-02-30 to 2026-03-01 rolls to March 2 and March 1, which
    // then swap to March 1 through March 2.
    if (const CustomRange* custom = editing.range.customRange()) {
        const CalendarDay start = rolled(custom->start);
        const CalendarDay end = rolled(custom->end);
        return ResolvedRange{std::min(start, end), std::max(start, end)};
    }
    // The dereference relies on a range that is not custom holding a preset.
    return resolve(*editing.range.presetValue(), today, catalog.earliestDay, catalog.latestDay);
}

core::ZoneClock FilterEditing::sectionClock(const AppModel& model) { return model.filter().clock(); }

std::optional<RangePreset> FilterEditing::choice(const UsageFilter& editing) {
    if (const RangePreset* preset = editing.range.presetValue()) return *preset;
    return std::nullopt;
}

UsageFilter FilterEditing::choosing(const UsageFilter& editing, std::optional<RangePreset> choice,
                                    const ResolvedRange& shown) {
    // Starting from a copy keeps the filter's other parts, such as its projects.
    UsageFilter edited = editing;
    edited.range = choice ? DateRangeSelection::preset(*choice) : DateRangeSelection::custom(shown.start, shown.end);
    return edited;
}

std::optional<UsageFilter> FilterEditing::pickingDay(const UsageFilter& editing, End end, const CalendarDay& picked,
                                                     const ResolvedRange& shown, const CalendarDay& today) {
    // The end not being picked comes from the days on screen, so this works from a preset too.
    // With January 5 to 10 shown, picking January 20 as the start gives January 10 to 20: the pick
    // becomes the end.
    const CalendarDay other = end == End::start ? shown.end : shown.start;
    const DateRangeSelection ordered =
        DateRangeSelection::custom(std::min(other, picked), std::max(other, picked));
    const std::optional<DateRangeSelection> bounded = RangeBounds::clamp(ordered, today);
    if (!bounded) return std::nullopt;
    UsageFilter edited = editing;
    edited.range = *bounded;
    return edited;
}

std::string FilterEditing::resolvedText(const ResolvedRange& range, const core::ZoneClock& clock) {
    // Both ends count, so one is added: January 5 to February 3 is 29 days apart and reads as 30
    // days, and a single day as 1.
    const int64_t days = range.start.daysTo(range.end, clock) + 1;
    return Fmt::range(range, clock) + std::string(Fmt::middleDot) + std::to_string(days) + (days == 1 ? " day" : " days");
}

std::string FilterEditing::rangeTitle(const UsageFilter& editing, const ResolvedRange& shown,
                                      const core::ZoneClock& clock) {
    if (const RangePreset* preset = editing.range.presetValue()) return std::string(title(*preset));
    return Fmt::range(shown, clock);
}

std::string FilterEditing::footer(const AppModel& model) {
    const UsageFilter& editing = editingFilter(model);
    return FilterSummary::footer(editing, rangeTitle(editing, editingResolvedRange(model), sectionClock(model)),
                                 model.catalog().models);
}

}  // namespace quendar::app
