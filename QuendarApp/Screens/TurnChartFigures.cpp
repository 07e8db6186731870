/*
 * Turns a session's turns and compaction events into the values behind its turn charts. The
 * constructor does the counting, grouping and matching; the other methods are const and read only
 * the stored results, so they can be called in any order. Buckets supply the cost bars and context
 * points the context chart, both grouped with the same limit. The lookups turn a pointer's turn
 * number into one of these entries, which the tooltip methods then describe. turnDomain spans the
 * bars, the points and the compaction marks together.
 */
#include "Screens/TurnChartFigures.h"

#include "Style/Palette.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

namespace quendar::app {

TurnChartFigures::TurnChartFigures(const std::vector<TurnPoint>& turns, const std::vector<CompactionEvent>& compactions)
    : buckets_(TurnBuckets::make(turns, kLimit)),
      context_(TurnBuckets::context(turns, kLimit)),
      turnCount_(static_cast<int64_t>(turns.size())),
      compactionCount_(static_cast<int64_t>(compactions.size())) {
    // Taken from single turns, not from buckets, so grouping can't raise it: turns of 0.30 and
    // 0.50 sharing one bar give 0.50, not 0.80.
    for (const TurnPoint& turn : turns)
        if (turn.cost && *turn.cost > highestCost_) highestCost_ = *turn.cost;
    // Points into the caller's vector, so it must not outlive the constructor; only turn numbers
    // are kept from it.
    std::vector<const TurnPoint*> main;
    for (const TurnPoint& turn : turns)
        if (!turn.agentType) main.push_back(&turn);
    // Main turns 4 at 10:00 and 7 at 10:10 put an event of 10:05 at turn 7. Two events between the
    // same turns add 7 twice, so the list isn't free of duplicates. The search takes the first
    // match in list order and so relies on turns sorted by time.
    for (const CompactionEvent& event : compactions) {
        const auto found = std::find_if(main.begin(), main.end(),
                                        [&](const TurnPoint* turn) { return turn->timestamp >= event.timestamp; });
        if (found != main.end()) compactionTurns_.push_back((*found)->index);
    }
}

std::optional<std::string> TurnChartFigures::grouping() const {
    if (buckets_.empty()) return std::nullopt;
    // Both ends count, so a first bucket of turns 1 to 3 gives 3. Only that bucket is measured,
    // and its size stands for the others.
    const int64_t size = buckets_.front().last - buckets_.front().first + 1;
    if (size <= 1) return std::nullopt;
    return "Each bar is " + std::to_string(size) + " turns";
}

const TurnBucket* TurnChartFigures::bucket(std::optional<int64_t> turn) const {
    if (!turn) return nullptr;
    // Searching from the back makes the first hit the last bucket that starts early enough, given
    // ascending buckets. With starts 1, 4 and 7, turn 5 selects the bucket at 4, turn 99 the one
    // at 7 and turn 0 none. The pointer leads into buckets_ and lives no longer than this object's
    // data.
    for (auto it = buckets_.rbegin(); it != buckets_.rend(); ++it)
        if (it->first <= *turn) return &*it;
    return nullptr;
}

const ContextPoint* TurnChartFigures::hoveredContextPoint(std::optional<int64_t> contextTurn) const {
    if (!contextTurn || context_.empty()) return nullptr;
    const ContextPoint* nearest = nullptr;
    uint64_t best = 0;
    for (const ContextPoint& point : context_) {
        // Unsigned, so no turn numbers far apart can overflow the distance.
        const uint64_t distance = point.first > *contextTurn
                                      ? static_cast<uint64_t>(point.first) - static_cast<uint64_t>(*contextTurn)
                                      : static_cast<uint64_t>(*contextTurn) - static_cast<uint64_t>(point.first);
        // The null test admits the first point, as best starts at 0 and no distance is below that.
        // The strict comparison settles ties: for points at 1 and 5, turn 3 is 2 from both and
        // keeps 1.
        if (!nearest || distance < best) {
            nearest = &point;
            best = distance;
        }
    }
    return nearest;
}

std::string TurnChartFigures::costHeaderDetail() const {
    // Turns of unpriced models draw no bars: the header says why the chart is empty.
    const bool priced = std::any_of(buckets_.begin(), buckets_.end(), [](const TurnBucket& bucket) { return bucket.cost.has_value(); });
    // One priced bucket is enough to skip this text, and a session without turns falls through to
    // the general hint.
    if (!buckets_.empty() && !priced) return "No price for this session's models";
    if (const auto group = grouping()) return *group + " \u00B7 subagent turns lighter";
    return "Subagent turns lighter";
}

std::string TurnChartFigures::contextHeaderDetail() const {
    if (compactionCount_ == 0) return "No compactions";
    return std::to_string(compactionCount_) + (compactionCount_ == 1 ? " compaction marked" : " compactions marked");
}

std::string TurnChartFigures::costAccessibilityValue() const {
    return std::to_string(turnCount_) + " turns, highest " + Fmt::currency(highestCost_);
}

std::string TurnChartFigures::contextAccessibilityValue() const {
    int64_t peak = 0;
    for (const ContextPoint& point : context_) peak = std::max(peak, point.contextTokens);
    return "Peak " + Fmt::compact(peak) + " tokens";
}

ChartTooltip TurnChartFigures::costTooltip(const TurnBucket& bucket) const {
    ChartTooltip box;
    box.title = qtText(bucket.title()) + QStringLiteral(" \u00B7 ") + qtText(Fmt::time(bucket.timestamp));
    // The cost row stays when no price is known and shows the placeholder text instead of an
    // amount.
    box.rows.push_back({QStringLiteral("Estimated cost"),
                        qtText(bucket.cost ? Fmt::currencyPrecise(*bucket.cost) : std::string(Fmt::noValue)),
                        Ink(Palette::accent)});
    box.rows.push_back({QStringLiteral("Tokens"), qtText(Fmt::compact(bucket.tokens.total())), std::nullopt});
    if (bucket.agentType) box.rows.push_back({QStringLiteral("Agent"), qtText(*bucket.agentType), std::nullopt});
    return box;
}

ChartTooltip TurnChartFigures::contextTooltip(const ContextPoint& point) const {
    ChartTooltip box;
    box.title = qtText(point.title()) + QStringLiteral(" \u00B7 ") + qtText(Fmt::time(point.timestamp));
    box.rows.push_back({point.first == point.last ? QStringLiteral("Context") : QStringLiteral("Largest context"),
                        qtText(Fmt::compact(point.contextTokens)), Ink(Palette::accent)});
    // Both ends of the point's range count: a point for turns 4 to 6 gets the row for a mark at 4,
    // 5 or 6.
    const bool compacted = std::any_of(compactionTurns_.begin(), compactionTurns_.end(),
                                       [&](int64_t turn) { return point.first <= turn && turn <= point.last; });
    if (compacted) box.rows.push_back({QStringLiteral("Compaction"), QStringLiteral("just before"), std::nullopt});
    return box;
}

std::pair<double, double> TurnChartFigures::turnDomain() const {
    if (buckets_.empty()) return {0, 1};
    // Marks sit at the first turn of their bucket, so half a width is added on each side. Single
    // turns 1 to 10 give 0.5 to 10.5.
    const double width = static_cast<double>(buckets_.front().last - buckets_.front().first + 1);
    int64_t lowest = buckets_.front().first;
    int64_t highest = buckets_.back().first;
    for (const ContextPoint& point : context_) {
        lowest = std::min(lowest, point.first);
        highest = std::max(highest, point.first);
    }
    // A mark may lie beyond the start of the last bucket. With buckets 1 to 3 and 4 to 6 and a
    // compaction at 6, the upper end becomes 7.5 instead of 5.5, which keeps the mark inside the
    // axis.
    for (const int64_t turn : compactionTurns_) highest = std::max(highest, turn);
    return {static_cast<double>(lowest) - width / 2, static_cast<double>(highest) + width / 2};
}

}  // namespace quendar::app
