/*
 * Hashes the cache screen's records by listing, for each one, the fields its defaulted equality
 * compares. A field added to a record joins equality by itself but reaches the hash only once
 * listed here.
 */
#include "Data/CacheRecords.h"

namespace quendar::app {

size_t CacheDayPoint::hashValue() const { return RecordHasher().add(day, hitRate, saved).value(); }

size_t CacheBreakdownRow::hashValue() const {
    return RecordHasher()
        .add(id, name, hitRate, inputTokens, readTokens, writeTokens, saved, writeSpend, isCosted)
        .value();
}

size_t CacheData::hashValue() const {
    return RecordHasher()
        .add(range, hitRate, savedByReads, spentOnWrites, writeSpend, readTokens, write5mTokens, write1hTokens,
             write5mCost, write1hCost, trend, byModel, byProject)
        .value();
}

}  // namespace quendar::app
