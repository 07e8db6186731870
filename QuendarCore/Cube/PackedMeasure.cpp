/*
 * Builds, adds up and compares the measures that cube rows hold. Values are first added to a zero
 * narrow form, and if that is refused they go to a shared wide record whose address takes the
 * place of token counts. The state bits tell the forms apart, so they must change together with
 * the token words.
 */
#include "Cube/PackedMeasure.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace quendar::core {

namespace {

constexpr int64_t tokenLimit = std::numeric_limits<uint32_t>::max();
constexpr int64_t countLimit = std::numeric_limits<uint16_t>::max();

std::array<int64_t, 7> tokenValues(const RawMeasure& raw) {
    return {raw.tokens.input,        raw.tokens.output,       raw.tokens.cacheRead, raw.tokens.cacheWrite,
            raw.tokens.cacheWrite5m, raw.tokens.cacheWrite1h, raw.thinking};
}

std::array<int64_t, 7> countValues(const RawMeasure& raw, int64_t extra) {
    return {raw.turns, raw.webSearches, raw.webFetches, raw.errors, raw.thinkingRecorded, raw.webRecorded, extra};
}

// Node-based, so a record never moves; equal measures share one record.
const WideMeasure* internWide(const WideMeasure& wide) {
    static std::mutex mutex;
    static std::unordered_set<WideMeasure>* records = new std::unordered_set<WideMeasure>();  // lives as long as the process
    // Only the insertion needs the lock: records are not changed or erased afterwards, so callers
    // read them without it.
    std::lock_guard lock(mutex);
    return &*records->insert(wide).first;
}

}  // namespace

PackedMeasure PackedMeasure::of(const RawMeasure& raw, int64_t extra) {
    PackedMeasure packed;
    if (packed.tryAdd(raw, extra)) return packed;
    const WideMeasure* record = internWide(WideMeasure{raw, extra});
    // The refused tryAdd left the token words zero. The address is copied bytewise because they
    // are aligned for 32-bit values only.
    std::memcpy(packed.tokens_.data(), &record, sizeof record);
    packed.setState(State::wide);
    return packed;
}

PackedMeasure PackedMeasure::pending(uint32_t index) {
    PackedMeasure packed;
    packed.tokens_[0] = index;
    packed.setState(State::pending);
    return packed;
}

bool PackedMeasure::tryAdd(const RawMeasure& more, int64_t moreExtra) {
    if (!isNarrow()) return false;
    const std::array<int64_t, 7> tokens = tokenValues(more);
    const std::array<int64_t, 7> counts = countValues(more, moreExtra);
    // Both groups are checked before either is written, so a refusal changes nothing. Subtracting
    // what is held from the limit keeps the test from overflowing: with 65,530 turns held, 5 more
    // fit and 6 do not.
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i] < 0 || tokens[i] > tokenLimit - tokens_[i]) return false;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] < 0 || counts[i] > countLimit - counts_[i]) return false;
    for (size_t i = 0; i < tokens.size(); ++i) tokens_[i] = static_cast<uint32_t>(tokens_[i] + tokens[i]);
    for (size_t i = 0; i < counts.size(); ++i) counts_[i] = static_cast<uint16_t>(counts_[i] + counts[i]);
    return true;
}

bool operator==(const PackedMeasure& a, const PackedMeasure& b) {
    if (a.mark() != b.mark() || a.isPending() != b.isPending()) return false;
    // Settled by index here, because raw() would follow a pending index as a record address.
    if (a.isPending()) return a.pendingIndex() == b.pendingIndex();
    return a.raw() == b.raw() && a.extra() == b.extra();
}

}  // namespace quendar::core

size_t std::hash<quendar::core::WideMeasure>::operator()(const quendar::core::WideMeasure& measure) const noexcept {
    return std::hash<quendar::core::RawMeasure>{}(measure.raw) * 1000003u ^ std::hash<int64_t>{}(measure.extra);
}
