/*
 * Works out what the donut and the mix chart draw, as functions without state that take the
 * record, the shown slices and the calendar as arguments. The hover box and the stacks both get a
 * bucket's tokens from bucketSums and measure them against the shown models alone, so hiding a
 * model rescales the rest. The donut's spoken text instead uses the share stored in the slice.
 * Buckets are calendar days, turned into instants through the calendar passed in.
 */
#include "Screens/ModelsScreenRules.h"

#include "Foundation/Saturating.h"
#include "Style/ChartScales.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <algorithm>

namespace quendar::app::ModelsScreenRules {

namespace {

// Token sums per model of one bucket (a model listed twice adds up).
std::map<std::string, int64_t> bucketSums(const ModelsData& data, const CalendarDay& bucket) {
    std::map<std::string, int64_t> sums;
    for (const ModelMixPoint& point : data.mix) {
        if (point.bucketStart != bucket) continue;
        // A model's first point creates its entry at 0, so points of 30 and 12 for one id give 42.
        int64_t& sum = sums[point.modelID];
        sum = core::saturatingAdd(sum, point.tokens);
    }
    return sums;
}

}  // namespace

ColorMap colors(const std::vector<ModelShareSlice>& share) {
    std::vector<ModelInfo> models;
    models.reserve(share.size());
    for (const ModelShareSlice& slice : share) models.push_back(slice.model);
    const ChartScales::ColorScale scale = ChartScales::modelColors(models);
    ColorMap map;
    // Colours are matched to slices by position, so modelColors has to return one entry per model
    // in the order given. emplace leaves an existing id alone, which is what lets the first slice
    // win.
    for (size_t index = 0; index < share.size(); ++index) map.emplace(share[index].model.id, scale.range[index]);
    return map;
}

PaletteColor color(const ColorMap& colors, const std::string& modelID) {
    const auto found = colors.find(modelID);
    return found == colors.end() ? Palette::neutralSeries : found->second;
}

QStringList ids(const std::vector<ModelShareSlice>& slices) {
    QStringList list;
    for (const ModelShareSlice& slice : slices) list.append(qtText(slice.model.id));
    return list;
}

std::vector<ModelShareSlice> shown(const std::vector<ModelShareSlice>& slices, const SeriesVisibility& visibility) {
    // The visibility is asked about the whole list of ids at once, then the slices are filtered by
    // its answer, which keeps their order.
    const QStringList visible = visibility.visible(ids(slices));
    std::vector<ModelShareSlice> kept;
    for (const ModelShareSlice& slice : slices)
        if (visible.contains(qtText(slice.model.id))) kept.push_back(slice);
    return kept;
}

QString mixSubtitle(MixBucket bucket) {
    return QStringLiteral("Share of input and output tokens per ") +
           (bucket == MixBucket::week ? QStringLiteral("week") : QStringLiteral("day"));
}

QString donutAccessibilityValue(const std::vector<ModelShareSlice>& shown) {
    QStringList items;
    for (const ModelShareSlice& slice : shown)
        items.append(qtText(slice.model.displayName) + QLatin1Char(' ') + qtText(Fmt::percent(slice.share, 0)));
    return items.join(QStringLiteral(", "));
}

int64_t shownTokens(const std::vector<ModelShareSlice>& shown) {
    int64_t total = 0;
    for (const ModelShareSlice& slice : shown) total = core::saturatingAdd(total, slice.tokens);
    return total;
}

std::optional<CalendarDay> selectedBucket(const ModelsData& data, std::optional<int64_t> selectedDate,
                                          const std::set<std::string>& shownIDs, const core::ZoneClock& calendar) {
    if (!selectedDate) return std::nullopt;
    std::optional<CalendarDay> latest;
    // The points need not be sorted, since the scan keeps the latest match. With buckets starting
    // on 5, 12 and 19 January and the pointer on the 14th, the 19th is skipped as too late and the
    // 12th wins over the 5th.
    for (const ModelMixPoint& point : data.mix) {
        if (!shownIDs.contains(point.modelID)) continue;
        if (point.bucketStart.start(calendar) > *selectedDate) continue;
        if (!latest || *latest < point.bucketStart) latest = point.bucketStart;
    }
    return latest;
}

ChartTooltip tooltip(const ModelsData& data, const CalendarDay& bucket, const std::vector<ModelShareSlice>& shown,
                     const ColorMap& colors, const core::ZoneClock& calendar) {
    const std::map<std::string, int64_t> sums = bucketSums(data, bucket);
    const auto sumOf = [&sums](const std::string& id) {
        const auto found = sums.find(id);
        return found == sums.end() ? int64_t{0} : found->second;
    };
    // Sums of 300 and 100 for the shown models give a total of 400 and shares of 0.75 and 0.25,
    // whatever a hidden model used. The floor of 1 keeps the division defined when the shown
    // models have no tokens in this bucket.
    int64_t total = 0;
    for (const ModelShareSlice& slice : shown) total = core::saturatingAdd(total, sumOf(slice.model.id));
    const double denominator = static_cast<double>(std::max<int64_t>(total, 1));

    ChartTooltip box;
    const QString day = qtText(Fmt::dayMonth(bucket, calendar));
    box.title = data.mixBucket == MixBucket::week ? QStringLiteral("Week of ") + day : day;
    for (const ModelShareSlice& slice : shown) {
        const int64_t sum = sumOf(slice.model.id);
        if (sum <= 0) continue;
        box.rows.push_back({qtText(slice.model.displayName),
                            qtText(Fmt::percent(static_cast<double>(sum) / denominator, 0)) + qtText(std::string(Fmt::middleDot)) +
                                qtText(Fmt::compact(sum)),
                            Ink(color(colors, slice.model.id))});
    }
    return box;
}

std::pair<int64_t, int64_t> xDomain(const ModelsData& data, const core::ZoneClock& calendar) {
    std::optional<int64_t> lower;
    std::optional<int64_t> upper;
    // The legend plays no part here, so the time axis stays put while models are hidden and shown.
    for (const ModelMixPoint& point : data.mix) {
        const int64_t start = point.bucketStart.start(calendar);
        if (!lower || start < *lower) lower = start;
        if (!upper || start > *upper) upper = start;
    }
    const int64_t from = lower.value_or(data.range.start.start(calendar));
    const int64_t to = upper.value_or(from);
    // With a single bucket both ends are equal, which would leave a span of zero width: a start of
    // 5000 gives 5000 to 6000.
    return {from, std::max(to, core::saturatingAdd(from, int64_t{1000}))};
}

std::vector<std::vector<MixColumn>> mixRuns(const ModelsData& data, const std::vector<ModelShareSlice>& shown,
                                            const core::ZoneClock& calendar) {
    std::set<std::string> shownIDs;
    for (const ModelShareSlice& slice : shown) shownIDs.insert(slice.model.id);
    // The set puts the dates in order and merges the points that several models have on the same
    // date.
    std::set<CalendarDay> buckets;
    for (const ModelMixPoint& point : data.mix)
        if (shownIDs.contains(point.modelID)) buckets.insert(point.bucketStart);

    // There is one open run from the start, so back() is valid throughout the loop. If it is still
    // empty at the end it is dropped, and a record without shown tokens gives no runs.
    std::vector<std::vector<MixColumn>> runs(1);
    for (const CalendarDay& bucket : buckets) {
        const std::map<std::string, int64_t> sums = bucketSums(data, bucket);
        std::vector<double> values;
        double total = 0;
        for (const ModelShareSlice& slice : shown) {
            const auto found = sums.find(slice.model.id);
            // A missing model or a negative sum counts as 0, so a band's top cannot fall below its
            // bottom. The value is still stored, which keeps the bands aligned with the shown
            // slices by index.
            const double value = found == sums.end() ? 0 : static_cast<double>(std::max<int64_t>(found->second, 0));
            values.push_back(value);
            total += value;
        }
        if (total <= 0) {
            // A new run is opened only if the current one has columns, so several empty buckets in
            // a row make one break. Totals of 10, 0, 0 and 5 give two runs of one column.
            if (!runs.back().empty()) runs.emplace_back();
            continue;
        }
        MixColumn column{bucket, bucket.start(calendar), {}};
        double running = 0;
        for (const double value : values) {
            // Values of 30, 0 and 10 give the bands 0 to 0.75, 0.75 to 0.75 and 0.75 to 1.
            // Dividing the running sum, instead of adding up fractions, makes each band start
            // exactly where the one before it ended.
            const double bottom = running / total;
            running += value;
            column.bands.emplace_back(bottom, running / total);
        }
        runs.back().push_back(std::move(column));
    }
    if (runs.back().empty()) runs.pop_back();
    return runs;
}

}  // namespace quendar::app::ModelsScreenRules
