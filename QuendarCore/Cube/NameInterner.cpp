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
        if ((entry >> 32) == tag && names[position] == text) return position;
    }
}

void NameInterner::Table::add(std::string_view text) {
    if ((names.size() + 1) * 2 > buckets.size()) grow(buckets.empty() ? 16 : buckets.size() * 2);
    const uint64_t hash = hashOf(text);
    const size_t mask = buckets.size() - 1;
    size_t slot = static_cast<size_t>(hash) & mask;
    while (buckets[slot] != empty) slot = (slot + 1) & mask;
    buckets[slot] = ((hash >> 32) << 32) | names.size();
    names.emplace_back(text);
}

void NameInterner::Table::reserve(size_t count) {
    size_t size = std::max<size_t>(buckets.size(), 16);
    while ((count + 1) * 2 > size) size *= 2;
    if (size > buckets.size()) grow(size);
}

void NameInterner::Table::grow(size_t size) {
    std::vector<uint64_t> old(size, empty);
    old.swap(buckets);
    const size_t mask = size - 1;
    for (const uint64_t entry : old) {
        if (entry == empty) continue;
        size_t slot = static_cast<size_t>(hashOf(names[static_cast<size_t>(entry & 0xffffffffu)])) & mask;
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

const std::string& NameInterner::name(int32_t id) const {
    static const std::string empty;
    if (id < 0) return empty;
    const auto index = static_cast<size_t>(id);
    if (index < sharedCount()) return shared_->names[index];
    if (index - sharedCount() < own_.names.size()) return own_.names[index - sharedCount()];
    return empty;
}

void NameInterner::settle() {
    if (own_.names.empty()) return;
    if (!shared_) {
        shared_ = std::make_shared<const Table>(std::move(own_));
    } else {
        if (own_.names.size() < std::max(settleAtLeast, sharedCount() / 8)) return;
        Table merged(*shared_);
        merged.reserve(merged.names.size() + own_.names.size());
        for (const std::string& text : own_.names) merged.add(text);
        shared_ = std::make_shared<const Table>(std::move(merged));
    }
    own_ = Table();
}

bool operator==(const NameInterner& a, const NameInterner& b) {
    if (a.count() != b.count()) return false;
    for (int32_t id = 0; id < a.count(); ++id)
        if (a.name(id) != b.name(id)) return false;
    return true;
}

}  // namespace quendar::core
