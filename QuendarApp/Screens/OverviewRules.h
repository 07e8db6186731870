#pragma once
// What the overview shows, as pure functions of its record and calendar: whether the period is
// empty, the captions the headline grid shares, the tile of each headline figure and the estimate
// note under the grid.

#include "Components/StatTile.h"
#include "Data/OverviewRecords.h"
#include "Foundation/ZoneClock.h"

#include <optional>

namespace quendar::app::OverviewRules {

// No day with a turn (or no day at all): the no-usage view instead of zero tiles.
bool isEmpty(const OverviewData& data);

// What every tile of the grid shares.
struct GridCaptions {
    std::optional<QString> comparison;       // "vs previous 7 days"; none without a comparison
    std::optional<QString> comparisonDates;  // "<range> compared with <range>"
    QString rangeLabel;                      // "Jan 5 – Jan 11, 2026"
    bool unpricedOnly = false;               // every token is of a model without a price

    friend bool operator==(const GridCaptions&, const GridCaptions&) = default;
};
GridCaptions captions(const OverviewData& data, const core::ZoneClock& clock);

// "Estimated at API rates · prices as of Nov 2026".
QString costCaption();
// The tile's help lines: the cost explanation (cost only), then the dates compared; empty for none.
QString help(const HeadlineMetric& metric, const GridCaptions& captions);
StatTileContent tile(const HeadlineMetric& metric, const GridCaptions& captions);

// The note under the grid and its help text.
QString estimateNote();
QString estimateHelp();

}  // namespace quendar::app::OverviewRules
