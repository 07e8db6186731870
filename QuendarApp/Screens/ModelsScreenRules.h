#pragma once
// What the models screen's two charts decide from their data: a colour per model, which slices
// the legends leave shown, the bucket under the pointer of the mix chart with its hover box, the
// mix chart's time span, and each bucket's stack of shares.

#include "Data/ModelsRecords.h"
#include "Style/ChartTooltip.h"
#include "Style/Palette.h"
#include "Support/SeriesVisibility.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quendar::app::ModelsScreenRules {

inline const QString shareChartKey = QStringLiteral("models.share");
inline const QString mixChartKey = QStringLiteral("models.mix");

using ColorMap = std::map<std::string, PaletteColor>;

// One colour per model of `share`, in the series order of the chart scales (models of another
// provider take the neutral colour and leave the series count alone). A repeated id keeps the
// colour of its first slice.
ColorMap colors(const std::vector<ModelShareSlice>& share);
// The neutral colour for a model the map lacks.
PaletteColor color(const ColorMap& colors, const std::string& modelID);

QStringList ids(const std::vector<ModelShareSlice>& slices);
// The slices whose models the visibility leaves shown, in their order.
std::vector<ModelShareSlice> shown(const std::vector<ModelShareSlice>& slices, const SeriesVisibility& visibility);

// "Share of input and output tokens per week" or "… per day".
QString mixSubtitle(MixBucket bucket);
// Each shown slice's display name and whole percentage, joined with ", ".
QString donutAccessibilityValue(const std::vector<ModelShareSlice>& shown);
int64_t shownTokens(const std::vector<ModelShareSlice>& shown);

// The latest bucket of a shown model that starts at or before the pointer's instant; none without
// a pointer or before the first such bucket.
std::optional<CalendarDay> selectedBucket(const ModelsData& data, std::optional<int64_t> selectedDate,
                                          const std::set<std::string>& shownIDs, const core::ZoneClock& calendar);

// The hover box of a bucket: each shown model with tokens in it, its share of the shown models'
// tokens there and its token count.
ChartTooltip tooltip(const ModelsData& data, const CalendarDay& bucket, const std::vector<ModelShareSlice>& shown,
                     const ColorMap& colors, const core::ZoneClock& calendar);

// The mix chart's x span in epoch milliseconds: the first to the last bucket start of every model
// (hidden ones too), at least one second wide; the range's first day when there are no buckets.
std::pair<int64_t, int64_t> xDomain(const ModelsData& data, const core::ZoneClock& calendar);

// One bucket of the mix chart: where it starts and, per shown model in legend order, the band's
// bottom and top as fractions of the bucket's shown tokens.
struct MixColumn {
    CalendarDay bucket;
    int64_t start = 0;  // epoch milliseconds
    std::vector<std::pair<double, double>> bands;

    friend bool operator==(const MixColumn&, const MixColumn&) = default;
};

// Runs of consecutive buckets, in date order, that hold tokens of the shown models. A bucket whose
// shown models hold no tokens has no stack, so it ends a run and draws nothing.
std::vector<std::vector<MixColumn>> mixRuns(const ModelsData& data, const std::vector<ModelShareSlice>& shown,
                                            const core::ZoneClock& calendar);

}  // namespace quendar::app::ModelsScreenRules
