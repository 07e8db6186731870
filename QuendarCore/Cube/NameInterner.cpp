/*
 * Numbers names through two tables: a constant one that copies of an interner share, and an own
 * one for names added since. An id is a position in the shared table or, past its end, a position
 * in the own table plus the shared count. Lookups try the shared table first, new names go to the
 * own one, and settling moves them over without changing an id.
 */
#include "Cube/NameInterner.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quendar::core {

namespace {

// Own names worth a merge into the shared table: a refresh adds a few, so merges are rare.
constexpr size_t settleAtLeast = 4096;

}  // namespace

std::optional<size_t> NameInterner::Table::find(std::string_view text) const {
    if (buckets.empty()) return std::nullopt;
    const uint64_t hash = hashOf(text);
    const uint64_t tag = hash >> 32;
    const size_t mask = buckets.size() - 1;
    for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = buckets[slot];
        if (entry == empty) return std::nullopt;
        const auto position = static_cast<size_t>(entry & 0xffffffffu);
        // The 32 hash bits only spare most text comparisons; equal tags can belong to different
        // names, so the text decides.
        if ((entry >> 32) == tag && name(position) == text) return position;
    }
}

void NameInterner::Table::add(std::string_view name) {
    // Checked before anything changes, because the ends are 32-bit offsets into the text.
    if (name.size() > std::numeric_limits<uint32_t>::max() - text.size())
        throw std::length_error("The usage data's names hold more text than the fact cube can number.");
    // At most half the buckets are filled, so every probe meets an empty one and stops. Sixteen
    // buckets take eight names; the ninth doubles them.
    if ((size() + 1) * 2 > buckets.size()) grow(buckets.empty() ? 16 : buckets.size() * 2);
    const uint64_t hash = hashOf(name);
    const size_t mask = buckets.size() - 1;
    size_t slot = static_cast<size_t>(hash) & mask;
    while (buckets[slot] != empty) slot = (slot + 1) & mask;
    // size() is still the new name's position here; it goes up only when its end is pushed below.
    buckets[slot] = ((hash >> 32) << 32) | size();
    text.append(name);
    ends.push_back(static_cast<uint32_t>(text.size()));
}

void NameInterner::Table::reserve(size_t count) {
    size_t size = std::max<size_t>(buckets.size(), 16);
    while ((count + 1) * 2 > size) size *= 2;
    if (size > buckets.size()) grow(size);
    ends.reserve(count);
}

void NameInterner::Table::shrinkToFit() {
    text.shrink_to_fit();
    ends.shrink_to_fit();
}

// The size must be a power of two, as the mask relies on it.
void NameInterner::Table::grow(size_t size) {
    std::vector<uint64_t> old(size, empty);
    old.swap(buckets);
    const size_t mask = size - 1;
    for (const uint64_t entry : old) {
        if (entry == empty) continue;
        // An entry keeps just the upper half of the hash, while the slot comes from the lower
        // bits, so the name is hashed again.
        size_t slot = static_cast<size_t>(hashOf(name(static_cast<size_t>(entry & 0xffffffffu)))) & mask;
        while (buckets[slot] != empty) slot = (slot + 1) & mask;
        buckets[slot] = entry;
    }
}

NameInterner::NameInterner(const NameInterner& other) = default;

NameInterner& NameInterner::operator=(const NameInterner& other) = default;

int32_t NameInterner::intern(std::string_view text) {
    if (auto found = find(text)) return *found;
    const int32_t id = count();
    if (id == std::numeric_limits<int32_t>::max())
        throw std::length_error("The usage data holds more distinct names than the fact cube can number.");
    own_.add(text);
    return id;
}

std::optional<int32_t> NameInterner::find(std::string_view text) const {
    if (shared_)
        if (const std::optional<size_t> found = shared_->find(text)) return static_cast<int32_t>(*found);
    if (const std::optional<size_t> found = own_.find(text)) return static_cast<int32_t>(sharedCount() + *found);
    return std::nullopt;
}

std::string_view NameInterner::name(int32_t id) const {
    if (id < 0) return {};
    const auto index = static_cast<size_t>(id);
    if (index < sharedCount()) return shared_->name(index);
    if (index - sharedCount() < own_.size()) return own_.name(index - sharedCount());
    return {};
}

void NameInterner::settle() {
    if (own_.size() == 0) return;
    if (!shared_) {
        // Settled names never grow again: the block's room for growth would stay for good.
        own_.shrinkToFit();
        shared_ = std::make_shared<const Table>(std::move(own_));
    } else {
        // With 80,000 shared names a merge waits for 10,000 own ones; until then they stay own and
        // each copy duplicates them.
        if (own_.size() < std::max(settleAtLeast, sharedCount() / 8)) return;
        // Other interners may still hold the shared table, so a copy is extended. Appending in
        // order gives own position p the position sharedCount() + p, which is its id already.
        Table merged(*shared_);
        merged.reserve(merged.size() + own_.size());
        merged.text.reserve(merged.text.size() + own_.text.size());
        for (size_t position = 0; position < own_.size(); ++position) merged.add(own_.name(position));
        shared_ = std::make_shared<const Table>(std::move(merged));
    }
    // Names left here would be counted twice by count().
    own_ = Table();
}

bool operator==(const NameInterner& a, const NameInterner& b) {
    if (a.count() != b.count()) return false;
    // Compares id by id, so how the names are split between the tables doesn't matter, but their
    // order does.
    for (int32_t id = 0; id < a.count(); ++id)
        if (a.name(id) != b.name(id)) return false;
    return true;
}

}  // namespace quendar::core
