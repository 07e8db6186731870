/*
 * Hashes the records of the models screen, builds the id of a mix point and converts the bucket
 * size to and from text.
 */
#include "Data/ModelsRecords.h"

namespace quendar::app {

size_t ModelUsageRow::hashValue() const { return RecordHasher().add(model, turns, tokens, cost).value(); }

std::string ModelMixPoint::id() const {
    // Tokens take no part, so two points for the same bucket and model share an id.
    return bucketStart.description() + "|" + modelID;
}

size_t ModelMixPoint::hashValue() const { return RecordHasher().add(bucketStart, modelID, tokens).value(); }

std::string_view toString(MixBucket bucket) { return bucket == MixBucket::day ? "day" : "week"; }

std::optional<MixBucket> parseMixBucket(std::string_view text) {
    // Text matching neither bucket exactly gives no value, not a default.
    for (MixBucket bucket : kAllMixBuckets)
        if (toString(bucket) == text) return bucket;
    return std::nullopt;
}

size_t ModelsData::hashValue() const { return RecordHasher().add(range, share, rows, mix, mixBucket).value(); }

size_t WhatIfResult::hashValue() const { return RecordHasher().add(actualCost, scenarioCost, movedTurns).value(); }

}  // namespace quendar::app
