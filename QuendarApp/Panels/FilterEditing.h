#pragma once
// The rules behind the filters panel's date controls and texts: which filter the controls edit,
// the days of the edited range, what choosing a preset, "Custom" or a custom day stages, and the
// texts that name the range. Pure functions of values; the widgets only read the model and stage.

#include <optional>
#include <string>

#include "Data/ModelCatalog.h"
#include "Data/UsageFilter.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

class AppModel;

struct FilterEditing {
    FilterEditing() = delete;

    // Which end of a custom range a date picker edits.
    enum class End { start, through };

    // The staged edit when there is one, else the committed filter.
    static const UsageFilter& editingFilter(const AppModel& model);
    // The days of the edited range: a custom range's days (rolled to real dates, then ordered,
    // never clamped), or the preset resolved for the model's today and the catalog's data days.
    static ResolvedRange editingResolvedRange(const AppModel& model);
    static ResolvedRange editingResolvedRange(const UsageFilter& editing, const CalendarDay& today,
                                              const Catalog& catalog);
    // Days are counted and shown in the committed filter's zone, not an edit's.
    static core::ZoneClock sectionClock(const AppModel& model);

    // The range picker's value: the preset, or nothing for "Custom".
    static std::optional<RangePreset> choice(const UsageFilter& editing);
    // A preset replaces the range; "Custom" keeps the days on screen and makes them editable.
    static UsageFilter choosing(const UsageFilter& editing, std::optional<RangePreset> choice,
                                const ResolvedRange& shown);
    // One end picked: the two ends ordered, then held to the allowed bounds for `today`; nothing
    // when no day is left (the pick is dropped).
    static std::optional<UsageFilter> pickingDay(const UsageFilter& editing, End end, const CalendarDay& picked,
                                                 const ResolvedRange& shown, const CalendarDay& today);

    // "Jan 5 – Feb 3, 2026 · 30 days"; "Monday, January 5, 2026 · 1 day".
    static std::string resolvedText(const ResolvedRange& range, const core::ZoneClock& clock);
    // A preset's title, or the days of a custom range.
    static std::string rangeTitle(const UsageFilter& editing, const ResolvedRange& shown, const core::ZoneClock& clock);
    // The panel's one-line summary of the edited filter.
    static std::string footer(const AppModel& model);
};

}  // namespace quendar::app
